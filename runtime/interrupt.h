// Signals that end a run early: SIGINT, SIGTERM and SIGHUP.
//
// The handler only records the signal (and gives standard input end of file,
// so that a wait for an answer ends); the run notices it at its next safe point
// (a line written, a record written, a block of a file written), where
// check_interrupt() throws Interrupted. The run then unwinds as after an abort
// and ends with status 128 + the signal. A second signal ends the process at
// once, after removing the temporary files and putting back the files set
// aside (see files.h).
#pragma once

#include <atomic>
#include <csignal>
#include <string>

#include "runtime/error.h"

namespace rt {

struct Interrupted : AbortRun {
    Interrupted(int sig, const std::string& what) : AbortRun(what), signal(sig) {}
    int signal;
};

void install_interrupt_handlers();

// The signals that end a run early (the ones install_interrupt_handlers
// catches): a thread that must not run the handler blocks them.
sigset_t interrupt_signals();

// The signal received, 0 while none.
int interrupt_signal();
// "SIGINT", "SIGTERM", "SIGHUP".
std::string signal_name(int sig);

namespace detail {
// Process-wide, as a signal is: every thread, in any context, stops at its
// next safe point. Lock-free, so that the handler may set it.
extern std::atomic<int> interrupt_pending;
static_assert(std::atomic<int>::is_always_lock_free);
[[noreturn]] void throw_interrupted();
}  // namespace detail

// After a signal, makes the next safe point of some thread throw Interrupted
// again (the flag is taken by the first thread that throws): called until
// every thread working for the run has stopped. False while no signal came.
bool rearm_interrupt();

// Throws Interrupted once after a signal; later calls (the cleanup that follows)
// return.
inline void check_interrupt() {
    if (detail::interrupt_pending.load(std::memory_order_relaxed)) detail::throw_interrupted();
}

}  // namespace rt
