// Pieces of the map overlay text shared by both overlays and their tracks.
#include "app/overlay_text.h"

#include <string>

#include "app/program.h"
#include "runtime/files.h"
#include "runtime/lineout.h"
#include "runtime/value.h"
#include "runtime/workarea.h"

namespace corvant {

// str with one argument never gives asterisks: a text wider than the field's
// width comes back whole. At end of file the field reads 0 with its decimals.
std::string field_text(const rt::WorkArea& a, int field) {
    return rt::alltrim(rt::str(a.get(field).number()));
}

bool located(double latit, double longit) { return !(latit == 0 && longit == 0); }

// count + 1 carries the count's decimals; log replaces them by its own 2.
std::string log_text(double count) { return rt::ltrim(rt::str(rt::log(rt::Number(count + 1)))); }

void set_ranked_places_filter(const Interval& interval) {
    const int patcount = rt::current().table().need_field("patcount");
    const double vsize = interval.vsize;
    rt::dbsetfilte([patcount, vsize](const rt::Table& t, uint32_t rec) { return t.num(rec, patcount) >= vsize; },
                   "patcount >=vsize");
}

void open_overlay(const Interval& interval, int geotemp_area) {
    rt::DbSelectArea(geotemp_area);
    rt::dbusearea("geotemp");
    set_ranked_places_filter(interval);
    rt::dbgotop();
    rt::ferase("temp.txt");
    rt::set_alternate_file("temp.txt");
    rt::set_alternate(true);
    const std::string vline = kOverlayHeader;
    rt::qout(vline);
}

void finish_overlay(const std::string& target) {
    rt::set_alternate(false);
    rt::set_alternate_file("");
    copy_step("temp.txt", target);
}

}  // namespace corvant
