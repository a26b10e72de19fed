// The occurrence table matrix, the co-occurrence table coocc, the place
// numbers in the word table, temp and the two index files, built by
// build_matrix from fixture tables ti2, temp2 and a word table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/matrix_ahead.h"
#include "app/overlay_fixture.h"
#include "app/program.h"
#include "e2e/harness.h"
#include "runtime/dbf_pieces.h"
#include "runtime/error.h"
#include "runtime/run_context.h"
#include "runtime/workarea.h"
#include "support/file_size_limit.h"
#include "support/stage.h"

namespace {

using Rows = std::vector<std::vector<std::string>>;

// A report as the tests compare it: code, table, field, value.
struct Report {
    int code;
    std::string table, field, value;
    bool operator==(const Report&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Report& r) {
    return os << r.code << " " << r.table << "." << r.field << " [" << r.value << "]";
}

// The overlay tests' fixture, with the error handler answering as told and
// the reports as these tests compare them.
class StageRun : public overlay_fixture::OverlayRun {
public:
    explicit StageRun(rt::Answer answer = rt::Answer::GoOn) : OverlayRun(answer) {}

    std::vector<Report> errors() const {
        std::vector<Report> reports;
        for (const rt::ErrorInfo& e : recorder.errors) reports.push_back({e.code, e.table, e.field, e.value});
        return reports;
    }
    std::vector<std::string> details() const {
        std::vector<std::string> texts;
        for (const rt::ErrorInfo& e : recorder.errors) texts.push_back(e.detail);
        return texts;
    }

    corvant::PendingMatrix matrix;  // the records of matrix.dbf, as corvant keeps them
    corvant::CooccCells coocc;      // the cells of coocc.dbf, as build_matrix hands them on
};

// ti2 of R patents P1 ... PR; only its record count matters here.
void write_ti2(const std::string& path, int records) {
    Rows rows;
    for (int i = 1; i <= records; ++i) rows.push_back({"P" + std::to_string(i), "1990", "1", "1", "0"});
    e2e::write_table(path, e2e::ti_table(rows));
}

// The word table: one row per label, counts and varname blank.
void write_word_table(const std::string& path, const std::vector<std::string>& labels) {
    e2e::Fixture words = e2e::words_table();
    for (const auto& label : labels) words.rows.push_back({label});
    e2e::write_table(path, words);
}

// The labels "C1, NO" ... "Cn, NO".
std::vector<std::string> numbered_places(int n) {
    std::vector<std::string> labels;
    for (int k = 1; k <= n; ++k) labels.push_back("C" + std::to_string(k) + ", NO");
    return labels;
}

// temp2 as the word table leaves it: a non-US address has an empty state.
void write_temp2(const std::string& path, const Rows& addresses) {
    e2e::write_table(path, e2e::address_table(addresses));
}

// `count` addresses of patent nr at one city.
void add_addresses(Rows& rows, const std::string& nr, const std::string& city, int count) {
    for (int i = 0; i < count; ++i) rows.push_back({nr, city, "", "NO"});
}

// The cells build_matrix hands on are those of the coocc.dbf it wrote, as
// reading the file gives them.
void expect_cells_of_file(const StageRun& run) {
    const std::unique_ptr<rt::Table> table = rt::Table::open(run.file("coocc"));
    const corvant::CooccCells read = corvant::read_coocc_cells(*table);
    EXPECT_TRUE(run.coocc.describes(*table));
    EXPECT_EQ(read.rows, run.coocc.rows);
    EXPECT_EQ(read.whole_numbers, run.coocc.whole_numbers);
    ASSERT_EQ(read.columns.size(), run.coocc.columns.size());
    for (size_t f = 0; f < read.columns.size(); ++f) {
        std::vector<std::pair<uint32_t, int32_t>> expected, handed;
        for (const corvant::CooccCell& c : read.columns[f]) expected.push_back({c.row, c.value});
        for (const corvant::CooccCell& c : run.coocc.columns[f]) handed.push_back({c.row, c.value});
        EXPECT_EQ(expected, handed) << "column " << f + 1;
    }
}

Rows blank_rows(size_t n) { return Rows(n, std::vector<std::string>{}); }

TEST(Matrix, CountsAddressesPerPatentRowAndSumsPairs) {
    struct Case {
        std::string name;
        int records;                      // R
        std::vector<std::string> labels;  // word-table rows in record order
        Rows addresses;                   // temp2 in record order
        Rows matrix, coocc;
        std::vector<Report> reports;
    };
    const std::vector<Case> cases = {
        // Place numbers follow the word table's record order, not the labels'.
        {"three places",
         3,
         {"Oslo, NO", "Bergen, NO", "Trondheim, NO"},
         {{"P1", "Oslo", "", "NO"}, {"P2", "Trondheim", "", "NO"}, {"P1", "Bergen", "", "NO"},
          {"P1", "Oslo", "", "NO"}, {"P2", "Bergen", "", "NO"}},
         {{"2", "1", "0"}, {"0", "1", "1"}, {"0", "0", "0"}},
         {{"0", "2", "0"}, {"2", "0", "1"}, {"0", "1", "0"}},
         {}},
        {"two and three addresses at two places add 6",
         2,
         {"Oslo, NO", "Bergen, NO"},
         {{"P2", "Oslo", "", "NO"}, {"P2", "Oslo", "", "NO"}, {"P2", "Bergen", "", "NO"},
          {"P2", "Bergen", "", "NO"}, {"P2", "Bergen", "", "NO"}},
         {{"0", "0"}, {"2", "3"}},
         {{"0", "6"}, {"6", "0"}},
         {}},
        {"one place: one zero cell", 2, {"Oslo, NO"}, {{"P1", "Oslo", "", "NO"}}, {{"1"}, {"0"}}, {{"0"}}, {}},
        // Addresses whose labels find no row add nothing and raise nothing.
        {"no place", 3, {}, {{"P1", "Oslo", "", "NO"}, {"P9", "Oslo", "", "NO"}}, blank_rows(3), {}, {}},
        // Leading zeros, blanks and a fraction do not matter: P1, X01 and Q1.5 share row 1.
        {"two patent numbers giving one row",
         2,
         {"Oslo, NO", "Bergen, NO"},
         {{"P1", "Oslo", "", "NO"}, {"X01", "Oslo", "", "NO"}, {"Q1.5", "Bergen", "", "NO"},
          {"Z 2", "Bergen", "", "NO"}},
         {{"2", "1"}, {"0", "1"}},
         {{"0", "2"}, {"2", "0"}},
         {}},
        // Reports in temp2's nr order (not record order), one per address whose
        // label is found; an address whose label is not found reports nothing.
        {"rows outside 1 to R and numbers without digits",
         2,
         {"Oslo, NO", "Bergen, NO"},
         {{"PX", "Bergen", "", "NO"}, {"P3", "Oslo", "", "NO"}, {"P2", "Oslo", "", "NO"}, {"PX", "Oslo", "", "NO"},
          {"P0", "Oslo", "", "NO"}, {"P0", "Rome", "", "IT"}, {"P-1", "Bergen", "", "NO"}},
         {{"0", "0"}, {"1", "0"}},
         {{"0", "0"}, {"0", "0"}},
         {{334, "matrix", "V2", "P-1"},
          {334, "matrix", "V1", "P0"},
          {334, "matrix", "V1", "P3"},
          {334, "matrix", "V2", "PX"},
          {334, "matrix", "V1", "PX"}}},
        // The label rule of the word table: a US address with an empty state
        // keeps its blank before the comma and is found.
        {"US address with an empty state",
         1,
         {"Austin , US", "Austin TX, US"},
         {{"P1", "Austin", "", "US"}, {"P1", "Austin", "TX", "US"}, {"P1", "Austin", "", "US"}},
         {{"2", "1"}},
         {{"0", "2"}, {"2", "0"}},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StageRun run;
        write_ti2(run.file("ti2"), c.records);
        write_word_table(run.file("wrd1990"), c.labels);
        write_temp2(run.file("temp2"), c.addresses);
        ASSERT_TRUE(corvant::build_matrix(run.interval, run.matrix, run.coocc));
        corvant::write_matrix(run.matrix);
        EXPECT_EQ(c.matrix, e2e::table_rows(run.file("matrix.dbf")));
        EXPECT_EQ(c.coocc, e2e::table_rows(run.file("coocc.dbf")));
        expect_cells_of_file(run);
        EXPECT_EQ(c.reports, run.errors());
        // Every area is closed again.
        for (int a = 1; a <= 3; ++a) EXPECT_FALSE(rt::area(a).used()) << "area " << a;
    }
}

// The definition, cell by cell, against a deterministic mix of patents,
// places and numbers: matrix as the sum of addresses per (row, place), coocc
// as the sum over all rows of the product of two columns, and one 334 per
// found address without a row, in nr order.
TEST(Matrix, AgreesWithTheDefinitionOnAMixedInterval) {
    const int records = 25;
    const std::vector<std::vector<std::string>> places = {
        {"Oslo", "", "NO"}, {"Austin", "", "US"}, {"Austin", "TX", "US"}, {"Haifa", "", "IL"},
        {"Boston", "MA", "US"}, {"Rome", "", "IT"}};
    const std::vector<std::string> labels = {"Oslo, NO", "Austin , US", "Austin TX, US", "Haifa, IL",
                                             "Boston MA, US", "Rome, IT"};
    // Patent numbers with the row each gives (0: none).
    const std::vector<std::pair<std::string, int>> numbers = {
        {"P1", 1}, {"P2", 2}, {"P07", 7}, {"Q7", 7}, {"P25", 25}, {"P26", 0}, {"PX", 0}, {"P0", 0}, {"P13", 13}};
    uint64_t seed = 12345;
    const auto next = [&seed](size_t n) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<size_t>((seed >> 33) % n);
    };
    Rows addresses;
    std::vector<std::pair<size_t, size_t>> picks;  // (number, place); place 6: a label not in the word table
    for (int i = 0; i < 300; ++i) {
        const size_t n = next(numbers.size()), p = next(places.size() + 1);
        picks.push_back({n, p});
        if (p == places.size()) {
            addresses.push_back({numbers[n].first, "Nowhere", "", "FR"});
        } else {
            addresses.push_back({numbers[n].first, places[p][0], places[p][1], places[p][2]});
        }
    }

    std::vector<std::vector<int>> m(records, std::vector<int>(places.size(), 0));
    std::vector<std::pair<std::string, size_t>> missing;  // (nr, record) of each 334
    for (size_t i = 0; i < picks.size(); ++i) {
        const auto [n, p] = picks[i];
        if (p == places.size()) continue;
        if (numbers[n].second == 0) {
            missing.push_back({numbers[n].first, i});
        } else {
            ++m[numbers[n].second - 1][p];
        }
    }
    std::stable_sort(missing.begin(), missing.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Report> reports;
    for (const auto& [nr, i] : missing) {
        reports.push_back({334, "matrix", "V" + std::to_string(picks[i].second + 1), nr});
    }
    Rows matrix, coocc;
    for (const auto& row : m) {
        std::vector<std::string> texts;
        for (int v : row) texts.push_back(std::to_string(v));
        matrix.push_back(texts);
    }
    for (size_t j = 0; j < places.size(); ++j) {
        std::vector<std::string> texts;
        for (size_t k = 0; k < places.size(); ++k) {
            int sum = 0;
            for (const auto& row : m) sum += row[j] * row[k];
            texts.push_back(j == k ? "0" : std::to_string(sum));
        }
        coocc.push_back(texts);
    }

    StageRun run;
    write_ti2(run.file("ti2"), records);
    write_word_table(run.file("wrd1990"), labels);
    write_temp2(run.file("temp2"), addresses);
    ASSERT_TRUE(corvant::build_matrix(run.interval, run.matrix, run.coocc));
    corvant::write_matrix(run.matrix);
    EXPECT_EQ(matrix, e2e::table_rows(run.file("matrix.dbf")));
    EXPECT_EQ(coocc, e2e::table_rows(run.file("coocc.dbf")));
    expect_cells_of_file(run);
    EXPECT_EQ(reports, run.errors());
}

TEST(Matrix, PlaceNumbersColumnsTempAndIndexes) {
    StageRun run;
    write_ti2(run.file("ti2"), 2);
    write_word_table(run.file("wrd1990"), {"Oslo, NO", "Bergen, NO", "Alta, NO"});
    write_temp2(run.file("temp2"), {{"P1", "Alta", "", "NO"}});
    ASSERT_TRUE(corvant::build_matrix(run.interval, run.matrix, run.coocc));
    corvant::write_matrix(run.matrix);

    EXPECT_EQ((std::vector<std::string>{"v1", "v2", "v3"}), e2e::column(run.file("wrd1990.dbf"), "varname"));
    const std::vector<std::string> names = {"V1", "V2", "V3"};
    EXPECT_EQ(names, e2e::field_names(run.file("matrix.dbf")));
    EXPECT_EQ(names, e2e::field_names(run.file("coocc.dbf")));
    // temp holds the structure of matrix, which coocc was made from.
    EXPECT_EQ((Rows{{"V1", "N", "6", "0"}, {"V2", "N", "6", "0"}, {"V3", "N", "6", "0"}}),
              e2e::table_rows(run.file("temp.dbf")));
    EXPECT_TRUE(e2e::file_exists(run.file("words.idx")));
    EXPECT_TRUE(e2e::file_exists(run.file("nr.idx")));

    // Byte for byte: zeros are stored, on the diagonal too.
    const rt::DbfImage matrix = rt::read_dbf(run.file("matrix.dbf"), "matrix");
    ASSERT_EQ(2u, matrix.reccount);
    for (const auto& f : matrix.fields) {
        EXPECT_EQ('N', f.type);
        EXPECT_EQ(6, f.len);
        EXPECT_EQ(0, f.dec);
    }
    EXPECT_EQ(std::string(" ") + "     0" + "     0" + "     1" + " " + "     0" + "     0" + "     0",
              std::string(matrix.records.begin(), matrix.records.end()));
    const rt::DbfImage coocc = rt::read_dbf(run.file("coocc.dbf"), "coocc");
    EXPECT_EQ(std::string(" ") + "     0" + "     0" + "     0" + " " + "     0" + "     0" + "     0" + " " +
                  "     0" + "     0" + "     0",
              std::string(coocc.records.begin(), coocc.records.end()));
}

TEST(Matrix, SumsAboveSixDigitsAreReportedPairByPairAndLeftBlank) {
    // Places 1, 3 and 4 get 1000 addresses each on one patent, place 2 one:
    // the pairs (1,3), (1,4) and (3,4) sum to 1000000.
    StageRun run;
    write_ti2(run.file("ti2"), 1);
    write_word_table(run.file("wrd1990"), {"A, NO", "B, NO", "C, NO", "D, NO"});
    Rows addresses;
    add_addresses(addresses, "P1", "A", 1000);
    add_addresses(addresses, "P1", "B", 1);
    add_addresses(addresses, "P1", "C", 1000);
    add_addresses(addresses, "P1", "D", 1000);
    write_temp2(run.file("temp2"), addresses);
    ASSERT_TRUE(corvant::build_matrix(run.interval, run.matrix, run.coocc));
    corvant::write_matrix(run.matrix);

    EXPECT_EQ((Rows{{"1000", "1", "1000", "1000"}}), e2e::table_rows(run.file("matrix.dbf")));
    EXPECT_EQ((Rows{{"0", "1000", "", ""}, {"1000", "0", "1000", "1000"}, {"", "1000", "0", ""}, {"", "1000", "", "0"}}),
              e2e::table_rows(run.file("coocc.dbf")));
    expect_cells_of_file(run);
    // Row c1 field vc2, then row c2 field vc1, pair after pair.
    const std::string sum = "   1000000";
    EXPECT_EQ((std::vector<Report>{{205, "coocc", "V3", sum},
                                   {205, "coocc", "V1", sum},
                                   {205, "coocc", "V4", sum},
                                   {205, "coocc", "V1", sum},
                                   {205, "coocc", "V4", sum},
                                   {205, "coocc", "V3", sum}}),
              run.errors());
    ASSERT_EQ(6u, run.details().size());
    EXPECT_NE(std::string::npos, run.details()[0].find("row 1")) << run.details()[0];
    EXPECT_NE(std::string::npos, run.details()[1].find("row 3")) << run.details()[1];
}

TEST(Matrix, WideMatrixIsStreamedAcrossBlocks) {
    // 2000 columns make records of 12001 bytes, so the rows go out in several
    // blocks; cells on both sides of every block boundary must land.
    const int places = 2000, records = 1500;
    StageRun run;
    write_ti2(run.file("ti2"), records);
    write_word_table(run.file("wrd1990"), numbered_places(places));
    const std::vector<std::pair<int, int>> hits = {{1, 1}, {698, 2000}, {699, 2}, {700, 1999}, {1399, 3}, {1500, 2000}};
    Rows addresses;
    for (const auto& [row, place] : hits) {
        addresses.push_back({"P" + std::to_string(row), "C" + std::to_string(place), "", "NO"});
    }
    write_temp2(run.file("temp2"), addresses);
    ASSERT_TRUE(corvant::build_matrix(run.interval, run.matrix, run.coocc));
    corvant::write_matrix(run.matrix);

    // The expected records: 0 everywhere, 1 in the cells hit.
    const size_t length = 1 + 6 * static_cast<size_t>(places);
    std::string zero_record(" ");
    for (int k = 0; k < places; ++k) zero_record += "     0";
    std::string expected;
    for (int r = 0; r < records; ++r) expected += zero_record;
    for (const auto& [row, place] : hits) expected[static_cast<size_t>(row - 1) * length + 6 * place] = '1';

    // The file as written: header with the record count, records, end mark.
    const std::string bytes = e2e::read_file(run.file("matrix.dbf"));
    const auto u16 = [&](size_t at) { return static_cast<size_t>(static_cast<unsigned char>(bytes[at])) |
                                             static_cast<size_t>(static_cast<unsigned char>(bytes[at + 1])) << 8; };
    const size_t header = 32 + 32 * static_cast<size_t>(places) + 1;
    ASSERT_EQ(header + expected.size() + 1, bytes.size());
    EXPECT_EQ(static_cast<size_t>(records), u16(4) | u16(6) << 16);
    EXPECT_EQ(header, u16(8));
    EXPECT_EQ(length, u16(10));
    EXPECT_EQ('\x1A', bytes.back());
    const std::string_view actual = std::string_view(bytes).substr(header, expected.size());
    if (actual != expected) {
        const auto diff = std::mismatch(expected.begin(), expected.end(), actual.begin(), actual.end());
        const size_t at = static_cast<size_t>(diff.first - expected.begin());
        ADD_FAILURE() << "first difference in row " << at / length + 1 << ", byte " << at % length;
    }
    EXPECT_EQ(header + places * length + 1, e2e::read_file(run.file("coocc.dbf")).size());
}

// Every interval creates matrix.dbf with its columns; its records are written
// once, with the last interval built, when asked; each interval still reports
// its own errors when it is built.
TEST(Matrix, OnlyTheLastIntervalBuiltIsWrittenAndOnlyWhenAsked) {
    StageRun run;
    write_ti2(run.file("ti2"), 3);
    write_word_table(run.file("wrd1990"), {"Oslo, NO", "Bergen, NO"});
    write_temp2(run.file("temp2"), {{"P1", "Oslo", "", "NO"}, {"P9", "Oslo", "", "NO"}});
    ASSERT_TRUE(corvant::build_matrix(run.interval, run.matrix, run.coocc));
    EXPECT_EQ((std::vector<Report>{{334, "matrix", "V1", "P9"}}), run.errors());
    EXPECT_EQ((std::vector<std::string>{"V1", "V2"}), e2e::field_names(run.file("matrix.dbf")));
    EXPECT_EQ(Rows{}, e2e::table_rows(run.file("matrix.dbf")));

    run.interval.vyear = "1991";
    run.interval.vwrd = "wrd1991";
    write_word_table(run.file("wrd1991"), {"Bergen, NO"});
    write_temp2(run.file("temp2"), {{"P2", "Bergen", "", "NO"}, {"P0", "Bergen", "", "NO"}});
    ASSERT_TRUE(corvant::build_matrix(run.interval, run.matrix, run.coocc));
    EXPECT_EQ((std::vector<Report>{{334, "matrix", "V1", "P9"}, {334, "matrix", "V1", "P0"}}), run.errors());

    // Too many places: skipped, the interval before stays pending.
    run.interval.vyear = "1992";
    run.interval.vwrd = "wrd1992";
    write_word_table(run.file("wrd1992"), numbered_places(2047));
    EXPECT_FALSE(corvant::build_matrix(run.interval, run.matrix, run.coocc));
    EXPECT_EQ((std::vector<std::string>{"V1"}), e2e::field_names(run.file("matrix.dbf")));
    EXPECT_EQ(Rows{}, e2e::table_rows(run.file("matrix.dbf")));

    corvant::write_matrix(run.matrix);
    EXPECT_EQ((std::vector<std::string>{"V1"}), e2e::field_names(run.file("matrix.dbf")));
    EXPECT_EQ((Rows{{"0"}, {"1"}, {"0"}}), e2e::table_rows(run.file("matrix.dbf")));
    // Nothing held, nothing written: a run that starts anew writes no
    // records until it builds a matrix.
    ASSERT_EQ(0, std::remove(run.file("matrix.dbf").c_str()));
    corvant::write_matrix(corvant::PendingMatrix{});
    EXPECT_FALSE(e2e::file_exists(run.file("matrix.dbf")));
    run.interval.vyear = "1990";
    run.interval.vwrd = "wrd1990";
    corvant::PendingMatrix fresh;
    ASSERT_TRUE(corvant::build_matrix(run.interval, fresh, run.coocc));
    corvant::write_matrix(corvant::PendingMatrix{});
    EXPECT_EQ((std::vector<std::string>{"V1", "V2"}), e2e::field_names(run.file("matrix.dbf")));
    EXPECT_EQ(Rows{}, e2e::table_rows(run.file("matrix.dbf")));
}

// A word table of 2047 rows cannot become the columns of a table.
class TooManyPlaces : public ::testing::Test {
protected:
    void write_fixture(StageRun& run) {
        write_ti2(run.file("ti2"), 1);
        write_word_table(run.file("wrd1990"), numbered_places(2047));
        write_temp2(run.file("temp2"), {{"P1", "C1", "", "NO"}});
        // The previous interval's files.
        for (const char* name : {"matrix.dbf", "coocc.dbf", "temp.dbf"}) {
            std::FILE* f = std::fopen(run.file(name).c_str(), "wb");
            ASSERT_NE(nullptr, f);
            std::fputs("previous", f);
            std::fclose(f);
        }
    }
    void expect_previous_files(const StageRun& run) {
        for (const char* name : {"matrix.dbf", "coocc.dbf", "temp.dbf"}) {
            EXPECT_EQ("previous", e2e::read_file(run.file(name))) << name;
        }
    }
};

TEST_F(TooManyPlaces, GoOnSkipsTheIntervalAndKeepsThePreviousFiles) {
    StageRun run;
    write_fixture(run);
    EXPECT_FALSE(corvant::build_matrix(run.interval, run.matrix, run.coocc));
    ASSERT_EQ(1u, run.errors().size());
    EXPECT_EQ(rt::kTooManyFields, run.errors()[0].code);
    EXPECT_EQ("2047", run.errors()[0].value);
    EXPECT_NE(std::string::npos, run.details()[0].find("1990")) << run.details()[0];
    EXPECT_NE(std::string::npos, run.details()[0].find("2047")) << run.details()[0];
    expect_previous_files(run);
    for (int a = 1; a <= 3; ++a) EXPECT_FALSE(rt::area(a).used()) << "area " << a;
}

TEST_F(TooManyPlaces, AbortEndsTheRun) {
    StageRun run(rt::Answer::Abort);
    write_fixture(run);
    EXPECT_THROW(corvant::build_matrix(run.interval, run.matrix, run.coocc), rt::AbortRun);
    rt::reset_areas();
    expect_previous_files(run);
}

TEST(Matrix, TheLargestPlaceCountThatFits) {
    // 2046 places: one column each, the header's length just below 65536.
    StageRun run;
    write_ti2(run.file("ti2"), 1);
    write_word_table(run.file("wrd1990"), numbered_places(2046));
    write_temp2(run.file("temp2"), {{"P1", "C2046", "", "NO"}, {"P1", "C1", "", "NO"}});
    ASSERT_TRUE(corvant::build_matrix(run.interval, run.matrix, run.coocc));
    EXPECT_TRUE(run.errors().empty());
    const std::string coocc = e2e::read_file(run.file("coocc.dbf"));
    const size_t header = 32 + 32 * 2046 + 1, length = 1 + 6 * 2046;
    ASSERT_EQ(header + 2046 * length + 1, coocc.size());
    const auto cell = [&](size_t row, size_t column) {
        return coocc.substr(header + (row - 1) * length + 1 + 6 * (column - 1), 6);
    };
    EXPECT_EQ("     1", cell(1, 2046));
    EXPECT_EQ("     1", cell(2046, 1));
    EXPECT_EQ("     0", cell(2046, 2045));
    EXPECT_EQ("     0", cell(2046, 2046));
    expect_cells_of_file(run);
}

}  // namespace

namespace {

// A pending matrix of `rows` rows and `columns` columns V1 ... VN (N(6,0)),
// holding `cells` (sorted by row and column).
corvant::PendingMatrix pending(uint32_t rows, uint32_t columns, std::vector<corvant::MatrixCell> cells) {
    corvant::PendingMatrix m{true, rows, {}, std::move(cells), {}};
    for (uint32_t k = 1; k <= columns; ++k) m.columns.push_back({"V" + std::to_string(k), 'N', 6, 0, 0});
    rt::check_new_fields(m.columns, "matrix");
    return m;
}

// The records matrix.dbf must hold, built cell by cell from the definition:
// "     0" for every cell not held, the number right-aligned, six blanks for -1.
std::string expected_records(const corvant::PendingMatrix& m) {
    const size_t length = 1 + 6 * m.columns.size();
    std::string records;
    for (uint32_t r = 0; r < m.vrec; ++r) {
        records += ' ';
        for (size_t k = 0; k < m.columns.size(); ++k) records += "     0";
    }
    for (const corvant::MatrixCell& c : m.cells) {
        char text[8];
        std::snprintf(text, sizeof text, "%6d", c.value);
        records.replace((c.row - 1) * length + 1 + 6 * c.column, 6, c.value == -1 ? "      " : text);
    }
    return records;
}

// The cells of the rows around every boundary of pieces of `per_piece` rows,
// and a few inside, with the largest value and a blank among them.
std::vector<corvant::MatrixCell> cells_at_piece_boundaries(uint32_t rows, uint32_t columns, uint32_t per_piece) {
    std::vector<corvant::MatrixCell> cells;
    for (uint32_t row = 1; row <= rows; ++row) {
        const uint32_t at = (row - 1) % per_piece;
        if (at != 0 && at != per_piece - 1 && row % 97 != 0) continue;
        cells.push_back({row, 0, static_cast<int32_t>(row % 1000)});
        if (columns > 2) cells.push_back({row, columns / 2, row % 3 == 0 ? -1 : 999999});
        if (columns > 1) cells.push_back({row, columns - 1, static_cast<int32_t>(row)});
    }
    return cells;
}

class MatrixWriter : public ::testing::Test, public testsupport::RuntimeFixture {
protected:
    MatrixWriter() : RuntimeFixture(rt::Answer::Abort, "matrix_writer_test") {}
};

// Written with one thread and with several, matrix.dbf is the same file, and
// its records are the pending cells in a table of zeros.
TEST_F(MatrixWriter, OneThreadAndSeveralWriteTheSameFile) {
    struct Case {
        const char* name;
        uint32_t rows, columns;
    };
    // A piece holds 1 MiB of records: 24,385 records of 7 columns, 87 of 2000.
    const std::vector<Case> cases = {
        {"no row", 0, 4},
        {"no column", 1000, 0},
        {"one row, one column", 1, 1},
        {"several pieces and an odd rest", 3 * 24'385 + 11, 7},
        {"wide rows, many pieces", 87 * 13 + 86, 2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t per_piece = static_cast<uint32_t>(rt::kRecordPieceBytes / (1 + 6 * c.columns));
        const corvant::PendingMatrix m =
            pending(c.rows, c.columns, cells_at_piece_boundaries(c.rows, c.columns, per_piece));
        corvant::write_matrix(m, 1);
        const std::string one = testsupport::read_bytes("matrix.dbf");
        const size_t header = 32 + 32 * c.columns + 1;
        ASSERT_EQ(header + expected_records(m).size() + 1, one.size());
        EXPECT_TRUE(one.substr(header, one.size() - header - 1) == expected_records(m));
        EXPECT_EQ(c.rows, e2e::table_rows("matrix.dbf").size());
        for (unsigned threads : {2u, 5u, 8u}) {
            SCOPED_TRACE(threads);
            corvant::write_matrix(m, threads);
            EXPECT_TRUE(one == testsupport::read_bytes("matrix.dbf"));
        }
    }
    EXPECT_TRUE(recorder.errors.empty());
}

// A full disk (here the file-size limit) is found when the space is reserved:
// the write error that any table write reports, naming matrix.dbf, with the old
// file kept and no temporary file left.
TEST_F(MatrixWriter, AFullDiskIsAWriteErrorAndLeavesTheOldFile) {
    const corvant::PendingMatrix m = pending(50'000, 20, {{1, 0, 1}, {50'000, 19, 2}});
    testsupport::write_bytes("matrix.dbf", "old");
    for (unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(threads);
        rt::ErrorInfo e;
        {
            testsupport::FileSizeLimit limit(1 << 20);
            e = failure_of([&] { corvant::write_matrix(m, threads); });
        }
        EXPECT_EQ(rt::kWriteError, e.code);
        EXPECT_EQ("write error", e.text);
        EXPECT_EQ("matrix", e.table);
        EXPECT_EQ("matrix.dbf", e.file);
        EXPECT_EQ(0u, e.detail.find("matrix.dbf: cannot write: ")) << e.detail;
        EXPECT_NE(std::string::npos, e.detail.find("file-size limit")) << e.detail;
        EXPECT_EQ("old", testsupport::read_bytes("matrix.dbf"));
        size_t files = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(".")) ++files;
        EXPECT_EQ(1u, files);
    }
}

// Written ahead, matrix.dbf is the file the run's end would write, and the
// end then leaves it alone, unless its date is no longer today's. Where the
// write cannot be made (no room to spare, a full disk) nothing is reported,
// the old file stays, and the end writes it as ever.
TEST_F(MatrixWriter, WrittenAheadOnlyWhenItFitsAndTheEndWritesTheRest) {
    const corvant::PendingMatrix m = pending(50'000, 20, {{1, 0, 1}, {50'000, 19, 2}});
    corvant::write_matrix(m, 1);
    const std::string expected = testsupport::read_bytes("matrix.dbf");
    auto only_matrix_left = [] {
        size_t files = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(".")) ++files;
        return files == 1;
    };

    // Written ahead: the same bytes, dated today; the end writes nothing.
    testsupport::write_bytes("matrix.dbf", "old");
    // Written on a thread of its own, in a run context of its own.
    auto write_ahead = [](corvant::PendingMatrix& matrix, uint64_t folder_bytes) {
        corvant::MatrixWriteAhead writer;
        writer.start(matrix, rt::context().folder(), folder_bytes);
        matrix.written_on = writer.finish();
    };
    corvant::PendingMatrix ahead = m;
    write_ahead(ahead, 0);
    ASSERT_TRUE(ahead.written_on.has_value());
    EXPECT_TRUE(expected == testsupport::read_bytes("matrix.dbf"));
    testsupport::write_bytes("matrix.dbf", "left alone");
    corvant::write_matrix_unless_written(ahead);
    EXPECT_EQ("left alone", testsupport::read_bytes("matrix.dbf"));

    // Written on another day: the end writes it again, with today's date.
    rt::DbfDate other = *ahead.written_on;
    other[2] = static_cast<char>(other[2] == 1 ? 2 : 1);
    ahead.written_on = other;
    corvant::write_matrix_unless_written(ahead);
    EXPECT_TRUE(expected == testsupport::read_bytes("matrix.dbf"));

    // Not written ahead, quietly: too little room to spare, then a full disk.
    struct Case {
        const char* name;
        uint64_t folder_bytes;
        uint64_t size_limit;  // 0: none
    };
    for (const Case& c : {Case{"no room to spare", uint64_t{1} << 62, 0}, Case{"a full disk", 0, 1 << 20}}) {
        SCOPED_TRACE(c.name);
        testsupport::write_bytes("matrix.dbf", "old");
        corvant::PendingMatrix refused = m;
        {
            std::optional<testsupport::FileSizeLimit> limit;
            if (c.size_limit) limit.emplace(c.size_limit);
            write_ahead(refused, c.folder_bytes);
        }
        EXPECT_FALSE(refused.written_on.has_value());
        EXPECT_EQ("old", testsupport::read_bytes("matrix.dbf"));
        EXPECT_TRUE(only_matrix_left());
        corvant::write_matrix_unless_written(refused);
        EXPECT_TRUE(expected == testsupport::read_bytes("matrix.dbf"));
    }
    EXPECT_TRUE(recorder.errors.empty());
}

TEST(MatrixWriterThreads, CountFromTheEnvironmentOrTheCores) {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    struct Case {
        const char* value;  // nullptr: unset
        unsigned threads;
    };
    const std::vector<Case> cases = {
        {nullptr, cores}, {"1", 1}, {"3", 3}, {"256", 256}, {"100000", 256},
        {"0", cores},     {"-2", cores}, {"", cores}, {"4x", cores}, {"many", cores},
    };
    const char* saved = std::getenv("CORVANT_THREADS");
    const std::string before = saved ? saved : "";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "unset");
        if (c.value) {
            ::setenv("CORVANT_THREADS", c.value, 1);
        } else {
            ::unsetenv("CORVANT_THREADS");
        }
        EXPECT_EQ(c.threads, corvant::run_threads());
    }
    if (saved) {
        ::setenv("CORVANT_THREADS", before.c_str(), 1);
    } else {
        ::unsetenv("CORVANT_THREADS");
    }
}

}  // namespace
