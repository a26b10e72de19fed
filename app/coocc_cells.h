// The cells of coocc that are not 0, kept column by column.
//
// coocc holds N x N cells and nearly all of them are 0. The track passes and
// the network file read it cell by cell, so only the others are kept.
//
// build_matrix writes coocc once per interval and no later stage of that
// interval writes it, so the cells build_matrix wrote are the cells of the
// file for the rest of the interval: it hands them on and the later stages
// take them instead of reading the table; they still open coocc as their
// steps say, which costs its header only. A table that the cells do not
// describe is read (read_coocc_cells).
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
