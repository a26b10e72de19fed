// The run: defaults, the start procedure, and the closing of everything, both
// after a normal end and after an abort.
#include "runtime/start.h"

#include <csignal>
#include <exception>

#include "runtime/console.h"
#include "runtime/error.h"
#include "runtime/lineout.h"
#include "runtime/settings.h"
#include "runtime/workarea.h"

namespace rt {
namespace {

void close_everything() {
    dbcloseall();
    close_alternate();
}

// After an abort a close can fail again (a table that cannot be flushed); the
// rest is still closed and the run ends all the same.
void close_after_abort() {
    try {
        dbcloseall();
    } catch (const std::exception&) {
    }
    close_alternate();
}

// A failure that is no runtime error (a bug, memory exhausted) is shown like
// one that cannot be gone on from.
void report_failure(const std::string& what) {
    ErrorInfo e;
    e.code = kProgram;
    e.text = "unexpected failure";
    e.detail = what;
    e.can_go_on = false;
    try {
        console().ask_error(e);
    } catch (const std::exception&) {
    }
}

}  // namespace

int run(const std::function<void()>& start) {
    // Beyond the file-size limit a write then fails with EFBIG and is reported
    // as a write error, instead of the signal killing the process.
    std::signal(SIGXFSZ, SIG_IGN);
    // A reader of standard output that goes away (`corvant | head`) then ends
    // the echo with EPIPE, not the run.
    std::signal(SIGPIPE, SIG_IGN);
    reset_settings();
    try {
        start();
        close_everything();
        shutdown_console();
        return 0;
    } catch (const AbortRun&) {
    } catch (const std::exception& e) {
        report_failure(e.what());
    } catch (...) {
        report_failure("an exception of unknown type");
    }
    close_after_abort();
    shutdown_console();
    return 1;
}

}  // namespace rt
