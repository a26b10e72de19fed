// The network files of whole runs: every interval's file complete and closed
// when the run ends, untouched by the later intervals, and readable by a real
// Pajek client (networkx), whose nodes and weights agree with the word table
// and coocc of the interval.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "e2e/inputs.h"
#include "support/command.h"

namespace {

using Rows = std::vector<std::vector<std::string>>;

const std::vector<std::string> kYears = {"2001", "2002", "2003"};

// Patents in ascending year, numbered by their record, so that the patents
// of the years up to any year form a prefix of ti with the same matrix rows.
const Rows kPatents = {
    {"P1", "05/01/2001", "5", "1", "4"}, {"P2", "2001", "2", "1", "9"}, {"P3", "03/03/2002", "2", "1", "1"},
    {"P4", "2002", "3", "1", "0"},       {"P5", "2003", "1", "1", "2"}, {"P6", "2003", "2", "1", "2"},
};

// Every place of every interval has a patent, so every place gets a vertex
// line. P1 has two inventors in Aachen and three in Bergen: weight 6.
const Rows kInventors = {
    {"P1", "Aachen", "", "DE"},    {"P1", "Aachen", "", "DE"},    {"P1", "Bergen", "", "NO"},
    {"P1", "Bergen", "", "NO"},    {"P1", "Bergen", "", "NO"},    {"P2", "Aachen", "", "DE"},
    {"P2", "Cork", "", "IE"},      {"P3", "'s-Hertogenbosch", "", "NL"}, {"P3", "Aachen", "", "DE"},
    {"P4", "Aachen", "", "DE"},    {"P4", "Bergen", "", "NO"},    {"P4", "Cork", "", "IE"},
    {"P5", "Delft", "", "NL"},     {"P6", "Delft", "", "NL"},     {"P6", "Evora", "", "PT"},
    {"P6", "Boston", "MA", "US"},
};

// Cork and Evora are missing: they stand at 0/0.
const Rows kGeo = {{"Aachen, DE", "50.7753", "6.0839"},    {"Bergen, NO", "60.3913", "5.3221"},
                   {"Delft, NL", "52.0116", "4.3571"},     {"'s-Hertogenbosch, NL", "51.6978", "5.3037"},
                   {"Boston MA, US", "42.3584", "-71.0598"}};

// A folder with the input tables; `last_year` keeps the patents up to it.
class NetworkRun {
public:
    explicit NetworkRun(const std::string& last_year = "9999") {
        Rows ti;
        for (const auto& p : kPatents) {
            if (p[1].substr(p[1].size() - 4) <= last_year) ti.push_back(p);
        }
        e2e::Inputs(ti, kInventors, kGeo).write(dir);
        result = e2e::run_corvant(dir.path(), e2e::answers("1", "inv"));
    }
    std::string read(const std::string& name) const { return e2e::read_file(dir.file(name)); }

    e2e::Folder dir;
    e2e::RunResult result;
};

using e2e::lines_of;

TEST(NetworkRun, EveryNetworkFileIsCompleteAndClosedWhenTheRunEnds) {
    NetworkRun run;
    ASSERT_EQ(0, run.result.status) << run.result.err;
    for (const std::string& year : kYears) {
        const std::string paj = run.read("paj" + year + ".txt");
        const size_t n = e2e::column(run.dir.file("wrd" + year + ".dbf"), "word").size();
        SCOPED_TRACE("paj" + year + ".txt");
        ASSERT_FALSE(paj.empty());
        // An LF first, the last row's blank last: nothing was added when the
        // next interval's overlay, or the end of the run, closed the file.
        EXPECT_EQ('\n', paj.front());
        EXPECT_EQ(' ', paj.back());
        const std::vector<std::string> lines = lines_of(paj.substr(1));
        ASSERT_EQ(1 + n + 1 + n, lines.size());
        EXPECT_EQ("*Vertices " + std::to_string(n), lines[0]);
        EXPECT_EQ("*Matrix ", lines[1 + n]);
        for (size_t r = 0; r < n; ++r) {
            const std::string& row = lines[2 + n + r];
            EXPECT_EQ(n, static_cast<size_t>(std::count(row.begin(), row.end(), ' '))) << row;
        }
        // Every line was shown on the screen as well.
        EXPECT_NE(std::string::npos, run.result.out.find(paj)) << "not on the screen";
    }
    // The last interval's file was closed by the end of the run; the scratch
    // file holds the last significance overlay, not network lines.
    EXPECT_EQ(0u, run.read("temp.txt").find("\ntype,latitude,longitude,name,desc,color,n,width,end_track\n"));
    EXPECT_EQ(std::string::npos, run.read("temp.txt").find("*Vertices"));
}

testsupport::CommandRun python(const std::string& args) {
    return testsupport::run_command("/usr/bin/python3 " + args + " 2>&1");
}

// Reads a network file with networkx and prints the node count, the labels in
// file order, then the weight matrix in that order (0 where there is no edge).
constexpr const char* kReader = R"(import sys, networkx
g = networkx.read_pajek(sys.argv[1])
nodes = list(g.nodes)
print(len(nodes))
for u in nodes:
    print(u)
for u in nodes:
    print(" ".join(str(g[u][v]["weight"]) if g.has_edge(u, v) else "0" for v in nodes))
)";

TEST(NetworkRun, NetworkxReadsEveryNetworkFileWithTheWeightsOfCoocc) {
    if (python("-c 'import networkx'").status != 0) {
        GTEST_SKIP() << "networkx for /usr/bin/python3 is missing: install the Debian package python3-networkx";
    }
    NetworkRun run;
    ASSERT_EQ(0, run.result.status) << run.result.err;
    {
        std::ofstream script(run.dir.file("read_paj.py"));
        script << kReader;
    }
    for (const std::string& year : kYears) {
        SCOPED_TRACE("interval " + year);
        // coocc.dbf holds the last interval of a run: a run on the patents up
        // to this year ends with this interval, and writes the same file.
        NetworkRun prefix(year);
        ASSERT_EQ(0, prefix.result.status) << prefix.result.err;
        const std::string paj = "paj" + year + ".txt";
        EXPECT_EQ(run.read(paj), prefix.read(paj));

        const testsupport::CommandRun read = python(run.dir.file("read_paj.py") + " " + run.dir.file(paj));
        ASSERT_EQ(0, read.status) << read.out;
        const std::vector<std::string> out = lines_of(read.out);
        const std::vector<std::string> words = e2e::column(run.dir.file("wrd" + year + ".dbf"), "word");
        const size_t n = words.size();
        ASSERT_EQ(std::to_string(n), out.at(0));
        ASSERT_EQ(1 + 2 * n, out.size()) << read.out;
        EXPECT_EQ(words, std::vector<std::string>(out.begin() + 1, out.begin() + 1 + static_cast<long>(n)));

        const std::string coocc = prefix.dir.file("coocc.dbf");
        ASSERT_EQ(n, e2e::field_names(coocc).size());
        const Rows cells = e2e::table_rows(coocc);
        ASSERT_EQ(n, cells.size());
        for (size_t i = 0; i < n; ++i) {
            std::string row;
            for (size_t j = 0; j < n; ++j) row += (j ? " " : "") + std::to_string(std::stoi(cells[i][j]));
            EXPECT_EQ(row, out[1 + n + i]) << "row " << i + 1;
        }
    }
}

// The weights of this fixture, worked out from the addresses: P1 joins Aachen
// and Bergen with 2 x 3 = 6 and P2 Aachen and Cork with 1.
TEST(NetworkRun, TheFirstIntervalCarriesTheProductOfTheAddressCounts) {
    NetworkRun run;
    ASSERT_EQ(0, run.result.status) << run.result.err;
    const std::vector<std::string> lines = lines_of(run.read("paj2001.txt").substr(1));
    ASSERT_EQ(8u, lines.size());
    EXPECT_EQ((std::vector<std::string>{"*Matrix ", "0 6 1 ", "6 0 0 ", "1 0 0 "}),
              std::vector<std::string>(lines.begin() + 4, lines.end()));
}

}  // namespace
