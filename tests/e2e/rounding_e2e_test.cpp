// A whole run whose numbers land on a rounding half: the fractional counts
// summed one address at a time, the expected counts of the citation statistics
// and the coordinates of the network file. A value is rounded on the fraction
// of its double scaled to the field's decimals, so a sum that reads 0.565 but
// scales to 56.49999999999999 is stored as 0.56.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/harness.h"
#include "e2e/inputs.h"

namespace {

using Rows = std::vector<std::vector<std::string>>;

// Apia: four inventors of P1 (nine inventors: 0.11 each, stored rounded after
// every addition: 0.44) and one of P2 (eight inventors: 0.44 + 0.125 = 0.565,
// which scales to 56.49999999999999): fwordcount 0.56.
// Raoul: one of P3 (two inventors) and one of P4 (twelve): 0.5 + 0.0833 is
// stored as 0.58, whose expected count 0.58 * 25 / 100 = 0.145 scales to
// 14.499999999999998: 0.14. Raoul stands at -27.9621 / -177.0822, whose network
// coordinates 0.0081049999 and 0.6553449999 print as 0.00810 and 0.65534.
const Rows kPatents = {{"P1", "01/02/1990", "9", "1", "10"},
                       {"P2", "01/02/1990", "8", "1", "0"},
                       {"P3", "01/02/1990", "2", "1", "7"},
                       {"P4", "01/02/1990", "12", "1", "0"}};
const Rows kInventors = {{"P1", "Apia", "", "WS"},  {"P1", "Apia", "", "WS"},  {"P1", "Apia", "", "WS"},
                         {"P1", "Apia", "", "WS"},  {"P2", "Apia", "", "WS"},  {"P3", "Raoul", "", "NZ"},
                         {"P4", "Raoul", "", "NZ"}};
const Rows kGeo = {{"Apia, WS", "-13.8333", "-171.7500"}, {"Raoul, NZ", "-27.9621", "-177.0822"}};

class RoundingRun : public ::testing::Test {
protected:
    void SetUp() override {
        e2e::Inputs(kPatents, kInventors, kGeo).write(dir);
        result = e2e::run_corvant(dir.path(), e2e::answers("1", "inv"));
        ASSERT_EQ(0, result.status) << result.err;
    }
    e2e::Folder dir;
    e2e::RunResult result;
};

TEST_F(RoundingRun, FractionalCountsExpectedCountsAndCoordinatesRoundOnTheScaledDouble) {
    EXPECT_EQ((std::vector<std::string>{"Apia, WS", "Raoul, NZ"}), e2e::column(dir.file("wrd1990.dbf"), "word"));
    EXPECT_EQ((std::vector<std::string>{"0.56", "0.58"}), e2e::column(dir.file("wrd1990.dbf"), "fwordcount"));
    EXPECT_EQ((std::vector<std::string>{"0.14", "0.14"}), e2e::column(dir.file("geotemp.dbf"), "expected"));
    // Raoul's expected 0.14 prints as 0.1 (0.15 would print as 0.2).
    EXPECT_FILE_EQ(dir.file("z1990.txt"),
                   "type,latitude,longitude,name,desc,color,n,width,end_track\n"
                   "W,-27.9621,-177.0822,Raoul; NZ,N of patents = 2; top-25% (obs/exp)=(0.0/0.1),OrangeRed,1.10,,\n"
                   "W,-13.8333,-171.7500,Apia; WS,N of patents = 2; top-25% (obs/exp)=(0.4/0.1),LimeGreen,1.10,,\n");
    EXPECT_FILE_EQ(dir.file("paj1990.txt"),
                   "\n*Vertices 2\n"
                   "1 \"Apia, WS\"                       0.02292 0.57685  x_fact 1.10 y_fact 1.10\n"
                   "2 \"Raoul, NZ\"                      0.00810 0.65534  x_fact 1.10 y_fact 1.10\n"
                   "*Matrix \n0 0 \n0 0 ");
}

}  // namespace
