// An open DBF table: its records in memory, the field-write rule, write-back.
#include "runtime/table.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "runtime/error.h"
#include "runtime/run_context.h"
#include "runtime/interrupt.h"

namespace rt {

namespace {


bool ends_with_dbf(const std::string& name) {
    return name.size() >= 4 && same_name(std::string_view(name).substr(name.size() - 4), ".dbf");
}


// Errors that the run can go on from: the write then does what the rule says.
void report_field(int code, std::string text, const Table& t, int f, std::string value, std::string detail) {
    report(code, std::move(text), std::move(detail), t.name(), f >= 0 ? t.fields()[f].name : std::string(), t.path(),
           std::move(value));
}

// A value of the wrong kind for a field: the program is wrong, so this is a
// failure that cannot be gone on from, as for every other type mismatch.
[[noreturn]] void type_mismatch(const Table& t, int f, const std::string& what) {
    fail(kTypeMismatch, "type mismatch", "field " + t.fields()[f].name + " of table " + t.name() + " " + what,
         t.name(), t.fields()[f].name, t.path());
}


}  // namespace

std::string fields_of(const Table& t) {
    if (t.fcount() == 0) return "it has no fields";
    std::string list = "its fields: ";
    for (const FieldDesc& fd : t.fields()) {
        if (&fd != &t.fields().front()) list.append(", ");
        list.append(fd.name);
    }
    return list;
}

std::string table_path(const std::string& name) { return in_folder(ends_with_dbf(name) ? name : name + ".dbf"); }

bool number_field_text(double v, int len, int dec, std::string& out) {
    if (!std::isfinite(v)) return false;
    // str() rounds by cc_round, writes a rounded zero without a minus and gives
    // asterisks when the text, leading zero included, is wider than the field.
    std::string s = str(v, len, dec);
    if (s.size() != static_cast<size_t>(len) || s.find('*') != std::string::npos) return false;
    out = std::move(s);
    return true;
}

bool number_field_value(double v, int len, int dec, double& stored) {
    if (!std::isfinite(v) || len < 1) return false;
    const std::string text = number_text(v, dec);  // what str() pads to the width
    if (text.size() > static_cast<size_t>(len)) return false;
    stored = val(text).v;
    return true;
}

std::unique_ptr<Table> Table::open(const std::string& name, ImageCache* images) {
    std::unique_ptr<Table> t(new Table());
    t->name_ = name;
    t->images_ = images;
    t->path_ = table_path(name);
    // The header now; the records when a record is first read or written.
    t->unread_ = std::make_unique<DbfReader>(t->path_, name);
    const DbfImage& head = t->unread_->image();
    t->img_.fields = head.fields;
    t->img_.record_length = head.record_length;
    t->img_.reccount = head.reccount;
    t->index_fields();
    return t;
}

void Table::read_records() const {
    // The table itself is never const (open and create make it), only the
    // access that first needs its records.
    Table& self = const_cast<Table&>(*this);
    if (images_) {
        self.shared_ = self.unread_->read_shared_records(*images_);
    } else {
        self.unread_->read_records();
        self.img_.records = std::move(self.unread_->image().records);
    }
    self.unread_.reset();
}

const char* Table::records() const {
    if (unread_) read_records();
    return shared_ ? shared_->data() : img_.records.data();
}

void Table::own_records() {
    if (unread_) read_records();
    if (!shared_) return;
    img_.records = *shared_;
    shared_.reset();
    for (size_t r = 0; r < flags_.size(); ++r) {
        if (flags_[r]) img_.records[r * img_.record_length] = flags_[r];
    }
    flags_ = {};
    flags_changed_ = 0;
}

char Table::flag_byte(uint32_t rec) const {
    const char* bytes = rec_bytes(rec);  // reads the records first: flags_ is set only once they are
    return flags_.empty() || !flags_[rec - 1] ? bytes[0] : flags_[rec - 1];
}

void Table::keep_flag(uint32_t rec, char wanted) {
    const char as_shared = (*shared_)[static_cast<size_t>(rec - 1) * img_.record_length];
    if (flags_.empty()) flags_.assign(img_.reccount, 0);
    char& kept = flags_[rec - 1];
    const char now = wanted == as_shared ? 0 : wanted;
    flags_changed_ += (now != 0) - (kept != 0);
    kept = now;
    // Every flag back as the file has it: nothing kept aside.
    if (flags_changed_ == 0) flags_ = {};
}

std::vector<std::string_view> Table::record_parts() const {
    const std::string_view all(records(), static_cast<size_t>(img_.reccount) * img_.record_length);
    if (flags_.empty()) return {all};
    // The shared bytes between changed flags, and each changed flag itself.
    std::vector<std::string_view> parts;
    parts.reserve(2 * static_cast<size_t>(flags_changed_) + 1);
    size_t from = 0;
    for (size_t r = 0; r < flags_.size(); ++r) {
        if (!flags_[r]) continue;
        const size_t at = r * img_.record_length;
        parts.push_back(all.substr(from, at - from));
        parts.push_back(flags_[r] == '*' ? std::string_view("*") : std::string_view(" "));
        from = at + 1;
    }
    parts.push_back(all.substr(from));
    return parts;
}

SharedRecords Table::unchanged_records() const {
    if (unread_) read_records();
    return shared_;
}

std::unique_ptr<Table> Table::create(const std::string& name, std::vector<FieldDesc> fields) {
    std::unique_ptr<Table> t(new Table());
    t->name_ = name;
    t->path_ = table_path(name);
    check_new_fields(fields, name);
    t->img_.fields = std::move(fields);
    t->img_.record_length = 1;
    for (const FieldDesc& fd : t->img_.fields) t->img_.record_length += static_cast<uint32_t>(fd.len);
    write_dbf(t->path_, t->img_);
    t->index_fields();
    return t;
}

Table::~Table() {
    try {
        flush();
    } catch (...) {
        // Already reported through the error handler; a destructor cannot pass it on.
    }
}

void Table::index_fields() {
    blank_.assign(img_.record_length, ' ');
    positions_.clear();
    for (int i = 0; i < fcount(); ++i) positions_.emplace(upper(img_.fields[i].name), i);
}

int Table::field_pos(std::string_view name) const {
    auto it = positions_.find(upper(alltrim_view(name)));
    return it == positions_.end() ? -1 : it->second;
}

int Table::need_field(std::string_view name) const {
    int pos = field_pos(name);
    if (pos < 0) {
        fail(kNoSuchField, "no such field",
             "table " + name_ + " has no field " + std::string(name) + " (" + fields_of(*this) +
                 "): add the field to the table, or correct its name",
             name_, std::string(name), path_);
    }
    return pos;
}

char* Table::rec_ptr(uint32_t rec) {
    own_records();
    return img_.records.data() + static_cast<size_t>(rec - 1) * img_.record_length;
}

const char* Table::rec_bytes(uint32_t rec) const {
    if (!valid(rec)) return blank_.data();
    return records() + static_cast<size_t>(rec - 1) * img_.record_length;
}

std::string_view Table::raw(uint32_t rec, int f) const {
    const FieldDesc& fd = img_.fields[f];
    return {rec_bytes(rec) + fd.offset, static_cast<size_t>(fd.len)};
}

std::string_view Table::raw_record(uint32_t rec) const {
    const std::string_view bytes(rec_bytes(rec), img_.record_length);
    if (flags_.empty() || !valid(rec) || !flags_[rec - 1]) return bytes;
    patched_.assign(bytes);
    patched_[0] = flags_[rec - 1];
    return patched_;
}

Number Table::number(uint32_t rec, int f) const {
    const FieldDesc& fd = img_.fields[f];
    if (!numeric_type(fd.type)) {
        type_mismatch(*this, f, "is read as a number but holds text: make it a number field (type N)");
    }
    // A blank field reads 0: val() of blanks.
    return Number(val(raw(rec, f)).v, fd.dec, fd.len);
}

double Table::num(uint32_t rec, int f) const { return number(rec, f).v; }

std::string Table::text(uint32_t rec, int f) const { return std::string(raw(rec, f)); }

Value Table::get(uint32_t rec, int f) const {
    if (numeric_type(img_.fields[f].type)) return Value(number(rec, f));
    return Value(raw(rec, f));
}

void Table::store(uint32_t rec, int f, std::string_view bytes) {
    const FieldDesc& fd = img_.fields[f];
    const char* held = rec_bytes(rec) + fd.offset;
    const size_t len = static_cast<size_t>(fd.len);
    const size_t n = std::min(len, bytes.size());
    // Unchanged bytes leave the table clean (and its records shared), so a
    // table that is only rewritten with the values it holds is never written
    // back.
    if (std::equal(held, held + n, bytes.data()) && std::all_of(held + n, held + len, [](char c) { return c == ' '; })) {
        return;
    }
    char* dst = rec_ptr(rec) + fd.offset;
    std::copy_n(bytes.data(), n, dst);
    std::fill(dst + n, dst + len, ' ');
    dirty_ = true;
}

bool Table::put(uint32_t rec, int f, const Value& v) {
    check_interrupt();
    const FieldDesc& fd = img_.fields[f];
    if (!valid(rec)) {
        report_field(kRecordWantedButEof, kRecordWantedButEofText, *this, f, v.kind() == Value::Kind::Nil ? "" : to_text(v),
               "no current record in table " + name_ + ": field " + fd.name + " was not written");
        return false;
    }
    if (numeric_type(fd.type)) {
        if (!v.is_numeric()) type_mismatch(*this, f, "holds numbers; it cannot store " + to_text(v));
        std::string s;
        if (!number_field_text(v.num(), fd.len, fd.dec, s)) {
            report_field(kIllegalFieldValue, kIllegalFieldValueText, *this, f, alltrim(to_text(v)),
                   "the number does not fit field " + fd.name + " (width " + std::to_string(fd.len) + ", " +
                       std::to_string(fd.dec) + " decimals) of table " + name_ +
                       "; the field is left blank (a wider field holds it)");
            store(rec, f, {});
            return false;
        }
        store(rec, f, s);
        return true;
    }
    std::string_view text;
    if (v.is_text()) {
        text = v.text();
    } else if (v.kind() == Value::Kind::Logical && fd.type == 'L') {
        text = v.logical() ? "T" : "F";
    } else {
        type_mismatch(*this, f, "holds text; it cannot store " + to_text(v));
    }
    bool as_asked = true;
    if (text.size() > static_cast<size_t>(fd.len)) {
        // Trailing blanks may be cut silently; anything else is an error.
        size_t used = text.find_last_not_of(' ') + 1;  // npos + 1 == 0 for all blanks
        if (used > static_cast<size_t>(fd.len)) {
            report_field(kIllegalFieldValue, kIllegalFieldValueText, *this, f, std::string(text),
                   "the text is longer than field " + fd.name + " (width " + std::to_string(fd.len) + ") of table " +
                       name_ + "; it is stored cut (a wider field holds it)");
            as_asked = false;
        }
    }
    store(rec, f, text);
    return as_asked;
}

void Table::put_raw(uint32_t rec, int f, std::string_view bytes) {
    if (valid(rec)) store(rec, f, bytes);
}

bool Table::deleted(uint32_t rec) const { return valid(rec) && flag_byte(rec) == '*'; }

void Table::set_deleted(uint32_t rec, bool flag) {
    if (!valid(rec)) return;
    const char want = flag ? '*' : ' ';
    if (flag_byte(rec) == want) return;  // unchanged: nothing to write back
    dirty_ = true;
    // Shared records stay shared: a few flags flipped in every interval must
    // not cost a copy of the whole table.
    if (shared_) {
        keep_flag(rec, want);
    } else {
        *rec_ptr(rec) = want;
    }
}

uint32_t Table::append_blank() { return append_raw({}); }

uint32_t Table::append_raw(std::string_view record) {
    own_records();
    const size_t len = img_.record_length;
    const size_t n = std::min(len, record.size());
    img_.records.insert(img_.records.end(), record.data(), record.data() + n);
    img_.records.insert(img_.records.end(), len - n, ' ');
    ++img_.reccount;
    dirty_ = true;
    return img_.reccount;
}

// A failed write is reported once: the table is not written again when it is
// closed after the abort (or destroyed).
void Table::flush() {
    if (!dirty_) return;
    dirty_ = false;
    if (shared_) {
        // Only flags changed: the shared records are written with them.
        write_dbf_parts(path_, img_.fields, img_.reccount, record_parts());
    } else {
        write_dbf(path_, img_);
    }
}

}  // namespace rt
