/*
 * Writes fixture tables as dbf files by hand. Field offsets are laid out from the field lengths,
 * and the header comes from rt::dbf_header. Each row is then a deletion flag byte followed by
 * every field padded to its width, and a marker byte ends the file. The builders return the usual
 * structures with their rows, and tests may adjust a width or decimals through field_of before
 * writing.
 */
#include "support/tables.h"

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

namespace testsupport {

namespace {

// Numeric fields ('N' or 'F') are right-aligned and a blank one is all spaces, so "42" in a field
// of length 5 becomes "   42". A value wider than the field throws instead of being cut.
std::string pad_field(const rt::FieldDesc& f, const std::string& v) {
    std::string out;
    if (f.type == 'N' || f.type == 'F') {
        if (v.empty()) return std::string(static_cast<size_t>(f.len), ' ');
        std::string t = v;
        if (static_cast<int>(t.size()) > f.len) throw std::runtime_error("fixture number too wide: " + v);
        return std::string(static_cast<size_t>(f.len) - t.size(), ' ') + t;
    }
    // Text is cut to the field length and padded with spaces on the right, so "Boston" in a field
    // of length 3 becomes "Bos".
    out = v.substr(0, static_cast<size_t>(f.len));
    out.resize(static_cast<size_t>(f.len), ' ');
    return out;
}

}  // namespace

// Written byte by byte here (not through the runtime) so that fixtures hold
// exactly the texts the test gives, numbers included.
void write_table(const std::string& path_without_ext, const Fixture& f) {
    std::vector<rt::FieldDesc> fields = f.fields;
    // Offsets start at 1 because byte 0 of each record is the deletion flag; with lengths 8 and
    // 10, the fields sit at 1 and 9.
    int offset = 1;
    for (auto& d : fields) {
        d.offset = offset;
        offset += d.len;
    }
    std::vector<char> bytes = rt::dbf_header(fields, static_cast<uint32_t>(f.rows.size()));
    for (size_t r = 0; r < f.rows.size(); ++r) {
        // Rows past the end of `deleted` are live.
        const bool del = r < f.deleted.size() && f.deleted[r];
        bytes.push_back(del ? '*' : ' ');
        for (size_t c = 0; c < fields.size(); ++c) {
            // A row shorter than the field list gets blanks for the missing fields.
            const std::string v = c < f.rows[r].size() ? f.rows[r][c] : "";
            const std::string p = pad_field(fields[c], v);
            bytes.insert(bytes.end(), p.begin(), p.end());
        }
    }
    // 0x1A is the end-of-file marker byte that closes a dbf file.
    bytes.push_back(0x1A);
    std::ofstream out(path_without_ext + ".dbf", std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

Fixture ti_table(const std::vector<std::vector<std::string>>& rows) {
    return {{{"NR", 'C', 8, 0, 0}, {"FILED", 'C', 10, 0, 0}, {"NRINV", 'N', 3, 0, 0}, {"NRASS", 'N', 3, 0, 0},
             {"TC", 'N', 5, 0, 0}},
            rows,
            {}};
}

Fixture address_table(const std::vector<std::vector<std::string>>& rows) {
    return {{{"NR", 'C', 8, 0, 0}, {"CITY", 'C', 20, 0, 0}, {"STATE", 'C', 2, 0, 0}, {"COUNTRY", 'C', 2, 0, 0}},
            rows,
            {}};
}

Fixture words_table(int word_width) {
    return {{{"WORD", 'C', word_width, 0, 0},
             {"VARNAME", 'C', 6, 0, 0},
             {"WORDCOUNT", 'N', 8, 0, 0},
             {"FWORDCOUNT", 'N', 10, 2, 0},
             {"PATCOUNT", 'N', 8, 0, 0}},
            {},
            {}};
}

Fixture geo_table(const std::vector<std::vector<std::string>>& rows, int word_width) {
    return {{{"WORD", 'C', word_width, 0, 0},
             {"LATIT", 'N', 10, 4, 0},
             {"LONGIT", 'N', 10, 4, 0},
             {"WORDCOUNT", 'N', 10, 2, 0},
             {"PATCOUNT", 'N', 8, 0, 0},
             {"IWORDC", 'N', 8, 0, 0},
             {"PERCENTILE", 'N', 6, 2, 0},
             {"IPERC", 'N', 6, 2, 0},
             {"TC", 'N', 10, 2, 0},
             {"OBSERVED", 'N', 10, 2, 0},
             {"EXPECTED", 'N', 10, 2, 0},
             {"ZSCORE", 'N', 8, 2, 0}},
            rows,
            {}};
}

rt::FieldDesc& field_of(Fixture& f, const std::string& name) {
    for (rt::FieldDesc& d : f.fields) {
        if (d.name == name) return d;
    }
    ADD_FAILURE() << "no field " << name;
    // After the recorded failure the first field is returned so the test can run on.
    return f.fields.front();
}

}  // namespace testsupport
