// Test support: a scratch folder made the current directory for the length of a
// test, a recorder of the error reports that the runtime raises meanwhile, and
// whole-file reads and writes for tests that look at bytes.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/error.h"

namespace testsupport {

// Makes a fresh folder under the system's temporary folder and enters it;
// leaves it and removes it again when the object goes.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& prefix);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::filesystem::path& path() const { return dir_; }
    // The full path of `name` inside the folder.
    std::string file(const std::string& name) const { return (dir_ / name).string(); }

private:
    std::filesystem::path old_, dir_;
};

// Installs an error handler that records every report and gives `answer`;
// puts the previous handler back when the object goes.
class ErrorRecorder {
public:
    explicit ErrorRecorder(rt::Answer answer = rt::Answer::GoOn);
    ~ErrorRecorder();
    ErrorRecorder(const ErrorRecorder&) = delete;
    ErrorRecorder& operator=(const ErrorRecorder&) = delete;

    std::vector<int> codes() const;
    std::vector<rt::ErrorInfo> errors;
    rt::Answer answer;

private:
    rt::ErrorHandler previous_;
};

// Every byte of a file; a file that cannot be read reads as "".
std::string read_bytes(const std::filesystem::path& path);

// The bytes written so far to a file the runtime is writing (its live temporary
// file, see runtime/files.h); once the file is in place, the file itself.
std::string read_written(const std::filesystem::path& path);

// Makes `path` hold exactly `bytes`.
void write_bytes(const std::filesystem::path& path, std::string_view bytes);

}  // namespace testsupport
