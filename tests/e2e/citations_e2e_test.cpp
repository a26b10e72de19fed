// Whole runs: the citation statistics in geotemp, temp3, ti2 left without a
// flag, and the significance overlay z<year>.txt byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/harness.h"
#include "e2e/inputs.h"

namespace {

using Rows = std::vector<std::vector<std::string>>;

// Five patents of 1990; P1 (tc 10) is the one top-cited patent. Austin is a
// US address with an empty state, counted at its place like any other; P5 has no inventor count, so Paris has a
// fractional count of 0 and no z statistic.
const Rows kPatents = {{"P1", "01/02/1990", "2", "1", "10"},
                       {"P2", "01/02/1990", "1", "1", "3"},
                       {"P3", "01/02/1990", "1", "1", "2"},
                       {"P4", "01/02/1990", "1", "1", "0"},
                       {"P5", "01/02/1990", "0", "1", "0"}};
const Rows kInventors = {{"P1", "Boston", "MA", "US"}, {"P1", "Haifa", "", "IL"}, {"P2", "Boston", "MA", "US"},
                         {"P3", "Austin", "", "US"},   {"P4", "Austin", "", "US"}, {"P5", "Paris", "", "FR"}};

class CitationsRun {
public:
    CitationsRun(Rows patents, Rows inventors) {
        e2e::Inputs(patents, inventors,
                    {{"Boston MA, US", "42.3584", "-71.0598"},
                     {"Haifa, IL", "32.7940", "34.9896"},
                     {"Austin , US", "30.2672", "-97.7431"},
                     {"Paris, FR", "48.8566", "2.3522"}})
            .write(dir);
        const e2e::RunResult r = e2e::run_corvant(dir.path(), e2e::answers("1", "inv"));
        EXPECT_EQ(0, r.status) << r.err;
        EXPECT_EQ("", r.err);
    }
    // Chosen columns of geotemp, flag first.
    Rows geotemp(const std::vector<std::string>& fields) const {
        const std::string path = dir.file("geotemp.dbf");
        const Rows all = e2e::table_rows(path, true);
        const std::vector<std::string> names = e2e::field_names(path);
        Rows out;
        for (const auto& row : all) {
            std::vector<std::string> picked{row[0]};
            for (const auto& f : fields) {
                for (size_t i = 0; i < names.size(); ++i) {
                    if (names[i] == f) picked.push_back(row[i + 1]);
                }
            }
            out.push_back(picked);
        }
        return out;
    }
    bool ti2_has_a_flag() const {
        for (const auto& row : e2e::table_rows(dir.file("ti2.dbf"), true)) {
            if (row[0] == "*") return true;
        }
        return false;
    }

    e2e::Folder dir;
};

const std::string kZ1990 =
    "type,latitude,longitude,name,desc,color,n,width,end_track\n"
    "W,30.2672,-97.7431,Austin ; US,N of patents = 2; top-25% (obs/exp)=(0.0/0.5),OrangeRed,1.10,,\n"
    "W,42.3584,-71.0598,Boston MA; US,N of patents = 2; top-25% (obs/exp)=(0.5/0.4),LimeGreen,1.10,,\n"
    "W,32.7940,34.9896,Haifa; IL,N of patents = 1; top-25% (obs/exp)=(0.5/0.1),LimeGreen,0.69,,\n"
    "W,48.8566,2.3522,Paris; FR,N of patents = 1; top-25% (obs/exp)=(0.0/0.0),Grey,0.69,,\n"
    "\n"
    "T,42.3584,-71.0598,Boston MA---Haifa,weight = 1,,,0.69,\n"
    "T,32.7940,34.9896,Boston MA---Haifa,weight = 1,,,0.69,1\n";

TEST(CitationsRun, WritesTheStatisticsAndTheSignificanceOverlay) {
    CitationsRun run(kPatents, kInventors);
    // Place order of the word table: Austin, Boston, Haifa, Paris. tc and
    // observed split P1 over its two inventors; expected is a quarter of the
    // stored fractional count, stored rounded, and the z test reads it so.
    EXPECT_EQ((Rows{{"", "Austin , US", "2.00", "2.00", "0.00", "0.50", "-0.76"},
                    {"", "Boston MA, US", "1.50", "8.00", "0.50", "0.38", "0.15"},
                    {"", "Haifa, IL", "0.50", "5.00", "0.50", "0.13", "0.77"},
                    {"*", "Paris, FR", "0.00", "0.00", "0.00", "0.00", ""}}),
              run.geotemp({"WORD", "WORDCOUNT", "TC", "OBSERVED", "EXPECTED", "ZSCORE"}));
    EXPECT_FILE_EQ(run.dir.file("z1990.txt"), kZ1990);
    EXPECT_EQ("\n" + kZ1990, e2e::read_file(run.dir.file("temp.txt")));
    EXPECT_EQ((std::vector<std::string>{"Boston MA, US", "Haifa, IL", "Boston MA, US", "Austin , US", "Austin , US",
                                        "Paris, FR"}),
              e2e::column(run.dir.file("temp3.dbf"), "city"));
    EXPECT_FALSE(run.ti2_has_a_flag());
}

// A later year with a patent cited far more changes nothing in 1990, and its
// own interval flags that one patent (the cut of one patent is 0).
TEST(CitationsRun, EachIntervalChoosesItsOwnTopCitedPatents) {
    Rows patents = kPatents;
    patents.push_back({"P6", "01/02/1991", "1", "1", "50"});
    Rows inventors = kInventors;
    inventors.push_back({"P6", "Haifa", "", "IL"});
    CitationsRun run(patents, inventors);
    EXPECT_FILE_EQ(run.dir.file("z1990.txt"), kZ1990);
    // 1991: Haifa alone, observed 1 of a fractional count of 1.
    EXPECT_EQ((Rows{{"", "Haifa, IL", "1.00", "50.00", "1.00", "0.25", "1.10"}}),
              run.geotemp({"WORD", "WORDCOUNT", "TC", "OBSERVED", "EXPECTED", "ZSCORE"}));
    EXPECT_FILE_EQ(run.dir.file("z1991.txt"),
                   "type,latitude,longitude,name,desc,color,n,width,end_track\n"
                   "W,32.7940,34.9896,Haifa; IL,N of patents = 1; top-25% (obs/exp)=(1.0/0.3),LimeGreen,0.69,,\n");
    EXPECT_FALSE(run.ti2_has_a_flag());
}

}  // namespace
