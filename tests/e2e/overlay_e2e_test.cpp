// Whole runs of corvant: the percentile overlay pat<year>.txt, byte for byte,
// from the input tables to the file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/harness.h"
#include "e2e/inputs.h"

namespace {

using Rows = std::vector<std::vector<std::string>>;

const std::string kHeader = "type,latitude,longitude,name,desc,color,n,width,end_track";

// A folder with the input tables, and a run of one-year intervals.
struct Inputs {
    Inputs(const Rows& ti, const Rows& inv, const e2e::Fixture& geo) {
        e2e::Inputs in(ti, inv);
        in.geo = geo;
        in.write(dir);
    }
    std::string run_and_read(const std::string& file) {
        const e2e::RunResult r = e2e::run_corvant(dir.path(), e2e::answers("1", "inv"));
        EXPECT_EQ(0, r.status) << r.err;
        return e2e::read_file(dir.file(file));
    }
    e2e::Folder dir;
};

// Of the 3 ranked places Boston has the largest fractional count (2.00): its
// rank is 100 x 2 / 3 = 66.67, cyan. Boston and Cambridge share two patents:
// one track of weight 2. W lines follow the word table, not geo.
TEST(PercentileOverlayRun, WritesTheOverlayOfAnInterval) {
    Inputs in({{"P1", "01/02/1990", "2", "1", "0"},
               {"P2", "03/04/1990", "2", "1", "0"},
               {"P3", "05/06/1990", "1", "1", "0"},
               {"P4", "07/08/1990", "1", "1", "0"}},
              {{"P1", "Boston", "MA", "US"},
               {"P1", "Cambridge", "MA", "US"},
               {"P2", "Cambridge", "MA", "US"},
               {"P2", "Boston", "MA", "US"},
               {"P3", "Boston", "MA", "US"},
               {"P4", "Paris", "", "FR"}},
              e2e::geo_table({{"Paris, FR", "48.8566", "2.3522"},
                              {"Boston MA, US", "42.3584", "-71.0598"},
                              {"Cambridge MA, US", "42.3736", "-71.1097"}}));
    const std::string expected = kHeader + "\n" +
                                 "W,42.3584,-71.0598,Boston MA; US,N = 3;Boston MA; US top-50%,cyan,1.39,,\n"
                                 "W,42.3736,-71.1097,Cambridge MA; US,N = 2;Cambridge MA; US bottom-50%,blue,1.10,,\n"
                                 "W,48.8566,2.3522,Paris; FR,N = 1;Paris; FR bottom-50%,blue,0.69,,\n"
                                 "\n"
                                 "T,42.3584,-71.0598,Boston MA---Cambridge MA,weight = 2,,,1.10,\n"
                                 "T,42.3736,-71.1097,Boston MA---Cambridge MA,weight = 2,,,1.10,1\n";
    EXPECT_EQ("", e2e::first_difference(expected, in.run_and_read("pat1990.txt")));
}

// 75 ranked places, one of them alone with the largest count: its rank
// 100 x 74 / 75 = 98.67 is stored as 99 in a field of 0 decimals (red) and as
// 98.67 in one of 2 (fuchsia).
TEST(PercentileOverlayRun, ClassFollowsTheStoredPercentile) {
    struct Case {
        int decimals;
        std::string line;
    };
    const std::vector<Case> cases = {
        {0, "W,1.0000,1.0000,C00; NO,N = 2;C00; NO top-1%,red,1.10,,"},
        {2, "W,1.0000,1.0000,C00; NO,N = 2;C00; NO top-5%,fuchsia,1.10,,"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.decimals);
        Rows ti, inv, geo_rows;
        for (int k = 0; k < 75; ++k) {
            const std::string city = (k < 10 ? "C0" : "C") + std::to_string(k);
            ti.push_back({"P" + std::to_string(k + 1), "01/01/1990", "1", "1", "0"});
            inv.push_back({"P" + std::to_string(k + 1), city, "", "NO"});
            geo_rows.push_back({city + ", NO", "1.0000", "1.0000"});
        }
        ti.push_back({"P76", "01/01/1990", "1", "1", "0"});
        inv.push_back({"P76", "C00", "", "NO"});
        e2e::Fixture geo = e2e::geo_table(geo_rows);
        for (rt::FieldDesc& f : geo.fields) {
            if (f.name == "PERCENTILE") f.dec = c.decimals;
        }
        Inputs in(ti, inv, geo);
        const std::string pat = in.run_and_read("pat1990.txt");
        EXPECT_EQ(0u, pat.find(kHeader + "\n" + c.line + "\n")) << pat.substr(0, 200);
    }
}

}  // namespace
