#include "runtime/interrupt.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "runtime/files.h"

namespace rt {

namespace detail {
std::atomic<int> interrupt_pending{0};
}  // namespace detail

namespace {

// Process-wide, atomic and lock-free like the flag above: the signal is the
// process's, and the handler sets it while any thread may read it.
std::atomic<int> received{0};

constexpr int kInterruptSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void on_interrupt(int sig) {
    if (received != 0) {
        // The second signal: no more waiting for the cleanup.
        finish_temp_files_now();
        ::_exit(128 + sig);
    }
    received = sig;
    detail::interrupt_pending = 1;
    // A read of an answer (the input screen, an error report) would otherwise
    // wait on: from now on standard input is at its end, as if closed.
    const int saved_errno = errno;
    const int null = ::open("/dev/null", O_RDONLY);
    if (null >= 0) {
        ::dup2(null, STDIN_FILENO);
        ::close(null);
    }
    errno = saved_errno;
}

}  // namespace

void install_interrupt_handlers() {
    struct sigaction sa {};
    sa.sa_handler = on_interrupt;
    sigemptyset(&sa.sa_mask);
    // No SA_RESTART: a wait for a key ends on the signal.
    sa.sa_flags = 0;
    for (int sig : kInterruptSignals) ::sigaction(sig, &sa, nullptr);
}

sigset_t interrupt_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kInterruptSignals) sigaddset(&set, sig);
    return set;
}

int interrupt_signal() { return received; }

bool rearm_interrupt() {
    if (received == 0) return false;
    detail::interrupt_pending = 1;
    return true;
}

std::string signal_name(int sig) {
    switch (sig) {
        case SIGINT: return "SIGINT";
        case SIGTERM: return "SIGTERM";
        case SIGHUP: return "SIGHUP";
        default: return "signal " + std::to_string(sig);
    }
}

void detail::throw_interrupted() {
    interrupt_pending = 0;
    throw Interrupted(received, "interrupted by " + signal_name(received));
}

}  // namespace rt
