// The track pass: which pairs of places get a track, in which order, with
// which weight and names, and the tables and indexes it leaves behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/overlay_fixture.h"
#include "app/program.h"
#include "runtime/error.h"
#include "runtime/lineout.h"
#include "runtime/workarea.h"

namespace {

using overlay_fixture::OverlayRun;
using overlay_fixture::Place;
using overlay_fixture::Rows;
using overlay_fixture::track_text;

// Every pair of different places shares `weight` patents.
Rows all_pairs(size_t n, const std::string& weight) {
    Rows rows(n, std::vector<std::string>(n, weight));
    for (size_t k = 0; k < n; ++k) rows[k][k] = "";  // the diagonal as matrix leaves it: blank
    return rows;
}

const Place kOslo{"Oslo, NO", "59.9139", "10.7522"};
const Place kParis{"Paris, FR", "48.8566", "2.3522"};
const Place kCork{"Cork, IE", "51.8985", "-8.4756"};

TEST(TrackPass, WritesTracksOfLocatedPairsInLabelOrder) {
    struct Case {
        std::string name;
        std::vector<Place> places;  // in place-number order
        Rows coocc;
        std::vector<std::string> t_lines;
    };
    const std::vector<Case> cases = {
        {"no place", {}, {}, {}},
        {"a single place", {kOslo}, {{""}}, {}},
        {"Boston and Cambridge share 2 patents",
         {{"Boston MA, US", "42.3584", "-71.0598"}, {"Cambridge MA, US", "42.3736", "-71.1097"}},
         all_pairs(2, "2"),
         {"T,42.3584,-71.0598,Boston MA---Cambridge MA,weight = 2,,,1.10,",
          "T,42.3736,-71.1097,Boston MA---Cambridge MA,weight = 2,,,1.10,1"}},
        {"cell 3", {kParis, kOslo}, all_pairs(2, "3"),
         {"T,59.9139,10.7522,Oslo---Paris,weight = 3,,,1.39,", "T,48.8566,2.3522,Oslo---Paris,weight = 3,,,1.39,1"}},
        {"cell 0", {kOslo, kParis}, all_pairs(2, "0"), {}},
        {"a blank cell reads 0", {kOslo, kParis}, {{"", ""}, {"", ""}}, {}},
        {"a place at 0/0 draws no track, as current place or as partner",
         {{"Aarhus, DK", "56.1629", "10.2039"}, {"Bergen, NO", "0.0000", "0.0000"}, kCork},
         all_pairs(3, "1"),
         {"T,56.1629,10.2039,Aarhus---Cork,weight = 1,,,0.69,", "T,51.8985,-8.4756,Aarhus---Cork,weight = 1,,,0.69,1"}},
        {"blank coordinates read 0: not located", {{"Aarhus, DK", "", ""}, kCork}, all_pairs(2, "1"), {}},
        {"one coordinate 0 is located",
         {{"Accra, GH", "5.6037", "0.0000"}, {"Bata, GQ", "0.0000", "9.7653"}},
         all_pairs(2, "4"),
         {"T,5.6037,0.0000,Accra---Bata,weight = 4,,,1.61,", "T,0.0000,9.7653,Accra---Bata,weight = 4,,,1.61,1"}},
        // Coordinate texts that both hold "0.000" belong to located places:
        // they draw their tracks as current place too.
        {"40.0000/-80.0000 and 10.0003/20.0001 are current places like any other",
         {{"Akron OH, US", "40.0000", "-80.0000"}, {"Bern, CH", "10.0003", "20.0001"}, kCork},
         all_pairs(3, "2"),
         {"T,40.0000,-80.0000,Akron OH---Bern,weight = 2,,,1.10,", "T,10.0003,20.0001,Akron OH---Bern,weight = 2,,,1.10,1",
          "T,40.0000,-80.0000,Akron OH---Cork,weight = 2,,,1.10,", "T,51.8985,-8.4756,Akron OH---Cork,weight = 2,,,1.10,1",
          "T,10.0003,20.0001,Bern---Cork,weight = 2,,,1.10,", "T,51.8985,-8.4756,Bern---Cork,weight = 2,,,1.10,1"}},
        // Current places by label, partners by label; the first T line at the
        // earlier label, whatever the place numbers.
        {"label order, not place-number order",
         {{"Zurich, CH", "47.3769", "8.5417"}, {"Athens, GR", "37.9838", "23.7275"}, {"Madrid, ES", "40.4168", "-3.7038"}},
         {{"", "1", "2"}, {"1", "", "3"}, {"2", "3", ""}},
         {"T,37.9838,23.7275,Athens---Madrid,weight = 3,,,1.39,", "T,40.4168,-3.7038,Athens---Madrid,weight = 3,,,1.39,1",
          "T,37.9838,23.7275,Athens---Zurich,weight = 1,,,0.69,", "T,47.3769,8.5417,Athens---Zurich,weight = 1,,,0.69,1",
          "T,40.4168,-3.7038,Madrid---Zurich,weight = 2,,,1.10,", "T,47.3769,8.5417,Madrid---Zurich,weight = 2,,,1.10,1"}},
        // The weight is the cell in the partner's row and the current place's
        // column: Athens (v2) is current, Bern (row 1) its partner.
        {"weight from row of the partner, column of the current place",
         {{"Bern, CH", "46.9480", "7.4474"}, {"Athens, GR", "37.9838", "23.7275"}},
         {{"", "123456"}, {"5", ""}},
         {"T,37.9838,23.7275,Athens---Bern,weight = 123456,,,11.72,",
          "T,46.9480,7.4474,Athens---Bern,weight = 123456,,,11.72,1"}},
        // No ", " leaves an empty name part; a comma in it stays.
        {"name parts",
         {{"Springfield", "39.7817", "-89.6501"}, {"St.,Louis MO, US", "38.6270", "-90.1994"}, kOslo},
         all_pairs(3, "1"),
         {"T,59.9139,10.7522,Oslo---,weight = 1,,,0.69,", "T,39.7817,-89.6501,Oslo---,weight = 1,,,0.69,1",
          "T,59.9139,10.7522,Oslo---St.,Louis MO,weight = 1,,,0.69,",
          "T,38.6270,-90.1994,Oslo---St.,Louis MO,weight = 1,,,0.69,1",
          "T,39.7817,-89.6501,---St.,Louis MO,weight = 1,,,0.69,",
          "T,38.6270,-90.1994,---St.,Louis MO,weight = 1,,,0.69,1"}},
        {"a label ending in \", \" once trimmed has none",
         {{"Nowhere, ", "1.0000", "1.0000"}, {" Oslo, NO", "59.9139", "10.7522"}},
         all_pairs(2, "1"),
         {"T,59.9139,10.7522, Oslo---,weight = 1,,,0.69,", "T,1.0000,1.0000, Oslo---,weight = 1,,,0.69,1"}},
        {"patcount 0 takes part", {{"Oslo, NO", "59.9139", "10.7522", "0", ""}, kParis}, all_pairs(2, "1"),
         {"T,59.9139,10.7522,Oslo---Paris,weight = 1,,,0.69,", "T,48.8566,2.3522,Oslo---Paris,weight = 1,,,0.69,1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OverlayRun run;
        run.write_places(c.places);
        run.write_coocc(c.coocc);
        EXPECT_EQ(track_text(c.t_lines), run.track_lines());
        EXPECT_TRUE(run.recorder.codes().empty());
    }
}

// Coordinates print with the fields' own decimals; 40.000/-80.000 with 3
// decimals is a located place like any other.
TEST(TrackPass, CoordinatesWithThreeDecimals) {
    OverlayRun run;
    e2e::Fixture geo = e2e::geo_table({});
    overlay_fixture::field_of(geo, "LATIT").dec = 3;
    overlay_fixture::field_of(geo, "LONGIT").dec = 3;
    run.write_places({{"Akron OH, US", "40.000", "-80.000"}, {"Cork, IE", "51.899", "-8.476"}}, geo);
    run.write_coocc(all_pairs(2, "1"));
    EXPECT_EQ(track_text({"T,40.000,-80.000,Akron OH---Cork,weight = 1,,,0.69,",
                          "T,51.899,-8.476,Akron OH---Cork,weight = 1,,,0.69,1"}),
              run.track_lines());
}

// Labels cut to geotemp's 12 characters: both "Springfield " records find the
// first word-table label that begins with it, Springfield IL (place 3). They
// share its column, so no track joins them, and both draw its tracks.
TEST(TrackPass, EqualLabelsShareOnePlaceNumber) {
    OverlayRun run;
    run.write_word_table({"Albany NY, US", "Springfield MA, US", "Springfield IL, US", "Worcester MA, US"});
    run.write_geotemp({{"Albany NY, US", "42.6526", "-73.7562"},
                       {"Springfield MA, US", "42.1015", "-72.5898"},
                       {"Springfield IL, US", "39.7817", "-89.6501"},
                       {"Worcester MA, US", "42.2626", "-71.8023"}},
                      e2e::geo_table({}, 12));
    run.write_coocc({{"", "5", "7", "0"}, {"5", "", "6", "4"}, {"7", "6", "", "9"}, {"0", "4", "9", ""}});
    EXPECT_EQ(track_text({"T,42.6526,-73.7562,Albany NY---,weight = 7,,,2.08,",
                          "T,42.1015,-72.5898,Albany NY---,weight = 7,,,2.08,1",
                          "T,42.6526,-73.7562,Albany NY---,weight = 7,,,2.08,",
                          "T,39.7817,-89.6501,Albany NY---,weight = 7,,,2.08,1",
                          "T,42.1015,-72.5898,---,weight = 9,,,2.30,",
                          "T,42.2626,-71.8023,---,weight = 9,,,2.30,1",
                          "T,39.7817,-89.6501,---,weight = 9,,,2.30,",
                          "T,42.2626,-71.8023,---,weight = 9,,,2.30,1"}),
              run.track_lines());
}

TEST(TrackPass, RewritesVarnameBuildsItsIndexesAndLeavesTheAreas) {
    OverlayRun run;
    run.write_places({kParis, kOslo, kCork});
    {
        // varname as a damaged word table might hold it.
        e2e::Fixture words = e2e::words_table();
        words.rows = {{"Paris, FR", "x"}, {"Oslo, NO", "v9"}, {"Cork, IE", ""}};
        e2e::write_table(run.file("wrd1990"), words);
    }
    run.write_coocc(all_pairs(3, "0"));
    rt::set_alternate_file("tracks.txt");
    rt::set_alternate(true);
    corvant::track_pass(run.interval, corvant::CooccCells{});

    EXPECT_EQ(3, rt::current_area());
    EXPECT_TRUE(rt::area(3).eof());
    EXPECT_EQ("geotemp", rt::area(3).table().name());
    EXPECT_TRUE(rt::area(2).eof());
    EXPECT_EQ("wrd1990", rt::area(2).table().name());
    EXPECT_EQ("coocc", rt::area(1).table().name());
    EXPECT_TRUE(rt::alternate_on());
    // The word table comes in label order: its last label is Paris.
    rt::DbSelectArea(2);
    rt::dbgobottom();
    EXPECT_EQ(1u, rt::recno());

    rt::reset_areas();
    EXPECT_EQ((std::vector<std::string>{"v1", "v2", "v3"}), e2e::column(run.file("wrd1990.dbf"), "varname"));
    EXPECT_TRUE(e2e::file_exists(run.file("word3.idx")));
    EXPECT_TRUE(e2e::file_exists(run.file("word2.idx")));
    EXPECT_TRUE(run.recorder.codes().empty());
}

TEST(TrackPass, SecondRunRepeatsTheFirst) {
    OverlayRun run;
    run.write_places({kParis, kOslo, kCork});
    run.write_coocc({{"", "1", "2"}, {"1", "", "3"}, {"2", "3", ""}});
    const std::string first = run.track_lines();
    EXPECT_NE("", first);
    EXPECT_EQ(first, run.track_lines());
}

TEST(TrackPass, GeotempWithoutCoordinatesIsAnError) {
    OverlayRun run;
    run.write_word_table({"Oslo, NO"});
    e2e::Fixture geotemp{{{"WORD", 'C', 40, 0, 0}, {"PATCOUNT", 'N', 8, 0, 0}}, {{"Oslo, NO", "1"}}, {}};
    e2e::write_table(run.file("geotemp"), geotemp);
    run.write_coocc({{""}});
    EXPECT_THROW(run.track_lines(), rt::AbortRun);
    EXPECT_EQ(std::vector<int>{rt::kNoSuchField}, run.recorder.codes());
}

}  // namespace
