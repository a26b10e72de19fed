#include "support/scratch.h"

#include <unistd.h>

#include <fstream>
#include <iterator>

#include "runtime/files.h"

namespace testsupport {

namespace fs = std::filesystem;

ScratchFolder::ScratchFolder(const std::string& prefix) : old_(fs::current_path()) {
    dir_ = fs::temp_directory_path() / (prefix + "_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::current_path(dir_);
}

ScratchFolder::~ScratchFolder() {
    std::error_code ec;
    fs::current_path(old_, ec);
    fs::remove_all(dir_, ec);
}

ErrorRecorder::ErrorRecorder(rt::Answer a) : answer(a) {
    previous_ = rt::set_error_handler([this](const rt::ErrorInfo& e) {
        errors.push_back(e);
        return answer;
    });
}

ErrorRecorder::~ErrorRecorder() { rt::set_error_handler(previous_); }

std::vector<int> ErrorRecorder::codes() const {
    std::vector<int> c;
    for (const rt::ErrorInfo& e : errors) c.push_back(e.code);
    return c;
}

std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_bytes(const fs::path& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read_written(const fs::path& path) {
    // The runtime knows the file by the name it was given, full or relative.
    for (const fs::path& name : {path, path.lexically_relative(fs::current_path())}) {
        const std::string tmp = rt::live_temp_file(name.string());
        if (!tmp.empty()) return read_bytes(tmp);
    }
    return read_bytes(path);
}

}  // namespace testsupport
