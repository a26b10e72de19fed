// The cells of coocc that are not 0, read from the table once.
//
// coocc holds N x N cells and nearly all of them are 0. The track passes and
// the network file read it cell by cell, so its cells are read once, row after
// row, and only the others are kept, column by column.
//
// Within one call of output, place_stats writes coocc (its zero diagonal) and
// no later stage writes it, so the cells as place_stats leaves them are the
// cells of the file for the rest of the call: place_stats returns them and the
// later stages take them instead of reading the table again; they still open
// coocc as their steps say, which costs its header only.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "runtime/dbf.h"
#include "runtime/table.h"

namespace corvant {

struct CooccCell {
    uint32_t row;   // 1-based
    int32_t value;  // never 0; kNotWhole when the text is no plain whole number
};

struct CooccCells {
    static constexpr int32_t kNotWhole = std::numeric_limits<int32_t>::min();

    uint32_t rows = 0;
    std::vector<rt::FieldDesc> fields;
    std::vector<std::vector<CooccCell>> columns;  // per field, in row order
    // Every field is a number field without decimals and every cell a whole
    // number of at most 9 digits (a blank cell counts as 0): then a cell's
    // value is all there is to know of it, and no cell is kNotWhole.
    bool whole_numbers = true;

    // The same table, as far as its header tells.
    bool describes(const rt::Table& t) const;
};

// Every cell of the table that is not 0.
CooccCells read_coocc_cells(const rt::Table& t);

// The cells of coocc open as `table`: `given` when it describes the table,
// otherwise the table's own cells, read into `read`.
const CooccCells& cells_of(const rt::Table& table, const CooccCells& given, CooccCells& read);

}  // namespace corvant
