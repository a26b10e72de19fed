// The track pass: the co-occurrence tracks of both map overlays. A track joins
// two located places whose cell in coocc is above 0; each pair is tested once,
// with the place that comes first in label order as the current place.
//
// The tables are set up as the overlay files and the next stages expect them
// (varname rewritten, the indexes word3 and word2 on disk, geotemp related to
// the word table by word). The pairs are then scanned in memory: geotemp's
// places are read once in label order, each with the word-table record that
// the relation finds for it, and coocc's cells are read once; a pair costs one
// look-up, never a move through a table.
//
// Leaves area 3 current (geotemp in word2 order at end of file, related to the
// word table), area 2 the word table in word3 order at end of file, area 1
// coocc, and the alternate output as it found it.
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "app/overlay_text.h"
#include "app/program.h"
#include "runtime/lineout.h"
#include "runtime/value.h"
#include "runtime/workarea.h"

namespace corvant {

namespace {

// --- Set-up ------------------------------------------------------------------------

void open_coocc() {
    rt::DbSelectArea(1);
    rt::dbusearea("coocc");
}

// varname := "v" followed by the record number, in record order: the values
// the word table already holds, written again.
void number_word_table() {
    rt::DbSelectArea(2);
    rt::dbusearea(vars().vwrd);
    rt::WorkArea& b = rt::current();
    const int varname = b.table().need_field("varname");
    rt::dbeval([&] { b.put(varname, "v" + rt::ltrim(rt::str(rt::integer(b.recno())))); });
    rt::dbcreateindex("word3", "word");
}

// geotemp in label order (equal labels keep record order), related to the
// word table: every move of area 3 seeks its word in word3.
void open_geotemp_in_label_order() {
    rt::DbSelectArea(3);
    rt::dbusearea("geotemp");
    rt::dbcreateindex("word2", "word");
    rt::dbclearrel();
    rt::dbsetrelat('b', "word");
}

// --- The places --------------------------------------------------------------------

// A place of geotemp as the scan needs it.
struct Place {
    std::string h;       // trimmed varname of its word-table record: its column in coocc
    uint32_t row = 0;    // the number after the "v": its row in coocc; 0 when no row
    std::string head;    // "T,", latitude text, ",", longitude text, ","
    std::string name;    // name part of its label
    bool is_located = false;
};

// The text of a label before its first ", " once trailing blanks are gone;
// empty when it holds none. Commas and leading blanks stay.
std::string name_part(std::string_view word) {
    const std::string vword = rt::trim(word);
    return rt::substr(vword, 1, rt::at(", ", vword) - 1);
}

// The row of coocc that dbgoto reaches for a place number: its whole part,
// 0 (end of file) below 1 or beyond the last row.
uint32_t coocc_row(const std::string& h, uint32_t rows) {
    const double nh2 = rt::val(rt::ltrim(rt::substr(h, 2))).v;
    if (!(nh2 >= 1) || nh2 >= static_cast<double>(rows) + 1) return 0;
    return static_cast<uint32_t>(nh2);
}

// Walks geotemp once in label order; the relation puts the word table on the
// record each label finds. Ends with both areas at end of file.
std::vector<Place> read_places_in_label_order(uint32_t coocc_rows) {
    rt::WorkArea& c = rt::area(3);
    rt::WorkArea& b = rt::area(2);
    std::vector<Place> places;
    if (c.eof()) return places;
    places.reserve(c.lastrec());
    const int varname = b.table().need_field("varname");
    const int word = c.table().need_field("word");
    const int latit = c.table().need_field("latit");
    const int longit = c.table().need_field("longit");
    while (!c.eof()) {
        Place p;
        p.h = rt::trim(b.text(varname));
        p.row = coocc_row(p.h, coocc_rows);
        p.name = name_part(c.text(word));
        const std::string vlatit = field_text(c, latit);
        const std::string vlongit = field_text(c, longit);
        p.head.reserve(4 + vlatit.size() + vlongit.size());
        p.head.append("T,").append(vlatit).append(",").append(vlongit).append(",");
        p.is_located = located(c.num(latit), c.num(longit));
        places.push_back(std::move(p));
        c.skip();
    }
    return places;
}

// --- coocc -------------------------------------------------------------------------

// The cells of coocc, read once, row after row. Nearly all of them hold 0,
// which can give no track, so only the others are kept, column by column; the
// pass then asks for one column at a time, and that column is spread over a
// row-indexed table for the asking. The program stores whole numbers there; a
// cell whose text is not a plain whole number is read from the table when a
// pair asks for it, so its value and decimals stay exactly as stored.
class CooccCells {
public:
    explicit CooccCells(const rt::Table& t)
        : t_(t), rows_(t.reccount()), columns_(static_cast<size_t>(t.fcount())), spread_(rows_ + 1, 0) {
        const size_t n = columns_.size();
        std::vector<std::string> zeros;
        zeros.reserve(n);
        for (const rt::FieldDesc& fd : t.fields()) zeros.push_back(zero_text(fd.len));
        for (uint32_t r = 1; r <= rows_; ++r) {
            const char* record = t.raw_record(r).data();
            for (size_t f = 0; f < n; ++f) {
                const rt::FieldDesc& fd = t.fields()[f];
                const char* raw = record + fd.offset;
                const size_t len = static_cast<size_t>(fd.len);
                if (same_bytes(raw, zeros[f].data(), len)) continue;
                const int32_t cell = whole_number({raw, len});
                if (cell != 0) columns_[f].push_back({r, cell});
            }
        }
    }

    uint32_t rows() const { return rows_; }

    // The position of the field a place's column name names; a name coocc
    // lacks is the runtime's missing-field error.
    int column(const std::string& h1) const { return t_.need_field(h1); }

    // Makes `column` the one that positive() and weight() read.
    void use_column(int column) {
        if (column_ >= 0) {
            for (const Cell& c : columns_[static_cast<size_t>(column_)]) spread_[c.row] = 0;
        }
        column_ = column;
        for (const Cell& c : columns_[static_cast<size_t>(column_)]) spread_[c.row] = c.value;
    }

    // Whether the weight of row `row` (0: end of file) is above 0, which only
    // a track needs; the weight itself is read for those alone.
    bool positive(uint32_t row) const {
        const int32_t cell = spread_[row];
        return cell == kNotWhole ? t_.number(row, column_).v > 0 : cell > 0;
    }

    // The weight of row `row` with the field's width and decimals.
    rt::Number weight(uint32_t row) const {
        const rt::FieldDesc& f = t_.fields()[static_cast<size_t>(column_)];
        const int32_t cell = spread_[row];
        if (cell == kNotWhole) return t_.number(row, column_);
        return rt::Number(cell, f.dec, f.len);
    }

private:
    static constexpr int32_t kNotWhole = std::numeric_limits<int32_t>::min();
    struct Cell {
        uint32_t row;
        int32_t value;  // not 0; kNotWhole: read it from the table
    };

    // Byte equality of two short texts, without a library call per cell.
    static bool same_bytes(const char* a, const char* b, size_t n) {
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

    // How a field of `len` characters stores 0, the text most cells hold.
    static std::string zero_text(int len) {
        std::string zero(static_cast<size_t>(len), ' ');
        zero.back() = '0';
        return zero;
    }

    // Blanks, an optional minus, at most 9 digits, blanks; a blank cell is 0.
    static int32_t whole_number(std::string_view raw) {
        size_t i = 0;
        while (i < raw.size() && raw[i] == ' ') ++i;
        const bool negative = i < raw.size() && raw[i] == '-';
        if (negative) ++i;
        int32_t v = 0;
        int digits = 0;
        while (i < raw.size() && raw[i] >= '0' && raw[i] <= '9') {
            if (++digits > 9) return kNotWhole;
            v = v * 10 + (raw[i] - '0');
            ++i;
        }
        while (i < raw.size() && raw[i] == ' ') ++i;
        if (i != raw.size() || (negative && digits == 0)) return kNotWhole;
        return negative ? -v : v;
    }

    const rt::Table& t_;
    uint32_t rows_;
    std::vector<std::vector<Cell>> columns_;  // the cells not 0 of each field, by row
    std::vector<int32_t> spread_;             // the used column by row; [0] is end of file
    int column_ = -1;
};

// --- The tracks --------------------------------------------------------------------

// Two T lines, one at each place, and an empty line. The weight and its LOG
// are written with the decimals they carry.
void write_track(const Place& current, const Place& partner, const rt::Number& vwidth, std::string& tail,
                 std::string& line) {
    const std::string weight = rt::ltrim(rt::str(vwidth));
    const std::string width = log_text(vwidth.v);
    tail.clear();
    tail.append(current.name).append("---").append(partner.name).append(",weight = ").append(weight);
    tail.append(",,,").append(width).append(",");

    line.clear();
    line.append(current.head).append(tail);
    rt::qout(line);
    line.clear();
    line.append(partner.head).append(tail).append("1");
    rt::qout(line);
    rt::qout();
}

// A place draws tracks as the current place when it is located, the same test
// as for its partners.
void write_tracks(const std::vector<Place>& places, CooccCells& coocc) {
    std::string tail, line;
    tail.reserve(256);
    line.reserve(320);
    for (size_t i = 0; i < places.size(); ++i) {
        const Place& current = places[i];
        if (!current.is_located) continue;
        int column = -1;  // looked up at the first located partner
        for (size_t j = i + 1; j < places.size(); ++j) {
            const Place& partner = places[j];
            if (!partner.is_located) continue;
            if (column < 0) {
                column = coocc.column(current.h);
                coocc.use_column(column);
            }
            if (coocc.positive(partner.row)) write_track(current, partner, coocc.weight(partner.row), tail, line);
        }
    }
}

}  // namespace

void track_pass() {
    open_coocc();
    number_word_table();
    open_geotemp_in_label_order();
    CooccCells coocc(rt::area(1).table());
    const std::vector<Place> places = read_places_in_label_order(coocc.rows());
    rt::LineBatch batch;
    write_tracks(places, coocc);
    rt::DbSelectArea(3);
}

}  // namespace corvant
