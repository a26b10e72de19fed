// Place numbers, the occurrence table `matrix` and the co-occurrence table
// `coocc` of one moving interval.
//
// matrix has a row for every record of ti2 (the patents of all years) and a
// column per place, and nearly every cell is 0. So the counts are gathered per
// non-zero cell first: memory follows the addresses, never R x N. coocc is
// summed from the non-zero cells of each row, at a cost of the sum over rows of
// (places in the row)^2, and gives the same cells as summing the product of two
// columns over every row for every pair of places.
//
// Nothing reads matrix.dbf, and at R x N cells it is by far the largest file a
// run writes, so its records are not rewritten in every interval. Every
// interval creates matrix.dbf with its columns and no record, at the point
// where the table is made anew, so a file that cannot be created is reported
// there, before the interval's overlays. The interval's cells are kept in the
// caller's PendingMatrix (replacing the previous interval's), and write_matrix
// writes them to matrix.dbf once, in pieces of whole records that several
// threads fill and write side by side (a few hundred MB to a GB of records that
// mostly repeat one zero record: the copy into the file is the cost, and it
// divides among threads where the system lets it). Every interval
// still reports its own errors when it is built. The pending matrix always
// holds what matrix.dbf would hold had it been written cell by cell: the
// counts reached so far when an error report of the counting ends the run. An
// interval skipped for too many places keeps the previous one pending, as it
// would have kept the previous file.
//
// Work areas: 1 holds ti2 (for its record count), then temp2; 2 the word
// table; 3 temp. Every area is closed on entry and on return.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/place_label.h"
#include "app/program.h"
#include "app/seek_memo.h"
#include "runtime/dbf.h"
#include "runtime/dbf_pieces.h"
#include "runtime/error.h"
#include "runtime/files.h"
#include "runtime/value.h"
#include "runtime/workarea.h"

namespace corvant {

namespace {

constexpr int kCellWidth = 6;          // every column is N(6,0)
constexpr int64_t kCellMax = 999999;   // the largest number six digits hold
constexpr size_t kBlockBytes = 256 << 10;  // records go out about 256 KB at a time, a block the cache holds
constexpr int32_t kBlankCell = -1;     // a cell left blank by an overflow (reads 0)
constexpr long kMostThreads = 256;  // more would only cost buffers of 1 MiB each

using Cell = MatrixCell;

int64_t cell_number(int32_t value) { return value == kBlankCell ? 0 : value; }

// A number too wide for a six-digit cell: error 205, the cell is left blank.
// Reported as the field write would report it, naming the table and the cell.
void report_overflow(const std::string& table, const std::string& field, int64_t value, const std::string& where) {
    rt::report(rt::kIllegalFieldValue, rt::kIllegalFieldValueText,
               "the number does not fit field " + field + " (width " + std::to_string(kCellWidth) +
                   ", 0 decimals) of table " + table + " at " + where + "; the field is left blank",
               table, field, rt::table_path(table), rt::to_text(rt::Value(rt::Number(static_cast<double>(value)))));
}

// R, the record count of ti2. temp2 is open in area 1 afterwards.
uint32_t count_ti2_records() {
    rt::dbcloseall();
    rt::DbSelectArea(1);
    rt::dbusearea("ti2");
    const uint32_t vrec = rt::reccount();
    rt::dbusearea("temp2");
    return vrec;
}


// A DBF table describes at most 2046 fields, so an interval with more places
// has no matrix or coocc. Returns false when the user goes on without them.
bool places_fit_a_table(uint32_t places, const std::string& vyear) {
    if (places <= static_cast<uint32_t>(rt::kMaxFields)) return true;
    rt::report(rt::kTooManyFields, "too many places for one table",
               "the interval beginning in " + vyear + " has " + std::to_string(places) +
                   " places, but a table holds at most " + std::to_string(rt::kMaxFields) +
                   " columns; its matrix, coocc, overlays and network file are skipped. Go on to keep the other "
                   "intervals; a shorter moving interval has fewer places",
               "matrix", {}, {}, std::to_string(places));
    return false;
}

// temp, made anew: the structure-extended table of matrix, one row per place
// (v1 ... vN, type n, length 6; the decimals stay blank and read 0).
void write_matrix_structure() {
    rt::DbSelectArea(3);
    rt::ferase("temp.dbf");
    rt::dbcreate("temp", "");
    rt::WorkArea& temp = rt::current();
    const int field_name = temp.table().need_field("field_name");
    const int field_type = temp.table().need_field("field_type");
    const int field_len = temp.table().need_field("field_len");
    const rt::Table& words = rt::area(2).table();
    const int varname = words.need_field("varname");
    for (uint32_t k = 1; k <= words.reccount(); ++k) {
        const std::string vvar = rt::trim(words.raw(k, varname));
        temp.append();
        temp.put(field_name, vvar);
        temp.put(field_type, "n");
        temp.put(field_len, rt::integer(kCellWidth));
    }
}

// The columns of matrix as creating it from temp gives them: one per row of
// temp, checked (and upper-cased) like the fields of any new table, so a
// column that cannot be made fails here as the creation would. temp is closed,
// which writes its rows to temp.dbf.
std::vector<rt::FieldDesc> matrix_columns() {
    rt::WorkArea& temp = rt::area(3);
    std::vector<rt::FieldDesc> columns = rt::fields_described_by(temp.table());
    rt::check_new_fields(columns, "matrix");
    temp.close();
    return columns;
}

// temp made anew as the structure-extended table of matrix: one row per
// column, in column order.
void write_matrix_structure_extended(const std::vector<rt::FieldDesc>& columns) {
    rt::DbSelectArea(3);
    rt::ferase("temp.dbf");
    rt::dbcreate("temp", "");
    rt::WorkArea& temp = rt::current();
    for (const rt::FieldDesc& fd : columns) {
        temp.append();
        temp.put(0, fd.name);
        temp.put(1, std::string(1, fd.type));
        temp.put(2, rt::integer(fd.len));
        temp.put(3, rt::integer(fd.dec));
    }
    temp.close();
}

// The matrix row number of a patent: the number after the first character of
// nr (0 when that text does not begin with a number).
rt::Number matrix_row_number(std::string_view nr) { return rt::val(rt::trim(rt::substr(nr, 2))); }

// Error 334: an address whose place is found but whose patent has no row.
void report_missing_row(std::string_view vnr, uint32_t vrec, const std::string& column, const std::string& label) {
    rt::report(rt::kRecordWantedButEof, rt::kRecordWantedButEofText,
               "patent number " + rt::trim(vnr) + " gives row " + rt::ltrim(rt::str(matrix_row_number(vnr))) +
                   ", outside 1 to " + std::to_string(vrec) + " (the records of ti2); its address at " + label +
                   " is not counted in matrix",
               "matrix", column, "matrix.dbf", rt::trim(vnr));
}

// The counted cells of matrix by row and column; the cells not held are 0.
class CellCounts {
public:
    explicit CellCounts(size_t width) : width_(width) {}
    int32_t& at(uint32_t row, uint32_t place) {
        return counts_[(static_cast<uint64_t>(row) - 1) * width_ + (place - 1)];
    }
    // The cells sorted by row and column.
    std::vector<Cell> sorted() const {
        std::vector<std::pair<uint64_t, int32_t>> by_key(counts_.begin(), counts_.end());
        std::sort(by_key.begin(), by_key.end());
        std::vector<Cell> cells;
        cells.reserve(by_key.size());
        for (const auto& [key, value] : by_key) {
            cells.push_back({static_cast<uint32_t>(key / width_) + 1, static_cast<uint32_t>(key % width_), value});
        }
        return cells;
    }

private:
    uint64_t width_;
    std::unordered_map<uint64_t, int32_t> counts_;
};

// The cells of matrix, counted address by address in temp2's nr order into
// `counts`. An address whose label is found while its patent has no row is
// error 334 and counts nothing; a cell that would pass 999999 is error 205 and
// left blank. When a report ends the run, `counts` holds the addresses taken
// before the failing one.
void count_occurrences(uint32_t vrec, const std::vector<rt::FieldDesc>& columns, CellCounts& counts) {
    rt::DbSelectArea(1);
    rt::dbcreateindex("nr", "nr");
    const rt::WorkArea& addresses = rt::current();
    const rt::Table& temp2 = addresses.table();
    const int nr = temp2.need_field("nr");
    const int city = temp2.need_field("city");
    const int state = temp2.need_field("state");
    const int country = temp2.need_field("country");
    rt::WorkArea& words = rt::area(2);

    // The seek's outcome depends on the label only: place number, 0 for none.
    PlaceRows place_of(words);
    // The row depends on nr only, and the addresses of a patent follow each
    // other: the row of the last nr is kept (views into temp2, not written here).
    std::string_view last_nr;
    uint32_t last_row = 0;
    bool has_last = false;
    addresses.each_in_order([&](uint32_t rec, std::string_view) {
        const std::string_view vcity = temp2.raw(rec, city), vstate = temp2.raw(rec, state);
        const std::string_view vcountry = temp2.raw(rec, country);
        const uint32_t place = place_of.find(vcity, vstate, vcountry);
        if (place == 0) return;

        const std::string_view vnr = temp2.raw(rec, nr);
        if (!has_last || vnr != last_nr) {
            // The record dbgoto reaches: 0, none, outside 1 to R.
            last_row = rt::goto_target(matrix_row_number(vnr).v, vrec);
            last_nr = vnr;
            has_last = true;
        }
        const uint32_t row = last_row;
        const std::string& column_name = columns[place - 1].name;
        if (row == 0) {
            report_missing_row(vnr, vrec, column_name, place_label(vcity, vstate, vcountry));
            return;
        }
        int32_t& cell = counts.at(row, place);
        const int64_t value = cell_number(cell) + 1;
        if (value > kCellMax) {
            report_overflow("matrix", column_name, value, "row " + std::to_string(row));
            cell = kBlankCell;
        } else {
            cell = static_cast<int32_t>(value);
        }
    });
}

// The text a cell stores: right-aligned whole number, blanks for a blank cell.
std::string cell_text(int64_t value) {
    std::string text(kCellWidth, ' ');
    if (value != kBlankCell) rt::number_field_text(static_cast<double>(value), kCellWidth, 0, text);
    return text;
}

// Byte position of column c in a record (after the flag byte).
size_t cell_offset(uint32_t column) { return 1 + static_cast<size_t>(column) * kCellWidth; }

// A block of records that are all zero records until cells are put in them.
// The cells put are set back to zero once the block is written, so that a
// record costs only the cells it sets, never a copy of a whole record.
class ZeroBlock {
public:
    ZeroBlock(size_t columns, size_t records) : length_(1 + columns * kCellWidth), zero_cell_(cell_text(0)) {
        std::string zero_record(1, ' ');
        zero_record.reserve(length_);
        for (size_t c = 0; c < columns; ++c) zero_record.append(zero_cell_);
        block_.reserve(records * length_);
        for (size_t i = 0; i < records; ++i) block_.append(zero_record);
    }
    // The record that put() fills next: record i (0-based) of the block.
    void at_record(size_t i) { record_ = block_.data() + i * length_; }
    void put(uint32_t column, std::string_view text) {
        char* cell = record_ + cell_offset(column);
        text.copy(cell, kCellWidth);
        set_.push_back(cell);
    }
    // The first n records.
    std::string_view records(size_t n) const { return std::string_view(block_).substr(0, n * length_); }
    void reset() {
        for (char* cell : set_) zero_cell_.copy(cell, kCellWidth);
        set_.clear();
    }

private:
    size_t length_;
    std::string zero_cell_;
    std::string block_;
    char* record_ = nullptr;
    std::vector<char*> set_;
};

// Streams `rows` records of N cells each. row_cells(i, cells) puts the cells
// of row i (1-based) that are not 0. The rows go out in blocks of whole
// records.
template <typename FillRow>
void stream_table(const std::string& table, const std::vector<rt::FieldDesc>& columns, uint32_t rows,
                  FillRow row_cells) {
    rt::DbfWriter out(rt::table_path(table), columns, table);
    const size_t per_block = std::max<size_t>(1, std::min<size_t>(kBlockBytes / out.record_length(), rows));
    ZeroBlock block(columns.size(), per_block);
    for (uint32_t row = 1; row <= rows;) {
        const size_t n = std::min<size_t>(per_block, rows - row + 1);
        for (size_t i = 0; i < n; ++i, ++row) {
            block.at_record(i);
            row_cells(row, block);
        }
        out.write_records(block.records(n).data(), n);
        block.reset();
    }
    out.finish();
}

// The records of one thread's pieces of matrix.dbf, from the pending cells
// (sorted by row and column, read by every thread, changed by none).
rt::RecordPiece matrix_piece(const PendingMatrix& matrix, uint32_t per_piece) {
    auto block = std::make_shared<ZeroBlock>(matrix.columns.size(), per_piece);
    return [&cells = matrix.cells, block](uint32_t first, uint32_t n) {
        block->reset();
        auto next = std::lower_bound(cells.begin(), cells.end(), first,
                                     [](const Cell& c, uint32_t row) { return c.row < row; });
        for (uint32_t i = 0; i < n; ++i) {
            block->at_record(i);
            for (; next != cells.end() && next->row == first + i; ++next) {
                block->put(next->column, cell_text(next->value));
            }
        }
        return block->records(n);
    };
}

// matrix.dbf made anew with the interval's columns and no record yet: the
// table is created where every interval creates it, and its records follow
// when the run ends.
void create_matrix(const std::vector<rt::FieldDesc>& columns) {
    rt::ferase("matrix.dbf");
    rt::DbfWriter(rt::table_path("matrix"), columns, "matrix").finish();
}

// An off-diagonal sum of coocc: row j, column k (0-based).
struct PairSum {
    uint32_t j, k;
    int64_t vcount;
    bool operator<(const PairSum& o) const { return j < o.j || (j == o.j && k < o.k); }
};

// Sum over rows of M(i, j) x M(i, k) for j < k: only the non-zero cells of a
// row add, so only pairs of places that share a patent get a sum, and the
// others stay 0. Returned in pair order: (1, 2), (1, 3) ... (N - 1, N).
std::vector<PairSum> sum_cooccurrences(const std::vector<Cell>& cells) {
    std::vector<PairSum> products;
    for (size_t first = 0; first < cells.size();) {
        size_t end = first;
        while (end < cells.size() && cells[end].row == cells[first].row) ++end;
        // The cells of a row stand in column order.
        for (size_t a = first; a < end; ++a) {
            const int64_t x = cell_number(cells[a].value);
            if (x == 0) continue;
            for (size_t b = a + 1; b < end; ++b) {
                const int64_t y = cell_number(cells[b].value);
                if (y != 0) products.push_back({cells[a].column, cells[b].column, x * y});
            }
        }
        first = end;
    }
    std::sort(products.begin(), products.end());
    std::vector<PairSum> sums;
    for (const PairSum& p : products) {
        if (!sums.empty() && sums.back().j == p.j && sums.back().k == p.k) {
            sums.back().vcount += p.vcount;
        } else {
            sums.push_back(p);
        }
    }
    return sums;
}

// Sums that do not fit their cells, in the order the pairs are written: for
// (1, 2), (1, 3) ... (N - 1, N), row j field vk, then row k field vj.
void report_overflowing_sums(const std::vector<PairSum>& sums, const std::vector<rt::FieldDesc>& columns) {
    for (const PairSum& p : sums) {
        if (p.vcount <= kCellMax) continue;
        report_overflow("coocc", columns[p.k].name, p.vcount, "row " + std::to_string(p.j + 1));
        report_overflow("coocc", columns[p.j].name, p.vcount, "row " + std::to_string(p.k + 1));
    }
}

// coocc.dbf: N records; 0 on the diagonal and where two places share no
// patent, a sum above 999999 blank. The diagonal is written as 0 because that
// is what the run leaves there: the statistics of output zero it, and writing
// it blank first would cost a second write of the whole table.
void write_coocc(const std::vector<PairSum>& both_halves, const std::vector<rt::FieldDesc>& columns) {
    size_t next = 0;
    rt::ferase("coocc.dbf");
    stream_table("coocc", columns, static_cast<uint32_t>(columns.size()), [&](uint32_t row, ZeroBlock& record) {
        const uint32_t j = row - 1;
        for (; next < both_halves.size() && both_halves[next].j == j; ++next) {
            const int64_t vcount = both_halves[next].vcount;
            record.put(both_halves[next].k, vcount > kCellMax ? cell_text(kBlankCell) : cell_text(vcount));
        }
    });
}

// Every sum in both halves of coocc, row by row: (j, k) and (k, j).
std::vector<PairSum> both_halves_of(const std::vector<PairSum>& sums) {
    std::vector<PairSum> cells;
    cells.reserve(2 * sums.size());
    for (const PairSum& p : sums) {
        cells.push_back(p);
        cells.push_back({p.k, p.j, p.vcount});
    }
    std::sort(cells.begin(), cells.end());
    return cells;
}

// The cells of coocc.dbf as write_coocc leaves it, for the stages of output:
// the sums that fit their cells (a blank cell reads 0, like the diagonal).
CooccCells coocc_cells_of(const std::vector<PairSum>& both_halves, const std::vector<rt::FieldDesc>& columns) {
    CooccCells cells;
    cells.rows = static_cast<uint32_t>(columns.size());
    cells.fields = columns;
    cells.columns.resize(columns.size());
    for (const PairSum& p : both_halves) {
        if (p.vcount <= kCellMax) cells.columns[p.k].push_back({p.j + 1, static_cast<int32_t>(p.vcount)});
    }
    return cells;
}

}  // namespace

uint32_t write_place_numbers(const std::string& vwrd) {
    rt::DbSelectArea(2);
    rt::dbusearea(vwrd);
    rt::WorkArea& words = rt::current();
    const int varname = words.table().need_field("varname");
    rt::dbeval([&] { words.put(varname, "v" + rt::ltrim(rt::str(rt::integer(words.recno())))); });
    return words.table().reccount();
}

bool build_matrix(const Interval& interval, PendingMatrix& matrix, CooccCells& coocc) {
    const uint32_t vrec = count_ti2_records();
    const uint32_t places = write_place_numbers(interval.vwrd);
    // The word table is complete: later stages read it or write the same numbers.
    rt::current().table().flush();
    rt::release_file(rt::table_path(interval.vwrd));
    if (!places_fit_a_table(places, interval.vyear)) {
        rt::dbcloseall();
        return false;
    }
    write_matrix_structure();
    rt::DbSelectArea(2);
    rt::dbcreateindex("words", "word");
    const std::vector<rt::FieldDesc> columns = matrix_columns();
    create_matrix(columns);

    // From here on matrix.dbf is this interval's: all 0 until counted.
    matrix = PendingMatrix{true, vrec, columns, {}, {}};
    CellCounts counts(columns.size());
    try {
        count_occurrences(vrec, columns, counts);
    } catch (...) {
        matrix.cells = counts.sorted();
        throw;
    }
    matrix.cells = counts.sorted();
    // temp ends holding the structure of matrix, which coocc shares.
    write_matrix_structure_extended(columns);

    const std::vector<PairSum> sums = sum_cooccurrences(matrix.cells);
    report_overflowing_sums(sums, columns);
    const std::vector<PairSum> both_halves = both_halves_of(sums);
    write_coocc(both_halves, columns);
    coocc = coocc_cells_of(both_halves, columns);
    rt::dbcloseall();
    return true;
}

unsigned run_threads() {
    if (const char* text = std::getenv("CORVANT_THREADS")) {
        char* end = nullptr;
        const long n = std::strtol(text, &end, 10);
        if (end != text && *end == '\0' && n >= 1) return static_cast<unsigned>(std::min(n, kMostThreads));
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

// matrix.dbf: R records, 0 in every cell that no address reached.
void write_matrix(const PendingMatrix& matrix, unsigned threads) {
    if (!matrix.held) return;
    rt::write_dbf_in_pieces(rt::table_path("matrix"), matrix.columns, "matrix", matrix.vrec,
                            [&](uint32_t per_piece) { return matrix_piece(matrix, per_piece); }, threads);
}

void write_matrix_unless_written(const PendingMatrix& matrix) {
    if (matrix.written_on && *matrix.written_on == rt::dbf_date_now()) return;
    write_matrix(matrix);
}

}  // namespace corvant
