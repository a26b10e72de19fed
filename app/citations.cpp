// Citation statistics of the interval: the top-cited patents (the quarter of
// the interval's patents with the highest tc, ties at the cut included), and
// for every place of geotemp its fractional citation sum `tc`, the fractional
// count of its top-cited patents `observed`, the count a quarter of its
// addresses would give `expected`, and the pooled two-proportion z statistic
// `zscore`. Places without a z statistic are flagged deleted.
//
// Each place finds its addresses by one seek in temp3 (ordered by label) and
// each address its patent by one seek in ti2 (ordered by nr).
#include "app/citations.h"

#include <string>
#include <string_view>
#include <unordered_map>

#include "app/geotemp_fields.h"
#include "app/place_label.h"
#include "app/program.h"
#include "app/seek_memo.h"
#include "runtime/console.h"
#include "runtime/files.h"
#include "runtime/settings.h"
#include "runtime/value.h"
#include "runtime/workarea.h"

namespace corvant {

namespace citation_steps {

namespace {

// Exact comparison of a label with a text field without its trailing blanks.
bool same_label(std::string_view vword, std::string_view field) { return rt::trim_view(field) == vword; }

// Every address carries its place label in `city`, built by the one label
// rule, so a US address with an empty state finds its place too. A label
// longer than `city` is reported (error 205) and stored cut.
void write_labels_into_city() {
    rt::WorkArea& a = rt::current();
    const rt::Table& t = a.table();
    const int city = t.need_field("city"), state = t.need_field("state"), country = t.need_field("country");
    // Many addresses share a place: each label is built once per place key.
    std::unordered_map<std::string, rt::Value> labels;
    std::string key;
    rt::dbeval([&] {
        key.assign(a.raw(city)).append(a.raw(state)).append(a.raw(country));
        auto [it, added] = labels.try_emplace(key);
        if (added) it->second = rt::Value(place_label(a.raw(city), a.raw(state), a.raw(country)));
        a.put(city, it->second);
    });
}

}  // namespace

void build_temp3() {
    rt::dbcloseall();
    rt::DbSelectArea(1);
    rt::dbusearea("geotemp");
    rt::DbSelectArea(2);
    rt::dbusearea("temp2");
    rt::ferase("temp3.dbf");
    rt::dbcopy("temp3");
    rt::dbusearea("temp3");
    write_labels_into_city();
    rt::dbcreateindex("city", "city");
}

double open_interval_patents(const Interval& interval) {
    rt::DbSelectArea(3);
    rt::dbusearea("ti2");
    rt::dbeval([] { rt::dbrecall(); });
    set_interval_filter(interval);
    rt::dbgotop();
    double vreccount = 0;
    rt::dbeval([&] { ++vreccount; });
    return vreccount;
}

double top_cut(double vreccount, double vperc) { return rt::cc_round(vreccount * vperc / 100, 0); }

void flag_top_cited(double vtop10) {
    rt::DbSelectArea(3);
    rt::dbcreateindex("tc", " -tc");
    rt::WorkArea& c = rt::current();
    const int tc = c.table().need_field("tc");
    // The first vtop10 patents, as long as their tc is above 0.
    rt::dbgotop();
    for (double n = 1; n <= vtop10 && c.num(tc) > 0 && !c.eof(); ++n) {
        c.dbdelete();
        c.skip();
    }
    // Ties at the cut: back to the last patent flagged (from end of file the
    // last visible one; on the first patent the pointer stays), then forward
    // over every patent of the same tc. When nothing was flagged this flags
    // the patents that share the highest tc, whatever it is.
    c.skip(-1);
    const double vtc = c.num(tc);
    while (c.num(tc) == vtc && !c.eof()) {
        c.dbdelete();
        c.skip();
    }
}

void count_places(const Interval& interval) {
    rt::DbSelectArea(3);
    rt::dbcreateindex("nr", "nr");
    rt::DbSelectArea(1);
    rt::dbusearea("geotemp");
    rt::WorkArea& places = rt::area(1);
    rt::WorkArea& addresses = rt::area(2);
    rt::WorkArea& patents = rt::area(3);
    const GeotempFields g(places.table());
    const int city = addresses.table().need_field("city");
    const int nr = addresses.table().need_field("nr");
    const int ti_tc = patents.table().need_field("tc");
    const std::string v4a = "nr" + interval.v4;
    int count_field = -1;  // looked up at the first address: no address, no error
    const rt::Number vperc(interval.vperc);
    const rt::Table& ti2 = patents.table();
    SeekMemo patent_of(patents);  // ti2 is only read here
    for (; !places.eof(); places.skip()) {
        const std::string vword = rt::trim(places.raw(g.word));
        rt::Number vtc(0), vobserved(0);
        addresses.seek(vword);
        // Addresses of one label stand together in the city order; each counts
        // once, so a patent with two addresses at the place counts twice.
        while (same_label(vword, addresses.raw(city)) && !addresses.eof()) {
            // The whole field, trailing blanks included; 0: not found.
            const uint32_t patent = patent_of.find(addresses.raw(nr));
            if (count_field < 0) count_field = ti2.need_field(v4a);
            // Read as numbers of their fields: one stored as text is reported
            // naming the table and the field.
            const rt::Number count = ti2.number(patent, count_field);
            // A count of 0 gives 0; a patent not found reads tc and count 0.
            vtc = vtc + ti2.number(patent, ti_tc) / count;
            if (ti2.deleted(patent)) vobserved = vobserved + rt::Number(1) / count;
            addresses.skip();
        }
        places.put(g.tc, vtc);
        places.put(g.observed, vobserved);
        places.put(g.expected, places.get(g.wordcount).number() * vperc / rt::Number(100));
    }
}

void clear_top_cited_flags() {
    rt::DbSelectArea(3);
    rt::dbeval([] { rt::dbrecall(); });
    rt::dbgotop();
}

void z_test() {
    rt::DbSelectArea(1);
    rt::WorkArea& places = rt::current();
    const GeotempFields g(places.table());
    const rt::Number one(1), two(2);
    for (places.gotop(); !places.eof(); places.skip()) {
        // Both samples have the place's fractional count as their size. The
        // counts are read as stored, rounded to their fields.
        const rt::Number desc = places.get(g.wordcount).number();
        if (!(desc.v > 0)) {
            places.dbdelete();
            continue;
        }
        const rt::Number phat1 = places.get(g.observed).number() / desc;
        const rt::Number phat2 = places.get(g.expected).number() / desc;
        const rt::Number phat = (desc * phat1 + desc * phat2) / (two * desc);
        if (phat.v >= 1 || phat.v == 0) {
            const rt::ScopedSwitch console_output(17, true);
            rt::scroll();
            rt::setpos(0, 0);
            places.dbdelete();
            continue;
        }
        // A negative pooled share makes the root 0, and the quotient then 0.
        const rt::Number z = (phat1 - phat2) / rt::sqrt(phat * (one - phat) * (two / desc));
        places.put(g.zscore, z);
    }
}

}  // namespace citation_steps

void citations(const Interval& interval) {
    using namespace citation_steps;
    build_temp3();
    const double vreccount = open_interval_patents(interval);
    flag_top_cited(top_cut(vreccount, interval.vperc));
    count_places(interval);
    clear_top_cited_flags();
    z_test();
}

}  // namespace corvant
