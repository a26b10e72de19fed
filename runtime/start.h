// Starting and ending the program.
//
// run() first takes the lock of the current folder (folder_lock.h); when
// another run holds it, it says so on standard error and gives exit status 1,
// having changed nothing. Then it clears what killed runs left of the files
// that own_files accepts (stale_files.h), sets the defaults, installs the
// console's error report as the error dialog (error.h), calls the start
// procedure and, when it returns, closes every table and the alternate file and restores the terminal. A run
// ended by AbortRun (the user chose abort in the error handler) is closed the
// same way and gives exit status 1; a normal end gives 0, or 1 when the screen
// text could not be written to standard output (console.h). A standard
// descriptor (0, 1, 2) that is closed when run() begins is first opened on
// /dev/null.
#pragma once

#include <functional>

#include "runtime/stale_files.h"

namespace rt {

int run(const std::function<void()>& start, const OwnFileRule& own_files);

}  // namespace rt
