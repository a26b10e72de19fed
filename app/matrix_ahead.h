// matrix.dbf written ahead, while earlier intervals are still computed.
//
// The run leaves matrix.dbf with the records of its last interval, written
// when the run ends; at half a gigabyte and more it is by far the largest
// file, and writing it after every interval is done leaves all cores idle
// but one. The side-by-side loop therefore starts the last interval first,
// and as soon as its matrix is counted the records are written into that
// interval's folder on a thread of their own, while the interval goes on
// with its output and the other intervals are computed (matrix.dbf is then
// committed with the interval's other files). The write is quiet: whatever
// stops it (a full disk, a signal) leaves no file and no report, and the run
// writes matrix.dbf at its end as always, so that a failure is reported
// where and as it always is.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <thread>

#include "app/program.h"

namespace corvant {

class MatrixWriteAhead {
public:
    MatrixWriteAhead() = default;
    ~MatrixWriteAhead();  // waits for the write
    MatrixWriteAhead(const MatrixWriteAhead&) = delete;
    MatrixWriteAhead& operator=(const MatrixWriteAhead&) = delete;

    // Starts writing `matrix`'s records to matrix.dbf in `folder`, on a
    // thread of its own in a run context of its own, when the file system has
    // room to spare for them: at least twice the file and twice
    // `folder_bytes` (the bytes the run folder held when the loop began)
    // besides, so that writing it early never takes room that the other
    // intervals' files would need. `matrix` stays as it is until finish().
    void start(const PendingMatrix& matrix, const std::string& folder, uint64_t folder_bytes);
    // Waits for the write; the date its header carries when matrix.dbf was
    // written whole, empty when it was not written (nothing started, no room,
    // a failure, a signal, or a write across midnight).
    std::optional<rt::DbfDate> finish();

private:
    std::thread thread_;
    std::optional<rt::DbfDate> written_on_;
};

}  // namespace corvant
