// matrix.dbf written ahead, while earlier intervals are still computed.
//
// The run leaves matrix.dbf with the records of its last interval, written
// when the run ends; at half a gigabyte and more it is by far the largest
// file, and writing it after every interval is done leaves all cores idle
// but one. The side-by-side loop therefore starts the last interval first,
// and its worker writes the records into its own folder as soon as they are
// counted (matrix.dbf is then committed with the interval's other files).
// The write is quiet: whatever stops it (a full disk, a signal) leaves no
// file and no report, and the run writes matrix.dbf at its end as always, so
// that a failure is reported where and as it always is.
#pragma once

#include <cstdint>

#include "app/program.h"

namespace corvant {

// Writes `matrix`'s records to matrix.dbf in the current folder and marks
// them written (PendingMatrix::written_on), when the file system has room to
// spare for them: at least twice the file and twice `folder_bytes` (the
// bytes the run folder held when the loop began) besides, so that writing it
// early never takes room that the other intervals' files would need. A
// signal noticed during the write is thrown on; any other failure leaves
// matrix.dbf as it was and `matrix` not written.
void write_matrix_ahead(PendingMatrix& matrix, uint64_t folder_bytes);

}  // namespace corvant
