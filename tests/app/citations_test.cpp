// Citation statistics: the cut, the set of top-cited patents (ties included),
// tc, observed and expected per place, the z test on stored values, and the
// state the stage leaves behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/citations.h"
#include "app/program.h"
#include "e2e/harness.h"
#include "runtime/error.h"
#include "runtime/settings.h"
#include "runtime/workarea.h"
#include "support/stage.h"

namespace {

namespace steps = corvant::citation_steps;
using Rows = std::vector<std::vector<std::string>>;

// The stage fixture: a scratch folder made current, the runtime reset, every
// error recorded (the run goes on), and the interval 1990 of one year.
class CitationsTest : public ::testing::Test, public testsupport::StageFixture {
protected:
    // ti2 rows: nr, tc, nrinv, fyear (nrass is nrinv + 1, so that the two
    // count fields differ).
    void write_ti2(const Rows& patents, const std::vector<bool>& deleted = {}) {
        e2e::Fixture f = e2e::ti_table({});
        f.fields.push_back({"FYEAR", 'N', 4, 0, 0});
        for (const auto& p : patents) {
            const std::string nrass = std::to_string(std::stoi(p[2]) + 1);
            f.rows.push_back({p[0], "01/01/" + p[3], p[2], nrass, p[1], p[3]});
        }
        f.deleted = deleted;
        e2e::write_table(dir.file("ti2"), f);
    }
    void write_temp2(const Rows& addresses) { e2e::write_table(dir.file("temp2"), e2e::address_table(addresses)); }
    // geotemp rows: word, wordcount (other fields blank).
    void write_geotemp(const Rows& places) {
        Rows rows;
        for (const auto& p : places) rows.push_back({p[0], "1", "1", p[1], "1"});
        e2e::write_table(dir.file("geotemp"), e2e::geo_table(rows));
    }

    // The patents flagged in ti2 right now, as 'x' (flagged) or '.' per record.
    static std::string flags_of_ti2() {
        const rt::Table& t = rt::area(3).table();
        std::string s;
        for (uint32_t rec = 1; rec <= t.reccount(); ++rec) s += t.deleted(rec) ? 'x' : '.';
        return s;
    }
    // Runs the stage and closes every table, so the files hold its results.
    void run_citations() {
        corvant::citations(interval);
        rt::reset_areas();
    }
    std::vector<std::string> geotemp_column(const std::string& field) const {
        return e2e::column(dir.file("geotemp.dbf"), field);
    }
};

TEST(TopCut, AQuarterOfThePatentsRoundedHalfAwayFromZero) {
    struct Case {
        double patents, cut;
    };
    const std::vector<Case> cases = {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}, {5, 1},
                                     {6, 2}, {10, 3}, {14, 4}, {18, 5}, {100, 25}};
    for (const auto& c : cases) EXPECT_EQ(c.cut, steps::top_cut(c.patents, 25)) << c.patents << " patents";
}

TEST_F(CitationsTest, CountsOnlyTheIntervalsPatentsAndClearsEveryOldFlag) {
    interval.nryears = 2;
    write_ti2({{"P1", "1", "1", "1989"}, {"P2", "1", "1", "1990"}, {"P3", "1", "1", "1991"}, {"P4", "1", "1", "1992"}},
              {true, true, false, true});
    write_temp2({});
    write_geotemp({});
    steps::build_temp3();
    EXPECT_EQ(2, steps::open_interval_patents(interval));
    EXPECT_EQ("....", flags_of_ti2());
    EXPECT_EQ(corvant::kIntervalFilterText, rt::area(3).filter_text());
    EXPECT_TRUE(rt::area(3).eof());  // the count runs to the end
}

// The flagged set, observed between the steps. Patents of 1991, outside the
// interval and cited most, are never flagged and never counted.
TEST_F(CitationsTest, FlagsTheTopCitedPatentsWithTheTiesAtTheCut) {
    struct Case {
        std::vector<int> tc;  // the interval's patents, in record order
        std::string flagged;  // 'x' for a top-cited patent
    };
    const std::vector<Case> cases = {
        {{5, 3}, "x."},                      // cut 1
        {{3, 5}, ".x"},                      // the order of the records does not matter
        {{5, 5}, "xx"},                      // a tie at the cut
        {{9, 7, 7, 7, 2, 1, 0, 0}, "xxxx...."},                // cut 2: 9, one 7, then the other 7s
        {{0, 7, 2, 7, 1, 9, 0, 7}, ".x.x.x.x"},                // the same, shuffled
        {{4, 3, 0, 0, 0, 0, 0, 0, 0, 0}, "xx........"},        // cut 3 stops at the first 0
        {{0, 0, 4, 0, 0, 0, 0, 0, 3, 0}, "..x.....x."},
        {{6}, "x"},                          // cut 0: the one patent all the same
        {{0}, "x"},                          // whatever its tc
        {{0, 0, 0, 0, 0}, "xxxxx"},          // no tc above 0: every patent shares the highest
        {{-1, -3, -1}, "x.x"},               // the highest tc below 0 and its ties
        {{}, ""},                            // no patent in the interval
        {{8, 6, 6, 6, 6, 6}, "xxxxxx"},      // cut 2: ties after the cut go on
        {{8, 8, 8, 8, 1, 1}, "xxxx.."},      // ties already inside the cut
    };
    for (const auto& c : cases) {
        Rows patents;
        for (size_t i = 0; i < c.tc.size(); ++i) {
            patents.push_back({"P" + std::to_string(i + 1), std::to_string(c.tc[i]), "1", "1990"});
        }
        patents.push_back({"Q1", "100", "1", "1991"});
        patents.push_back({"Q2", "100", "1", "1991"});
        write_ti2(patents);
        write_temp2({});
        write_geotemp({});
        steps::build_temp3();
        const double vreccount = steps::open_interval_patents(interval);
        EXPECT_EQ(static_cast<double>(c.tc.size()), vreccount);
        steps::flag_top_cited(steps::top_cut(vreccount, 25));
        EXPECT_EQ(c.flagged + "..", flags_of_ti2()) << "tc " << ::testing::PrintToString(c.tc);
        steps::clear_top_cited_flags();
        EXPECT_EQ(std::string(c.tc.size() + 2, '.'), flags_of_ti2());
        rt::reset_areas();
    }
}

// A patent with three inventors, two at A and one at B, tc 6 and top-cited;
// a second patent at A, cited less, is not top-cited.
TEST_F(CitationsTest, SplitsCitationsAndTopCitedPatentsOverTheInventors) {
    write_ti2({{"P1", "6", "3", "1990"}, {"P2", "1", "1", "1990"}});
    write_temp2({{"P1", "Haifa", "", "IL"}, {"P1", "Boston", "MA", "US"}, {"P2", "Haifa", "", "IL"},
                 {"P1", "Haifa", "", "IL"}});
    write_geotemp({{"Boston MA, US", "0.33"}, {"Haifa, IL", "1.67"}, {"Paris, FR", "1"}});
    run_citations();
    EXPECT_EQ((std::vector<std::string>{"2.00", "5.00", "0.00"}), geotemp_column("tc"));
    EXPECT_EQ((std::vector<std::string>{"0.33", "0.67", "0.00"}), geotemp_column("observed"));
    // wordcount × 25 / 100, rounded half away from zero: 0.0825, 0.4175, 0.25.
    EXPECT_EQ((std::vector<std::string>{"0.08", "0.42", "0.25"}), geotemp_column("expected"));
    EXPECT_TRUE(recorder.errors.empty());
}

TEST_F(CitationsTest, ReadsTheCountFieldOfTheAnswer) {
    interval.v4 = "ass";  // nrass is nrinv + 1 in these fixtures: 4
    write_ti2({{"P1", "6", "3", "1990"}});
    write_temp2({{"P1", "Haifa", "", "IL"}});
    write_geotemp({{"Haifa, IL", "1"}});
    run_citations();
    EXPECT_EQ((std::vector<std::string>{"1.50"}), geotemp_column("tc"));
    EXPECT_EQ((std::vector<std::string>{"0.25"}), geotemp_column("observed"));
}

// Addresses that add nothing: a patent with a count of 0, a patent outside
// the interval, a patent not in ti2.
TEST_F(CitationsTest, AddressesWithoutACountOrAPatentAddNothing) {
    write_ti2({{"P1", "6", "0", "1990"}, {"P2", "4", "2", "1990"}, {"P3", "8", "1", "1991"}});
    write_temp2({{"P1", "Haifa", "", "IL"}, {"P2", "Haifa", "", "IL"}, {"P3", "Haifa", "", "IL"},
                 {"P9", "Haifa", "", "IL"}});
    write_geotemp({{"Haifa, IL", "1"}});
    run_citations();
    EXPECT_EQ((std::vector<std::string>{"2.00"}), geotemp_column("tc"));
    EXPECT_EQ((std::vector<std::string>{"0.00"}), geotemp_column("observed"));  // P1 is top-cited but counts 0
}

TEST_F(CitationsTest, AllPatentsAtZeroAreTopCited) {
    write_ti2({{"P1", "0", "2", "1990"}, {"P2", "0", "1", "1990"}, {"P3", "0", "4", "1990"}});
    write_temp2({{"P1", "Lyon", "", "FR"}, {"P2", "Lyon", "", "FR"}, {"P3", "Lyon", "", "FR"}, {"P1", "Oslo", "", "NO"}});
    write_geotemp({{"Lyon, FR", "1.75"}, {"Oslo, NO", "0.5"}});
    run_citations();
    EXPECT_EQ((std::vector<std::string>{"1.75", "0.50"}), geotemp_column("observed"));
}

// The mended fault: every label comes from the one label rule, so a US
// address with an empty state (or a state that begins with a blank) counts
// at its place.
TEST_F(CitationsTest, AUsAddressWithAnEmptyStateCountsAtItsPlace) {
    write_ti2({{"P1", "6", "2", "1990"}, {"P2", "2", "1", "1990"}});
    write_temp2({{"P1", "Austin", "", "US"}, {"P1", "Reno", " X", "US"}, {"P2", "Austin", "", "US"}});
    write_geotemp({{"Austin , US", "1.5"}, {"Reno  X, US", "0.5"}, {"Austin, US", "1"}});
    run_citations();
    EXPECT_EQ((std::vector<std::string>{"Austin , US", "Reno  X, US", "Austin , US"}),
              e2e::column(dir.file("temp3.dbf"), "city"));
    EXPECT_EQ((std::vector<std::string>{"5.00", "3.00", "0.00"}), geotemp_column("tc"));
    EXPECT_EQ((std::vector<std::string>{"0.50", "0.50", "0.00"}), geotemp_column("observed"));
}

// temp3 is temp2 with the label in city: same records, same order, same flags.
TEST_F(CitationsTest, Temp3KeepsTemp2AndCutsALabelTooLongForCity) {
    write_ti2({{"P1", "6", "2", "1990"}});
    e2e::Fixture temp2 = e2e::address_table(
        {{"P1", "Aaaaaaaaaaaaaaaaaaaa", "CA", "US"}, {"P1", "Zurich", "", "CH"}, {"P1", "Aaaaaaaaaaaaaaaaaa", "", "CH"}});
    temp2.deleted = {false, true, false};
    e2e::write_table(dir.file("temp2"), temp2);
    write_geotemp({{"Aaaaaaaaaaaaaaaaaaaa CA, US", "0.5"}, {"Aaaaaaaaaaaaaaaaaaaa", "0.5"}, {"Zurich, CH", "0.5"}});
    run_citations();
    ASSERT_EQ(2u, recorder.errors.size());
    for (const auto& e : recorder.errors) EXPECT_EQ(205, e.code);
    EXPECT_EQ((Rows{{"", "P1", "Aaaaaaaaaaaaaaaaaaaa", "CA", "US"},
                    {"*", "P1", "Zurich, CH", "", "CH"},
                    {"", "P1", "Aaaaaaaaaaaaaaaaaa,", "", "CH"}}),
              e2e::table_rows(dir.file("temp3.dbf"), true));
    // The cut label matches only the place whose word is cut the same way.
    EXPECT_EQ((std::vector<std::string>{"0.00", "3.00", "3.00"}), geotemp_column("tc"));
}

TEST_F(CitationsTest, LeavesTheAreasForTheSignificanceOverlay) {
    write_ti2({{"P3", "6", "1", "1990"}, {"P1", "4", "1", "1991"}, {"P2", "2", "1", "1990"}});
    write_temp2({{"P3", "Haifa", "", "IL"}, {"P2", "Haifa", "", "IL"}});
    write_geotemp({{"Haifa, IL", "2"}, {"Paris, FR", "1"}});
    corvant::citations(interval);
    EXPECT_EQ(1, rt::current_area());
    rt::WorkArea& places = rt::area(1);
    EXPECT_TRUE(places.eof());
    EXPECT_EQ(nullptr, places.order());
    EXPECT_EQ("", places.filter_text());
    EXPECT_EQ("geotemp", places.table().name());
    ASSERT_NE(nullptr, rt::area(2).order());
    EXPECT_EQ("city", rt::area(2).order()->file());
    rt::WorkArea& patents = rt::area(3);
    ASSERT_NE(nullptr, patents.order());
    EXPECT_EQ("nr", patents.order()->file());
    EXPECT_EQ(corvant::kIntervalFilterText, patents.filter_text());
    EXPECT_EQ(3u, patents.recno());  // P2: the first interval patent in nr order
    EXPECT_EQ("...", flags_of_ti2());
    rt::reset_areas();
    for (const auto& row : e2e::table_rows(dir.file("ti2.dbf"), true)) EXPECT_EQ("", row[0]);
    for (const char* idx : {"city.idx", "tc.idx", "nr.idx"}) EXPECT_TRUE(e2e::file_exists(dir.file(idx))) << idx;
}

// The z test alone, on a geotemp whose fields keep enough decimals to show
// the statistic: wordcount, observed, expected as stored, zscore written.
TEST_F(CitationsTest, ZTestOnTheStoredCounts) {
    struct Case {
        std::string wordcount, observed, expected;
        std::string zscore;  // as stored; blank when flagged
        bool flagged;
    };
    const std::vector<Case> cases = {
        {"4", "3", "1", "1.4142135624", false},
        {"2.5", "0", "0.625", "-0.8451542547", false},
        {"0", "0", "0", "", true},           // no sample
        {"-1", "1", "0.5", "", true},        // wordcount below 0
        {"0", "1", "0.5", "", true},         // counts of its own do not matter
        {"1", "0", "0", "", true},           // phat 0
        {"0.01", "0", "0", "", true},        // expected rounded to 0 and nothing observed
        {"1", "1.5", "0.5", "", true},       // phat exactly 1
        {"1", "2", "1", "", true},           // phat above 1
        {"1", "-1", "0.25", "0.0000000000", false},  // phat below 0: the root and the quotient are 0
        {"2", "2", "0.5", "1.5491933385", false},
    };
    e2e::Fixture geotemp = e2e::geo_table({});
    for (auto& f : geotemp.fields) {
        if (f.name == "OBSERVED" || f.name == "EXPECTED") f.dec = 3;
        if (f.name == "ZSCORE") f = {"ZSCORE", 'N', 14, 10, 0};
    }
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        geotemp.rows.push_back({"P" + std::to_string(i), "1", "1", c.wordcount, "1", "", "", "", "", c.observed,
                                c.expected, ""});
    }
    e2e::write_table(dir.file("geotemp"), geotemp);
    rt::DbSelectArea(1);
    rt::dbusearea("geotemp");
    steps::z_test();
    EXPECT_TRUE(rt::area(1).eof());
    rt::reset_areas();
    const Rows rows = e2e::table_rows(dir.file("geotemp.dbf"), true);
    ASSERT_EQ(cases.size(), rows.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(c.zscore, rows[i].back()) << "wordcount " << c.wordcount << ", observed " << c.observed;
        EXPECT_EQ(c.flagged ? "*" : "", rows[i][0]) << "wordcount " << c.wordcount << ", observed " << c.observed;
    }
    EXPECT_TRUE(recorder.errors.empty());
}

// The whole stage: expected is stored rounded before the z test reads it, and
// a place without an address still gets its counts (0) and a statistic.
TEST_F(CitationsTest, TheZTestReadsTheStoredExpectedCount) {
    write_ti2({{"P1", "5", "1", "1990"}});
    write_temp2({{"P1", "Haifa", "", "IL"}});
    e2e::Fixture geotemp = e2e::geo_table({{"Paris, FR", "1", "1", "2.5", "1"}, {"Haifa, IL", "1", "1", "0", "1"}});
    for (auto& f : geotemp.fields) {
        if (f.name == "ZSCORE") f.dec = 4;
    }
    e2e::write_table(dir.file("geotemp"), geotemp);
    run_citations();
    // 2.5 × 25 / 100 = 0.625 is stored 0.63; z is then -0.8490 (not the
    // -0.8452 of 0.625). Haifa (wordcount 0) gets its counts, a flag and no z.
    EXPECT_EQ((Rows{{"", "0.00", "0.00", "0.63", "-0.8490"}, {"*", "5.00", "1.00", "0.00", ""}}), [&] {
        Rows r;
        for (const auto& row : e2e::table_rows(dir.file("geotemp.dbf"), true)) {
            r.push_back({row[0], row[9], row[10], row[11], row[12]});
        }
        return r;
    }());
}

}  // namespace
