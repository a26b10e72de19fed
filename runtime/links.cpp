// Following a chain of symbolic links by hand, with lstat and readlink: the
// kernel would follow it too, but says nothing of where it led.
#include "runtime/links.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rt {

std::string link_target(const std::string& path) {
    std::string target = path;
    for (int links = 0; links < 40; ++links) {
        struct stat st {};
        if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
        char to[PATH_MAX];
        const ssize_t n = ::readlink(target.c_str(), to, sizeof to);
        if (n <= 0 || n == static_cast<ssize_t>(sizeof to)) break;
        const std::string link(to, static_cast<size_t>(n));
        const size_t slash = target.rfind('/');
        target = link[0] == '/' || slash == std::string::npos ? link : target.substr(0, slash + 1) + link;
    }
    return target;
}

}  // namespace rt
