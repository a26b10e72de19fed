// The significance overlay z<year>.txt: one W line per located place with at
// least vsize patents, in descending order of fractional count, coloured by
// the place's z statistic and expected count of top-cited patents, with one to
// three stars when significant; then the same tracks as the percentile
// overlay.
#include <string>

#include "app/geotemp_fields.h"
#include "app/overlay_text.h"
#include "app/program.h"
#include "app/significance.h"
#include "runtime/lineout.h"
#include "runtime/value.h"
#include "runtime/workarea.h"

namespace corvant {

Significance significance(double z, double e) {
    // The rows are tested in order; only the dark colours are significant.
    // The bounds are strict, so a z of exactly 1.96 stays light.
    Significance s;
    if (z > 1.96 && e >= 5) {
        s = {"DarkGreen", 1};
    } else if (z > 0 && e < 5) {
        s = {"LimeGreen", 0};
    } else if (z <= 1.96 && z > 0 && e >= 5) {
        s = {"LightGreen", 0};
    } else if (z < -1.96 && e >= 5) {
        s = {"DarkRed", 1};
    } else if (z < 0 && e < 5) {
        s = {"OrangeRed", 0};
    } else if (z >= -1.96 && z < 0 && e >= 5) {
        s = {"Orange", 0};
    } else {
        s = {"Grey", 0};  // z is 0: also every place without a z statistic
    }
    const double a = z < 0 ? -z : z;
    if (a > 2.576 && e >= 5) s.vsign = 2;
    if (a > 3.29 && e >= 5) s.vsign = 3;
    return s;
}

namespace {

// A count of top-cited patents in five characters with one decimal, leading
// blanks removed; "*****" from 999.95 on.
std::string count_text(double v) { return rt::ltrim(rt::str(v, 5, 1)); }

const char* const kStars[] = {"),", ")*,", ")**,", ")***,"};

std::string w_line(const rt::WorkArea& a, const GeotempFields& f, const std::string& vperc_text) {
    const double expected = a.num(f.expected);
    const Significance s = significance(a.num(f.zscore), expected);
    const std::string vword = rt::trim(rt::strtran(a.text(f.word), ",", ";"));
    std::string vstring;
    vstring.reserve(160);
    vstring.append("W,")
        .append(field_text(a, f.latit))
        .append(",")
        .append(field_text(a, f.longit))
        .append(",")
        .append(rt::ltrim(vword))
        .append(",N of patents = ")
        .append(field_text(a, f.patcount))
        .append("; top-")
        .append(vperc_text)
        .append("% (obs/exp)=(")
        .append(count_text(a.num(f.observed)))
        .append("/")
        .append(count_text(expected))
        .append(kStars[s.vsign])
        .append(s.vcolour)
        .append(",")
        .append(log_text(a.num(f.patcount)))
        .append(",,");
    return vstring;
}

// The W lines of the visible places, in the controlling order.
void write_w_lines(double vperc) {
    rt::WorkArea& a = rt::area(1);
    const GeotempFields f(a.table());
    const std::string vperc_text = rt::ltrim(rt::str(rt::Number(vperc)));
    for (; !a.eof(); a.skip()) {
        if (!located(a.num(f.latit), a.num(f.longit))) continue;
        rt::qout(w_line(a, f, vperc_text));
    }
}

}  // namespace

void significance_overlay(const Interval& interval, const CooccCells& coocc) {
    open_overlay(interval, 1);
    // Descending fractional count; equal stored counts keep place-number order.
    rt::DbSelectArea(1);
    rt::dbcreateindex("wordcount", " -wordcount");
    {
        rt::LineBatch batch;
        write_w_lines(interval.vperc);
        rt::qout();
    }
    track_pass(interval, coocc);
    finish_overlay("z" + interval.vyear + ".txt");
}

}  // namespace corvant
