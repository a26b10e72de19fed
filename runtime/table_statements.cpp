// The copy, structure and append statements: dbcopy, dbcopyst, dbcopyxs,
// dbcreate and dbapp. Each reads the table of the current area or a table
// named to it, and makes a table or adds records to the current one.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "runtime/dbf.h"
#include "runtime/table.h"
#include "runtime/value.h"
#include "runtime/workarea.h"

namespace rt {

namespace {

bool same_file(const std::string& a, const std::string& b) {
    if (a == b) return true;
    std::error_code ec;
    return std::filesystem::equivalent(a, b, ec);
}

// A table to read from: the one an area holds (with its unsaved changes), or
// the file, opened into `holder`.
const Table& readable_table(const std::string& name, std::unique_ptr<Table>& holder) {
    const std::string path = table_path(name);
    for (int n = 1; n <= 3; ++n) {
        const WorkArea& a = area(n);
        if (a.used() && same_file(a.table().path(), path)) return a.table();
    }
    holder = Table::open(name);
    return *holder;
}

// The structure-extended table: one row per field of a table.
std::vector<FieldDesc> structure_extended_fields() {
    return {{"FIELD_NAME", 'C', 10, 0, 0}, {"FIELD_TYPE", 'C', 1, 0, 0}, {"FIELD_LEN", 'N', 3, 0, 0},
            {"FIELD_DEC", 'N', 4, 0, 0}};
}

// One field copied by dbapp: raw bytes where the rule cannot change them (texts
// of equal width), else value by value under the field-write rule.
struct AppendedField {
    int from, to;
    bool raw;
};

Value appended_value(const Table& src, uint32_t rec, int f, bool to_number) {
    const bool from_number = numeric_type(src.fields()[f].type);
    if (from_number && to_number) return Value(src.number(rec, f));
    if (to_number) return Value(val(src.raw(rec, f)));
    if (from_number) return Value(ltrim(src.raw(rec, f)));
    return Value(src.raw(rec, f));
}

}  // namespace

void dbcopy(const std::string& name, const Condition& cond) {
    WorkArea& a = current();
    const Table& src = a.table();
    DbfImage img;
    img.fields = src.fields();
    check_new_fields(img.fields, name);
    img.record_length = src.record_length();
    // The same structure: each record's bytes, deletion flag first, as they stand.
    for (a.gotop(); !a.eof(); a.skip(1)) {
        const uint32_t rec = a.recno();
        if (cond && !cond(src, rec)) continue;
        std::string_view bytes = src.raw_record(rec);
        img.records.insert(img.records.end(), bytes.begin(), bytes.end());
        ++img.reccount;
    }
    write_dbf(table_path(name), img);
}

void dbcopyst(const std::string& name) { Table::create(name, current().table().fields()); }

void dbcopyxs(const std::string& name) {
    const std::vector<FieldDesc> fields = current().table().fields();
    std::unique_ptr<Table> xs = Table::create(name, structure_extended_fields());
    for (const FieldDesc& fd : fields) {
        uint32_t rec = xs->append_blank();
        xs->put(rec, 0, Value(fd.name));
        xs->put(rec, 1, Value(std::string(1, fd.type)));
        xs->put(rec, 2, Value(integer(fd.len)));
        xs->put(rec, 3, Value(integer(fd.dec)));
    }
    xs->flush();
}

void dbcreate(const std::string& name, const std::string& from) {
    if (from.empty()) {
        Table::create(name, structure_extended_fields());
        current().use(name);
        return;
    }
    std::vector<FieldDesc> fields;
    {
        std::unique_ptr<Table> holder;
        fields = fields_described_by(readable_table(from, holder));
    }
    Table::create(name, std::move(fields));
    current().use(name);
}

std::vector<FieldDesc> fields_described_by(const Table& xs) {
    const int f_name = xs.need_field("FIELD_NAME");
    const int f_type = xs.need_field("FIELD_TYPE");
    const int f_len = xs.need_field("FIELD_LEN");
    const int f_dec = xs.field_pos("FIELD_DEC");
    std::vector<FieldDesc> fields;
    fields.reserve(xs.reccount());
    for (uint32_t rec = 1; rec <= xs.reccount(); ++rec) {
        FieldDesc fd;
        fd.name = std::string(trim_view(xs.raw(rec, f_name)));
        std::string_view type = xs.raw(rec, f_type);
        fd.type = type.empty() ? ' ' : type.front();  // either letter case: checked on creation
        fd.len = static_cast<int>(val(xs.raw(rec, f_len)).v);
        fd.dec = f_dec >= 0 ? static_cast<int>(val(xs.raw(rec, f_dec)).v) : 0;  // blank reads 0
        fields.push_back(std::move(fd));
    }
    return fields;
}

void dbapp(const std::string& from) {
    WorkArea& a = current();
    const Table& dst = a.table();
    std::unique_ptr<Table> holder;
    const Table& src = readable_table(from, holder);
    std::vector<AppendedField> copied;
    for (int to = 0; to < dst.fcount(); ++to) {
        const FieldDesc& fd = dst.fields()[to];
        int f = src.field_pos(fd.name);
        if (f < 0) continue;
        const FieldDesc& sd = src.fields()[f];
        bool raw = !numeric_type(fd.type) && !numeric_type(sd.type) && fd.len == sd.len;
        copied.push_back({f, to, raw});
    }
    const uint32_t n = src.reccount();  // fixed first: a table may be appended to itself
    uint32_t last = 0;
    for (uint32_t rec = 1; rec <= n; ++rec) {
        last = a.append_filled([&](Table& out, uint32_t added) {
            for (const AppendedField& c : copied) {
                if (c.raw) {
                    out.put_raw(added, c.to, src.raw(rec, c.from));
                } else {
                    out.put(added, c.to, appended_value(src, rec, c.from, numeric_type(out.fields()[c.to].type)));
                }
            }
            out.set_deleted(added, src.deleted(rec));
        });
    }
    if (last) a.go(last);
}

}  // namespace rt
