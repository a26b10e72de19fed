// Reading, checking and writing DBF table files (version byte 3).
#include "runtime/dbf.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <unordered_set>

#include "runtime/error.h"
#include "runtime/files.h"
#include "runtime/value.h"

namespace rt {

namespace {

// The fixed header and each field descriptor are 32 bytes, so with n fields the descriptors run
// from byte 32 and the end mark sits at byte 32 + 32n; for 2 fields that is byte 96 and a header
// length of 97.
constexpr size_t kHeadSize = 32;          // fixed part of the header
constexpr size_t kDescSize = 32;          // one field descriptor
constexpr char kEndOfDescriptors = 0x0D;
// Bytes 10-11 hold the record length as 16 bits, so a record longer than this cannot be stated in
// a header; check_new_fields refuses such tables.
constexpr uint32_t kMaxRecordLength = 0xFFFF;  // bytes 10-11
constexpr int kMaxWidth = 255;                 // one length byte

// Little endian: the first byte is the low one, so bytes 0x61 0x00 give 97.
uint32_t le16(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return u[0] | (u[1] << 8);
}

uint32_t le32(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    // The top byte is widened to uint32_t before the shift, so a byte of 0x80 or more lands in bit
    // 31 without going through a signed int.
    return u[0] | (u[1] << 8) | (u[2] << 16) | (static_cast<uint32_t>(u[3]) << 24);
}

void put16(char* p, uint32_t v) {
    p[0] = static_cast<char>(v & 0xFF);
    p[1] = static_cast<char>((v >> 8) & 0xFF);
}

// Writes v as four bytes, low byte first, the inverse of le32.
void put32(char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}


bool known_type(char type) {
    return type == 'C' || type == 'N' || type == 'F' || type == 'D' || type == 'L';
}

// Only ASCII letters change; any other byte, 8-bit ones included, is kept as it is.
char upper_letter(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Used in messages: a printable type byte is quoted as itself, any other byte as \xNN, so a
// control byte never reaches the text as it stands.
std::string type_name(char type) {
    if (type == 'M') return "a memo field";
    std::string s = "type '";
    if (static_cast<unsigned char>(type) >= 32 && static_cast<unsigned char>(type) < 127) {
        s += type;
    } else {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(type));
        s += hex;
    }
    return s + "'";
}

// Every damage report ends in fail() and does not return, so callers may go on as if the check
// passed.
[[noreturn]] void damaged(const std::string& path, const std::string& table, const std::string& what) {
    fail(kDamagedTable, "damaged table",
         path + ": " + what + "; the file is damaged or is no table: write it again with the program that made it, "
                              "or put back a sound copy",
         table, {}, path);
}

// A name from a file, shown with its odd bytes as \xNN.
std::string shown_name(std::string_view name) {
    std::string s;
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 32 && u < 127) {
            s += c;
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", u);
            s += hex;
        }
    }
    return s;
}

bool readable_name(std::string_view name) {
    return std::all_of(name.begin(), name.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u >= 32 && u < 127;
    });
}

bool letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// --- Reading ------------------------------------------------------------------

// One field descriptor at p (32 bytes); `number` counts from 1 for messages.
FieldDesc parse_descriptor(const char* p, size_t number, const std::string& path, const std::string& table) {
    FieldDesc fd;
    // The name takes up to 11 bytes and stops at the first NUL; trailing blanks are dropped after
    // that, so a blank-padded name and a NUL-padded one read alike.
    size_t name_len = 0;
    while (name_len < 11 && p[name_len] != '\0') ++name_len;
    fd.name.assign(p, name_len);
    while (!fd.name.empty() && fd.name.back() == ' ') fd.name.pop_back();
    const std::string descriptor = "field descriptor " + std::to_string(number);
    if (fd.name.empty()) damaged(path, table, descriptor + " has no name");
    // Garbage where the descriptors should be: a name of control or 8-bit
    // bytes, or a type byte that is no letter.
    if (!readable_name(fd.name)) damaged(path, table, descriptor + " holds no field name (\"" + shown_name(fd.name) + "\")");
    // The type byte must be a letter, lower case included; it is upper-cased next, so 'n' reads as
    // 'N'.
    if (!letter(p[11])) damaged(path, table, descriptor + " (" + fd.name + ") holds no field " + type_name(p[11]));
    fd.type = upper_letter(p[11]);
    // Length and decimals are single unsigned bytes, so each lies from 0 to 255.
    fd.len = static_cast<unsigned char>(p[16]);
    fd.dec = static_cast<unsigned char>(p[17]);
    if (!known_type(fd.type)) {
        fail(kUnsupported, "unsupported field type",
             path + ": field " + fd.name + " of table " + table + " is " + type_name(fd.type) +
                 ", which cannot be read (only C, N, F, D and L fields): store it as a text field (type C), or "
                 "leave it out",
             table, fd.name, path);
    }
    if (fd.len == 0) damaged(path, table, "field " + fd.name + " has length 0");
    // Decimals count only for N and F; any value stored for other types is dropped, so no later
    // step sees it.
    if (!numeric_type(fd.type)) fd.dec = 0;
    return fd;
}

}  // namespace

namespace {

// The header of a table file of `size` bytes: fields, record length and record
// count, checked against each other and against the size. b holds the file's
// first bytes, at least its header (all of it when the file is shorter).
// Sets header_length.
DbfImage parse_header(const char* b, size_t size, uint32_t& header_length, const std::string& path,
                      const std::string& table) {
    // The size is the whole file's; the checks below index b only below header_length, which the
    // check at the size comparison keeps within the bytes the caller read.
    if (size < kHeadSize) {
        damaged(path, table, "the file (" + std::to_string(size) + " bytes) is shorter than a table header");
    }
    const auto version = static_cast<unsigned char>(b[0]);
    if (version != 0x03 && version != 0x83) {  // 0x83: version 3 with a memo file beside it
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02X", version);
        damaged(path, table, std::string("not a DBF table of version 3 (version byte ") + hex + ")");
    }
    const uint32_t reccount = le32(b + 4);
    header_length = le16(b + 8);
    const uint32_t record_length = le16(b + 10);
    if (size < header_length) {
        damaged(path, table, "the file (" + std::to_string(size) + " bytes) is shorter than its header (" +
                                 std::to_string(header_length) + " bytes)");
    }

    DbfImage img;
    size_t pos = kHeadSize;
    while (true) {
        // Each round either finds the end mark or needs a whole descriptor plus one byte for the
        // mark before header_length; with a header length of 97 and two descriptors at 32 and 64,
        // the mark is read at 96.
        if (pos >= header_length) {
            damaged(path, table, "header length " + std::to_string(header_length) +
                                     " disagrees with the field descriptors (no end mark within the header)");
        }
        if (b[pos] == kEndOfDescriptors) break;
        if (pos + kDescSize >= header_length) {
            damaged(path, table, "header length " + std::to_string(header_length) +
                                     " disagrees with the field descriptors (descriptor " +
                                     std::to_string(img.fields.size() + 1) + " runs past the header)");
        }
        img.fields.push_back(parse_descriptor(b + pos, img.fields.size() + 1, path, table));
        pos += kDescSize;
    }
    // Some writers pad the header after the end mark; we accept zero bytes there
    // only, so a header length that reaches into the records is still caught.
    for (size_t i = pos + 1; i < header_length; ++i) {
        if (b[i] != '\0') {
            damaged(path, table, "header length " + std::to_string(header_length) + " disagrees with its " +
                                     std::to_string(img.fields.size()) + " field descriptors (expected " +
                                     std::to_string(pos + 1) + ")");
        }
    }

    // Offsets start at 1 after the flag byte; fields of widths 10 and 5 get offsets 1 and 11, and
    // the sum, 16, must equal the stored record length.
    uint32_t sum = 1;
    for (FieldDesc& fd : img.fields) {
        fd.offset = static_cast<int>(sum);
        sum += static_cast<uint32_t>(fd.len);
    }
    if (record_length != sum) {
        damaged(path, table, "record length " + std::to_string(record_length) +
                                 " disagrees with the field descriptors (their widths and the flag byte add up to " +
                                 std::to_string(sum) + ")");
    }
    // size is at least header_length here, so the difference cannot wrap; record_length is at
    // least 1, so the division in the message is sound.
    const uint64_t available = size - header_length;
    const uint64_t needed = static_cast<uint64_t>(reccount) * record_length;
    // The product is taken in 64 bits so a large count cannot overflow; with 103 bytes after the
    // header and records of 16, a count of 7 needs 112 and fails, and the message says 6.
    if (needed > available) {
        damaged(path, table, "the header announces " + std::to_string(reccount) + " records but the file holds only " +
                                 std::to_string(available / record_length));
    }
    img.record_length = record_length;
    img.reccount = reccount;
    return img;
}

size_t records_size(const DbfImage& img) { return static_cast<size_t>(img.reccount) * img.record_length; }

// Some writers pad text fields with NUL bytes instead of blanks; other readers
// take trailing NULs as padding, and so do we: they become blanks as the
// records are read, and every comparison, trim and copy then sees blanks.
void blank_trailing_nuls(DbfImage& img) {
    // Only C fields are touched; numeric, date and logical fields keep any NUL bytes as they are.
    std::vector<const FieldDesc*> texts;
    for (const FieldDesc& fd : img.fields) {
        if (fd.type == 'C') texts.push_back(&fd);
    }
    // Most tables hold no NUL byte at all: one scan of the records tells.
    if (texts.empty() || img.records.empty()) return;
    if (std::memchr(img.records.data(), '\0', img.records.size()) == nullptr) return;
    // A field is rewritten only when its last byte is NUL; the walk back turns NULs and blanks
    // into blanks and stops at the first other byte, so "AB\0\0" becomes "AB  " and "A\0B\0"
    // becomes "A\0B ", its inner NUL kept.
    for (size_t at = 0; at + img.record_length <= img.records.size(); at += img.record_length) {
        for (const FieldDesc* fd : texts) {
            char* p = img.records.data() + at + fd->offset;
            if (p[fd->len - 1] != '\0') continue;
            for (int i = fd->len; i > 0 && (p[i - 1] == '\0' || p[i - 1] == ' '); --i) p[i - 1] = ' ';
        }
    }
}

// Reads up to n bytes at offset `at`; returns the count read, or -1 (errno set).
int64_t read_at(int fd, char* into, size_t n, uint64_t at) {
    size_t got = 0;
    // pread may return fewer bytes than asked, so the loop goes on from where the last read ended
    // until n bytes are in.
    while (got < n) {
        const ssize_t r = retry_interrupted([&] { return ::pread(fd, into + got, n - got, static_cast<off_t>(at + got)); });
        if (r < 0) return -1;
        if (r == 0) {
            // A short count with ENODATA tells cannot_read that the file ended early, as opposed
            // to a read error, which leaves errno from pread.
            errno = ENODATA;  // the file ends early: it shrank since its size was taken
            break;
        }
        got += static_cast<size_t>(r);
    }
    return static_cast<int64_t>(got);
}

}  // namespace

DbfImage parse_dbf(const std::vector<char>& bytes, const std::string& path, const std::string& table) {
    uint32_t header_length = 0;
    DbfImage img = parse_header(bytes.data(), bytes.size(), header_length, path, table);
    // parse_header has checked that header_length plus reccount records fit in bytes, so this
    // range lies within the vector.
    const char* records = bytes.data() + header_length;
    img.records.assign(records, records + records_size(img));
    blank_trailing_nuls(img);
    return img;
}

DbfReader::DbfReader(const std::string& path, const std::string& table) : path_(path), table_(table) {
    // A folder is said to be in the way rather than reported as a table too short.
    // A table being built under a staging name is read from there.
    const std::string where = held_path(path);
    struct stat st {};
    // A stat failure keeps its errno, a folder becomes EISDIR, and both are reported below as an
    // open failure with that reason.
    int err = ::stat(where.c_str(), &st) != 0 ? errno : (S_ISDIR(st.st_mode) ? EISDIR : 0);
    // A FIFO or a device would be waited on or read without end.
    if (err == 0 && !S_ISREG(st.st_mode)) {
        fail(kOpenError, "cannot open table", not_a_regular_file(path, st.st_mode), table, {}, path);
    }
    if (err == 0) {
        // O_NONBLOCK keeps the open from waiting; the file is known to be regular at this point.
        fd_ = retry_interrupted([&] { return ::open(where.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK); });
        if (fd_ < 0) err = errno;
    }
    if (err != 0) fail(kOpenError, "cannot open table", file_failure(err, path, false), table, {}, path);
    try {
        const uint64_t size = static_cast<uint64_t>(st.st_size);
        // The first read takes the 32 header bytes, or all of a shorter file, which parse_header
        // then reports as too short.
        std::vector<char> head(static_cast<size_t>(std::min<uint64_t>(size, kHeadSize)));
        if (read_at(fd_, head.data(), head.size(), 0) != static_cast<int64_t>(head.size())) cannot_read();
        if (head.size() == kHeadSize) {
            // With a full fixed header the rest is read up to the stored header length, but never
            // past the file's size and never less than 32; a header length stated beyond the size
            // is then caught by parse_header, which is given the full size.
            head.resize(static_cast<size_t>(std::min<uint64_t>(size, std::max<uint32_t>(le16(&head[8]), kHeadSize))));
            const size_t rest = head.size() - kHeadSize;
            if (read_at(fd_, head.data() + kHeadSize, rest, kHeadSize) != static_cast<int64_t>(rest)) cannot_read();
        }
        img_ = parse_header(head.data(), static_cast<size_t>(size), header_length_, path, table);
    } catch (...) {
        ::close(fd_);
        fd_ = -1;
        throw;
    }
}

DbfReader::~DbfReader() {
    if (fd_ >= 0) ::close(fd_);
}

void DbfReader::cannot_read() const {
    const std::string why = errno == ENODATA
                                ? "the file became shorter while the program had it open: another program changed "
                                  "it; put back a sound copy and run again"
                                : file_failure(errno, path_, false);
    fail(kOpenError, "cannot read table", path_ + ": " + why, table_, {}, path_);
}

void DbfReader::read_records() {
    // A second call finds the descriptor closed and leaves the image as it is.
    if (fd_ < 0) return;
    read_body();
    ::close(fd_);
    fd_ = -1;
}

SharedRecords DbfReader::read_shared_records(ImageCache& images) {
    // After the records were read once they are handed out as they stand, moved out of the image.
    if (fd_ < 0) return std::make_shared<const std::vector<char>>(std::move(img_.records));
    FileStamp stamp;
    // Only when the open file gives a stamp is the cache asked or given anything; without one the
    // records are read each time.
    const bool stamped = FileStamp::of(fd_, stamp);
    SharedRecords records = stamped ? images.find(stamp) : nullptr;
    if (!records) {
        read_body();
        records = std::make_shared<const std::vector<char>>(std::move(img_.records));
        if (stamped) images.read(stamp, fd_, records);
    }
    // The image keeps no records after this: they live in the shared vector returned.
    img_.records.clear();
    ::close(fd_);
    fd_ = -1;
    return records;
}

void DbfReader::read_body() {
    // The records arrive through a piece that stays in the cache, so the image
    // is written once and never cleared first.
    const size_t needed = records_size(img_);
    // One reservation for all records keeps the appends from moving the image.
    img_.records.reserve(needed);
    // Reads go in pieces of at most 1 MiB, each at the header length plus the bytes already read,
    // so a short read anywhere stops with cannot_read.
    std::vector<char> piece(std::min<size_t>(needed, 1 << 20));
    while (img_.records.size() < needed) {
        const size_t want = std::min(piece.size(), needed - img_.records.size());
        if (read_at(fd_, piece.data(), want, header_length_ + img_.records.size()) != static_cast<int64_t>(want)) {
            cannot_read();
        }
        img_.records.insert(img_.records.end(), piece.data(), piece.data() + want);
    }
    blank_trailing_nuls(img_);
}

DbfImage read_dbf(const std::string& path, const std::string& table) {
    DbfReader reader(path, table);
    reader.read_records();
    // The image is moved out before the reader is destroyed; read_records has already closed the
    // file.
    return std::move(reader.image());
}

void check_new_fields(std::vector<FieldDesc>& fields, const std::string& table) {
    auto bad = [&](const FieldDesc& fd, const std::string& what) {
        fail(kCreateError, "cannot create table", "table " + table + ", field " + fd.name + ": " + what, table,
             fd.name);
    };
    if (fields.size() > static_cast<size_t>(kMaxFields)) {
        fail(kTooManyFields, "too many fields",
             "table " + table + " would have " + std::to_string(fields.size()) + " fields; a table holds at most " +
                 std::to_string(kMaxFields),
             table);
    }
    std::unordered_set<std::string> seen;
    uint32_t offset = 1;
    for (FieldDesc& fd : fields) {
        // Names are upper-cased before the duplicate check, so "name" and "NAME" count as given
        // twice.
        fd.name = upper(fd.name);
        if (fd.name.empty() || fd.name.size() > 10) bad(fd, "a field name has 1 to 10 characters");
        for (char c : fd.name) {
            auto u = static_cast<unsigned char>(c);
            // Bytes at or below 32 and 127 are refused; 8-bit bytes pass this check.
            if (u <= 32 || u == 127) bad(fd, "a field name holds no blanks or control characters");
        }
        if (!seen.insert(fd.name).second) bad(fd, "the name is given twice");
        fd.type = upper_letter(fd.type);
        if (!known_type(fd.type)) {
            fail(kUnsupported, "unsupported field type",
                 "table " + table + ", field " + fd.name + ": " + type_name(fd.type) +
                     " cannot be created (only C, N, F, D and L fields)",
                 table, fd.name);
        }
        if (fd.len < 1 || fd.len > kMaxWidth) bad(fd, "width " + std::to_string(fd.len) + " is not from 1 to 255");
        if (!numeric_type(fd.type)) {
            fd.dec = 0;
        } else if (fd.dec < 0 || (fd.dec > 0 && fd.dec >= fd.len)) {
            bad(fd, std::to_string(fd.dec) + " decimals do not fit a width of " + std::to_string(fd.len));
        }
        fd.offset = static_cast<int>(offset);
        offset += static_cast<uint32_t>(fd.len);
    }
    // After the loop offset is the record length, flag byte included; 258 fields of width 255 give
    // 65791 and fail here.
    if (offset > kMaxRecordLength) {
        fail(kTooManyFields, "table too wide",
             "table " + table + " would have records of " + std::to_string(offset) +
                 " bytes; a record holds at most 65535",
             table);
    }
}

DbfDate dbf_date_now() {
    std::time_t now = std::time(nullptr);
    std::tm today{};
    localtime_r(&now, &today);
    // tm_year counts years since 1900 and is kept modulo 256 to fit one byte; tm_mon counts from
    // 0, hence the +1.
    return {static_cast<char>(today.tm_year % 256), static_cast<char>(today.tm_mon + 1),
            static_cast<char>(today.tm_mday)};
}

std::vector<char> dbf_header(const std::vector<FieldDesc>& fields, uint32_t reccount) {
    // One extra byte for the end mark: 2 fields give 32 + 64 + 1 = 97.
    const size_t header_length = kHeadSize + kDescSize * fields.size() + 1;
    std::vector<char> h(header_length, '\0');
    // Tables written here always carry version byte 0x03, never the memo form.
    h[0] = 0x03;
    const DbfDate today = dbf_date_now();
    std::copy(today.begin(), today.end(), h.begin() + 1);
    put32(&h[4], reccount);
    put16(&h[8], static_cast<uint32_t>(header_length));
    uint32_t record_length = 1;
    for (const FieldDesc& fd : fields) record_length += static_cast<uint32_t>(fd.len);
    put16(&h[10], record_length);
    char* d = &h[kHeadSize];
    for (const FieldDesc& fd : fields) {
        // At most 10 name bytes are copied, so byte 10 of each name stays NUL from the zero fill.
        std::memcpy(d, fd.name.data(), std::min<size_t>(fd.name.size(), 10));
        d[11] = fd.type;
        d[16] = static_cast<char>(fd.len);
        d[17] = static_cast<char>(fd.dec);
        d += kDescSize;
    }
    *d = kEndOfDescriptors;
    return h;
}

namespace {

// The table a file holds, for messages: its name without folder and ".dbf".
std::string table_of_path(const std::string& path) {
    const size_t slash = path.rfind('/');
    std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
    // Only a name longer than its extension loses it: "data/cust.DBF" gives "cust", while a file
    // called ".dbf" keeps its name.
    if (name.size() > 4 && upper(name.substr(name.size() - 4)) == ".DBF") name.resize(name.size() - 4);
    return name;
}

}  // namespace

void write_dbf(const std::string& path, const DbfImage& img) {
    // Only reccount * record_length bytes go out; any bytes past them in records are left out.
    const size_t body = static_cast<size_t>(img.reccount) * img.record_length;
    write_dbf_parts(path, img.fields, img.reccount, {std::string_view(img.records.data(), body)});
}

void write_dbf_parts(const std::string& path, const std::vector<FieldDesc>& fields, uint32_t reccount,
                     const std::vector<std::string_view>& records) {
    const std::vector<char> header = dbf_header(fields, reccount);
    // eof_mark lives on the stack and is only pointed to by the parts, which is enough because
    // write_file_replacing runs before this function returns.
    const char eof_mark = kEndOfFile;
    std::vector<std::string_view> parts;
    parts.reserve(records.size() + 2);
    parts.emplace_back(header.data(), header.size());
    parts.insert(parts.end(), records.begin(), records.end());
    parts.emplace_back(&eof_mark, 1);
    write_file_replacing(path, parts, table_of_path(path));
}

// --- DbfWriter ------------------------------------------------------------------

namespace {

std::vector<FieldDesc> checked_fields(std::vector<FieldDesc> fields, const std::string& table) {
    check_new_fields(fields, table);
    return fields;
}

}  // namespace

// The fields are checked before the file is made: a table that cannot be
// created leaves no file behind.
DbfWriter::DbfWriter(const std::string& path, std::vector<FieldDesc> fields, const std::string& table)
    : path_(path), table_(table), fields_(checked_fields(std::move(fields), table)), file_(path, table) {
    // The record length is taken from the fields already checked, so it fits 16 bits here.
    record_length_ = 1;
    for (const FieldDesc& fd : fields_) record_length_ += static_cast<uint32_t>(fd.len);
    // The header is written with a count of 0; finish() puts the real count into bytes 4-7.
    const std::vector<char> header = dbf_header(fields_, 0);
    file_.write(header.data(), header.size());
}

void DbfWriter::write_records(const char* bytes, size_t n) {
    if (finished_ || !file_.is_open()) {
        fail(kWriteError, "write error", path_ + ": records written after the end", table_, {}, path_);
    }
    // n is at most UINT32_MAX - count_ here, so the count below cannot wrap.
    if (n > UINT32_MAX - count_) file_.abandon("more records than a table can count");
    // The caller's bytes must hold n whole records; the length is taken from record_length_, not
    // from the buffer.
    file_.write(bytes, n * record_length_);
    count_ += static_cast<uint32_t>(n);
}

void DbfWriter::finish() {
    // A second call, or a file no longer open, writes nothing more.
    if (finished_ || !file_.is_open()) return;
    // The end mark goes after the last record before the count is patched; commit then puts the
    // finished file in place.
    const char eof_mark = kEndOfFile;
    file_.write(&eof_mark, 1);
    char count[4];
    put32(count, count_);
    file_.write_at(4, count, sizeof count);
    file_.commit();
    finished_ = true;
}

}  // namespace rt
