// Standard output of the consoles, and what a failure to write it means.
#include "runtime/standard_output.h"

#include <stdio_ext.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "runtime/error.h"

namespace rt {

void StandardOutput::put(std::string_view bytes) {
    if (ended_ || bytes.empty()) return;
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) < bytes.size()) failed(errno);
}

void StandardOutput::flush() {
    if (ended_) return;
    if (std::fflush(stdout) != 0) failed(errno);
}

void StandardOutput::failed(int err) {
    ended_ = true;
    // What waits in the stream's buffer is given up: it cannot reach the
    // descriptor either, and the exit must not try again.
    ::__fpurge(stdout);
    std::clearerr(stdout);
    if (err == EPIPE) return;
    lost_ = true;
    warn(std::string("standard output cannot be written: ") + std::strerror(err) +
         "; the run goes on and writes every file");
}

}  // namespace rt
