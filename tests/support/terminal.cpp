/*
 * Forks a child onto a new pseudo-terminal and reads everything it prints. Each time the next
 * step's text appears past the previous match, it types that step's keys. Reading stops when a
 * read fails because the child has gone, or after a minute with no output, when the child is
 * killed. The child is reaped in either case.
 */
#include "support/terminal.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace testsupport {

TerminalRun run_on_terminal(const std::function<void()>& child, int rows, int cols,
                            const std::vector<TerminalStep>& steps) {
    TerminalRun run;
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    int master = -1;
    // Pending stdio buffers are flushed first so the child does not write the parent's unwritten
    // output a second time.
    std::fflush(nullptr);
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, &ws);
    if (pid < 0) return run;
    // LINES and COLUMNS are removed so the child takes its size from the terminal; _exit keeps the
    // child from running the parent's exit handlers.
    if (pid == 0) {
        ::setenv("TERM", "xterm", 1);
        ::unsetenv("LINES");
        ::unsetenv("COLUMNS");
        child();
        ::_exit(0);
    }
    size_t step = 0;
    size_t from = 0;  // where the next step's text is looked for
    char buf[65536];
    for (;;) {
        pollfd p{master, POLLIN, 0};
        // A guard against a child stuck waiting for keys, not a measurement.
        if (::poll(&p, 1, 60000) <= 0) {
            ::kill(pid, SIGKILL);
            break;
        }
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n <= 0) break;  // EIO: the child has gone
        run.output.append(buf, static_cast<size_t>(n));
        // Several steps may match in one read. `from` makes each step search only past the
        // previous match, so one text shown twice can feed two steps in turn. A short key write
        // leaves the step pending.
        while (step < steps.size()) {
            const size_t at = run.output.find(steps[step].shown, from);
            if (at == std::string::npos) break;
            const std::string& keys = steps[step].keys;
            if (::write(master, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) break;
            from = at + steps[step].shown.size();
            ++step;
        }
    }
    ::waitpid(pid, &run.status, 0);
    ::close(master);
    return run;
}

}  // namespace testsupport
