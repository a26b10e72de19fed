// Byte files over POSIX descriptors. A handle is the descriptor itself; the
// table below knows which descriptors this layer opened and under which name,
// so that a write error can name its file and a stray handle touches nothing.
#include "runtime/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

#include "runtime/error.h"

namespace rt {

namespace {

std::map<int, std::string>& open_files() {
    static std::map<int, std::string> files;
    return files;
}

bool is_open(int handle) { return open_files().count(handle) != 0; }

int open_file(const std::string& name, int flags) {
    int fd = -1;
    do {
        fd = ::open(name.c_str(), flags | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    open_files()[fd] = name;
    return fd;
}

}  // namespace

// Large texts go out in pieces of 256 KB: on the systems measured, the kernel
// copies many moderate writes into a file much faster than a few huge ones.
constexpr size_t kWritePiece = 256 << 10;

void write_all(int fd, std::string_view bytes, const std::string& name) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), std::min(bytes.size(), kWritePiece));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A short write is followed by the failing one, which tells why
            // (ENOSPC for a full disk, EFBIG for the file-size limit).
            const std::string why = n < 0 ? file_failure(errno, name, true) : "nothing written";
            fail(kWriteError, "file cannot be written", why, {}, {}, name);
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
}

int fopen(const std::string& name) { return open_file(name, O_RDONLY); }

int fcreate(const std::string& name) { return open_file(name, O_RDWR | O_CREAT | O_TRUNC); }

int64_t fread(int handle, std::string& buf, int64_t n) {
    if (!is_open(handle) || n <= 0) return 0;
    const size_t want = std::min(static_cast<size_t>(n), buf.size());
    size_t got = 0;
    while (got < want) {
        const ssize_t r = ::read(handle, buf.data() + got, want - got);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += static_cast<size_t>(r);
    }
    return static_cast<int64_t>(got);
}

int64_t fwrite(int handle, std::string_view text, int64_t n) {
    const auto it = open_files().find(handle);
    if (it == open_files().end()) return 0;
    if (n >= 0 && static_cast<uint64_t>(n) < text.size()) text = text.substr(0, static_cast<size_t>(n));
    write_all(handle, text, it->second);
    return static_cast<int64_t>(text.size());
}

bool fclose(int handle) {
    if (open_files().erase(handle) == 0) return false;
    return ::close(handle) == 0;
}

void ferase(const std::string& name) { ::unlink(name.c_str()); }

bool file_exists(const std::string& name) {
    struct stat st {};
    return ::stat(name.c_str(), &st) == 0;
}

}  // namespace rt
