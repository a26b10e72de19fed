// Test support: runs a shell command to the end and collects what it prints.
#pragma once

#include <string>

namespace testsupport {

struct CommandRun {
    int status = -1;  // the exit status; -1 when the command could not start or a signal ended it
    std::string out;  // its standard output (add "2>&1" to the command for its errors too)
};

CommandRun run_command(const std::string& command);

}  // namespace testsupport
