// gen_sample: writes a deterministic set of input tables into the current
// folder: ti (patents), inv (inventor addresses), ass (assignee addresses),
// words (the word-table template) and geo (the geocoded place list).
//
//   gen_sample [patents [seed [years]]]
//
// Small sizes use a few dozen real cities (US cities with their states, some
// Israeli ones, others in Europe and Asia; a few of them are left out of geo).
// Large sizes add synthetic places, up to 2,000 in all, so that every interval
// stays within the 2,046 columns a table can hold.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/place_label.h"
#include "runtime/error.h"
#include "runtime/table.h"

namespace {

// A small deterministic generator (splitmix64): the same seed gives the same
// tables on every machine.
class Rng {
public:
    // Every value depends only on the seed and the number of draws made so far, so the order of
    // draws in generate fixes the tables: adding or moving a draw changes everything after it for
    // the same seed.
    explicit Rng(uint64_t seed) : s_(seed * 0x9E3779B97F4A7C15ull + 1) {}
    uint64_t next() {
        uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // n must be positive; below(4), for example, gives 0 to 3.
    int below(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }
    // The top 53 bits divided by 2^53 give a double in [0, 1), never 1, which draw_place and the
    // log in generate rely on.
    double unit() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }

private:
    uint64_t s_;
};

struct Place {
    std::string city, state, country;
    double lat, lon;
    bool in_geo;
};

// List order matters: draw_place favours low indices, so the places listed first get the most
// addresses.
std::vector<Place> real_places() {
    return {
        {"Boston", "MA", "US", 42.3584, -71.0598, true},
        {"Cambridge", "MA", "US", 42.3736, -71.1097, true},
        {"New York", "NY", "US", 40.7128, -74.0060, true},
        {"San Jose", "CA", "US", 37.3382, -121.8863, true},
        {"Palo Alto", "CA", "US", 37.4419, -122.1430, true},
        {"Austin", "TX", "US", 30.2672, -97.7431, true},
        {"Seattle", "WA", "US", 47.6062, -122.3321, true},
        {"Chicago", "IL", "US", 41.8781, -87.6298, true},
        {"Portland", "OR", "US", 45.5152, -122.6784, true},
        {"Portland", "ME", "US", 43.6591, -70.2568, true},
        {"Minneapolis", "MN", "US", 44.9778, -93.2650, true},
        {"Rochester", "NY", "US", 43.1566, -77.6088, true},
        {"Ann Arbor", "MI", "US", 42.2808, -83.7430, true},
        {"Raleigh", "NC", "US", 35.7796, -78.6382, true},
        {"San Diego", "CA", "US", 32.7157, -117.1611, true},
        {"Haifa", "", "IL", 32.7940, 34.9896, true},
        {"Tel Aviv", "", "IL", 32.0853, 34.7818, true},
        {"Jerusalem", "", "IL", 31.7683, 35.2137, true},
        {"Rehovot", "", "IL", 31.8928, 34.8113, true},
        {"Herzliya", "", "IL", 32.1624, 34.8447, false},
        {"Amsterdam", "NH", "NL", 52.3676, 4.9041, true},
        {"Eindhoven", "NB", "NL", 51.4416, 5.4697, true},
        {"Leiden", "ZH", "NL", 52.1601, 4.4970, true},
        {"Paris", "", "FR", 48.8566, 2.3522, true},
        {"Grenoble", "", "FR", 45.1885, 5.7245, true},
        {"Munich", "BY", "DE", 48.1351, 11.5820, true},
        {"Stuttgart", "BW", "DE", 48.7758, 9.1829, true},
        {"Berlin", "", "DE", 52.5200, 13.4050, true},
        {"London", "", "GB", 51.5074, -0.1278, true},
        {"Cambridge", "", "GB", 52.2053, 0.1218, true},
        {"Zurich", "ZH", "CH", 47.3769, 8.5417, true},
        {"Basel", "BS", "CH", 47.5596, 7.5886, true},
        {"Stockholm", "", "SE", 59.3293, 18.0686, true},
        {"Helsinki", "", "FI", 60.1699, 24.9384, true},
        {"Tokyo", "", "JP", 35.6762, 139.6503, true},
        {"Osaka", "", "JP", 34.6937, 135.5023, true},
        {"Kyoto", "", "JP", 35.0116, 135.7681, false},
        {"Seoul", "", "KR", 37.5665, 126.9780, true},
        {"Toronto", "ON", "CA", 43.6532, -79.3832, true},
        {"Sydney", "NSW", "AU", -33.8688, 151.2093, true},
        {"Sao Paulo", "SP", "BR", -23.5505, -46.6333, false},
        {"Bangalore", "KA", "IN", 12.9716, 77.5946, true},
    };
}

// Synthetic places for large samples: names that begin with a capital letter,
// spread over the map.
void add_synthetic_places(std::vector<Place>& places, size_t total, Rng& rng) {
    static const char* countries[] = {"US", "DE", "JP", "FR", "GB", "NL", "IL", "KR", "CA", "SE"};
    // Numbering continues from the places already present, so with 42 real places and a total of
    // 1000, the names run from Town 0042 to Town 0999.
    for (size_t k = places.size(); k < total; ++k) {
        Place p;
        p.country = countries[rng.below(10)];
        char name[32];
        std::snprintf(name, sizeof name, "Town %04zu", k);
        p.city = name;
        // A US place gets a two-letter state made of a random capital letter followed by X; other
        // places get a blank state.
        p.state = p.country == "US" ? std::string(1, static_cast<char>('A' + rng.below(26))) + "X" : "";
        // Latitudes fall in [-50, 70) and longitudes in [-170, 170), both rounded to four
        // decimals.
        p.lat = std::round((rng.unit() * 120 - 50) * 10000) / 10000;
        p.lon = std::round((rng.unit() * 340 - 170) * 10000) / 10000;
        // Each synthetic place has a one-in-fifty chance of being left out of geo.
        p.in_geo = rng.below(50) != 0;
        places.push_back(p);
    }
}

rt::FieldDesc text_field(const char* name, int len) { return {name, 'C', len, 0, 0}; }
rt::FieldDesc number_field(const char* name, int len, int dec) { return {name, 'N', len, dec, 0}; }

// A place drawn with a skewed weight, so that a few places hold many addresses.
int draw_place(Rng& rng, size_t n) {
    const double u = rng.unit();
    // u^2.2 bunches draws near 0. With 42 places, u = 0.5 gives about 0.218, times 42 is 9.1, so
    // index 9, and about half of all draws land on indices 0 to 9. The remainder keeps the result
    // below n.
    return static_cast<int>(std::pow(u, 2.2) * static_cast<double>(n)) % static_cast<int>(n);
}

void write_addresses(const char* name, const std::vector<std::vector<int>>& per_patent,
                     const std::vector<Place>& places) {
    auto t = rt::Table::create(name, {text_field("NR", 10), text_field("CITY", 30), text_field("STATE", 3),
                                      text_field("COUNTRY", 2)});
    for (size_t i = 0; i < per_patent.size(); ++i) {
        char nr[32];
        // NR uses the same P%07zu form as ti, P0000001 for the first patent, so address rows match
        // their patent. Each place in a patent's list gets its own row, repeats included.
        std::snprintf(nr, sizeof nr, "P%07zu", i + 1);
        for (int k : per_patent[i]) {
            const Place& p = places[static_cast<size_t>(k)];
            const uint32_t rec = t->append_blank();
            t->put(rec, 0, std::string(nr));
            t->put(rec, 1, p.city);
            t->put(rec, 2, p.state);
            t->put(rec, 3, p.country);
        }
    }
    t->flush();
}

void generate(size_t patents, uint64_t seed, int years) {
    Rng rng(seed);
    std::vector<Place> places = real_places();
    // Synthetic places are added only past 2,000 patents, one place per 40 patents, up to 2,000
    // places in all; 40,000 patents give 1,000 places.
    if (patents > 2000) add_synthetic_places(places, std::min<size_t>(2000, patents / 40), rng);

    std::vector<std::vector<int>> inventors(patents), assignees(patents);
    auto ti = rt::Table::create("ti", {text_field("NR", 10), text_field("FILED", 10), number_field("NRINV", 3, 0),
                                       number_field("NRASS", 3, 0), number_field("TC", 5, 0)});
    for (size_t i = 0; i < patents; ++i) {
        // Filing years rise with the patent index. With 300 patents over 8 years, index 299 gets
        // 299*8/300 = 7, so 1997.
        const int year = 1990 + static_cast<int>(i * static_cast<size_t>(years) / patents);
        const int ninv = 1 + rng.below(4);
        const int home = draw_place(rng, places.size());
        // Each patent has 1 to 4 inventors, each at the home place unless a one-in-three draw
        // picks another place.
        for (int k = 0; k < ninv; ++k) inventors[i].push_back(rng.below(3) == 0 ? draw_place(rng, places.size()) : home);
        // One patent in five gets a second assignee; the first assignee is always at home.
        const int nass = 1 + (rng.below(5) == 0);
        for (int k = 0; k < nass; ++k) assignees[i].push_back(k == 0 ? home : draw_place(rng, places.size()));

        char nr[32], filed[48];
        std::snprintf(nr, sizeof nr, "P%07zu", i + 1);
        // Days run from 1 to 28, so every month-and-day pair is a real date.
        std::snprintf(filed, sizeof filed, "%02d/%02d/%04d", 1 + rng.below(12), 1 + rng.below(28), year);
        const uint32_t rec = ti->append_blank();
        ti->put(rec, 0, std::string(nr));
        ti->put(rec, 1, std::string(filed));
        ti->put(rec, 2, rt::Number(ninv));
        ti->put(rec, 3, rt::Number(nass));
        // TC is floor(-ln(1-u)*8), an exponential draw with mean 8 cut to a whole number; 1-u is
        // never 0, so the log stays finite.
        ti->put(rec, 4, rt::Number(std::floor(-std::log(1 - rng.unit()) * 8)));
    }
    ti->flush();
    write_addresses("inv", inventors, places);
    write_addresses("ass", assignees, places);

    // words gets its structure only and no rows.
    auto words = rt::Table::create("words", {text_field("WORD", 60), text_field("VARNAME", 6),
                                             number_field("WORDCOUNT", 8, 0), number_field("FWORDCOUNT", 10, 2),
                                             number_field("PATCOUNT", 8, 0)});
    words->flush();

    // geo has the full column set, but only WORD, LATIT and LONGIT are filled; the other fields
    // stay blank.
    auto geo = rt::Table::create(
        "geo", {text_field("WORD", 60), number_field("LATIT", 10, 4), number_field("LONGIT", 10, 4),
                number_field("WORDCOUNT", 10, 2), number_field("PATCOUNT", 8, 0), number_field("IWORDC", 8, 0),
                number_field("PERCENTILE", 6, 2), number_field("IPERC", 6, 2), number_field("TC", 10, 2),
                number_field("OBSERVED", 10, 2), number_field("EXPECTED", 10, 2), number_field("ZSCORE", 8, 2)});
    for (const Place& p : places) {
        if (!p.in_geo) continue;
        // WORD holds the label that place_label builds from city, state and country.
        const std::string label = corvant::place_label(p.city, p.state, p.country);
        const uint32_t rec = geo->append_blank();
        geo->put(rec, 0, label);
        geo->put(rec, 1, rt::Number(p.lat, 4));
        geo->put(rec, 2, rt::Number(p.lon, 4));
    }
    geo->flush();
}

}  // namespace

int main(int argc, char** argv) {
    // Missing arguments fall back to 300 patents, seed 1, and 8 years (20 past 2,000 patents).
    // Text that is not a number reads as 0.
    const size_t patents = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 300;
    const uint64_t seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;
    const int years = argc > 3 ? std::atoi(argv[3]) : (patents > 2000 ? 20 : 8);
    try {
        // A year count below 1 is raised to 1, which files every patent in 1990.
        generate(patents, seed, years < 1 ? 1 : years);
    } catch (const rt::AbortRun& e) {
        std::fprintf(stderr, "gen_sample: %s\n", e.what());
        return 1;
    }
    return 0;
}
