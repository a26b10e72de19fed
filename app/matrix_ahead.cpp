#include "app/matrix_ahead.h"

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

bool room_for(uint64_t bytes) {
    struct statvfs fs {};
    if (::statvfs(rt::in_folder(".").c_str(), &fs) != 0) return false;
    return static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize >= bytes;
}

}  // namespace

void write_matrix_ahead(PendingMatrix& matrix, uint64_t folder_bytes) {
    if (!matrix.held || !room_for(2 * (matrix_bytes(matrix) + folder_bytes))) return;
    const rt::DbfDate before = rt::dbf_date_now();
    rt::ScopedErrorHandler quiet([](const rt::ErrorInfo&) { return rt::Answer::Abort; });
    try {
        // One thread: the other cores compute the other intervals meanwhile.
        write_matrix(matrix, 1);
    } catch (const rt::Interrupted&) {
        throw;
    } catch (const std::exception&) {
        return;
    }
    // Written across midnight, the header may carry either date: the run's
    // end then writes the file again.
    if (rt::dbf_date_now() == before) matrix.written_on = before;
}

}  // namespace corvant
