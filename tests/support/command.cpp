/*
 * Runs the command through the shell with popen, gathers its standard output in 4096-byte reads
 * until end of file, and turns pclose's wait status into an exit code.
 */
#include "support/command.h"

#include <sys/wait.h>

#include <cstdio>

namespace testsupport {

CommandRun run_command(const std::string& command) {
    CommandRun run;
    std::FILE* p = ::popen(command.c_str(), "r");
    if (!p) return run;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) run.out.append(buf, n);
    const int status = ::pclose(p);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

}  // namespace testsupport
