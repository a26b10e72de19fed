// Reading the cells of coocc that are not 0.
#include "app/coocc_cells.h"

#include <cstring>
#include <string>
#include <string_view>

namespace corvant {

namespace {

// Blanks, an optional minus, at most 9 digits, blanks; a blank cell is 0.
int32_t whole_number(std::string_view raw) {
    size_t i = 0;
    while (i < raw.size() && raw[i] == ' ') ++i;
    const bool negative = i < raw.size() && raw[i] == '-';
    if (negative) ++i;
    int32_t v = 0;
    int digits = 0;
    while (i < raw.size() && raw[i] >= '0' && raw[i] <= '9') {
        if (++digits > 9) return CooccCells::kNotWhole;
        v = v * 10 + (raw[i] - '0');
        ++i;
    }
    while (i < raw.size() && raw[i] == ' ') ++i;
    if (i != raw.size() || (negative && digits == 0)) return CooccCells::kNotWhole;
    return negative ? -v : v;
}

// How a field of `len` characters stores 0, the text most cells hold.
std::string zero_text(int len) {
    std::string zero(static_cast<size_t>(len), ' ');
    zero.back() = '0';
    return zero;
}

// Byte equality of two short texts, without a library call per cell.
bool same_bytes(const char* a, const char* b, size_t n) {
    if (n == 6) {  // the width of every cell the program writes
        uint32_t a4, b4;
        uint16_t a2, b2;
        std::memcpy(&a4, a, 4);
        std::memcpy(&b4, b, 4);
        std::memcpy(&a2, a + 4, 2);
        std::memcpy(&b2, b + 4, 2);
        return a4 == b4 && a2 == b2;
    }
    return std::memcmp(a, b, n) == 0;
}

bool same_field(const rt::FieldDesc& a, const rt::FieldDesc& b) {
    return a.name == b.name && a.type == b.type && a.len == b.len && a.dec == b.dec;
}

}  // namespace

bool CooccCells::describes(const rt::Table& t) const {
    if (t.reccount() != rows || t.fields().size() != fields.size()) return false;
    for (size_t f = 0; f < fields.size(); ++f) {
        if (!same_field(t.fields()[f], fields[f])) return false;
    }
    return true;
}

CooccCells read_coocc_cells(const rt::Table& t) {
    CooccCells cells;
    cells.rows = t.reccount();
    cells.fields = t.fields();
    const size_t n = cells.fields.size();
    cells.columns.resize(n);
    std::vector<std::string> zeros;
    zeros.reserve(n);
    for (const rt::FieldDesc& fd : cells.fields) {
        zeros.push_back(zero_text(fd.len));
        if (fd.type != 'N' || fd.dec != 0) cells.whole_numbers = false;
    }
    // A record of zeros, to pass over runs of zero cells 8 at a time.
    std::string zero_record(1, ' ');
    for (const std::string& zero : zeros) zero_record.append(zero);
    constexpr size_t kRun = 8;
    for (uint32_t r = 1; r <= cells.rows; ++r) {
        const char* record = t.raw_record(r).data();
        for (size_t f = 0; f < n; ++f) {
            const rt::FieldDesc& fd = cells.fields[f];
            const char* raw = record + fd.offset;
            if (f % kRun == 0 && f + kRun <= n) {
                const size_t run = static_cast<size_t>(cells.fields[f + kRun - 1].offset + cells.fields[f + kRun - 1].len -
                                                       fd.offset);
                if (std::memcmp(raw, zero_record.data() + fd.offset, run) == 0) {
                    f += kRun - 1;
                    continue;
                }
            }
            const size_t len = static_cast<size_t>(fd.len);
            if (same_bytes(raw, zeros[f].data(), len)) continue;
            const int32_t value = whole_number({raw, len});
            if (value == CooccCells::kNotWhole) cells.whole_numbers = false;
            if (value != 0) cells.columns[f].push_back({r, value});
        }
    }
    return cells;
}

const CooccCells& cells_of(const rt::Table& table, const CooccCells& given, CooccCells& read) {
    if (given.describes(table)) return given;
    read = read_coocc_cells(table);
    return read;
}

}  // namespace corvant
