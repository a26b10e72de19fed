// geotemp and the percentile ranks, made by place_stats from fixture tables
// geo and a word table; coocc, written by build_matrix, is left as it is.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/overlay_fixture.h"
#include "app/program.h"
#include "e2e/harness.h"
#include "runtime/value.h"
#include "runtime/workarea.h"

namespace {

using Rows = std::vector<std::vector<std::string>>;

// A folder made current, fresh work areas and settings, the variables of the
// interval 1990, and a handler that records the code of every report.
using StageRun = overlay_fixture::OverlayRun;

// A place of the word table: label, wordcount, fwordcount, patcount.
struct Place {
    std::string word, wordcount, fwordcount, patcount;
};

// The word table (fwordcount with the given decimals) and a coocc of as many
// places with a blank diagonal and 7 elsewhere.
void write_interval(StageRun& run, const std::vector<Place>& places, int fwordcount_decimals = 2) {
    e2e::Fixture words = e2e::words_table();
    words.fields[3].dec = fwordcount_decimals;
    for (const Place& p : places) words.rows.push_back({p.word, "", p.wordcount, p.fwordcount, p.patcount});
    e2e::write_table(run.file("wrd1990"), words);

    Rows cells;
    for (size_t j = 0; j < places.size(); ++j) {
        cells.emplace_back();
        for (size_t k = 0; k < places.size(); ++k) cells.back().push_back(j == k ? "" : "7");
    }
    run.write_coocc(cells);
}

// word, latit, longit, wordcount, patcount, iwordc, percentile, iperc of
// geotemp, once its changes have reached the file.
Rows statistics(const StageRun& run) {
    rt::dbcloseall();
    const std::string path = run.file("geotemp.dbf");
    Rows rows;
    std::vector<std::vector<std::string>> columns;
    for (const char* f : {"word", "latit", "longit", "wordcount", "patcount", "iwordc", "percentile", "iperc"}) {
        columns.push_back(e2e::column(path, f));
    }
    for (size_t r = 0; r < columns[0].size(); ++r) {
        std::vector<std::string> row;
        for (const auto& c : columns) row.push_back(c[r]);
        rows.push_back(row);
    }
    return rows;
}

const Rows kGeo = {{"Bergen, NO", "60.3913", "5.3221"}, {"Oslo, NO", "59.9139", "10.7522"},
                   {"Rome, IT", "41.9028", "12.4964"}, {"A, NO", "1", "2"}, {"B, NO", "3", "4"}, {"C, NO", "5", "6"}};

TEST(PlaceStats, JoinsCountsAndCoordinatesAndRanksOnStoredValues) {
    struct Case {
        std::string name;
        std::vector<Place> places;
        int fwordcount_decimals;
        Rows geotemp;
    };
    const std::vector<Case> cases = {
        {"one place", {{"Oslo, NO", "3", "1.50", "2"}}, 2,
         {{"Oslo, NO", "59.9139", "10.7522", "1.50", "2", "3", "0.00", "0.00"}}},
        // Fractional counts 1, 2, 2 give 0, 33.33, 33.33; the address counts
        // 5, 3, 4 order the places otherwise. Rows keep the word table's order.
        {"counts 1, 2, 2",
         {{"Rome, IT", "5", "1.00", "1"}, {"Bergen, NO", "3", "2.00", "1"}, {"Oslo, NO", "4", "2.00", "1"}},
         2,
         {{"Rome, IT", "41.9028", "12.4964", "1.00", "1", "5", "0.00", "66.67"},
          {"Bergen, NO", "60.3913", "5.3221", "2.00", "1", "3", "33.33", "0.00"},
          {"Oslo, NO", "59.9139", "10.7522", "2.00", "1", "4", "33.33", "33.33"}}},
        // A place without patents keeps its row, is not ranked and not counted.
        {"patcount 0",
         {{"A, NO", "1", "1.00", "1"}, {"B, NO", "5", "5.00", "0"}, {"C, NO", "2", "2.00", "1"}},
         2,
         {{"A, NO", "1.0000", "2.0000", "1.00", "1", "1", "0.00", "0.00"},
          {"B, NO", "3.0000", "4.0000", "5.00", "0", "5", "", ""},
          {"C, NO", "5.0000", "6.0000", "2.00", "1", "2", "50.00", "50.00"}}},
        // Counts that differ beyond geotemp's two decimals are stored equal and
        // share a rank.
        {"equal stored values",
         {{"A, NO", "1", "1.004", "1"}, {"B, NO", "1", "1.001", "1"}, {"C, NO", "2", "2.000", "1"}},
         3,
         {{"A, NO", "1.0000", "2.0000", "1.00", "1", "1", "0.00", "0.00"},
          {"B, NO", "3.0000", "4.0000", "1.00", "1", "1", "0.00", "0.00"},
          {"C, NO", "5.0000", "6.0000", "2.00", "1", "2", "66.67", "66.67"}}},
        // A label that geo does not hold is not located, and ranked all the same.
        {"label absent from geo",
         {{"Nowhere, XX", "2", "2.00", "1"}, {"Oslo, NO", "1", "1.00", "1"}},
         2,
         {{"Nowhere, XX", "0.0000", "0.0000", "2.00", "1", "2", "50.00", "50.00"},
          {"Oslo, NO", "59.9139", "10.7522", "1.00", "1", "1", "0.00", "0.00"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StageRun run;
        e2e::write_table(run.file("geo"), e2e::geo_table(kGeo));
        write_interval(run, c.places, c.fwordcount_decimals);
        corvant::place_stats(run.interval);
        EXPECT_EQ(c.geotemp, statistics(run));
        EXPECT_TRUE(run.recorder.codes().empty());
    }
}

// The ranks against the definition: for each ranked place, 100 times the
// number of ranked places with a strictly smaller stored value over their
// number, on a deterministic mix with many ties and unranked places.
TEST(PlaceStats, RanksAgreeWithTheStrictLessCount) {
    uint64_t seed = 777;
    const auto next = [&seed](int n) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<int>((seed >> 33) % static_cast<uint64_t>(n));
    };
    std::vector<Place> places;
    for (int k = 1; k <= 60; ++k) {
        // Three decimals in the word table, two in geotemp: some values meet only once stored.
        const std::string fraction = std::to_string(next(3)) + "." + std::to_string(next(1000) + 1000).substr(1);
        places.push_back(
            {"P" + std::to_string(k) + ", NO", std::to_string(next(6)), fraction, std::to_string(next(3))});
    }
    StageRun run;
    e2e::write_table(run.file("geo"), e2e::geo_table({}));
    write_interval(run, places, 3);
    corvant::place_stats(run.interval);
    const Rows rows = statistics(run);

    std::vector<size_t> ranked;
    for (size_t r = 0; r < rows.size(); ++r) {
        if (std::stoi(rows[r][4]) >= 1) ranked.push_back(r);
    }
    ASSERT_FALSE(ranked.empty());
    for (size_t r = 0; r < rows.size(); ++r) {
        SCOPED_TRACE(rows[r][0]);
        if (std::stoi(rows[r][4]) < 1) {
            EXPECT_EQ("", rows[r][6]);
            EXPECT_EQ("", rows[r][7]);
            continue;
        }
        int lower = 0, ilower = 0;
        for (size_t s : ranked) {
            lower += std::stod(rows[s][3]) < std::stod(rows[r][3]);
            ilower += std::stod(rows[s][5]) < std::stod(rows[r][5]);
        }
        const double n = static_cast<double>(ranked.size());
        EXPECT_EQ(rt::alltrim(rt::str(100 * lower / n, 6, 2)), rows[r][6]);
        EXPECT_EQ(rt::alltrim(rt::str(100 * ilower / n, 6, 2)), rows[r][7]);
    }
}

TEST(PlaceStats, StructureAndWorkAreasWithCooccLeftAsItIs) {
    StageRun run;
    run.interval.v4 = "ass";
    e2e::write_table(run.file("geo"), e2e::geo_table(kGeo));
    write_interval(run, {{"Oslo, NO", "1", "1.00", "1"}, {"Rome, IT", "1", "1.00", "1"}, {"A, NO", "0", "0.00", "0"}});
    const std::string coocc_before = e2e::read_file(run.file("coocc.dbf"));
    corvant::place_stats(run.interval);


    EXPECT_EQ(e2e::field_names(run.file("geo.dbf")), e2e::field_names(run.file("geotemp.dbf")));
    EXPECT_TRUE(e2e::file_exists(run.file("word1.idx")));
    EXPECT_TRUE(e2e::file_exists(run.file("word.idx")));

    // Area 1: geo by word1; area 2: the word table by word; area 3, current:
    // geotemp under the ranking filter, at end of file.
    EXPECT_EQ(3, rt::current_area());
    rt::WorkArea& g = rt::area(3);
    EXPECT_EQ("geotemp", g.table().name());
    EXPECT_EQ("patcount >=vsize", g.filter_text());
    EXPECT_TRUE(g.eof());
    EXPECT_FALSE(g.visible(3));  // patcount 0
    EXPECT_EQ("geo", rt::area(1).table().name());
    ASSERT_NE(nullptr, rt::area(1).order());
    EXPECT_EQ("word1", rt::area(1).order()->file());
    EXPECT_EQ("wrd1990", rt::area(2).table().name());
    ASSERT_NE(nullptr, rt::area(2).order());
    EXPECT_EQ("word", rt::area(2).order()->file());

    // build_matrix writes coocc as the run leaves it: nothing here writes it.
    rt::dbcloseall();
    EXPECT_EQ(coocc_before, e2e::read_file(run.file("coocc.dbf")));
}

TEST(PlaceStats, LabelLongerThanGeoWordIsCutAndJoinedByPrefix) {
    // Both labels are cut to "Saint-Remy"; each row then takes the counts of
    // the first word-table label, in label order, that begins with the cut text.
    StageRun run;
    e2e::write_table(run.file("geo"), e2e::geo_table({{"Saint-Remy", "43.7", "4.8"}}, 10));
    write_interval(run, {{"Saint-Remy-B, FR", "1", "1.00", "1"}, {"Saint-Remy-A, FR", "4", "3.00", "2"}});
    corvant::place_stats(run.interval);
    EXPECT_EQ((Rows{{"Saint-Remy", "43.7000", "4.8000", "3.00", "2", "4", "0.00", "0.00"},
                    {"Saint-Remy", "43.7000", "4.8000", "3.00", "2", "4", "0.00", "0.00"}}),
              statistics(run));
    EXPECT_EQ((std::vector<int>{rt::kIllegalFieldValue, rt::kIllegalFieldValue}), run.recorder.codes());
}

}  // namespace
