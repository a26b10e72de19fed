// A DBF table held in memory while it is open.
//
// Opening reads the header; the records are read, whole, when a record is
// first read or written (so a table opened only for its structure or record
// count costs its header alone). Opened with an image cache, a table shares
// the records kept there for its file while it only reads them, and takes
// its own copy when it first changes a field or appends a record; a changed
// deletion flag is kept aside, a byte per record, and leaves them shared.
// Changes are made in memory and written back, whole, when the table is
// flushed or closed (and only if something changed, so a table that is only
// read is never rewritten).
// Record numbers are 1-based. Record 0 and numbers above reccount() stand for
// the end-of-file record: every field blank, never flagged.
//
// Field reads: C, D and L fields give their text at full width; N and F fields
// give val() of their stored text as a Number carrying the field's width and
// decimals (a blank field reads 0).
//
// Field writes follow one rule (put()): a text is padded with blanks or cut; it
// is error 205 "illegal field value" only when its non-blank part is too long.
// A number is rounded by cc_round to the field's decimals and right-aligned; if
// its text does not fit the width, error 205 and the field is left blank.
// A write to the end-of-file record writes nothing: error 334.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "runtime/dbf.h"
#include "runtime/value.h"

namespace rt {

class Table {
public:
    // Opens "<name>.dbf" in the current directory (name may carry a folder);
    // its records through `images` (which must outlive the table) when given.
    static std::unique_ptr<Table> open(const std::string& name, ImageCache* images = nullptr);
    // Creates "<name>.dbf" with the fields given (replacing a file of that
    // name) and opens it, empty.
    static std::unique_ptr<Table> create(const std::string& name, std::vector<FieldDesc> fields);

    // Flushes (see flush()); a failure then has already been reported to the
    // error handler and goes no further.
    ~Table();
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;

    const std::string& name() const { return name_; }
    const std::string& path() const { return path_; }
    const std::vector<FieldDesc>& fields() const { return img_.fields; }
    int fcount() const { return static_cast<int>(img_.fields.size()); }
    // 0-based position of a field, names matched in any letter case; -1 if none.
    int field_pos(std::string_view name) const;
    // Like field_pos, but a missing field is a fail() naming table and field.
    int need_field(std::string_view name) const;
    uint32_t reccount() const { return img_.reccount; }
    uint32_t record_length() const { return img_.record_length; }

    bool valid(uint32_t rec) const { return rec >= 1 && rec <= img_.reccount; }

    // Raw bytes of a field (full width; blanks at end of file).
    std::string_view raw(uint32_t rec, int f) const;
    // Raw bytes of a whole record, flag byte first (blanks at end of file). A
    // record whose flag changed while its records are shared comes from a
    // copy that lasts until the next call.
    std::string_view raw_record(uint32_t rec) const;

    Value get(uint32_t rec, int f) const;
    double num(uint32_t rec, int f) const;       // N/F fields; text fields: error
    Number number(uint32_t rec, int f) const;    // with the field's width and decimals
    std::string text(uint32_t rec, int f) const; // full width

    // The write rule above. Returns true when the field was written as asked.
    bool put(uint32_t rec, int f, const Value& v);
    // Stores bytes as they stand (already of the field's width).
    void put_raw(uint32_t rec, int f, std::string_view bytes);

    bool deleted(uint32_t rec) const;
    void set_deleted(uint32_t rec, bool flag);

    // Appends a blank record and returns its number.
    uint32_t append_blank();
    // Appends a record given as raw bytes (flag byte first).
    uint32_t append_raw(std::string_view record);

    // The records as read from the file, shared with the image cache, while
    // the table has changed no field and appended none (deletion flags
    // changed meanwhile are not in them); null once it has, or without a
    // cache. (Reads the records if they are not read yet.)
    SharedRecords unchanged_records() const;

    // Writes the table back if it changed.
    void flush();
    bool dirty() const { return dirty_; }

private:
    Table() = default;
    char* rec_ptr(uint32_t rec);
    const char* rec_bytes(uint32_t rec) const;  // the blank record at end of file
    void index_fields();
    void read_records() const;  // the records of a table opened but not yet read
    const char* records() const;  // the records, read if need be
    void own_records();           // a copy of shared records (flags applied), before a change
    char flag_byte(uint32_t rec) const;               // the flag byte of a valid record
    void keep_flag(uint32_t rec, char wanted);        // a flag of shared records, kept aside
    std::vector<std::string_view> record_parts() const;  // the records to write, flags applied
    void store(uint32_t rec, int f, std::string_view bytes);  // padded with blanks
    std::string name_, path_;
    DbfImage img_;
    std::unique_ptr<DbfReader> unread_;  // the open file while its records are not read
    ImageCache* images_ = nullptr;       // where the records of unchanged files are kept
    SharedRecords shared_;               // the records while shared (img_.records then unused)
    // While the records are shared: per record 0, or the flag byte that
    // replaces the shared one; empty while no flag differs.
    std::vector<char> flags_;
    uint32_t flags_changed_ = 0;         // the records of flags_ that are not 0
    mutable std::string patched_;        // raw_record's copy of a record with a changed flag
    bool dirty_ = false;
    std::string blank_;                               // the end-of-file record
    std::unordered_map<std::string, int> positions_;  // upper-case name -> position
};

// The file of a table: name + ".dbf", unless the name already ends in ".dbf",
// in the current context's folder (in_folder).
std::string table_path(const std::string& name);

// "its fields: A, B, C", for a message on a field a table lacks.
std::string fields_of(const Table& t);

// The number text a number field stores: cc_round to dec, right-aligned to len.
// Returns false (and leaves out untouched) when it does not fit.
bool number_field_text(double v, int len, int dec, std::string& out);
// The number a field of len and dec reads once v is written to it: val() of
// the text number_field_text gives, without padding it. False (stored left
// untouched) when that text does not fit, as number_field_text.
bool number_field_value(double v, int len, int dec, double& stored);

}  // namespace rt
