// The network file: its vertex lines (the two forms, the padding, the scaled
// coordinates and the size factor), the matrix rows, the places without a
// vertex line, and the alternate file it leaves open.
#include <gtest/gtest.h>

#include <filesystem>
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

// The bytes of a network file: every line opens with its LF, nothing after
// the last matrix row.
std::string paj(size_t n, const std::vector<std::string>& vertex_lines, const std::vector<std::string>& rows) {
    std::string text = "\n*Vertices " + std::to_string(n);
    for (const auto& v : vertex_lines) text += "\n" + v;
    text += "\n*Matrix ";
    for (const auto& r : rows) text += "\n" + r;
    return text;
}

std::string blanks(size_t n) { return std::string(n, ' '); }

// Runs the network file of the interval 1990 and returns paj1990.txt.
std::string network(OverlayRun& run) {
    corvant::network_file(run.interval, corvant::CooccCells{});
    return run.read("paj1990.txt");
}

TEST(NetworkFile, VertexLineOfOnePlace) {
    struct Case {
        std::string name;
        Place place;
        std::string line;
    };
    const std::string zero = " 0.0 0.0 0.0  x_fact 0.69 y_fact 0.69";
    const std::string centre = "0.50000 0.50000  x_fact 0.69 y_fact 0.69";
    const std::vector<Case> cases = {
        {"New York: 15 blanks pad the label to 30",
         {"New York NY, US", "40.7128", "-74.0060"},
         "1 \"New York NY, US\" " + blanks(15) + "0.29443 0.27382  x_fact 0.69 y_fact 0.69"},
        // 0.30261 for -71.06, 0.26467 for 42.36; 4 patents give LOG(5) = 1.61.
        {"Boston with 4 patents",
         {"Boston MA, US", "42.3600", "-71.0600", "4"},
         "1 \"Boston MA, US\" " + blanks(17) + "0.30261 0.26467  x_fact 1.61 y_fact 1.61"},
        {"12 patents", {"Oslo, NO", "0.0000", "0.0000", "12"},
         "1 \"Oslo, NO\" " + blanks(22) + "0.50000 0.50000  x_fact 2.56 y_fact 2.56"},
        {"a place at 0/0 stands in the middle", {"Oslo, NO", "0.0000", "0.0000"}, "1 \"Oslo, NO\" " + blanks(22) + centre},
        {"blank coordinates read 0", {"Oslo, NO", "", ""}, "1 \"Oslo, NO\" " + blanks(22) + centre},
        {"29 characters: one blank", {"Saint-Germain-en-Laye IDF, FR", "0", "0"},
         "1 \"Saint-Germain-en-Laye IDF, FR\"  " + centre},
        {"30 characters: none", {"Castellammare di Stabia NA, IT", "0", "0"},
         "1 \"Castellammare di Stabia NA, IT\" " + centre},
        {"33 characters: none", {"Llanfairpwllgwyngyll Anglesey, GB", "0", "0"},
         "1 \"Llanfairpwllgwyngyll Anglesey, GB\" " + centre},
        // The corners of the map.
        {"latitude 90, longitude -180", {"North, AQ", "90.0000", "-180.0000"},
         "1 \"North, AQ\" " + blanks(21) + "0.00000 0.00000  x_fact 0.69 y_fact 0.69"},
        {"latitude -90, longitude 180", {"South, AQ", "-90.0000", "180.0000"},
         "1 \"South, AQ\" " + blanks(21) + "1.00000 1.00000  x_fact 0.69 y_fact 0.69"},
        // Out of range: 8 characters still fit (10.50000, -9.50000), 9 do not.
        {"x of 10.5 and y of -9.5 fit", {"Far, XX", "1800.0000", "3600.0000"},
         "1 \"Far, XX\" " + blanks(23) + "10.50000 -9.50000  x_fact 0.69 y_fact 0.69"},
        {"x of 100.5 and y of -10.06 are asterisks", {"Far, XX", "1900.0000", "36000.000"},
         "1 \"Far, XX\" " + blanks(23) + "******** ********  x_fact 0.69 y_fact 0.69"},
        // The first byte of the label chooses the form: 65 to 127 coordinates.
        {"a lower-case letter", {"aachen, DE", "0", "0"}, "1 \"aachen, DE\" " + blanks(20) + centre},
        {"a square bracket", {"[unknown], DE", "0", "0"}, "1 \"[unknown], DE\" " + blanks(17) + centre},
        {"an underscore", {"_x, DE", "0", "0"}, "1 \"_x, DE\" " + blanks(24) + centre},
        {"byte 127", {"\x7f, DE", "0", "0"}, "1 \"\x7f, DE\" " + blanks(25) + centre},
        {"a capital A (65)", {"A, DE", "0", "0"}, "1 \"A, DE\" " + blanks(25) + centre},
        {"a digit", {"100 Mile House, CA", "51.6418", "-121.2940"}, "1 \"100 Mile House, CA\"" + zero},
        {"a leading blank", {" Oslo, NO", "59.9139", "10.7522"}, "1 \" Oslo, NO\"" + zero},
        {"an apostrophe", {"'s-Hertogenbosch, NL", "51.6978", "5.3037"}, "1 \"'s-Hertogenbosch, NL\"" + zero},
        {"@ (64)", {"@home, US", "1", "1"}, "1 \"@home, US\"" + zero},
        {"byte 128", {"\x80x, DE", "1", "1"}, "1 \"\x80x, DE\"" + zero},
        {"byte 197", {"\xc5lesund, NO", "62.4722", "6.1495"}, "1 \"\xc5lesund, NO\"" + zero},
        {"an empty label", {"", "1", "1"}, "1 \"\"" + zero},
        {"a quote inside the label is written as it is", {"O\"Hare, US", "0", "0"},
         "1 \"O\"Hare, US\" " + blanks(20) + centre},
    };
    for (const Case& c : cases) {
        OverlayRun run;
        run.write_geotemp({c.place});
        run.write_coocc({{"0"}});
        EXPECT_EQ(paj(1, {c.line}, {"0 "}), network(run)) << c.name;
        EXPECT_TRUE(run.recorder.codes().empty()) << c.name;
    }
}

// geotemp with deletion flags, which change nothing here.
void write_flagged_geotemp(OverlayRun& run, const std::vector<Place>& places, const std::vector<bool>& deleted) {
    e2e::Fixture g = e2e::geo_table({});
    for (const Place& p : places) g.rows.push_back({p.word, p.latit, p.longit, "", p.patcount});
    g.deleted = deleted;
    e2e::write_table(run.file("geotemp"), g);
}

TEST(NetworkFile, EveryPlaceHasARowButOnlyPlacesWithPatentsAVertex) {
    // Four places; the second and the fourth have no patent. The third is
    // flagged deleted, as the z test leaves some places: still written.
    const std::vector<Place> places = {{"Bergen, NO", "60.3913", "5.3221", "2"},
                                       {"Cork, IE", "51.8986", "-8.4756", "0"},
                                       {"Delft, NL", "52.0116", "4.3571", "1"},
                                       {"Evora, PT", "38.5714", "-7.9135", ""}};
    const Rows coocc = {{"0", "3", "1", "0"}, {"3", "0", "0", "12"}, {"1", "0", "0", "0"}, {"0", "12", "0", "0"}};
    const std::vector<std::string> rows = {"0 3 1 0 ", "3 0 0 12 ", "1 0 0 0 ", "0 12 0 0 "};
    const std::string bergen = "1 \"Bergen, NO\" " + blanks(20) + "0.51478 0.16449  x_fact 1.10 y_fact 1.10";
    const std::string delft = "3 \"Delft, NL\" " + blanks(21) + "0.51210 0.21105  x_fact 0.69 y_fact 0.69";
    struct Case {
        double vsize;
        std::vector<std::string> vertex_lines;
    };
    const std::vector<Case> cases = {{1, {bergen, delft}}, {2, {bergen}}, {3, {}}, {0, {}}};
    for (const Case& c : cases) {
        OverlayRun run;
        write_flagged_geotemp(run, places, {false, false, true, false});
        run.write_coocc(coocc);
        run.interval.vsize = c.vsize;
        std::vector<std::string> lines = c.vertex_lines;
        if (c.vsize == 0) {  // every place passes the filter
            lines = {bergen, "2 \"Cork, IE\" " + blanks(22) + "0.47646 0.21167  x_fact 0.00 y_fact 0.00", delft,
                     "4 \"Evora, PT\" " + blanks(21) + "0.47802 0.28571  x_fact 0.00 y_fact 0.00"};
        }
        EXPECT_EQ(paj(4, lines, rows), network(run)) << "vsize " << c.vsize;
    }
}

TEST(NetworkFile, MatrixCellsAreTheNumberTextsOfTheStoredValues) {
    // One row read through the fields' own widths and decimals.
    struct Cell {
        std::string name;
        int len, dec;
        std::string stored;
        std::string text;
    };
    const std::vector<Cell> cells = {
        {"V1", 6, 0, "", "0"},             // a blank cell reads 0
        {"V2", 6, 0, "0", "0"},
        {"V3", 6, 0, "000012", "12"},      // leading zeros are not part of the number
        {"V4", 6, 0, "999999", "999999"},  // the widest sum
        {"V5", 6, 0, "12.7", "13"},        // 0 decimals: rounded half away from zero
        {"V6", 6, 0, "-4", "-4"},
        {"V7", 6, 2, "1.5", "1.50"},       // a field's own decimals
        {"V8", 6, 2, "", "0.00"},
        {"V9", 3, 0, "7", "7"},
    };
    OverlayRun run;
    e2e::Fixture coocc;
    std::vector<std::string> row;
    std::string expected;
    for (const Cell& c : cells) {
        coocc.fields.push_back(rt::FieldDesc{c.name, 'N', c.len, c.dec, 0});
        row.push_back(c.stored);
        expected += c.text + " ";
    }
    coocc.rows = {row};
    e2e::write_table(run.file("coocc"), coocc);
    run.write_geotemp({{"Bergen, NO", "60.3913", "5.3221", "0"}});
    EXPECT_EQ(paj(1, {}, {expected}), network(run));
}

TEST(NetworkFile, AnIntervalWithoutPlacesWritesHeaderAndMatrixKeywordOnly) {
    OverlayRun run;
    run.write_geotemp({});
    run.write_coocc({});
    EXPECT_EQ("\n*Vertices 0\n*Matrix ", network(run));
    EXPECT_TRUE(run.recorder.codes().empty());
}

TEST(NetworkFile, LeavesTheFileCompleteOpenAndSwitchedOffWithEveryAreaClosed) {
    OverlayRun run;
    // An older file of the same name, longer than the new one, is replaced.
    {
        std::FILE* f = std::fopen(run.file("paj1990.txt").c_str(), "wb");
        ASSERT_NE(nullptr, f);
        std::fputs(std::string(500, 'x').c_str(), f);
        std::fclose(f);
    }
    run.write_geotemp({{"Oslo, NO", "0", "0"}, {"Bergen, NO", "0", "0"}});
    run.write_coocc({{"0", "5"}, {"5", "0"}});
    // The previous stage leaves its tables open; the network file closes them.
    rt::DbSelectArea(2);
    rt::dbusearea("geotemp");
    const std::string expected = paj(2,
                                     {"1 \"Oslo, NO\" " + blanks(22) + "0.50000 0.50000  x_fact 0.69 y_fact 0.69",
                                      "2 \"Bergen, NO\" " + blanks(20) + "0.50000 0.50000  x_fact 0.69 y_fact 0.69"},
                                     {"0 5 ", "5 0 "});
    EXPECT_EQ(expected, network(run));  // complete on disk while still open

    EXPECT_TRUE(rt::alternate_open());
    EXPECT_FALSE(rt::alternate_on());
    for (int a = 1; a <= 3; ++a) EXPECT_FALSE(rt::area(a).used()) << "area " << a;

    // Alternate output is off: later lines reach the screen only.
    rt::qout("not in the file");
    EXPECT_EQ(expected, run.read("paj1990.txt"));
    // The next interval's overlay names its scratch file, which closes this
    // one without a byte more; so does the end of the run.
    rt::set_alternate_file("temp.txt");
    EXPECT_EQ(expected, run.read("paj1990.txt"));
    rt::close_alternate();
    EXPECT_FALSE(rt::alternate_open());
    EXPECT_EQ(expected, run.read("paj1990.txt"));
}

TEST(NetworkFile, AFileThatCannotBeCreatedIsReportedAndTheLinesGoToTheScreenOnly) {
    OverlayRun run;
    std::filesystem::create_directory(run.file("paj1990.txt"));  // in the way of the file
    run.write_geotemp({{"Oslo, NO", "0", "0"}});
    run.write_coocc({{"0"}});
    corvant::network_file(run.interval, corvant::CooccCells{});
    ASSERT_EQ(1u, run.recorder.codes().size());
    EXPECT_EQ(rt::kCreateError, run.recorder.codes()[0]);
    EXPECT_FALSE(rt::alternate_open());
    EXPECT_TRUE(std::filesystem::is_directory(run.file("paj1990.txt")));
}

}  // namespace
