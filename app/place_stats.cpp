// The first stage of output: geotemp, the place statistics table of the
// interval: one row per place of the word table, in place-number order, with
// its counts, its coordinates from geo and two percentile ranks.
//
// Leaves area 1 with geo in word1 order, area 2 with the word table in word
// order, and area 3 current with geotemp under the filter "patcount >=vsize",
// at end of file.
#include <algorithm>
#include <string>
#include <vector>

#include "app/geotemp_fields.h"
#include "app/program.h"
#include "runtime/value.h"
#include "runtime/workarea.h"

namespace corvant {

namespace {

// geotemp made anew with geo's structure and one row per word-table row. The
// append copies fields by name, so the word table's wordcount lands in
// geotemp's wordcount until the join puts the fractional count there.
void create_geotemp(const std::string& vwrd) {
    rt::DbSelectArea(1);
    rt::dbusearea("geo");
    // Every field geotemp is read or written by, checked on geo itself, so a
    // report names the table the user has to mend.
    const rt::Table& geo = rt::current().table();
    for (const char* name : {"word", "latit", "longit", "wordcount", "patcount", "iwordc", "percentile", "iperc", "tc",
                             "observed", "expected", "zscore"}) {
        geo.need_field(name);
    }
    rt::dbcopyst("geotemp");
    rt::dbcreateindex("word1", "word");
    rt::DbSelectArea(3);
    rt::dbusearea("geotemp");
    rt::dbapp(vwrd);
}

void open_word_table(const std::string& vwrd) {
    rt::DbSelectArea(2);
    rt::dbusearea(vwrd);
    rt::dbcreateindex("word", "word");
}

// Counts from the word table and coordinates from geo, each found by a prefix
// seek of the trimmed label; a label not found gives 0.
void join_counts_and_coordinates() {
    rt::WorkArea& geo = rt::area(1);
    rt::WorkArea& words = rt::area(2);
    rt::WorkArea& g = rt::area(3);
    const int geo_latit = geo.table().need_field("latit");
    const int geo_longit = geo.table().need_field("longit");
    const int words_fwordcount = words.table().need_field("fwordcount");
    const int words_patcount = words.table().need_field("patcount");
    const int words_wordcount = words.table().need_field("wordcount");
    const GeotempFields f(g.table());

    rt::DbSelectArea(3);
    for (rt::dbgotop(); !g.eof(); g.skip()) {
        const std::string vword = rt::trim(g.text(f.word));
        rt::Value fvcount = rt::integer(0), pcount = rt::integer(0), ivcount = rt::integer(0);
        if (words.seek(vword)) {
            fvcount = words.get(words_fwordcount);
            pcount = words.get(words_patcount);
            ivcount = words.get(words_wordcount);
        }
        rt::Value vlatit = rt::integer(0), vlongit = rt::integer(0);
        if (geo.seek(vword)) {
            vlatit = geo.get(geo_latit);
            vlongit = geo.get(geo_longit);
        }
        g.put(f.wordcount, fvcount);
        g.put(f.patcount, pcount);
        g.put(f.iwordc, ivcount);
        g.put(f.latit, vlatit);
        g.put(f.longit, vlongit);
    }
}

// How many of the sorted values are strictly less than v.
size_t count_below(const std::vector<double>& sorted, double v) {
    return static_cast<size_t>(std::lower_bound(sorted.begin(), sorted.end(), v) - sorted.begin());
}

// Percentile ranks among the ranked places (patcount >= vsize): 100 times the
// number of ranked places with a strictly smaller stored value, divided by
// their number. Sorting the stored values once gives every place's count of
// smaller ones; equal stored values share a rank.
void rank_places(const Interval& interval) {
    rt::DbSelectArea(3);
    rt::WorkArea& g = rt::current();
    const GeotempFields f(g.table());
    set_ranked_places_filter(interval);

    std::vector<double> counts, icounts;
    rt::dbeval([&] {
        counts.push_back(g.num(f.wordcount));
        icounts.push_back(g.num(f.iwordc));
    });
    std::vector<double> sorted_counts = counts, sorted_icounts = icounts;
    std::sort(sorted_counts.begin(), sorted_counts.end());
    std::sort(sorted_icounts.begin(), sorted_icounts.end());

    const double vreccount = static_cast<double>(counts.size());
    size_t r = 0;
    // The same ranked places in the same record order; ends at end of file.
    rt::dbeval([&] {
        const double vlower = static_cast<double>(count_below(sorted_counts, counts[r]));
        const double vilower = static_cast<double>(count_below(sorted_icounts, icounts[r]));
        g.put(f.percentile, rt::Number(100 * vlower / vreccount));
        g.put(f.iperc, rt::Number(100 * vilower / vreccount));
        ++r;
    });
}

}  // namespace

void place_stats(const Interval& interval) {
    create_geotemp(interval.vwrd);
    open_word_table(interval.vwrd);
    join_counts_and_coordinates();
    rank_places(interval);
}

}  // namespace corvant
