// Test support: a fresh folder for the length of a test (made the current
// directory for tests of the runtime and the stages, which work in it), a
// recorder of the error reports that the runtime raises meanwhile, and
// whole-file reads and writes for tests that look at bytes.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/error.h"

namespace testsupport {

// A fresh folder under the system's temporary folder, named from `prefix`;
// removed with everything in it (also what a test made read-only) when the
// object goes.
class Folder {
public:
    explicit Folder(const std::string& prefix = "corvant-test");
    ~Folder();
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    const std::string& path() const { return path_; }
    // The full path of `name` inside the folder.
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// A fresh folder made the current directory; the previous one is current
// again, and the folder removed, when the object goes.
class ScratchFolder : public Folder {
public:
    explicit ScratchFolder(const std::string& prefix = "corvant-test");
    ~ScratchFolder();

private:
    std::filesystem::path old_;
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
