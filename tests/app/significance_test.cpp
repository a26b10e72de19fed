// The significance overlay z1990.txt: W lines in descending stored wordcount,
// coloured and starred by the stored zscore and expected count, the counts in
// five characters, and the same tracks as the percentile overlay.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/program.h"
#include "app/significance.h"
#include "overlay_fixture.h"

namespace {

using overlay_fixture::kHeader;
using overlay_fixture::overlay_text;

// A place of geotemp with the stored texts the overlay reads.
struct Place {
    std::string word, latit = "1", longit = "1", wordcount = "1", patcount = "1";
    std::string observed = "0", expected = "0", zscore = "";
    bool deleted = false;
};

class SignificanceTest : public ::testing::Test {
protected:
    // geotemp (zscore with 3 decimals, so that 2.576 is stored as it is), the
    // word table of the same labels and a coocc of the given cells (none
    // shared when empty); geotemp then stands in area 1 as the citation
    // statistics leave it.
    void write(const std::vector<Place>& places, overlay_fixture::Rows coocc = {}) {
        e2e::Fixture geotemp = e2e::geo_table({});
        overlay_fixture::field_of(geotemp, "ZSCORE").dec = 3;
        std::vector<std::string> labels;
        for (const Place& p : places) {
            geotemp.rows.push_back({p.word, p.latit, p.longit, p.wordcount, p.patcount, "", "", "", "", p.observed,
                                    p.expected, p.zscore});
            geotemp.deleted.push_back(p.deleted);
            labels.push_back(p.word);
        }
        e2e::write_table(run.file("geotemp"), geotemp);
        run.write_word_table(labels);
        if (coocc.empty()) {
            run.write_empty_coocc(places.size());
        } else {
            run.write_coocc(coocc);
        }
    }
    std::string overlay() {
        corvant::significance_overlay(run.interval, corvant::CooccCells{});
        return run.read("z1990.txt");
    }

    overlay_fixture::OverlayRun run;
};

// A W line of a place at 1/1 named "P<i>, XX" with patcount 1.
std::string w_line(size_t i, const std::string& counts, const std::string& stars, const std::string& colour) {
    return "W,1.0000,1.0000,P" + std::to_string(i) + "; XX,N of patents = 1; top-25% (obs/exp)=(" + counts + ")" +
           stars + "," + colour + ",0.69,,";
}

TEST_F(SignificanceTest, ColourAndStarsFollowTheStoredZAndExpectedCount) {
    struct Case {
        std::string zscore, expected;
        std::string colour, stars;
    };
    const std::vector<Case> cases = {
        {"1.961", "5", "DarkGreen", "*"},
        {"1.96", "5", "LightGreen", ""},  // the bounds are strict
        {"0.001", "5", "LightGreen", ""},
        {"2.576", "5", "DarkGreen", "*"},
        {"2.577", "5", "DarkGreen", "**"},
        {"3.29", "5", "DarkGreen", "**"},
        {"3.291", "5", "DarkGreen", "***"},
        {"1.961", "4.99", "LimeGreen", ""},  // below 5 expected: no star
        {"5", "4.99", "LimeGreen", ""},
        {"0.001", "0", "LimeGreen", ""},
        {"-1.96", "5", "Orange", ""},
        {"-0.001", "5", "Orange", ""},
        {"-1.961", "5", "DarkRed", "*"},
        {"-2.576", "5", "DarkRed", "*"},
        {"-2.577", "5", "DarkRed", "**"},
        {"-3.29", "5", "DarkRed", "**"},
        {"-3.291", "5", "DarkRed", "***"},
        {"-5", "4.99", "OrangeRed", ""},
        {"-1.961", "4.99", "OrangeRed", ""},
        {"0", "5", "Grey", ""},
        {"", "4.99", "Grey", ""},  // no z statistic: blank, read as 0
        {"5", "900", "DarkGreen", "***"},
    };
    std::vector<Place> places;
    std::vector<std::string> lines;
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        // Descending wordcount keeps the cases in their order.
        places.push_back({"P" + std::to_string(i) + ", XX", "1", "1", std::to_string(100 - i), "1", "0", c.expected,
                          c.zscore});
        const std::string e = rt::ltrim(rt::str(rt::val(c.expected).v, 5, 1));
        lines.push_back(w_line(i, "0.0/" + e, c.stars, c.colour));
    }
    write(places);
    const std::string z = overlay();
    EXPECT_EQ("", e2e::first_difference(overlay_text(lines, {}), z));
    EXPECT_TRUE(run.recorder.codes().empty());
}

TEST_F(SignificanceTest, CountsTooWideForFiveCharactersAreAsterisks) {
    write({{"P0, XX", "1", "1", "2", "1", "999.95", "999.94", "1"}, {"P1, XX", "1", "1", "1", "1", "999.94", "999.95", "1"}});
    EXPECT_EQ(overlay_text({w_line(0, "*****/999.9", "", "LightGreen"), w_line(1, "999.9/*****", "", "LightGreen")},
                           {}),
              overlay());
}

TEST_F(SignificanceTest, WritesTheBostonLines) {
    write({{"Boston MA, US", "42.3584", "-71.0598", "10", "12", "6.5", "2.5", "1.8"},
           {"Boston MA, US", "42.3584", "-71.0598", "24", "30", "16", "6", "2.9"}});
    EXPECT_EQ(overlay_text({"W,42.3584,-71.0598,Boston MA; US,N of patents = 30; top-25% "
                            "(obs/exp)=(16.0/6.0)**,DarkGreen,3.43,,",
                            "W,42.3584,-71.0598,Boston MA; US,N of patents = 12; top-25% "
                            "(obs/exp)=(6.5/2.5),LimeGreen,2.56,,"},
                           {}),
              overlay());
}

// Descending stored wordcount, equal counts in place-number order; places
// without a patent or at 0/0 are left out; flagged places are written in Grey.
TEST_F(SignificanceTest, OrdersByStoredCountAndWritesFlaggedPlaces) {
    Place flagged{"Flagged, XX", "1", "1", "0", "1"};
    flagged.deleted = true;
    write({{"Second, XX", "1", "1", "2.00", "1"},  // ties with Third
           {"First, XX", "1", "1", "5", "1"},
           {"Third, XX", "1", "1", "2", "1"},
           {"NoPatent, XX", "1", "1", "9", "0"},
           {"Nowhere, XX", "0", "0", "8", "1"},
           {"Equator, XX", "0", "-3", "1", "1"},
           flagged});
    const std::string tail = ",N of patents = 1; top-25% (obs/exp)=(0.0/0.0),Grey,0.69,,";
    EXPECT_EQ(overlay_text({"W,1.0000,1.0000,First; XX" + tail, "W,1.0000,1.0000,Second; XX" + tail,
                            "W,1.0000,1.0000,Third; XX" + tail, "W,0.0000,-3.0000,Equator; XX" + tail,
                            "W,1.0000,1.0000,Flagged; XX" + tail},
                           {}),
              overlay());
}

// The tracks come after an empty line and equal those of the percentile
// overlay, which runs the same pass on the same tables.
TEST_F(SignificanceTest, EndsWithTheSameTracksAsThePercentileOverlay) {
    write({{"Boston MA, US", "42.3584", "-71.0598", "3", "2"}, {"Cambridge MA, US", "42.3736", "-71.1097", "1", "1"}},
          {{"0", "2"}, {"2", "0"}});
    const std::string z = overlay();
    const std::string tail = "; top-25% (obs/exp)=(0.0/0.0),Grey,";
    const std::vector<std::string> w = {"W,42.3584,-71.0598,Boston MA; US,N of patents = 2" + tail + "1.10,,",
                                        "W,42.3736,-71.1097,Cambridge MA; US,N of patents = 1" + tail + "0.69,,"};
    const std::vector<std::string> t = {"T,42.3584,-71.0598,Boston MA---Cambridge MA,weight = 2,,,1.10,",
                                        "T,42.3736,-71.1097,Boston MA---Cambridge MA,weight = 2,,,1.10,1"};
    EXPECT_EQ(overlay_text(w, t), z);
    rt::reset_areas();
    EXPECT_EQ(overlay_text(w, {}) + run.track_lines(), z);
    EXPECT_EQ("\n" + z, run.read("temp.txt"));
}

TEST_F(SignificanceTest, WithoutPlacesHoldsTheHeaderAndLeavesTheAreasForTheNetworkFile) {
    write({});
    EXPECT_EQ(kHeader + "\n", overlay());
    EXPECT_EQ("\n" + kHeader + "\n", run.read("temp.txt"));
    EXPECT_FALSE(rt::alternate_on());
    EXPECT_FALSE(rt::alternate_open());
    EXPECT_EQ("coocc", rt::area(1).table().name());
    ASSERT_NE(nullptr, rt::area(2).order());
    EXPECT_EQ("word3", rt::area(2).order()->file());
    ASSERT_NE(nullptr, rt::area(3).order());
    EXPECT_EQ("word2", rt::area(3).order()->file());
    EXPECT_TRUE(e2e::file_exists(run.file("wordcount.idx")));
}

TEST(Significance, LevelsNeedAnExpectedCountOfFive) {
    struct Case {
        double z, e;
        int vsign;
    };
    const std::vector<Case> cases = {{2.0, 5, 1},    {2.0, 4.99, 0}, {-2.6, 5, 2},  {-2.6, 4.99, 0},
                                     {3.3, 5, 3},    {3.3, 4.99, 0}, {1.96, 100, 0}, {0, 100, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.vsign, corvant::significance(c.z, c.e).vsign) << "z " << c.z << ", e " << c.e;
    }
}

}  // namespace
