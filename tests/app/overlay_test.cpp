// The percentile overlay pat1990.txt: its W lines, percentile classes and
// number texts, its tracks, temp.txt, and the state it leaves.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "app/overlay_fixture.h"
#include "app/overlay_text.h"
#include "app/program.h"
#include "runtime/lineout.h"
#include "runtime/workarea.h"

namespace {

using overlay_fixture::kHeader;
using overlay_fixture::overlay_text;
using overlay_fixture::OverlayRun;
using overlay_fixture::Place;
using overlay_fixture::Rows;

// Boston's stored percentile 96.00 falls in the top-5% class, and its patcount of 3 gives a size
// of LOG(3 + 1) = 1.39.
const Place kBoston{"Boston MA, US", "42.3584", "-71.0598", "3", "96.00"};
const Place kCambridge{"Cambridge MA, US", "42.3736", "-71.1097", "1", "0.00"};
// Paris has 60.00, which gives top-50% and cyan; its 2 patents give LOG(3) = 1.10.
const Place kParis{"Paris, FR", "48.8566", "2.3522", "2", "60.00"};

TEST(PercentileOverlay, WorkedExamples) {
    OverlayRun run;
    run.write_places({kBoston, kParis, kCambridge});
    // Blank diagonal cells read 0, so Boston (place 1) and Cambridge (place 3) are the only pair
    // with shared patents, 2 of them; that weight gives a track width of LOG(2 + 1) = 1.10.
    run.write_coocc({{"", "0", "2"}, {"0", "", "0"}, {"2", "0", ""}});
    // A W line holds latitude, longitude, the label with commas turned into semicolons, "N =
    // count;label class", the colour and the size, with width and end_track left empty. A track's
    // name cuts each label at its first comma, and its second T line carries end_track 1.
    const std::string expected = overlay_text(
        {"W,42.3584,-71.0598,Boston MA; US,N = 3;Boston MA; US top-5%,fuchsia,1.39,,",
         "W,48.8566,2.3522,Paris; FR,N = 2;Paris; FR top-50%,cyan,1.10,,",
         "W,42.3736,-71.1097,Cambridge MA; US,N = 1;Cambridge MA; US bottom-50%,blue,0.69,,"},
        {"T,42.3584,-71.0598,Boston MA---Cambridge MA,weight = 2,,,1.10,",
         "T,42.3736,-71.1097,Boston MA---Cambridge MA,weight = 2,,,1.10,1"});
    // percentile_overlay first makes geotemp current in area 3, in record order, then returns
    // pat1990.txt.
    EXPECT_EQ(expected, run.percentile_overlay());
    // temp.txt keeps the newline that line output put before the header.
    EXPECT_EQ("\n" + expected, run.read("temp.txt"));
    EXPECT_TRUE(run.recorder.codes().empty());

    // The state the track pass leaves, alternate output off and closed.
    EXPECT_FALSE(rt::alternate_on());
    // The alternate file is closed as well as switched off, so later output reaches no file.
    EXPECT_FALSE(rt::alternate_open());
    // The pass ends in area 3, on geotemp, past its last record, with coocc and the word table
    // still open in areas 1 and 2.
    EXPECT_EQ(3, rt::current_area());
    EXPECT_TRUE(rt::eof());
    EXPECT_EQ("coocc", rt::area(1).table().name());
    EXPECT_EQ("wrd1990", rt::area(2).table().name());
}

// The class is chosen on percentile as stored; each bound belongs to the
// higher class.
TEST(PercentileOverlay, PercentileClasses) {
    struct Case {
        std::string percentile;  // stored text
        int decimals;            // of the percentile field
        std::string suffix, colour;
    };
    // Each pair straddles one bound. For example, 99.00 is still top-1% and 98.99 is top-5%, so
    // the comparisons are "at least" on the value as stored.
    const std::vector<Case> cases = {
        {"99.50", 2, " top-1%", "red"},      {"99.00", 2, " top-1%", "red"},
        {"98.99", 2, " top-5%", "fuchsia"},  {"95.00", 2, " top-5%", "fuchsia"},
        {"94.99", 2, " top-10%", "pink"},    {"90.00", 2, " top-10%", "pink"},
        {"89.99", 2, " top-25%", "orange"},  {"75.00", 2, " top-25%", "orange"},
        {"74.99", 2, " top-50%", "cyan"},    {"50.00", 2, " top-50%", "cyan"},
        {"49.99", 2, " bottom-50%", "blue"}, {"0.00", 2, " bottom-50%", "blue"},
        {"", 2, " bottom-50%", "blue"},  // blank reads 0
        // With 0 decimals a rank of 98.7 is stored as 99.
        {"99", 0, " top-1%", "red"},         {"95", 0, " top-5%", "fuchsia"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.percentile + " with " + std::to_string(c.decimals) + " decimals");
        OverlayRun run;
        e2e::Fixture geo = e2e::geo_table({});
        // Only the decimals of PERCENTILE change, so "99" and "95" are read as the whole numbers
        // they store.
        overlay_fixture::field_of(geo, "PERCENTILE").dec = c.decimals;
        run.write_places({{"Oslo, NO", "59.9139", "10.7522", "1", c.percentile}}, geo);
        run.write_empty_coocc(1);
        // One patent always gives a size of LOG(2) = 0.69, so only the suffix and the colour vary
        // from case to case.
        EXPECT_EQ(overlay_text({"W,59.9139,10.7522,Oslo; NO,N = 1;Oslo; NO" + c.suffix + "," + c.colour + ",0.69,,"}, {}),
                  run.percentile_overlay());
    }
}

TEST(PercentileOverlay, WLineTexts) {
    struct Case {
        std::string name;
        Place place;
        std::string w_line;  // "" when the place gets none
    };
    // A place is left out only when both coordinates are 0; a single zero coordinate still gets a
    // W line, printed in the field's own format ("0.0000").
    const std::vector<Case> cases = {
        {"not located", {"Oslo, NO", "0.0000", "0.0000", "1", "0.00"}, ""},
        {"blank coordinates read 0", {"Oslo, NO", "", "", "1", "0.00"}, ""},
        {"latitude 0", {"Bata, GQ", "0.0000", "9.7653", "1", "0.00"},
         "W,0.0000,9.7653,Bata; GQ,N = 1;Bata; GQ bottom-50%,blue,0.69,,"},
        {"longitude 0", {"Accra, GH", "5.6037", "0", "1", "0.00"},
         "W,5.6037,0.0000,Accra; GH,N = 1;Accra; GH bottom-50%,blue,0.69,,"},
        {"patcount 0 is filtered out", {"Oslo, NO", "59.9139", "10.7522", "0", "0.00"}, ""},
        {"patcount 12", {"Oslo, NO", "59.9139", "10.7522", "12", "0.00"},
         "W,59.9139,10.7522,Oslo; NO,N = 12;Oslo; NO bottom-50%,blue,2.56,,"},
        // The description keeps a leading blank of the label; the name loses it.
        {"leading blank", {" Boston MA, US", "42.3584", "-71.0598", "3", "96.00"},
         "W,42.3584,-71.0598,Boston MA; US,N = 3; Boston MA; US top-5%,fuchsia,1.39,,"},
        {"every comma replaced", {"St.,Louis MO, US", "38.6270", "-90.1994", "1", "0.00"},
         "W,38.6270,-90.1994,St.;Louis MO; US,N = 1;St.;Louis MO; US bottom-50%,blue,0.69,,"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OverlayRun run;
        run.write_places({c.place});
        run.write_empty_coocc(1);
        // An empty expected line stands for "no W line", so the file is just the header.
        const std::vector<std::string> w_lines = c.w_line.empty() ? std::vector<std::string>{}
                                                                  : std::vector<std::string>{c.w_line};
        EXPECT_EQ(overlay_text(w_lines, {}), run.percentile_overlay());
    }
}

// Latitude, longitude and patcount print with their fields' own widths and
// decimals; the LOG values always with 2.
TEST(PercentileOverlay, NumberTextsFollowTheFields) {
    OverlayRun run;
    e2e::Fixture geo = e2e::geo_table({});
    // These widths and decimals differ from geo's, so the expected texts below show that each
    // number is formatted by its own field: LATIT 6.2 gives "59.91", LONGIT 12.6 gives "10.752200"
    // and PATCOUNT 5.1 gives "3.0".
    overlay_fixture::field_of(geo, "LATIT") = {"LATIT", 'N', 6, 2, 0};
    overlay_fixture::field_of(geo, "LONGIT") = {"LONGIT", 'N', 12, 6, 0};
    overlay_fixture::field_of(geo, "PATCOUNT") = {"PATCOUNT", 'N', 5, 1, 0};
    run.write_places({{"Oslo, NO", "59.91", "10.752200", "3.0", "0.00"}, {"Cork, IE", "51.90", "-8.475600", "1.0", "0.00"}},
                     geo);
    run.write_coocc({{"", "1"}, {"1", ""}});
    // The size and track widths stay at 2 decimals: 3 patents give 1.39 and weight 1 gives 0.69.
    // "Cork---Oslo" puts Cork first even though Cork is place 2.
    EXPECT_EQ(overlay_text({"W,59.91,10.752200,Oslo; NO,N = 3.0;Oslo; NO bottom-50%,blue,1.39,,",
                            "W,51.90,-8.475600,Cork; IE,N = 1.0;Cork; IE bottom-50%,blue,0.69,,"},
                           {"T,51.90,-8.475600,Cork---Oslo,weight = 1,,,0.69,", "T,59.91,10.752200,Cork---Oslo,weight = 1,,,0.69,1"}),
              run.percentile_overlay());
}

// W lines follow place numbers, not labels and not classes; unlocated places
// and places without a patent still take part in tracks only as located ones.
TEST(PercentileOverlay, WLinesInPlaceNumberOrderThenTracks) {
    OverlayRun run;
    // Athens has no patent, so it gets no W line, yet its tracks remain. Bergen lies at 0/0, so it
    // gets neither a W line nor a track, even though its coocc cells hold 5.
    run.write_places({{"Zurich, CH", "47.3769", "8.5417", "4", "75.00"},
                      {"Athens, GR", "37.9838", "23.7275", "0", ""},
                      {"Madrid, ES", "40.4168", "-3.7038", "9", "99.00"},
                      {"Bergen, NO", "0.0000", "0.0000", "2", "50.00"}});
    run.write_coocc({{"", "1", "2", "5"}, {"1", "", "3", "5"}, {"2", "3", "", "5"}, {"5", "5", "5", ""}});
    // The weights are 3 for Athens-Madrid (LOG 4 = 1.39), 1 for Athens-Zurich and 2 for
    // Madrid-Zurich. Zurich's 75.00 is top-25% and Madrid's 99.00 is top-1%.
    EXPECT_EQ(overlay_text({"W,47.3769,8.5417,Zurich; CH,N = 4;Zurich; CH top-25%,orange,1.61,,",
                            "W,40.4168,-3.7038,Madrid; ES,N = 9;Madrid; ES top-1%,red,2.30,,"},
                           {"T,37.9838,23.7275,Athens---Madrid,weight = 3,,,1.39,",
                            "T,40.4168,-3.7038,Athens---Madrid,weight = 3,,,1.39,1",
                            "T,37.9838,23.7275,Athens---Zurich,weight = 1,,,0.69,",
                            "T,47.3769,8.5417,Athens---Zurich,weight = 1,,,0.69,1",
                            "T,40.4168,-3.7038,Madrid---Zurich,weight = 2,,,1.10,",
                            "T,47.3769,8.5417,Madrid---Zurich,weight = 2,,,1.10,1"}),
              run.percentile_overlay());
}

// Without a written place and without a track the file holds the header and
// its LF only.
TEST(PercentileOverlay, HeaderOnly) {
    struct Case {
        std::string name;
        std::vector<Place> places;
        Rows coocc;
    };
    // In the second case, Oslo is dropped for patcount 0 and Paris for lying at 0/0, and the zero
    // matrix yields no track.
    const std::vector<Case> cases = {
        {"no place", {}, {}},
        {"places without patents or coordinates, no shared patent",
         {{"Oslo, NO", "59.9139", "10.7522", "0", ""}, {"Paris, FR", "0", "0", "1", "0.00"}},
         {{"", "0"}, {"0", ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OverlayRun run;
        run.write_places(c.places);
        run.write_coocc(c.coocc);
        EXPECT_EQ(kHeader + "\n", run.percentile_overlay());
        // temp.txt differs from the pat file only by the leading LF that line output wrote before
        // the header.
        EXPECT_EQ("\n" + kHeader + "\n", run.read("temp.txt"));
    }
}

// The overlay is written anew: an earlier temp.txt and pat file are replaced.
TEST(PercentileOverlay, ReplacesEarlierFiles) {
    OverlayRun run;
    run.write_places({kParis});
    run.write_empty_coocc(1);
    // The 2000 bytes are longer than the new overlay, so equality below also shows that each file
    // was truncated rather than overwritten in place.
    const std::string old(2000, 'x');
    for (const char* name : {"pat1990.txt", "temp.txt"}) {
        std::ofstream out(run.file(name), std::ios::binary);
        out << old;
    }
    const std::string expected = overlay_text({"W,48.8566,2.3522,Paris; FR,N = 2;Paris; FR top-50%,cyan,1.10,,"}, {});
    EXPECT_EQ(expected, run.percentile_overlay());
    EXPECT_EQ("\n" + expected, run.read("temp.txt"));
}

TEST(OverlayText, LogText) {
    struct Case {
        double count;
        std::string text;
    };
    // log_text returns LOG(count + 1) to 2 decimals: 12 gives ln 13 ≈ 2.565, printed "2.56".
    // Counts of 0 or below give "0.00" in every case here.
    const std::vector<Case> cases = {{0, "0.00"}, {1, "0.69"}, {3, "1.39"}, {12, "2.56"}, {-1, "0.00"}, {-5, "0.00"}};
    for (const Case& c : cases) EXPECT_EQ(c.text, corvant::log_text(c.count)) << c.count;
}

}  // namespace
