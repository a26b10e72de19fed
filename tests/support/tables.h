// Test support: fixture tables built from a few lines of data and written byte
// for byte, and the structures of the program's usual input tables.
#pragma once

#include <string>
#include <vector>

#include "runtime/dbf.h"

namespace testsupport {

// A fixture table: fields ("NAME", 'C' or 'N', length, decimals) and rows of
// values given as text (numbers as their decimal text; "" for blank).
struct Fixture {
    std::vector<rt::FieldDesc> fields;
    std::vector<std::vector<std::string>> rows;
    std::vector<bool> deleted;  // optional, per row
};
// Writes `path_without_ext`.dbf holding exactly the texts given.
void write_table(const std::string& path_without_ext, const Fixture& f);

// The usual input tables, with sensible widths. Rows as given.
Fixture ti_table(const std::vector<std::vector<std::string>>& rows);      // NR, FILED, NRINV, NRASS, TC
Fixture address_table(const std::vector<std::vector<std::string>>& rows); // NR, CITY, STATE, COUNTRY
Fixture words_table(int word_width = 40);
Fixture geo_table(const std::vector<std::vector<std::string>>& rows, int word_width = 40);  // WORD, LATIT, LONGIT

// A field of a fixture structure, by name, for tests that change a width or
// decimals; a test failure when there is none.
rt::FieldDesc& field_of(Fixture& f, const std::string& name);

}  // namespace testsupport
