// The run: defaults, the start procedure, and the closing of everything, both
// after a normal end and after an abort or a signal.
#include "runtime/start.h"

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <exception>
#include <new>
#include <string>

#include "runtime/console.h"
#include "runtime/error.h"
#include "runtime/files.h"
#include "runtime/folder_lock.h"
#include "runtime/interrupt.h"
#include "runtime/lineout.h"
#include "runtime/settings.h"
#include "runtime/stale_files.h"
#include "runtime/workarea.h"

namespace rt {
namespace {

void close_everything() {
    dbcloseall();
    close_alternate();
}

// After an abort a close can fail again (a table that cannot be flushed); the
// rest is still closed and the run ends all the same. The alternate file, not
// complete, is not put in place.
void close_after_abort() {
    try {
        dbcloseall();
    } catch (const std::exception&) {
    }
    abandon_alternate();
}

// A failure that is no runtime error (a bug, memory exhausted) is reported as
// one that cannot be gone on from. The handlers the start procedure installed
// for a scope are gone by now: the error dialog shows it.
void report_failure(const std::string& text, const std::string& detail) {
    try {
        fail(kProgram, text, detail);
    } catch (const std::exception&) {
    }
}

// Where memory ran out and what held it: the tables open then, each held
// whole in memory, with their sizes.
std::string memory_detail() {
    std::string tables;
    for (int n = 1; n <= 3; ++n) {
        const WorkArea& a = area(n);
        if (!a.used()) continue;
        const Table& t = a.table();
        const double mb = static_cast<double>(t.reccount()) * t.record_length() / (1 << 20);
        if (!tables.empty()) tables.append(", ");
        tables.append(t.name()).append(" (").append(std::to_string(t.reccount())).append(" records, ");
        tables.append(std::to_string(static_cast<long long>(mb + 0.5))).append(" MB)");
    }
    std::string d = run_stage().empty() ? "before the run began" : "in the stage \"" + run_stage() + "\"";
    d += ": every table open is held whole in memory";
    if (!tables.empty()) d += " (open then: " + tables + ")";
    d += ", the largest being matrix, one row per patent and one column per place; run on fewer patents or places, "
         "or on a machine with more memory";
    return d;
}

// One line on standard error once the terminal is back to normal.
void say_interrupted(int sig) {
    const std::string line = "interrupted by " + signal_name(sig) +
                             ": the run was stopped; no file is left half-written: each is complete or as it was before the run\n";
    ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
    (void)ignored;
}

// Said on standard error by a run that found another one in its folder.
void say_folder_taken() {
    const std::string line =
        "another run is working in this folder: wait for it to end, or start this one in another folder; "
        "nothing was changed\n";
    ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
    (void)ignored;
}

// The last steps of every run, complete or ended early: the temporary files
// settled, the terminal restored, and the exit status (128 plus the signal's
// number when a signal ended the run; 1 also after a complete run whose
// screen output was lost).
int end_run(bool complete) {
    finish_temp_files(complete);
    const bool output_lost = shutdown_console();
    if (const int sig = interrupt_signal()) {
        say_interrupted(sig);
        return 128 + sig;
    }
    return complete && !output_lost ? 0 : 1;
}

// A standard descriptor that is closed (`prog >&-`) is opened on /dev/null
// before anything else is opened: otherwise the first file the run opens
// takes its number, and the screen text or the error reports are written
// into that file.
void open_closed_standard_descriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

// Blocks of 16 MiB and more (the records of large tables, the keys and
// orders of their indexes) are mapped on their own and given back whole when
// freed. By default the allocator raises that bound up to 32 MiB as such
// blocks are freed, and then keeps freed tables in the free lists of each
// thread's arena: with intervals computed side by side, every worker's arena
// would hold on to the largest tables it ever read. A lower bound gives back
// more, but pays for it in pages mapped afresh for every smaller table.
void give_back_large_blocks() { ::mallopt(M_MMAP_THRESHOLD, 16 << 20); }

}  // namespace

int run(const std::function<void()>& start, const OwnFileRule& own_files) {
    give_back_large_blocks();
    // Descriptors 0 to 2 first: a file opened while one is closed would take
    // its number and receive the screen's lines.
    open_closed_standard_descriptors();
    // Before any file is touched, the stale temporary files among them.
    const FolderLock lock;
    if (lock.held_elsewhere()) {
        say_folder_taken();
        return 1;
    }
    // Beyond the file-size limit a write then fails with EFBIG and is reported
    // as a write error, instead of the signal killing the process.
    std::signal(SIGXFSZ, SIG_IGN);
    // A reader of standard output that goes away (`corvant | head`) then ends
    // the echo with EPIPE, not the run.
    std::signal(SIGPIPE, SIG_IGN);
    install_interrupt_handlers();
    // Errors no handler of the program answers are asked of the user.
    set_error_dialog([](const ErrorInfo& e) { return console().ask_error(e); });
    clear_stale_temp_files(".", own_files, true);
    reset_settings();
    try {
        start();
        close_everything();
        return end_run(true);
    } catch (const AbortRun&) {
    } catch (const std::bad_alloc&) {
        report_failure("memory ran out", memory_detail());
    } catch (const std::exception& e) {
        report_failure("unexpected failure", e.what());
    } catch (...) {
        report_failure("unexpected failure", "an exception of unknown type");
    }
    close_after_abort();
    return end_run(false);
}

}  // namespace rt
