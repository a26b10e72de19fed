/*
 * Gives tests a fresh temporary folder, optionally made the current directory, a recorder that
 * holds the runtime's error handler for a scope, and whole-file byte reads and writes. Each guard
 * undoes its change in its destructor. ScratchFolder's destructor runs before Folder's, so the old
 * directory is current again before the folder is removed.
 */
#include "support/scratch.h"

#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "runtime/files.h"

namespace testsupport {

namespace fs = std::filesystem;

Folder::Folder(const std::string& prefix) {
    std::string tmpl = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
    // mkdtemp fills in the trailing XXXXXX in place, hence the writable buffer.
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("cannot make a folder " + tmpl);
    path_ = tmpl;
}

Folder::~Folder() {
    std::error_code ec;
    // Owner rights are added to the folder itself first so remove_all can clear its entries;
    // errors are swallowed because a destructor must not throw.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

ScratchFolder::ScratchFolder(const std::string& prefix) : Folder(prefix), old_(fs::current_path()) {
    fs::current_path(path());
}

ScratchFolder::~ScratchFolder() {
    std::error_code ec;
    fs::current_path(old_, ec);
}

ErrorRecorder::ErrorRecorder(rt::Answer a) : answer(a) {
    // The handler reads `answer` at each report, so a test may change it midway; it captures this,
    // which is why the recorder cannot be copied.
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
    // When neither name has a live temporary file, the file is already in place or was never
    // written.
    return read_bytes(path);
}

}  // namespace testsupport
