// Whole runs of corvant on small fixtures: the moving intervals, ti2 and the
// interval's word table with its counts, and temp2.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "e2e/inputs.h"

namespace {

using Rows = std::vector<std::vector<std::string>>;

// A folder with the five input tables.
class Fixtures {
public:
    Fixtures(const Rows& ti, const Rows& inv, const Rows& ass = {}, int word_width = 40) {
        e2e::Inputs in(ti, inv, {}, ass);
        in.words = e2e::words_table(word_width);
        in.write(dir);
    }
    e2e::RunResult run(const std::string& years, const std::string& who, const std::string& more = "") {
        return e2e::run_corvant(dir.path(), e2e::answers(years, who, more));
    }
    std::vector<std::string> word_tables() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
            const std::string n = e.path().filename().string();
            if (n.rfind("wrd", 0) == 0 && n.size() > 4 && n.substr(n.size() - 4) == ".dbf") names.push_back(n);
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    // word, wordcount, fwordcount, patcount of every row of a word table.
    Rows counts(const std::string& table) const {
        const std::string path = dir.file(table + ".dbf");
        const auto word = e2e::column(path, "word"), wc = e2e::column(path, "wordcount"),
                   fwc = e2e::column(path, "fwordcount"), pc = e2e::column(path, "patcount");
        Rows rows;
        for (size_t i = 0; i < word.size(); ++i) rows.push_back({word[i], wc[i], fwc[i], pc[i]});
        return rows;
    }
    e2e::Folder dir;
};

// Patents of the given years, one inventor each in Boston.
Rows patents_of_years(const std::vector<std::string>& years) {
    Rows rows;
    for (size_t i = 0; i < years.size(); ++i) {
        rows.push_back({"P" + std::to_string(i + 1), "01/02/" + years[i], "1", "1", "0"});
    }
    return rows;
}

Rows one_address_each(size_t n) {
    Rows rows;
    for (size_t i = 0; i < n; ++i) rows.push_back({"P" + std::to_string(i + 1), "Boston", "MA", "US"});
    return rows;
}

TEST(Intervals, StartAtEveryDistinctYearThatFitsBeforeTheLastYear) {
    struct Case {
        std::string answer;
        std::vector<std::string> years;
        std::vector<std::string> tables;
    };
    const std::vector<Case> cases = {
        {"2", {"1990", "1991", "1995"}, {"wrd1990.dbf", "wrd1991.dbf"}},
        {"1", {"1990", "1991", "1995"}, {"wrd1990.dbf", "wrd1991.dbf", "wrd1995.dbf"}},
        {"5", {"1990", "1991", "1995"}, {"wrd1990.dbf", "wrd1991.dbf"}},
        // A non-digit answer is a length of 0: every year starts an empty interval.
        {"x", {"1990", "1991", "1995"}, {"wrd1990.dbf", "wrd1991.dbf", "wrd1995.dbf"}},
        {"", {"1990", "1992", "1995"}, {"wrd1990.dbf"}},  // the preset 5
        {"2", {"1993", "1993"}, {}},  // all patents in one year
        {"2", {}, {}},                // no patent at all
    };
    for (const auto& c : cases) {
        Fixtures f(patents_of_years(c.years), one_address_each(c.years.size()));
        const auto r = f.run(c.answer, "inv");
        EXPECT_EQ(0, r.status) << "answer " << c.answer << "\n" << r.err;
        EXPECT_EQ(c.tables, f.word_tables()) << "answer '" << c.answer << "'";
    }
}

TEST(Intervals, LengthTwoCoversTheFirstYearAndTheNext) {
    Fixtures f(patents_of_years({"1990", "1991", "1995", "1991"}), one_address_each(4));
    ASSERT_EQ(0, f.run("2", "inv").status);
    EXPECT_EQ((Rows{{"Boston MA, US", "3", "3.00", "3"}}), f.counts("wrd1990"));
    EXPECT_EQ((Rows{{"Boston MA, US", "2", "2.00", "2"}}), f.counts("wrd1991"));
}

TEST(Intervals, LengthZeroMakesIntervalsWithoutPatents) {
    Fixtures f(patents_of_years({"1990", "1991"}), one_address_each(2));
    ASSERT_EQ(0, f.run("0", "inv").status);
    EXPECT_EQ(Rows{}, f.counts("wrd1990"));
    EXPECT_EQ(Rows{}, e2e::table_rows(f.dir.file("temp2.dbf")));
}

TEST(Ti2, AddsTheFilingYearAndKeepsEveryRecordAndFlag) {
    // A blank date gives year 0; a three-character date is read from its start.
    Rows ti = {{"P1", "03/04/1999", "1", "1", "5"}, {"P2", "", "1", "1", "2"}, {"P3", "995", "1", "1", "0"},
               {"P4", "1999   ", "1", "1", "0"}};
    Fixtures f(ti, one_address_each(4));
    e2e::Fixture t = e2e::ti_table(ti);
    t.deleted = {false, true, false, false};
    e2e::write_table(f.dir.file("ti"), t);
    const auto r = f.run("1", "inv");
    ASSERT_EQ(0, r.status) << r.err;
    const std::string ti2 = f.dir.file("ti2.dbf");
    EXPECT_EQ((std::vector<std::string>{"NR", "FILED", "NRINV", "NRASS", "TC", "FYEAR"}), e2e::field_names(ti2));
    EXPECT_EQ((std::vector<std::string>{"1999", "0", "995", "1999"}), e2e::column(ti2, "fyear"));
    EXPECT_EQ((std::vector<std::string>{"P1", "P2", "P3", "P4"}), e2e::column(ti2, "nr"));
    // Every flag is cleared by the end of the run.
    for (const auto& row : e2e::table_rows(ti2, true)) EXPECT_EQ("", row[0]);
    EXPECT_EQ((std::vector<std::string>{"wrd0.dbf", "wrd1999.dbf", "wrd995.dbf"}), f.word_tables());
}

TEST(Ti2, UpperCaseAnswerSelectsTheInventors) {
    Fixtures f(patents_of_years({"1990"}), one_address_each(1), {{"P1", "Haifa", "", "IL"}});
    ASSERT_EQ(0, f.run("1", "INV").status);
    EXPECT_EQ((Rows{{"Boston MA, US", "1", "1.00", "1"}}), f.counts("wrd1990"));
}

TEST(Ti2, AssigneesAreReadFromAssWithTheirOwnCount) {
    Rows ti = {{"P1", "1990", "1", "2", "0"}};
    Fixtures f(ti, one_address_each(1), {{"P1", "Haifa", "", "IL"}, {"P1", "Haifa", "", "IL"}});
    ASSERT_EQ(0, f.run("1", "ass").status);
    EXPECT_EQ((Rows{{"Haifa, IL", "2", "1.00", "1"}}), f.counts("wrd1990"));
}

TEST(WordTable, OneRowPerPlaceWithBothLabelForms) {
    Rows ti = {{"P1", "1990", "3", "1", "0"}, {"P2", "1990", "2", "1", "0"}};
    Rows inv = {
        {"P1", "Boston", "MA", "US"},   {"P1", "Paris", "75", "FR"},    {"P1", "Paris", "IF", "FR"},  // states merged
        {"P2", "Boston", "MA", "US"},   {"P2", "Haifa", "", "IL"},
    };
    Fixtures f(ti, inv);
    ASSERT_EQ(0, f.run("1", "inv").status);
    // Rows in place-key order (city + state + country, states of non-US as "XX").
    EXPECT_EQ((Rows{{"Boston MA, US", "2", "0.83", "2"}, {"Haifa, IL", "1", "0.50", "1"},
                    {"Paris, FR", "2", "0.66", "1"}}),
              f.counts("wrd1990"));
    // temp2 holds the interval's addresses; a non-US address reads an empty state.
    EXPECT_EQ((Rows{{"P1", "Boston", "MA", "US"}, {"P1", "Paris", "", "FR"}, {"P1", "Paris", "", "FR"},
                    {"P2", "Boston", "MA", "US"}, {"P2", "Haifa", "", "IL"}}),
              e2e::table_rows(f.dir.file("temp2.dbf")));
}

TEST(WordTable, EmptyCitiesCaseAndLeadingBlanks) {
    Rows ti = {{"P1", "1990", "1", "1", "0"}};
    Rows inv = {
        {"P1", "", "", "DE"},          // outside US and IL without a city: no row
        {"P1", "", "", "IL"},          // IL without a city: a row ", IL"
        {"P1", "", "NY", "US"},        // US without a city: a label beginning with a blank
        {"P1", "Boston", "MA", "US"},  {"P1", "BOSTON", "MA", "US"}, {"P1", " Boston", "MA", "US"},
        {"P1", "Lyon", "", "fr"},      // lower-case country: not US, general form
    };
    Fixtures f(ti, inv);
    ASSERT_EQ(0, f.run("1", "inv").status);
    // Rows in place-key order; the DE address without a city finds no row.
    // (The column reader trims: the first and third labels begin with a blank.)
    EXPECT_EQ((Rows{{"NY, US", "1", "1.00", "1"},
                    {", IL", "1", "1.00", "1"},
                    {"Boston MA, US", "1", "1.00", "1"},
                    {"BOSTON MA, US", "1", "1.00", "1"},
                    {"Boston MA, US", "1", "1.00", "1"},
                    {"Lyon, fr", "1", "1.00", "1"}}),
              f.counts("wrd1990"));
    const std::string bytes = e2e::read_file(f.dir.file("wrd1990.dbf"));
    EXPECT_NE(std::string::npos, bytes.find(" NY, US    "));
    EXPECT_NE(std::string::npos, bytes.find(" Boston MA, US    "));
}

TEST(WordTable, USAddressWithEmptyStateCountsInItsOwnRow) {
    Rows ti = {{"P1", "1990", "1", "1", "0"}};
    Fixtures f(ti, {{"P1", "Austin", "", "US"}});
    ASSERT_EQ(0, f.run("1", "inv").status);
    EXPECT_EQ((Rows{{"Austin , US", "1", "1.00", "1"}}), f.counts("wrd1990"));
}

TEST(WordTable, FractionalCountIsStoredAfterEveryAddition) {
    // Three addresses of patents with three inventors each: 0.33, 0.66, 0.99.
    Rows ti = {{"P1", "1990", "3", "1", "0"}, {"P2", "1990", "3", "1", "0"}, {"P3", "1990", "3", "1", "0"},
               {"P4", "1990", "0", "1", "0"}};
    Fixtures f(ti, {{"P1", "Rome", "", "IT"}, {"P2", "Rome", "", "IT"}, {"P3", "Rome", "", "IT"},
                    {"P4", "Rome", "", "IT"}});
    ASSERT_EQ(0, f.run("1", "inv").status);
    // A patent without a positive count adds to wordcount and patcount only.
    EXPECT_EQ((Rows{{"Rome, IT", "4", "0.99", "4"}}), f.counts("wrd1990"));
}

TEST(WordTable, PatentsCountOncePerPlace) {
    Rows ti = {{"P1", "1990", "3", "1", "0"}, {"P2", "1990", "1", "1", "0"}, {"P2", "1990", "2", "1", "0"}};
    Rows inv = {{"P1", "Oslo", "", "NO"}, {"P1", "Oslo", "", "NO"}, {"P1", "Bergen", "", "NO"},
                {"P2", "Oslo", "", "NO"}};
    Fixtures f(ti, inv);
    ASSERT_EQ(0, f.run("1", "inv").status);
    // P2 stands on two ti2 records: its place gets 2 in patcount, its address is
    // copied once, and fwordcount takes the count of the first record (1).
    EXPECT_EQ((Rows{{"Bergen, NO", "1", "0.33", "1"}, {"Oslo, NO", "3", "1.66", "3"}}), f.counts("wrd1990"));
}

TEST(WordTable, AddressesOutsideTheIntervalOrOfUnknownPatentsAreLeftOut) {
    Rows ti = {{"P1", "1990", "1", "1", "0"}, {"P2", "1991", "1", "1", "0"}};
    Rows inv = {{"P1", "Oslo", "", "NO"}, {"P2", "Bergen", "", "NO"}, {"P9", "Rome", "", "IT"},
                {"", "Milan", "", "IT"}};
    Fixtures f(ti, inv);
    ASSERT_EQ(0, f.run("1", "inv").status);
    EXPECT_EQ((Rows{{"Oslo, NO", "1", "1.00", "1"}}), f.counts("wrd1990"));
    EXPECT_EQ((Rows{{"Bergen, NO", "1", "1.00", "1"}}), f.counts("wrd1991"));
    EXPECT_EQ((Rows{{"P2", "Bergen", "", "NO"}}), e2e::table_rows(f.dir.file("temp2.dbf")));
}

TEST(WordTable, LabelLongerThanTheWordFieldIsReportedAndCut) {
    // Two places whose labels agree over the field width: both rows get the
    // cut label, and every count goes to the first of them; the other keeps
    // blank counts.
    Rows ti = {{"P1", "1990", "1", "1", "0"}};
    Rows inv = {{"P1", "Saint-Remy-A", "", "FR"}, {"P1", "Saint-Remy-B", "", "FR"}};
    Fixtures f(ti, inv, {}, 10);
    const auto r = f.run("1", "inv", "g\ng\ng\ng\ng\ng\ng\ng\n");
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("205")) << r.err;
    EXPECT_EQ((Rows{{"Saint-Remy", "2", "2.00", "2"}, {"Saint-Remy", "", "", ""}}), f.counts("wrd1990"));
}

// Counts wider than their fields of words: every partial sum is written, so
// the sum that does not fit is reported (205) and leaves the field blank, and
// the next addition counts on from 0. Aborted at the first report, the word
// table is not put in place: the folder keeps what it had (here none).
TEST(WordTable, CountsTooWideForTheirFieldsAreReportedAndCountOnFromBlank) {
    // Bergen one address; Oslo eleven patents of one inventor each, so its
    // tenth address and tenth patent give 10 in fields one digit wide.
    Rows ti, inv = {{"P1", "Bergen", "", "NO"}};
    ti.push_back({"P1", "1990", "1", "1", "0"});
    for (int k = 2; k <= 12; ++k) {
        ti.push_back({"P" + std::to_string(k), "1990", "1", "1", "0"});
        inv.push_back({"P" + std::to_string(k), "Oslo", "", "NO"});
    }
    struct Case {
        std::string name, more;
        int status;
        Rows counts;
        size_t reports;
    };
    const std::vector<Case> cases = {
        {"go on", "g\ng\ng\ng\n", 0, {{"Bergen, NO", "1", "1.00", "1"}, {"Oslo, NO", "1", "1.00", "1"}}, 3},
        {"abort", "a\n", 1, {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        e2e::Folder dir;
        e2e::Inputs in(ti, inv);
        testsupport::field_of(in.words, "WORDCOUNT") = {"WORDCOUNT", 'N', 1, 0, 0};
        testsupport::field_of(in.words, "FWORDCOUNT") = {"FWORDCOUNT", 'N', 4, 2, 0};
        testsupport::field_of(in.words, "PATCOUNT") = {"PATCOUNT", 'N', 1, 0, 0};
        in.write(dir);
        const e2e::RunResult r = e2e::run_corvant(dir.path(), e2e::answers("1", "inv", c.more));
        EXPECT_EQ(c.status, r.status) << r.err;
        const std::string path = dir.file("wrd1990.dbf");
        Rows counts;
        if (e2e::file_exists(path)) {
            const auto word = e2e::column(path, "word"), wc = e2e::column(path, "wordcount"),
                       fwc = e2e::column(path, "fwordcount"), pc = e2e::column(path, "patcount");
            for (size_t i = 0; i < word.size(); ++i) counts.push_back({word[i], wc[i], fwc[i], pc[i]});
        }
        EXPECT_EQ(c.counts, counts);
        // Reported in the order of the writes: wordcount and fwordcount of the
        // tenth address, then patcount of the tenth patent.
        const std::vector<std::string> fields = {"WORDCOUNT", "FWORDCOUNT", "PATCOUNT"};
        size_t at = 0;
        for (size_t k = 0; k < c.reports; ++k) {
            at = r.err.find("error 205", at);
            ASSERT_NE(std::string::npos, at) << r.err;
            const size_t next = r.err.find("error 205", at + 1);
            EXPECT_NE(std::string::npos, r.err.substr(at, next - at).find("field " + fields[k])) << r.err;
            at = next;
        }
        EXPECT_EQ(std::string::npos, at) << r.err;
    }
}

TEST(WordTable, AbortOnAnErrorEndsWithStatusOne) {
    Rows ti = {{"P1", "1990", "1", "1", "0"}};
    Fixtures f(ti, {{"P1", "Saint-Remy-A", "", "FR"}}, {}, 10);
    const auto r = f.run("1", "inv", "a\n");
    EXPECT_EQ(1, r.status);
    EXPECT_NE(std::string::npos, r.err.find("illegal field value")) << r.err;
}

TEST(WordTable, InputTablesAreLeftByteForByte) {
    Rows ti = {{"P1", "1990", "2", "1", "3"}, {"P2", "1991", "1", "1", "0"}};
    Rows inv = {{"P1", "Oslo", "", "NO"}, {"P1", "Boston", "MA", "US"}, {"P2", "Oslo", "", "NO"}};
    Fixtures f(ti, inv, {{"P1", "Oslo", "", "NO"}});
    const auto before = e2e::snapshot(f.dir.path());
    ASSERT_EQ(0, f.run("1", "inv").status);
    const auto after = e2e::snapshot(f.dir.path());
    for (const auto& [name, bytes] : before) {
        ASSERT_TRUE(after.count(name)) << name;
        EXPECT_TRUE(after.at(name) == bytes) << name << " changed";
    }
}

}  // namespace
