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
#include <string>
#include <string_view>
#include <vector>

#include "app/coocc_cells.h"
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

// The place numbers written again (the values the word table already holds),
// then the word table in label order.
void number_word_table(const std::string& vwrd) {
    write_place_numbers(vwrd);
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

// The row of coocc that dbgoto reaches for a place number (0: end of file).
uint32_t coocc_row(const std::string& h, uint32_t rows) {
    return rt::goto_target(rt::val(rt::ltrim(rt::substr(h, 2))).v, rows);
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

// The weights of coocc as the pass asks for them: one column at a time, row
// after row. The column's cells that are not 0 are spread over a row-indexed
// table while it is asked. A cell whose text is not a plain whole number is
// read from the table when a pair asks for it, so its value and decimals stay
// exactly as stored.
class TrackWeights {
public:
    TrackWeights(const rt::Table& t, const CooccCells& cells) : t_(t), cells_(cells), spread_(cells.rows + 1, 0) {}

    uint32_t rows() const { return cells_.rows; }

    // The position of the field a place's column name names; a name coocc
    // lacks is the runtime's missing-field error.
    int column(const std::string& h1) const { return t_.need_field(h1); }

    // Makes `column` the one that positive() and weight() read.
    void use_column(int column) {
        if (column_ >= 0) {
            for (const CooccCell& c : cells_.columns[static_cast<size_t>(column_)]) spread_[c.row] = 0;
        }
        column_ = column;
        for (const CooccCell& c : cells_.columns[static_cast<size_t>(column_)]) spread_[c.row] = c.value;
    }

    // Whether the weight of row `row` (0: end of file) is above 0, which only
    // a track needs; the weight itself is read for those alone.
    bool positive(uint32_t row) const {
        const int32_t cell = spread_[row];
        return cell == CooccCells::kNotWhole ? t_.number(row, column_).v > 0 : cell > 0;
    }

    // The weight of row `row` with the field's width and decimals.
    rt::Number weight(uint32_t row) const {
        const rt::FieldDesc& f = cells_.fields[static_cast<size_t>(column_)];
        const int32_t cell = spread_[row];
        if (cell == CooccCells::kNotWhole) return t_.number(row, column_);
        return rt::Number(cell, f.dec, f.len);
    }

private:
    const rt::Table& t_;
    const CooccCells& cells_;
    std::vector<int32_t> spread_;  // the used column by row; [0] is end of file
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
void write_tracks(const std::vector<Place>& places, TrackWeights& coocc) {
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

void track_pass(const Interval& interval, const CooccCells& cells) {
    open_coocc();
    number_word_table(interval.vwrd);
    open_geotemp_in_label_order();
    const rt::Table& table = rt::area(1).table();
    CooccCells read;
    TrackWeights coocc(table, cells_of(table, cells, read));
    const std::vector<Place> places = read_places_in_label_order(coocc.rows());
    rt::LineBatch batch;
    write_tracks(places, coocc);
    rt::DbSelectArea(3);
}

}  // namespace corvant
