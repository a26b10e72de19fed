// Fuzz target for the table reader: any bytes as a table file.
//
// parse_dbf must either report the file as damaged (through the error handler)
// or return an image whose fields and records agree with each other; read_dbf,
// which reads the same bytes from a file in parts, must come to the same image
// or the same report. A table they accept is then used as the program uses its
// input tables: every field of the first records read, an index on the first
// field, a seek and a walk in index order, a copy of its structure and of its
// records, and its records appended by field name to a table of the program's
// own fields (values converted by the field-write rule; its reports answered
// "go on").
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "runtime/workarea.h"

namespace {

constexpr uint32_t kRecordsRead = 64;  // keeps each input fast

// The image agrees with itself: the fields tile the record after its flag
// byte, and the records are exactly reccount records long.
void check_image(const rt::DbfImage& img) {
    uint32_t offset = 1;
    for (const rt::FieldDesc& fd : img.fields) {
        fuzz::check(fd.len >= 1 && fd.len <= 255);
        fuzz::check(fd.offset == static_cast<int>(offset));
        fuzz::check(fd.type == 'C' || fd.type == 'N' || fd.type == 'F' || fd.type == 'D' || fd.type == 'L');
        fuzz::check(!fd.name.empty() && fd.name.size() <= 11);
        offset += static_cast<uint32_t>(fd.len);
    }
    fuzz::check(img.record_length == offset);
    fuzz::check(img.records.size() == static_cast<size_t>(img.reccount) * img.record_length);
}

void write_bytes(const std::string& path, const uint8_t* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// Reads the table as the program reads an input table.
void read_as_program(const std::string& name) {
    rt::reset_areas();
    rt::DbSelectArea(1);
    rt::dbusearea(name);
    rt::WorkArea& a = rt::current();
    const int fields = a.fcount();
    for (uint32_t n = 0; n < kRecordsRead && !a.eof(); ++n, a.skip(1)) {
        for (int f = 0; f < fields; ++f) {
            const rt::Value v = a.get(f);
            (void)rt::to_text(v);
        }
        (void)a.deleted();
    }
    if (fields == 0) return;
    const std::string first = a.field(1);
    a.create_index(name + "_i", first);
    const rt::Value top = a.eof() ? rt::Value(std::string()) : a.get(0);
    if (top.is_text()) {
        a.seek(top.text());
    } else {
        a.seek(top.num());
    }
    fuzz::check(a.eof() || a.table().valid(a.recno()));
    for (uint32_t n = 0; n < kRecordsRead && !a.eof(); ++n) a.skip(1);
    a.skip(-3);
    fuzz::check(a.eof() || a.table().valid(a.recno()));
}

// Copies as the program makes them of ti and of the address table.
void copy_as_program(const std::string& name) {
    rt::reset_areas();
    rt::DbSelectArea(1);
    rt::dbusearea(name);
    rt::dbcopy(name + "_copy");
    rt::dbcopyst(name + "_struct");
    rt::Table::create(name + "_app", {{"NR", 'C', 8, 0, 0}, {"FILED", 'C', 10, 0, 0}, {"NRINV", 'N', 3, 0, 0},
                                      {"TC", 'N', 5, 2, 0}, {"CITY", 'C', 4, 0, 0}});
    rt::DbSelectArea(2);
    rt::dbusearea(name + "_app");
    // Too long a text or too wide a number is reported and stored cut or blank.
    const rt::ScopedErrorHandler go_on([](const rt::ErrorInfo& e) {
        return e.code == rt::kIllegalFieldValue ? rt::Answer::GoOn : rt::Answer::Abort;
    });
    rt::dbapp(name);
    fuzz::check(rt::reccount() == rt::area(1).lastrec());
}

bool same_image(const rt::DbfImage& a, const rt::DbfImage& b) {
    if (a.fields.size() != b.fields.size() || a.record_length != b.record_length || a.reccount != b.reccount ||
        a.records != b.records) {
        return false;
    }
    for (size_t i = 0; i < a.fields.size(); ++i) {
        const rt::FieldDesc &x = a.fields[i], &y = b.fields[i];
        if (x.name != y.name || x.type != y.type || x.len != y.len || x.dec != y.dec || x.offset != y.offset) {
            return false;
        }
    }
    return true;
}

// The image, or the report (code and detail) of a reader.
struct Outcome {
    bool read = false;
    rt::DbfImage img;
    int code = 0;
    std::string detail;
};

template <typename Read>
Outcome outcome_of(Read&& read) {
    Outcome o;
    try {
        o.img = read();
        o.read = true;
    } catch (const rt::AbortRun&) {
        o.code = fuzz::last_error().code;
        o.detail = fuzz::last_error().detail;
    }
    return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quiet_errors();
    const std::vector<char> bytes(reinterpret_cast<const char*>(data), reinterpret_cast<const char*>(data) + size);
    const std::string name = fuzz::scratch_dir() + "/t";
    write_bytes(name + ".dbf", data, size);
    const Outcome parsed = outcome_of([&] { return rt::parse_dbf(bytes, name + ".dbf", "t"); });
    const Outcome read = outcome_of([&] { return rt::read_dbf(name + ".dbf", "t"); });
    fuzz::check(parsed.read == read.read);
    if (!parsed.read) {
        // Reported as damaged or unsupported: the expected outcome, alike.
        fuzz::check(parsed.code == read.code && parsed.detail == read.detail);
        return 0;
    }
    check_image(parsed.img);
    fuzz::check(same_image(parsed.img, read.img));
    for (void (*use)(const std::string&) : {read_as_program, copy_as_program}) {
        try {
            use(name);
            rt::reset_areas();
        } catch (const rt::AbortRun&) {
            // A field name that is no key, say: reported, and that is all.
            try {
                rt::reset_areas();
            } catch (const rt::AbortRun&) {
            }
        }
    }
    return 0;
}
