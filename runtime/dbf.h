// The DBF table file format (version byte 3), read and written by our own code.
//
// Layout of a file:
//   bytes 0       version, 3
//   bytes 1-3     date of last update: year - 1900, month, day
//   bytes 4-7     number of records, little endian
//   bytes 8-9     header length = 32 + 32 * fields + 1
//   bytes 10-11   record length = 1 + sum of field lengths
//   bytes 12-31   reserved, written as zeros
//   then 32 bytes per field: name (11 bytes, NUL padded), type letter,
//     4 reserved bytes, length, decimals, 14 reserved bytes
//   0x0D ends the descriptors
//   records: one flag byte (' ' or '*' for a deletion flag), then the fields
//   0x1A after the last record
//
// Types C (text) and N (number) are read and written; F is read like N; D and L
// are carried as fixed-width text. Any other type (a memo field, say) is an
// error naming the table and the field. A table holds at most 2046 fields: the
// header length is a 16-bit number.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/files.h"  // DbfWriter writes through a ReplacingFile
#include "runtime/image_cache.h"

namespace rt {

inline constexpr int kMaxFields = 2046;
inline constexpr char kEndOfFile = 0x1A;  // the byte after the last record

struct FieldDesc {
    std::string name;  // as stored; tables we create store upper case
    char type = 'C';   // 'C', 'N', 'F', 'D' or 'L'
    int len = 0;
    int dec = 0;
    int offset = 0;    // byte position in the record: the flag byte is 0, the first field starts at 1
};

// A field that holds numbers: N, or F, which is read as N.
inline bool numeric_type(char type) { return type == 'N' || type == 'F'; }

struct DbfImage {
    std::vector<FieldDesc> fields;
    uint32_t record_length = 1;
    uint32_t reccount = 0;
    std::vector<char> records;  // reccount * record_length bytes, flag byte first
};

// Reads a whole table file. A damaged file (shorter than its header, header or
// record length that disagree with the descriptors, more records announced than
// present, a field of length 0, no fields) or an unsupported type is reported by
// fail() naming the file and what is wrong. `table` names the table in messages.
// ("No fields" means no descriptors where the header announces some: a table of
// no fields at all, 33 header bytes and records of the flag byte alone, is sound;
// the program makes one for an interval without places.)
DbfImage read_dbf(const std::string& path, const std::string& table);

// A table file opened for reading in two steps: the constructor reads and
// checks the header (the same failures as read_dbf), read_records() reads the
// records later, from the file as it was opened (a file replaced meanwhile
// still gives the records of the one opened). A table that is opened and never
// read costs its header only.
class DbfReader {
public:
    DbfReader(const std::string& path, const std::string& table);
    ~DbfReader();
    DbfReader(const DbfReader&) = delete;
    DbfReader& operator=(const DbfReader&) = delete;

    // Fields, record length and count; the records once read_records() ran.
    DbfImage& image() { return img_; }
    void read_records();  // at most once; a read failure is reported by fail()
    // Instead of read_records: the records kept in `images` for the file as it
    // stands, else the records read (then handed to `images`). At most once.
    SharedRecords read_shared_records(ImageCache& images);

private:
    [[noreturn]] void cannot_read() const;
    void read_body();  // the records into the image, the file left open
    std::string path_, table_;
    int fd_ = -1;
    uint32_t header_length_ = 0;
    DbfImage img_;
};

// Parses a file image already in memory (used by read_dbf and the fuzz target).
DbfImage parse_dbf(const std::vector<char>& bytes, const std::string& path, const std::string& table);

// Checks a field list for creation: names (1-10 characters), types, widths,
// decimals and the 2046-field limit. Fails with a clear error naming the table.
// Fills offsets. Upper-cases names.
void check_new_fields(std::vector<FieldDesc>& fields, const std::string& table);

// Writes a whole table file (header with today's date, records, 0x1A) to path,
// through a temporary file renamed into place, so a failed write never leaves a
// half-written table under the real name. Write failures go to fail().
void write_dbf(const std::string& path, const DbfImage& img);
// The same file, its records given in parts that together hold reccount
// records in order: records held elsewhere go out with a few bytes of their
// own (changed flags) and no copy of them all.
void write_dbf_parts(const std::string& path, const std::vector<FieldDesc>& fields, uint32_t reccount,
                     const std::vector<std::string_view>& records);

// Streams a table of many records: the header is written first, records are
// added in blocks, and finish() fixes the record count and adds 0x1A.
class DbfWriter {
public:
    DbfWriter(const std::string& path, std::vector<FieldDesc> fields, const std::string& table);
    DbfWriter(const DbfWriter&) = delete;
    DbfWriter& operator=(const DbfWriter&) = delete;

    uint32_t record_length() const { return record_length_; }
    const std::vector<FieldDesc>& fields() const { return fields_; }
    // Appends n records of record_length() bytes each (flag byte included).
    void write_records(const char* bytes, size_t n);
    void finish();

private:
    std::string path_, table_;
    std::vector<FieldDesc> fields_;
    ReplacingFile file_;  // removed unless finish() puts it in place
    uint32_t record_length_ = 1;
    uint32_t count_ = 0;
    bool finished_ = false;
};

// The date a table's header carries when it is written now: years since
// 1900 (modulo 256), month and day, as the header holds them.
using DbfDate = std::array<char, 3>;
DbfDate dbf_date_now();

// The header bytes (descriptors and 0x0D included) for a field list, dated now.
std::vector<char> dbf_header(const std::vector<FieldDesc>& fields, uint32_t reccount);

}  // namespace rt
