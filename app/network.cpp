// The network file paj<year>.txt: the interval's places as the vertices of a
// Pajek network, each with its label, its map position scaled to the unit
// square and a size factor from its patent count, then the full co-occurrence
// matrix. Written directly by line output into the alternate file, so the file
// begins with the newline of the first line and ends with the last matrix row,
// without a newline after it.
//
// Leaves every work area closed, alternate output off, and the network file,
// complete under its name, still the open alternate file: the next overlay or
// the end of the run closes it.
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/coocc_cells.h"
#include "app/geotemp_fields.h"
#include "app/overlay_text.h"
#include "app/program.h"
#include "runtime/files.h"
#include "runtime/lineout.h"
#include "runtime/value.h"
#include "runtime/workarea.h"

namespace corvant {

namespace {

// Labels whose first byte is a capital letter or one of the bytes after the
// capitals up to 127 carry map coordinates; every other label (digits, blanks,
// punctuation below the capitals, bytes of 128 and above, an empty label)
// takes the zero form.
bool coordinate_form(std::string_view label) {
    const int code = rt::asc(label);
    return code >= 65 && code <= 127;
}

// A coordinate scaled to the unit square, as str(v, 8, 5) without leading
// blanks: eight asterisks when the text needs more than eight characters.
std::string unit_text(double v) { return rt::ltrim(rt::str(v, 8, 5)); }

// The vertex line of place `vrecno`: its number, the quoted label, then x, y
// and the keyword (coordinate form, padded so that x starts after column 30 of
// the label) or three zeros (zero form), and the size factor twice.
std::string vertex_line(uint32_t vrecno, std::string_view vword, double vlatit, double vlongit, double patcount) {
    const std::string number = rt::ltrim(rt::str(rt::integer(vrecno)));
    const std::string vsum = log_text(patcount);
    std::string line;
    line.reserve(number.size() + vword.size() + 64 + 2 * vsum.size());
    line.append(number).append(" \"").append(vword).append("\" ");
    if (coordinate_form(vword)) {
        // x grows eastwards, y southwards; both in 0..1 for coordinates in range.
        const double x = (180 + vlongit) / 360;
        const double y = (180 - (90 + vlatit)) / 180;
        const int64_t L = rt::len(vword);
        line.append(rt::space(30 - L)).append(unit_text(x)).append(" ").append(unit_text(y)).append("  x_fact ");
    } else {
        line.append("0.0 0.0 0.0 ").append(" x_fact ");
    }
    line.append(vsum).append(" y_fact ").append(vsum);
    return line;
}

// One vertex line per visible place (patcount >= vsize), in record order.
void write_vertex_lines() {
    rt::WorkArea& g = rt::current();
    const GeotempFields f(g.table());
    for (; !g.eof(); g.skip()) {
        const std::string vword = rt::trim(g.text(f.word));
        rt::qout(vertex_line(g.recno(), vword, g.num(f.latit), g.num(f.longit), g.num(f.patcount)));
    }
}

// The number text of a cell: one-argument str of the field (its own width and
// decimals), blanks removed on both sides. A stored whole number without
// leading zeros in a field without decimals is its own text, which spares the
// conversion for the millions of cells of a large interval.
void append_cell(std::string& row, const rt::Table& t, uint32_t rec, int field, std::string_view raw, bool whole) {
    raw = rt::alltrim_view(raw);
    bool plain = whole && !raw.empty() && raw.size() <= 15 && (raw.size() == 1 || raw.front() != '0');
    for (size_t i = 0; plain && i < raw.size(); ++i) plain = raw[i] >= '0' && raw[i] <= '9';
    if (plain) {
        row.append(raw);
    } else {
        row.append(rt::alltrim(rt::str(t.number(rec, field))));
    }
}

// The rows from cells that are all whole numbers in fields without decimals:
// a cell's text is then its digits, and a row is "0 " for every field with
// the cells that are not 0 set in.
void write_matrix_rows_of_cells(const CooccCells& cells) {
    rt::WorkArea& c = rt::current();
    const size_t n = cells.fields.size();
    std::vector<std::vector<std::pair<uint32_t, int32_t>>> rows(cells.rows + 1);  // (field, value) by row
    for (size_t f = 0; f < n; ++f) {
        for (const CooccCell& cell : cells.columns[f]) rows[cell.row].push_back({static_cast<uint32_t>(f), cell.value});
    }
    std::string zeros;
    for (size_t f = 0; f < n; ++f) zeros.append("0 ");
    std::string vline;
    vline.reserve(n * 7);
    for (; !c.eof(); c.skip()) {
        vline.clear();
        size_t next = 0;  // the first field not yet written
        for (const auto& [f, value] : rows[c.recno()]) {
            vline.append(zeros, 0, 2 * (f - next));
            char digits[16];
            const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
            vline.append(digits, end).push_back(' ');
            next = f + 1;
        }
        vline.append(zeros, 0, 2 * (n - next));
        rt::qout(vline);
    }
}

// One row per record of coocc, in record order: every field's number text
// followed by one blank. Most cells hold 0, which is checked first.
void write_matrix_rows(const CooccCells& given) {
    rt::WorkArea& c = rt::current();
    const rt::Table& t = c.table();
    if (given.describes(t) && given.whole_numbers) {
        write_matrix_rows_of_cells(given);
        return;
    }
    const int n = t.fcount();
    std::vector<std::string> zeros(static_cast<size_t>(n));
    for (int f = 0; f < n; ++f) {
        const rt::FieldDesc& fd = t.fields()[static_cast<size_t>(f)];
        if (fd.dec == 0) zeros[static_cast<size_t>(f)] = std::string(static_cast<size_t>(fd.len) - 1, ' ') + "0";
    }
    std::string vline;
    for (; !c.eof(); c.skip()) {
        vline.clear();
        vline.reserve(static_cast<size_t>(n) * 7);
        const char* record = t.raw_record(c.recno()).data();
        for (int f = 0; f < n; ++f) {
            const rt::FieldDesc& fd = t.fields()[static_cast<size_t>(f)];
            const std::string_view raw(record + fd.offset, static_cast<size_t>(fd.len));
            if (fd.dec == 0 && raw == zeros[static_cast<size_t>(f)]) {
                vline.append("0 ");
                continue;
            }
            append_cell(vline, t, c.recno(), f, raw, fd.dec == 0);
            vline.push_back(' ');
        }
        rt::qout(vline);
    }
}

}  // namespace

void network_file(const Interval& interval, const CooccCells& coocc) {
    rt::dbcloseall();
    rt::DbSelectArea(1);
    rt::dbusearea("coocc");

    const std::string vpaj = "paj" + interval.vyear + ".txt";
    rt::ferase(vpaj);
    rt::set_alternate_file(vpaj);
    rt::set_alternate(true);
    rt::LineBatch batch;  // written at the latest when alternate output is switched off
    rt::qout("*Vertices " + rt::ltrim(rt::str(rt::integer(rt::lastrec()))));

    // geotemp takes area 2, so coocc, which nothing changes meanwhile, stays
    // open in area 1 for the matrix instead of being read a second time.
    rt::DbSelectArea(2);
    rt::dbusearea("geotemp");
    set_ranked_places_filter(interval);
    rt::dbgotop();
    write_vertex_lines();

    rt::DbSelectArea(1);
    rt::dbgotop();
    rt::qout("*Matrix ");
    write_matrix_rows(coocc);

    rt::set_alternate(false);
    // The file is complete, though it stays the alternate file until the next
    // overlay or the end of the run: it takes its name now, so that a run
    // ended before then keeps it.
    rt::settle_alternate();
    rt::dbcloseall();
}

}  // namespace corvant
