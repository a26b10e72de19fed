// Bounded stress runs of corvant: thirty intervals of one year, and one
// interval with 2046 places, the most a table can hold as columns, whose
// labels and place names fill their fields exactly.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "e2e/inputs.h"

namespace {

using Rows = std::vector<std::vector<std::string>>;

// Counts the occurrences of `needle` in `s`.
size_t count_of(const std::string& s, const std::string& needle) {
    size_t n = 0;
    for (size_t at = s.find(needle); at != std::string::npos; at = s.find(needle, at + needle.size())) ++n;
    return n;
}

// The five input tables, and a check that a run leaves them as they were.
class StressRun : public ::testing::Test {
protected:
    void write_inputs(const e2e::Fixture& ti, const e2e::Fixture& inv, const e2e::Fixture& words,
                      const e2e::Fixture& geo) {
        e2e::Inputs in;
        in.ti = ti;
        in.inv = inv;
        in.words = words;
        in.geo = geo;
        in.write(dir);
        for (const char* name : {"ti.dbf", "inv.dbf", "ass.dbf", "words.dbf", "geo.dbf"}) {
            inputs_[name] = e2e::read_file(dir.file(name));
        }
    }
    e2e::RunResult run() {
        const e2e::RunResult r = e2e::run_corvant(dir.path(), e2e::answers("1", "inv"));
        for (const auto& [name, bytes] : inputs_) EXPECT_TRUE(e2e::read_file(dir.file(name)) == bytes) << name;
        return r;
    }
    e2e::Folder dir;

private:
    std::map<std::string, std::string> inputs_;
};

// 1980 to 2009, two patents a year: one in Oslo and Boston, one in Bergen.
TEST_F(StressRun, ThirtyIntervalsOfOneYear) {
    Rows ti, inv;
    for (int year = 1980; year < 2010; ++year) {
        const std::string a = "P" + std::to_string(2 * (year - 1980) + 1);
        const std::string b = "P" + std::to_string(2 * (year - 1980) + 2);
        ti.push_back({a, "01/01/" + std::to_string(year), "2", "1", std::to_string(year % 7)});
        ti.push_back({b, "06/30/" + std::to_string(year), "1", "1", std::to_string(year % 5)});
        inv.push_back({a, "Oslo", "", "NO"});
        inv.push_back({a, "Boston", "MA", "US"});
        inv.push_back({b, "Bergen", "", "NO"});
    }
    write_inputs(e2e::ti_table(ti), e2e::address_table(inv), e2e::words_table(),
                 e2e::geo_table({{"Bergen, NO", "60.3913", "5.3221"},
                                 {"Boston MA, US", "42.3584", "-71.0598"},
                                 {"Oslo, NO", "59.9139", "10.7522"}}));
    const e2e::RunResult r = run();
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ("", r.err);
    for (int year = 1980; year < 2010; ++year) {
        const std::string y = std::to_string(year);
        SCOPED_TRACE(y);
        EXPECT_EQ((Rows{{"Bergen, NO", "v1", "1", "1.00", "1"},
                        {"Boston MA, US", "v2", "1", "0.50", "1"},
                        {"Oslo, NO", "v3", "1", "0.50", "1"}}),
                  e2e::table_rows(dir.file("wrd" + y + ".dbf")));
        // Oslo and Boston co-occur: one track in each overlay, weight 1.
        for (const std::string overlay : {"pat", "z"}) {
            const std::string text = e2e::read_file(dir.file(overlay + y + ".txt"));
            EXPECT_EQ(0u, text.find("type,latitude,longitude,name,desc,color,n,width,end_track\nW,")) << overlay;
            EXPECT_EQ(3u, count_of(text, "\nW,")) << overlay;
            EXPECT_EQ(2u, count_of(text, "\nT,")) << overlay;
        }
        EXPECT_EQ(0u, e2e::read_file(dir.file("paj" + y + ".txt")).find("\n*Vertices 3\n")) << y;
    }
    EXPECT_FALSE(e2e::file_exists(dir.file("wrd2010.dbf")));
}

// One patent with an address in each of 2046 places: the word table, matrix
// and coocc at the most a table can hold. Every label ("C0001, NO") fills the
// word fields of words and geo exactly, and every place number ("v2046") the
// varname field; three places are located.
TEST_F(StressRun, TwoThousandFortySixPlacesInOneInterval) {
    constexpr int kPlaces = 2046;
    constexpr int kLabel = 9;  // "C0001, NO"
    Rows inv;
    std::vector<std::string> labels;
    for (int k = 1; k <= kPlaces; ++k) {
        char city[8];
        std::snprintf(city, sizeof city, "C%04d", k);
        inv.push_back({"P1", city, "", "NO"});
        labels.push_back(std::string(city) + ", NO");
    }
    e2e::Fixture words = e2e::words_table(kLabel);
    words.fields[1].len = 5;  // varname
    write_inputs(e2e::ti_table({{"P1", "1990", "1", "1", "4"}}), e2e::address_table(inv), words,
                 e2e::geo_table({{labels[0], "10", "20"}, {labels[1], "11", "21"}, {labels[kPlaces - 1], "12", "22"}},
                                kLabel));
    const e2e::RunResult r = run();
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ("", r.err);

    EXPECT_EQ(labels, e2e::column(dir.file("wrd1990.dbf"), "word"));
    const std::vector<std::string> varnames = e2e::column(dir.file("wrd1990.dbf"), "varname");
    ASSERT_EQ(static_cast<size_t>(kPlaces), varnames.size());
    EXPECT_EQ("v2046", varnames.back());

    const std::vector<std::string> columns = e2e::field_names(dir.file("matrix.dbf"));
    ASSERT_EQ(static_cast<size_t>(kPlaces), columns.size());
    EXPECT_EQ("V2046", columns.back());
    EXPECT_EQ(Rows({std::vector<std::string>(kPlaces, "1")}), e2e::table_rows(dir.file("matrix.dbf")));

    // coocc: 1 off the diagonal, 0 on it; the header length (32 + 32 x 2046 +
    // 1 = 65505) just fits its 16 bits.
    const std::string coocc = e2e::read_file(dir.file("coocc.dbf"));
    const size_t header = 32 + 32 * kPlaces + 1, record = 1 + 6 * kPlaces;
    ASSERT_EQ(header + kPlaces * record + 1, coocc.size());
    EXPECT_EQ(header, static_cast<unsigned char>(coocc[8]) | static_cast<size_t>(static_cast<unsigned char>(coocc[9])) << 8);
    auto cell = [&](size_t row, size_t col) { return coocc.substr(header + (row - 1) * record + 1 + (col - 1) * 6, 6); };
    EXPECT_EQ("     0", cell(1, 1));
    EXPECT_EQ("     1", cell(1, 2));
    EXPECT_EQ("     1", cell(kPlaces, 1));
    EXPECT_EQ("     0", cell(kPlaces, kPlaces));

    // The three located places and the three tracks between them.
    const std::string pat = e2e::read_file(dir.file("pat1990.txt"));
    EXPECT_EQ(3u, count_of(pat, "\nW,"));
    EXPECT_EQ(6u, count_of(pat, "\nT,"));
    EXPECT_NE(std::string::npos, pat.find("\nT,10.0000,20.0000,C0001---C2046,weight = 1,,,0.69,\n"));
    const std::string paj = e2e::read_file(dir.file("paj1990.txt"));
    EXPECT_EQ(0u, paj.find("\n*Vertices 2046\n"));
    EXPECT_EQ(static_cast<size_t>(kPlaces), count_of(paj.substr(paj.find("*Matrix")), "\n"));
}

}  // namespace
