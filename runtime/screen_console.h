// The full-screen console (ncurses), used when standard input and standard
// output are both terminals.
//
// Screen text goes into a model of the visible screen (ScreenModel), and the
// terminal is painted from it: at most every few tens of milliseconds while
// text streams, and always before a key is read, when an error dialog opens
// and when the console shuts down. Lines that scroll past between two paints
// are never drawn, so the run does not wait for the terminal. When the console
// shuts down the terminal is restored and the last screen is printed on it as
// plain lines (standard output), then the error reports of the run with their
// answers (standard error).
#pragma once

#include <memory>

#include "runtime/console.h"

namespace rt {

// nullptr when the terminal cannot be driven (an unknown TERM and the like).
std::unique_ptr<Console> open_screen_console();

}  // namespace rt
