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
#include <algorithm>
#include <cstdint>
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

// Every cell of coocc, read once. The program stores whole numbers there; a
// cell whose text is not a plain whole number is read from the table when a
// pair asks for it, so its value and decimals stay exactly as stored.
//
// The pass asks for one column at a time, row after row, so the cells are
// kept column by column; they are read from the records in bands of rows that
// stay in the cache while every column takes its part of the band.
class CooccCells {
public:
    explicit CooccCells(const rt::Table& t)
        : t_(t), rows_(t.reccount()), cols_(static_cast<size_t>(t.fcount())), cells_(rows_ * cols_) {
        constexpr uint32_t kBand = 64;
        for (uint32_t first = 1; first <= rows_; first += kBand) {
            const uint32_t last = std::min(rows_, first + kBand - 1);
            for (size_t f = 0; f < cols_; ++f) {
                int32_t* column = cells_.data() + f * rows_;
                for (uint32_t r = first; r <= last; ++r) column[r - 1] = whole_number(t.raw(r, static_cast<int>(f)));
            }
        }
    }

    uint32_t rows() const { return rows_; }

    // The position of the field a place's column name names; a name coocc
    // lacks is the runtime's missing-field error.
    int column(const std::string& h1) const { return t_.need_field(h1); }

    // The weight of row `row` (0: end of file, every field blank) in `column`,
    // with the field's width and decimals.
    rt::Number weight(uint32_t row, int column) const {
        const rt::FieldDesc& f = t_.fields()[static_cast<size_t>(column)];
        if (row == 0) return rt::Number(0, f.dec, f.len);
        const int32_t cell = cells_[static_cast<size_t>(column) * rows_ + (row - 1)];
        if (cell == kNotWhole) return t_.number(row, column);
        return rt::Number(cell, f.dec, f.len);
    }

private:
    static constexpr int32_t kNotWhole = std::numeric_limits<int32_t>::min();

    // Blanks, an optional minus, at most 9 digits, blanks; a blank cell is 0.
    static int32_t whole_number(std::string_view raw) {
        if (!raw.empty() && raw.back() == '0' && raw.find_first_not_of(' ') == raw.size() - 1) return 0;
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
    size_t cols_;
    std::vector<int32_t> cells_;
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
void write_tracks(const std::vector<Place>& places, const CooccCells& coocc) {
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
            if (column < 0) column = coocc.column(current.h);
            const rt::Number vwidth = coocc.weight(partner.row, column);
            if (vwidth.v > 0) write_track(current, partner, vwidth, tail, line);
        }
    }
}

}  // namespace

void track_pass() {
    open_coocc();
    number_word_table();
    open_geotemp_in_label_order();
    const CooccCells coocc(rt::area(1).table());
    const std::vector<Place> places = read_places_in_label_order(coocc.rows());
    rt::LineBatch batch;
    write_tracks(places, coocc);
    rt::DbSelectArea(3);
}

}  // namespace corvant
