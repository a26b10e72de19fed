// Test support: a child process on a new pseudo-terminal, driven as a user at
// a terminal would drive it: wait until a text is shown, type keys, and so on.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace testsupport {

struct TerminalStep {
    std::string shown;  // wait until the terminal has shown this text (after the previous step's)
    std::string keys;   // then type these
};

struct TerminalRun {
    int status = -1;      // as waitpid gives it
    std::string output;   // everything the child sent to the terminal
};

// Forks a child whose standard streams are a new pseudo-terminal of the given
// size, with TERM=xterm and no LINES or COLUMNS; the child runs `child` and
// must end in _exit or exec. The steps are played in order; the output is
// read until the child closes the terminal. A child that shows nothing for a
// minute is killed (a guard against one waiting for keys it never gets).
TerminalRun run_on_terminal(const std::function<void()>& child, int rows, int cols,
                            const std::vector<TerminalStep>& steps);

}  // namespace testsupport
