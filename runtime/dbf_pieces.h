// A table file written in pieces of whole records by several threads at once.
//
// The file's size is known before its first byte (header, records, end mark),
// so its space is reserved first and every piece goes straight to its own
// place: each thread takes the next piece nobody has taken, fills its records
// in a buffer of its own and writes them at their offset. The calling thread
// writes pieces too, and it alone reports errors and notices a signal: the
// other threads only stop at their next piece, and are joined before the
// caller reports. The file goes through a temporary file renamed into place
// when complete, so an interrupted or failed write leaves the old file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/dbf.h"

namespace rt {

// The most bytes of records in one piece: the buffer of each thread.
inline constexpr size_t kRecordPieceBytes = 1 << 20;

// The records of rows first ... first + n - 1 (first is 1-based): n times the
// record length bytes, valid until the next call. One per writing thread,
// called from that thread only, so it may keep the buffer it returns.
using RecordPiece = std::function<std::string_view(uint32_t first, uint32_t n)>;
// Makes the RecordPiece of one thread, for pieces of at most per_piece
// records; the calling thread makes one per writing thread before they start.
using MakeRecordPiece = std::function<RecordPiece(uint32_t per_piece)>;

// Writes the table file at path: the header of `fields` with `rows` records,
// the records that make_piece's pieces give, and the end mark; the same bytes
// as a DbfWriter given the same records. Up to `threads` threads write (never
// more than there are pieces; 1 writes every piece in order from the calling
// thread alone, as do all counts where the file system cannot reserve space).
// Failures as DbfWriter's: fields that cannot be created, kCreateError,
// kWriteError (a full disk or the file-size limit is found when the space is
// reserved, before any record is written); a signal ends the write as
// check_interrupt() does. Any failure leaves no temporary file behind.
void write_dbf_in_pieces(const std::string& path, std::vector<FieldDesc> fields, const std::string& table,
                         uint32_t rows, const MakeRecordPiece& make_piece, unsigned threads);

}  // namespace rt
