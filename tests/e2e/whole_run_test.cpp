// One whole run on a small fixture, every output file compared with what was
// worked out by hand from the data: the word tables, both overlays and the
// network file of every interval, and the working tables of the last one.
//
// The data: five patents filed 2001 to 2003, with inventors in Boston,
// Cambridge (MA), Paris and Haifa, and assignees that the run must not read.
// Two-year intervals: 2001 (2001-2002, patents P1-P4) and 2002 (2002-2003,
// P3-P5); an interval at 2003 would end in 2004, after the last year.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "e2e/inputs.h"

namespace {

using Rows = std::vector<std::vector<std::string>>;

//            nr    filed         nrinv nrass tc
const Rows kTi = {{"P1", "12/03/2001", "2", "1", "10"},
                  {"P2", "2001", "1", "1", "3"},
                  {"P3", "07/07/2002", "3", "1", "0"},
                  {"P4", "2002", "1", "2", "7"},
                  {"P5", "01/01/2003", "2", "1", "5"}};

const Rows kInv = {{"P1", "Boston", "MA", "US"},    {"P1", "Paris", "75", "FR"},    {"P2", "Boston", "MA", "US"},
                   {"P3", "Boston", "MA", "US"},    {"P3", "Cambridge", "MA", "US"}, {"P3", "Paris", "IF", "FR"},
                   {"P4", "Haifa", "", "IL"},       {"P5", "Cambridge", "MA", "US"}, {"P5", "Paris", "", "FR"}};

const Rows kAss = {{"P1", "Armonk", "NY", "US"}, {"P2", "Armonk", "NY", "US"}, {"P3", "Tokyo", "", "JP"},
                   {"P4", "Haifa", "", "IL"},    {"P4", "Tokyo", "", "JP"},    {"P5", "Armonk", "NY", "US"}};

// Haifa is not in geo: it stands at 0/0, unlocated. Oslo is never used.
const Rows kGeo = {{"Paris, FR", "48.8566", "2.3522"},
                   {"Oslo, NO", "59.9139", "10.7522"},
                   {"Boston MA, US", "42.3584", "-71.0598"},
                   {"Cambridge MA, US", "42.3736", "-71.1097"}};

const std::string kHeader = "type,latitude,longitude,name,desc,color,n,width,end_track\n";

// ---------------------------------------------------------------------------
// Interval 2001: patents P1, P2, P3, P4.
//
// Places in place-key order (city + state + country; non-US states read XX):
// 1 Boston MA, US  2 Cambridge MA, US  3 Haifa, IL  4 Paris, FR.
// Counts, addresses in ascending nr; 1/nrinv added and stored at 2 decimals:
//   Boston    P1 1/2, P2 1/1, P3 1/3: 0.50, 1.50, 1.8333 -> 1.83; 3 addresses, 3 patents
//   Cambridge P3 1/3 -> 0.33;  1, 1
//   Haifa     P4 1/1 -> 1.00;  1, 1
//   Paris     P1 1/2, P3 1/3: 0.50, 0.8333 -> 0.83;      2, 2
// matrix rows (R = 5, all of ti2): P1 (1,0,0,1), P2 (1,0,0,0), P3 (1,1,0,1),
// P4 (0,0,1,0), P5 (0,0,0,0). coocc: Boston-Cambridge 1 (P3), Boston-Paris
// 2 (P1, P3), Cambridge-Paris 1 (P3), every other pair 0.
// Percentiles of the fractional counts 1.83, 0.33, 1.00, 0.83 among 4 ranked
// places: 3/4, 0, 2/4, 1/4 -> 75, 0, 50, 25: orange, blue, (Haifa unlocated), blue.
// LOG(patcount + 1): 3 -> 1.39, 1 -> 0.69, 2 -> 1.10.
// Tracks in label order, Haifa left out: Boston-Cambridge 1 (LOG 2 = 0.69),
// Boston-Paris 2 (LOG 3 = 1.10), Cambridge-Paris 1.
// ---------------------------------------------------------------------------
const std::string kTracks2001 =
    "\n"
    "T,42.3584,-71.0598,Boston MA---Cambridge MA,weight = 1,,,0.69,\n"
    "T,42.3736,-71.1097,Boston MA---Cambridge MA,weight = 1,,,0.69,1\n"
    "\n"
    "T,42.3584,-71.0598,Boston MA---Paris,weight = 2,,,1.10,\n"
    "T,48.8566,2.3522,Boston MA---Paris,weight = 2,,,1.10,1\n"
    "\n"
    "T,42.3736,-71.1097,Cambridge MA---Paris,weight = 1,,,0.69,\n"
    "T,48.8566,2.3522,Cambridge MA---Paris,weight = 1,,,0.69,1\n";

const std::string kPat2001 = kHeader +
                             "W,42.3584,-71.0598,Boston MA; US,N = 3;Boston MA; US top-25%,orange,1.39,,\n"
                             "W,42.3736,-71.1097,Cambridge MA; US,N = 1;Cambridge MA; US bottom-50%,blue,0.69,,\n"
                             "W,48.8566,2.3522,Paris; FR,N = 2;Paris; FR bottom-50%,blue,1.10,,\n" +
                             kTracks2001;

// Top-cited: 4 patents, cut ROUND(4 x 25 / 100) = 1; tc in descending order
// 10 (P1), 7, 3, 0: only P1, no tie.
// Per place (tc / nrinv summed; observed 1/nrinv of P1; expected wordcount/4):
//   Boston    tc 10/2 + 3 + 0 = 8   observed 0.50  expected 0.4575 -> 0.46
//   Cambridge tc 0                 observed 0     expected 0.0825 -> 0.08
//   Haifa     tc 7                 observed 0     expected 0.25
//   Paris     tc 5 + 0 = 5         observed 0.50  expected 0.2075 -> 0.21
// z = (o/d - e/d) / sqrt(p (1 - p) 2/d), p = (o + e) / 2d, d = wordcount:
//   Boston 0.0475 -> 0.05, Cambridge -0.3017 -> -0.30, Haifa -0.5345 -> -0.53,
//   Paris 0.4549 -> 0.45. Every expected is below 5: LimeGreen for z > 0,
//   OrangeRed for z < 0, no stars. Order: descending wordcount 1.83,
//   (1.00 Haifa unlocated), 0.83, 0.33. (obs/exp) at 1 decimal: 0.46 -> 0.5,
//   0.21 -> 0.2, 0.08 -> 0.1.
const std::string kZ2001 =
    kHeader +
    "W,42.3584,-71.0598,Boston MA; US,N of patents = 3; top-25% (obs/exp)=(0.5/0.5),LimeGreen,1.39,,\n"
    "W,48.8566,2.3522,Paris; FR,N of patents = 2; top-25% (obs/exp)=(0.5/0.2),LimeGreen,1.10,,\n"
    "W,42.3736,-71.1097,Cambridge MA; US,N of patents = 1; top-25% (obs/exp)=(0.0/0.1),OrangeRed,0.69,,\n" +
    kTracks2001;

// Vertex lines: x = (180 + longit) / 360 and y = (90 - latit) / 180 at 5
// decimals; Boston 108.9402/360 = 0.302612 and 47.6416/180 = 0.264676;
// Cambridge 0.302473 and 0.264591; Haifa 0/0 -> 0.5, 0.5; Paris 182.3522/360
// = 0.506534 and 41.1434/180 = 0.228574. Every label begins with a capital:
// coordinate form, padded to 30 (13, 16, 9 and 9 characters).
const std::string kPaj2001 =
    "\n*Vertices 4"
    "\n1 \"Boston MA, US\"                  0.30261 0.26468  x_fact 1.39 y_fact 1.39"
    "\n2 \"Cambridge MA, US\"               0.30247 0.26459  x_fact 0.69 y_fact 0.69"
    "\n3 \"Haifa, IL\"                      0.50000 0.50000  x_fact 0.69 y_fact 0.69"
    "\n4 \"Paris, FR\"                      0.50653 0.22857  x_fact 1.10 y_fact 1.10"
    "\n*Matrix "
    "\n0 1 0 2 "
    "\n1 0 0 1 "
    "\n0 0 0 0 "
    "\n2 1 0 0 ";

// ---------------------------------------------------------------------------
// Interval 2002: patents P3, P4, P5. The same four places.
//   Boston    P3 1/3 -> 0.33;           1 address, 1 patent
//   Cambridge P3 1/3, P5 1/2: 0.33 + 0.5 = 0.83; 2, 2
//   Haifa     P4 -> 1.00;               1, 1
//   Paris     P3 1/3, P5 1/2 -> 0.83;   2, 2
// matrix: P3 (1,1,0,1), P4 (0,0,1,0), P5 (0,1,0,1), rows 1-2 zero.
// coocc: Boston-Cambridge 1, Boston-Paris 1, Cambridge-Paris 2 (P3, P5).
// Percentiles of 0.33, 0.83, 1.00, 0.83: 0, 25, 75, 25, all blue;
// iperc of the address counts 1, 2, 1, 2: 0, 50, 0, 50.
// Top-cited: 3 patents, cut ROUND(0.75) = 1; tc 7 (P4), 5, 0: only P4.
//   Boston    tc 0     observed 0  expected 0.0825 -> 0.08  z -0.3017 -> -0.30
//   Cambridge tc 5/2   observed 0  expected 0.2075 -> 0.21  z -0.4903 -> -0.49
//   Haifa     tc 7     observed 1  expected 0.25            z  1.0954 ->  1.10
//   Paris     tc 2.5   observed 0  expected 0.21            z -0.49
// z order: Haifa (unlocated), Cambridge and Paris (equal 0.83, place order),
// Boston.
// ---------------------------------------------------------------------------
const std::string kTracks2002 =
    "\n"
    "T,42.3584,-71.0598,Boston MA---Cambridge MA,weight = 1,,,0.69,\n"
    "T,42.3736,-71.1097,Boston MA---Cambridge MA,weight = 1,,,0.69,1\n"
    "\n"
    "T,42.3584,-71.0598,Boston MA---Paris,weight = 1,,,0.69,\n"
    "T,48.8566,2.3522,Boston MA---Paris,weight = 1,,,0.69,1\n"
    "\n"
    "T,42.3736,-71.1097,Cambridge MA---Paris,weight = 2,,,1.10,\n"
    "T,48.8566,2.3522,Cambridge MA---Paris,weight = 2,,,1.10,1\n";

const std::string kPat2002 = kHeader +
                             "W,42.3584,-71.0598,Boston MA; US,N = 1;Boston MA; US bottom-50%,blue,0.69,,\n"
                             "W,42.3736,-71.1097,Cambridge MA; US,N = 2;Cambridge MA; US bottom-50%,blue,1.10,,\n"
                             "W,48.8566,2.3522,Paris; FR,N = 2;Paris; FR bottom-50%,blue,1.10,,\n" +
                             kTracks2002;

const std::string kZ2002 =
    kHeader +
    "W,42.3736,-71.1097,Cambridge MA; US,N of patents = 2; top-25% (obs/exp)=(0.0/0.2),OrangeRed,1.10,,\n"
    "W,48.8566,2.3522,Paris; FR,N of patents = 2; top-25% (obs/exp)=(0.0/0.2),OrangeRed,1.10,,\n"
    "W,42.3584,-71.0598,Boston MA; US,N of patents = 1; top-25% (obs/exp)=(0.0/0.1),OrangeRed,0.69,,\n" +
    kTracks2002;

const std::string kPaj2002 =
    "\n*Vertices 4"
    "\n1 \"Boston MA, US\"                  0.30261 0.26468  x_fact 0.69 y_fact 0.69"
    "\n2 \"Cambridge MA, US\"               0.30247 0.26459  x_fact 1.10 y_fact 1.10"
    "\n3 \"Haifa, IL\"                      0.50000 0.50000  x_fact 0.69 y_fact 0.69"
    "\n4 \"Paris, FR\"                      0.50653 0.22857  x_fact 1.10 y_fact 1.10"
    "\n*Matrix "
    "\n0 1 0 1 "
    "\n1 0 0 2 "
    "\n0 0 0 0 "
    "\n1 2 0 0 ";

// word, varname, wordcount, fwordcount, patcount.
const Rows kWrd2001 = {{"Boston MA, US", "v1", "3", "1.83", "3"},
                       {"Cambridge MA, US", "v2", "1", "0.33", "1"},
                       {"Haifa, IL", "v3", "1", "1.00", "1"},
                       {"Paris, FR", "v4", "2", "0.83", "2"}};
const Rows kWrd2002 = {{"Boston MA, US", "v1", "1", "0.33", "1"},
                       {"Cambridge MA, US", "v2", "2", "0.83", "2"},
                       {"Haifa, IL", "v3", "1", "1.00", "1"},
                       {"Paris, FR", "v4", "2", "0.83", "2"}};

// Every file of the folder, by name.
std::vector<std::string> names_of(const std::map<std::string, std::string>& files) {
    std::vector<std::string> names;
    for (const auto& [name, bytes] : files) names.push_back(name);
    return names;
}

TEST(WholeRun, EveryFileOfTwoIntervalsAsWorkedOutByHand) {
    e2e::Folder dir;
    e2e::Inputs(kTi, kInv, kGeo, kAss).write(dir);
    const auto inputs = e2e::snapshot(dir.path());

    const e2e::RunResult r = e2e::run_corvant(dir.path(), e2e::answers("2", "inv"));
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ("", r.err);

    // The files a run leaves: the inputs untouched, the index files beside
    // them, the working tables and every interval's four outputs; nothing of
    // an interval at 2003.
    const auto files = e2e::snapshot(dir.path());
    for (const auto& [name, bytes] : inputs) EXPECT_TRUE(files.at(name) == bytes) << name << " changed";
    EXPECT_EQ((std::vector<std::string>{
                  "ass.dbf",      "city.idx",     "city2.idx",    "coocc.dbf",    "fyear.idx",    "geo.dbf",
                  "geotemp.dbf",  "inv.dbf",      "matrix.dbf",   "nr.idx",       "nr2.idx",      "nr3.idx",
                  "paj2001.txt",  "paj2002.txt",  "pat2001.txt",  "pat2002.txt",  "tc.idx",       "temp.dbf",
                  "temp.txt",     "temp2.dbf",    "temp3.dbf",    "ti.dbf",       "ti2.dbf",      "word.idx",
                  "word1.idx",    "word2.idx",    "word3.idx",    "wordcount.idx", "words.dbf",   "words.idx",
                  "wrd2001.dbf",  "wrd2002.dbf",  "z2001.txt",    "z2002.txt"}),
              names_of(files));

    // Per interval: the word table and the three text files.
    EXPECT_EQ(kWrd2001, e2e::table_rows(dir.file("wrd2001.dbf")));
    EXPECT_EQ(kWrd2002, e2e::table_rows(dir.file("wrd2002.dbf")));
    EXPECT_FILE_EQ(dir.file("pat2001.txt"), kPat2001);
    EXPECT_FILE_EQ(dir.file("z2001.txt"), kZ2001);
    EXPECT_FILE_EQ(dir.file("paj2001.txt"), kPaj2001);
    EXPECT_FILE_EQ(dir.file("pat2002.txt"), kPat2002);
    EXPECT_FILE_EQ(dir.file("z2002.txt"), kZ2002);
    EXPECT_FILE_EQ(dir.file("paj2002.txt"), kPaj2002);
    // The scratch file keeps the last significance overlay with its first LF.
    EXPECT_FILE_EQ(dir.file("temp.txt"), "\n" + kZ2002);

    // ti2: ti plus the filing year (last four characters of filed), no flag left.
    EXPECT_EQ((std::vector<std::string>{"NR", "FILED", "NRINV", "NRASS", "TC", "FYEAR"}),
              e2e::field_names(dir.file("ti2.dbf")));
    EXPECT_EQ((Rows{{"", "P1", "12/03/2001", "2", "1", "10", "2001"},
                    {"", "P2", "2001", "1", "1", "3", "2001"},
                    {"", "P3", "07/07/2002", "3", "1", "0", "2002"},
                    {"", "P4", "2002", "1", "2", "7", "2002"},
                    {"", "P5", "01/01/2003", "2", "1", "5", "2003"}}),
              e2e::table_rows(dir.file("ti2.dbf"), true));

    // The working tables of the last interval (2002).
    // temp2: its addresses in nr order, the states outside the US blanked.
    EXPECT_EQ((Rows{{"P3", "Boston", "MA", "US"},
                    {"P3", "Cambridge", "MA", "US"},
                    {"P3", "Paris", "", "FR"},
                    {"P4", "Haifa", "", "IL"},
                    {"P5", "Cambridge", "MA", "US"},
                    {"P5", "Paris", "", "FR"}}),
              e2e::table_rows(dir.file("temp2.dbf")));
    // temp3: the same addresses with their place labels in city.
    EXPECT_EQ((Rows{{"P3", "Boston MA, US", "MA", "US"},
                    {"P3", "Cambridge MA, US", "MA", "US"},
                    {"P3", "Paris, FR", "", "FR"},
                    {"P4", "Haifa, IL", "", "IL"},
                    {"P5", "Cambridge MA, US", "MA", "US"},
                    {"P5", "Paris, FR", "", "FR"}}),
              e2e::table_rows(dir.file("temp3.dbf")));
    // temp: the structure of matrix, as coocc was made from it.
    EXPECT_EQ((std::vector<std::string>{"FIELD_NAME", "FIELD_TYPE", "FIELD_LEN", "FIELD_DEC"}),
              e2e::field_names(dir.file("temp.dbf")));
    EXPECT_EQ((Rows{{"V1", "N", "6", "0"}, {"V2", "N", "6", "0"}, {"V3", "N", "6", "0"}, {"V4", "N", "6", "0"}}),
              e2e::table_rows(dir.file("temp.dbf")));
    // matrix: one row per patent of every year, 0 stored in every other cell.
    const std::vector<std::string> columns = {"V1", "V2", "V3", "V4"};
    EXPECT_EQ(columns, e2e::field_names(dir.file("matrix.dbf")));
    EXPECT_EQ((Rows{{"0", "0", "0", "0"}, {"0", "0", "0", "0"}, {"1", "1", "0", "1"}, {"0", "0", "1", "0"},
                    {"0", "1", "0", "1"}}),
              e2e::table_rows(dir.file("matrix.dbf")));
    // coocc with its diagonal stored as 0, not blank.
    EXPECT_EQ(columns, e2e::field_names(dir.file("coocc.dbf")));
    EXPECT_EQ((Rows{{"0", "1", "0", "1"}, {"1", "0", "0", "2"}, {"0", "0", "0", "0"}, {"1", "2", "0", "0"}}),
              e2e::table_rows(dir.file("coocc.dbf")));
    // geotemp: flag, word, latit, longit, wordcount (fractional), patcount,
    // iwordc, percentile, iperc, tc, observed, expected, zscore. No place
    // lacks a z statistic, so none is flagged.
    EXPECT_EQ((Rows{{"", "Boston MA, US", "42.3584", "-71.0598", "0.33", "1", "1", "0.00", "0.00", "0.00", "0.00",
                     "0.08", "-0.30"},
                    {"", "Cambridge MA, US", "42.3736", "-71.1097", "0.83", "2", "2", "25.00", "50.00", "2.50",
                     "0.00", "0.21", "-0.49"},
                    {"", "Haifa, IL", "0.0000", "0.0000", "1.00", "1", "1", "75.00", "0.00", "7.00", "1.00",
                     "0.25", "1.10"},
                    {"", "Paris, FR", "48.8566", "2.3522", "0.83", "2", "2", "25.00", "50.00", "2.50", "0.00",
                     "0.21", "-0.49"}}),
              e2e::table_rows(dir.file("geotemp.dbf"), true));

    // The run showed the network file on the screen as well.
    EXPECT_NE(std::string::npos, r.out.find(kPaj2002));
}

}  // namespace
