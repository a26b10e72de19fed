// Whole runs of corvant: matrix, coocc (with the diagonal that output zeroes)
// and temp as a run leaves them, and an interval with more places than a
// table has columns.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "e2e/harness.h"
#include "e2e/inputs.h"

namespace {

using Rows = std::vector<std::vector<std::string>>;

void write_inputs(const e2e::Folder& dir, const Rows& ti, const Rows& inv) {
    e2e::Inputs(ti, inv, {{"Oslo, NO", "59.9139", "10.7522"}}).write(dir);
}

// The number of error reports on standard error.
size_t count_reports(const std::string& err) {
    size_t n = 0;
    for (size_t at = err.find("error "); at != std::string::npos; at = err.find("error ", at + 1)) {
        if (at == 0 || err[at - 1] == '\n') ++n;
    }
    return n;
}

TEST(MatrixRun, LeavesMatrixCooccAndTemp) {
    e2e::Folder dir;
    // Places in key order: Austin (a US address without a state), Bergen,
    // Oslo, Trondheim.
    write_inputs(dir, {{"P1", "1990", "3", "1", "5"}, {"P2", "1990", "2", "1", "3"}, {"P3", "1990", "2", "1", "1"}},
                 {{"P1", "Oslo", "", "NO"},
                  {"P1", "Oslo", "", "NO"},
                  {"P1", "Bergen", "", "NO"},
                  {"P2", "Bergen", "", "NO"},
                  {"P2", "Trondheim", "", "NO"},
                  {"P3", "Austin", "", "US"},
                  {"P3", "Oslo", "", "NO"}});
    const auto r = e2e::run_corvant(dir.path(), e2e::answers("1", "inv"));
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ((std::vector<std::string>{"Austin , US", "Bergen, NO", "Oslo, NO", "Trondheim, NO"}),
              e2e::column(dir.file("wrd1990.dbf"), "word"));
    EXPECT_EQ((std::vector<std::string>{"v1", "v2", "v3", "v4"}), e2e::column(dir.file("wrd1990.dbf"), "varname"));
    EXPECT_EQ((Rows{{"0", "1", "2", "0"}, {"0", "1", "0", "1"}, {"1", "0", "1", "0"}}),
              e2e::table_rows(dir.file("matrix.dbf")));
    // The diagonal holds 0 once output has run.
    EXPECT_EQ((Rows{{"0", "0", "1", "0"}, {"0", "0", "2", "1"}, {"1", "2", "0", "0"}, {"0", "1", "0", "0"}}),
              e2e::table_rows(dir.file("coocc.dbf")));
    EXPECT_EQ((Rows{{"V1", "N", "6", "0"}, {"V2", "N", "6", "0"}, {"V3", "N", "6", "0"}, {"V4", "N", "6", "0"}}),
              e2e::table_rows(dir.file("temp.dbf")));
    EXPECT_EQ((std::vector<std::string>{"Austin , US", "Bergen, NO", "Oslo, NO", "Trondheim, NO"}),
              e2e::column(dir.file("geotemp.dbf"), "word"));
}

// An abort at the first report of the second interval's counting: matrix.dbf
// holds that interval's table as far as it was counted (its one column, Paris,
// with P2 counted in row 2 and P99 refused), not the first interval's.
TEST(MatrixRun, AnAbortWhileCountingLeavesThatIntervalsMatrixAsFarAsCounted) {
    e2e::Folder dir;
    write_inputs(dir, {{"P1", "1990", "1", "1", "0"}, {"P2", "1991", "1", "1", "0"}, {"P99", "1991", "1", "1", "0"}},
                 {{"P1", "Boston", "MA", "US"}, {"P2", "Paris", "", "FR"}, {"P99", "Paris", "", "FR"}});
    const auto r = e2e::run_corvant(dir.path(), e2e::answers("1", "inv", "a\n"));
    EXPECT_EQ(1, r.status);
    EXPECT_NE(std::string::npos, r.err.find("error 334")) << r.err;
    EXPECT_TRUE(e2e::file_exists(dir.file("pat1990.txt")));
    // The 1990 network file is complete, although it was still the alternate
    // file when the run ended.
    EXPECT_FILE_EQ(dir.file("paj1990.txt"), "\n*Vertices 1\n1 \"Boston MA, US\" " + std::string(17, ' ') +
                                                "0.50000 0.50000  x_fact 0.69 y_fact 0.69\n*Matrix \n0 ");
    for (const char* name : {"pat1991.txt", "z1991.txt", "paj1991.txt"}) {
        EXPECT_FALSE(e2e::file_exists(dir.file(name))) << name;
    }
    EXPECT_EQ((std::vector<std::string>{"Paris, FR"}), e2e::column(dir.file("wrd1991.dbf"), "word"));
    EXPECT_EQ((std::vector<std::string>{"V1"}), e2e::field_names(dir.file("matrix.dbf")));
    EXPECT_EQ((Rows{{"0"}, {"1"}, {"0"}}), e2e::table_rows(dir.file("matrix.dbf")));
}

// matrix.dbf is made anew in every interval before coocc and the overlays: a
// folder in its way is reported in the first interval, and the abort leaves no
// coocc, overlay or network file of that interval.
TEST(MatrixRun, AMatrixThatCannotBeCreatedIsReportedBeforeTheIntervalsFiles) {
    e2e::Folder dir;
    write_inputs(dir, {{"P1", "1990", "1", "1", "0"}, {"P2", "1991", "1", "1", "0"}},
                 {{"P1", "Oslo", "", "NO"}, {"P2", "Bergen", "", "NO"}});
    ASSERT_EQ(0, ::mkdir(dir.file("matrix.dbf").c_str(), 0755));
    const auto r = e2e::run_corvant(dir.path(), e2e::answers("1", "inv", "g\ng\n"));
    EXPECT_EQ(1, r.status);
    EXPECT_NE(std::string::npos, r.err.find("a folder named matrix.dbf is in the way")) << r.err;
    EXPECT_EQ(1u, count_reports(r.err)) << r.err;
    EXPECT_TRUE(e2e::file_exists(dir.file("wrd1990.dbf")));
    for (const char* name : {"coocc.dbf", "geotemp.dbf", "pat1990.txt", "z1990.txt", "paj1990.txt", "wrd1991.dbf"}) {
        EXPECT_FALSE(e2e::file_exists(dir.file(name))) << name;
    }
    struct stat st {};
    ASSERT_EQ(0, ::stat(dir.file("matrix.dbf").c_str(), &st));
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

// 2047 places in 1990, one in 1991.
class TooManyPlacesRun : public ::testing::Test {
protected:
    void SetUp() override {
        Rows inv;
        for (int k = 1; k <= 2047; ++k) inv.push_back({"P1", "C" + std::to_string(k), "", "NO"});
        inv.push_back({"P2", "Oslo", "", "NO"});
        write_inputs(dir, {{"P1", "1990", "1", "1", "0"}, {"P2", "1991", "1", "1", "0"}}, inv);
    }
    e2e::Folder dir;
};

TEST_F(TooManyPlacesRun, GoOnSkipsTheIntervalAndRunsTheNext) {
    const auto r = e2e::run_corvant(dir.path(), e2e::answers("1", "inv", "g\n"));
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("1990")) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("2047")) << r.err;
    EXPECT_EQ(2047u, e2e::column(dir.file("wrd1990.dbf"), "word").size());
    EXPECT_FALSE(e2e::file_exists(dir.file("pat1990.txt")));
    // The next interval has its own tables.
    EXPECT_EQ((std::vector<std::string>{"V1"}), e2e::field_names(dir.file("matrix.dbf")));
    EXPECT_EQ((Rows{{"0"}, {"1"}}), e2e::table_rows(dir.file("matrix.dbf")));
    EXPECT_EQ((Rows{{"0"}}), e2e::table_rows(dir.file("coocc.dbf")));
}

TEST_F(TooManyPlacesRun, AbortEndsTheRunWithStatusOne) {
    const auto r = e2e::run_corvant(dir.path(), e2e::answers("1", "inv", "a\n"));
    EXPECT_EQ(1, r.status);
    EXPECT_NE(std::string::npos, r.err.find("2047")) << r.err;
    EXPECT_FALSE(e2e::file_exists(dir.file("matrix.dbf")));
    EXPECT_FALSE(e2e::file_exists(dir.file("wrd1991.dbf")));
}

}  // namespace
