// End-to-end harness: runs the built corvant in a temporary folder on fixture
// tables that the test creates, answering the input screen on standard input
// (the stream console), and compares whole output files byte for byte and
// tables field by field.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "runtime/dbf.h"
#include "runtime/value.h"

namespace e2e {

// A fresh temporary folder, removed when the object goes.
class Folder {
public:
    Folder();
    ~Folder();
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// A fixture table: fields ("NAME", 'C' or 'N', length, decimals) and rows of
// values given as text (numbers as their decimal text; "" for blank).
struct Fixture {
    std::vector<rt::FieldDesc> fields;
    std::vector<std::vector<std::string>> rows;
    std::vector<bool> deleted;  // optional, per row
};
void write_table(const std::string& path_without_ext, const Fixture& f);

// The usual input tables, with sensible widths. Rows as given.
Fixture ti_table(const std::vector<std::vector<std::string>>& rows);      // NR, FILED, NRINV, NRASS, TC
Fixture address_table(const std::vector<std::vector<std::string>>& rows); // NR, CITY, STATE, COUNTRY
Fixture words_table(int word_width = 40);
Fixture geo_table(const std::vector<std::vector<std::string>>& rows, int word_width = 40);  // WORD, LATIT, LONGIT

struct RunResult {
    int status = -1;   // exit status; 128 + signal when killed
    std::string out;   // standard output
    std::string err;   // standard error
};
// Runs corvant in `dir` with `input` on standard input.
RunResult run_corvant(const std::string& dir, const std::string& input);
// As run_corvant, under a file-size limit of fsize_bytes (RLIMIT_FSIZE, as
// `ulimit -f` sets it): a write past the limit fails, as on a full disk.
RunResult run_corvant_limited(const std::string& dir, const std::string& input, uint64_t fsize_bytes);
// Answers for the input screen: interval length and inventors/assignees, then
// any further lines (answers to error reports).
std::string answers(const std::string& years, const std::string& who, const std::string& more = "");

std::string read_file(const std::string& path);
bool file_exists(const std::string& path);
// Every file of a folder with its bytes.
std::map<std::string, std::string> snapshot(const std::string& dir);

// Compares two texts; on a difference returns a message with the first
// differing line of both, else "".
std::string first_difference(const std::string& expected, const std::string& actual);

// A table's rows as trimmed texts (flag "*" as an extra first column when
// with_flags), for field-by-field comparisons.
std::vector<std::vector<std::string>> table_rows(const std::string& path, bool with_flags = false);
std::vector<std::string> field_names(const std::string& path);
// One column of a table, trimmed, by field name.
std::vector<std::string> column(const std::string& path, const std::string& field);

}  // namespace e2e

// gtest helper: EXPECT that a file holds exactly `expected`.
#define EXPECT_FILE_EQ(path, expected)                                                        \
    do {                                                                                      \
        const std::string actual_bytes_ = ::e2e::read_file(path);                             \
        EXPECT_EQ("", ::e2e::first_difference((expected), actual_bytes_)) << "file: " << (path); \
    } while (0)
