// Standard output as the consoles write their screen text to it (through the
// stdio stream, whose buffer gathers small pieces).
//
// A failed write ends the echo: nothing more goes to standard output, and the
// run carries on and writes every file. A reader that has gone away (a pipe
// closed early, `| head`) is no fault of the run: the echo just stops. Any
// other failure (a full disk, a device that takes nothing) is said once on
// standard error with its cause, and the output counts as lost: as with any
// command-line tool whose output failed, the run's exit status is then 1.
#pragma once

#include <string_view>

namespace rt {

class StandardOutput {
public:
    // Into the stream; reaches the descriptor when the buffer fills or at flush().
    void put(std::string_view bytes);
    void flush();
    // True once a write failed for another reason than a reader gone away.
    bool lost() const { return lost_; }

private:
    // Ends the echo after a failure with errno err.
    void failed(int err);

    bool ended_ = false;
    bool lost_ = false;
};

}  // namespace rt
