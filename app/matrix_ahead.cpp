#include "app/matrix_ahead.h"

#include <pthread.h>
#include <sys/statvfs.h>

#include "runtime/error.h"
#include "runtime/interrupt.h"
#include "runtime/run_context.h"
#include "runtime/table.h"

namespace corvant {

namespace {

uint64_t matrix_bytes(const PendingMatrix& matrix) {
    uint64_t record = 1;
    for (const rt::FieldDesc& fd : matrix.columns) record += static_cast<uint64_t>(fd.len);
    return rt::dbf_header(matrix.columns, matrix.vrec).size() + record * matrix.vrec + 1;
}

bool room_for(const std::string& folder, uint64_t bytes) {
    struct statvfs fs {};
    if (::statvfs(folder.c_str(), &fs) != 0) return false;
    return static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize >= bytes;
}

}  // namespace

MatrixWriteAhead::~MatrixWriteAhead() { finish(); }

void MatrixWriteAhead::start(const PendingMatrix& matrix, const std::string& folder, uint64_t folder_bytes) {
    if (thread_.joinable() || !matrix.held || !room_for(folder, 2 * (matrix_bytes(matrix) + folder_bytes))) return;
    thread_ = std::thread([this, &matrix, folder] {
        // The main thread takes the signals; a signal still ends this write
        // at its next piece (as a failure, which leaves no file).
        const sigset_t signals = rt::interrupt_signals();
        ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);
        try {
            rt::RunContext context(folder);
            rt::ScopedContext here(context);
            rt::set_error_handler([](const rt::ErrorInfo&) { return rt::Answer::Abort; });
            const rt::DbfDate before = rt::dbf_date_now();
            // One thread: the other cores compute the other intervals meanwhile.
            write_matrix(matrix, 1);
            // Written across midnight, the header may carry either date: the
            // run's end then writes the file again.
            if (rt::dbf_date_now() == before) written_on_ = before;
        } catch (...) {
        }
    });
}

std::optional<rt::DbfDate> MatrixWriteAhead::finish() {
    if (thread_.joinable()) thread_.join();
    return written_on_;
}

}  // namespace corvant
