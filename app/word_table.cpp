// The interval's word table: one row per distinct place of the interval's
// addresses, with its address count, fractional count and patent count.
//
// Work areas: 1 holds the word table, 2 the address table and then temp2, 3 ti2
// (with the interval filter and its nr index) throughout.
#include <string>

#include "app/place_label.h"
#include "app/program.h"
#include "runtime/files.h"
#include "runtime/settings.h"
#include "runtime/value.h"
#include "runtime/workarea.h"

namespace corvant {

namespace {

// The fields of an address record used here, by position.
struct AddressFields {
    int nr, city, state, country;
    explicit AddressFields(const rt::Table& t)
        : nr(t.need_field("nr")), city(t.need_field("city")), state(t.need_field("state")),
          country(t.need_field("country")) {}
    std::string label(const rt::WorkArea& a) const {
        return place_label(a.text(city), a.text(state), a.text(country));
    }
};

// The table `vwrd` with the structure of `words`, ordered by `word`.
void create_word_table() {
    rt::DbSelectArea(1);
    rt::dbusearea("words");
    vars().vwrd = "wrd" + vars().vyear;
    rt::dbcopyst(vars().vwrd);
    rt::dbusearea(vars().vwrd);
    rt::dbcreateindex("word", "word");
}

// temp2: the addresses of the interval's patents, in nr order. An address
// belongs to a patent only when the two nr texts are exactly equal; a blank nr
// belongs to no patent.
void copy_interval_addresses() {
    rt::DbSelectArea(2);
    rt::dbusearea(rt::eq(vars().v4, "inv") ? "inv" : "ass");
    rt::dbcreateindex("nr2", "nr");
    rt::dbclearrel();
    rt::dbsetrelat('c', "nr");
    rt::ferase("temp2.dbf");
    const int nr = rt::current().table().need_field("nr");
    rt::WorkArea& c = rt::area(3);
    const int ti_nr = c.table().need_field("nr");
    rt::dbcopy("temp2", [&](const rt::Table& t, uint32_t rec) {
        if (c.eof()) return false;
        const std::string_view address_nr = t.raw(rec, nr);
        return !rt::trim(address_nr).empty() && rt::exact_eq(address_nr, c.table().raw(c.recno(), ti_nr));
    });
    rt::dbusearea("temp2");
}

// While the rows are made, every address outside the United States carries
// the state "XX", so one city and country make one place whatever the state.
void set_state_of_foreign_addresses(const AddressFields& f, const std::string& state) {
    rt::WorkArea& a = rt::current();
    rt::dbeval([&] { a.put(f.state, state); },
               [&](const rt::Table& t, uint32_t rec) { return rt::ne(t.raw(rec, f.country), "US"); });
}

// One row per distinct place key (city + state + country), in key order.
// Places outside the United States and Israel with an empty city get no row.
void append_place_rows(const AddressFields& f) {
    rt::settings().unique = true;
    rt::dbcreateindex("city2", "city +state +country");
    rt::WorkArea& addresses = rt::area(2);
    rt::WorkArea& words = rt::area(1);
    const int word = words.table().need_field("word");
    rt::dbgotop();
    while (!addresses.eof()) {
        const std::string country = addresses.text(f.country);
        const bool keeps_empty_city = rt::exact_eq(country, "US") || rt::exact_eq(country, "IL");
        if (keeps_empty_city || !rt::lt(rt::trim(addresses.text(f.city)), " ")) {
            const std::string vcity2 = f.label(addresses);
            words.append();
            words.put(word, vcity2);
        }
        addresses.skip();
    }
    rt::settings().unique = false;
}

// wordcount and fwordcount: every address adds 1, and 1 / (number of inventors
// or assignees of its patent) when that number is above 0. fwordcount is
// stored after each addition, so each partial sum is rounded to the field.
void count_addresses(const AddressFields& f) {
    rt::DbSelectArea(2);
    rt::dbcreateindex("city2", "city +state +country");
    rt::WorkArea& addresses = rt::area(2);
    rt::WorkArea& words = rt::area(1);
    rt::WorkArea& c = rt::area(3);
    const int wordcount = words.table().need_field("wordcount");
    const int fwordcount = words.table().need_field("fwordcount");
    const std::string v5 = "nr" + vars().v4;
    int count_field = -1;  // looked up at the first address: no address, no error
    while (!addresses.eof()) {
        const std::string vcity = f.label(addresses);
        const std::string vnr = addresses.text(f.nr);
        c.seek(vnr);
        if (count_field < 0) count_field = c.table().need_field(v5);
        const double v5a = c.get(count_field).num();
        if (words.seek(vcity)) {
            words.put(wordcount, rt::Number(words.num(wordcount) + 1));
            if (v5a > 0) words.put(fwordcount, rt::Number(words.num(fwordcount) + 1 / v5a));
        }
        addresses.skip();
    }
}

// patcount: each interval patent adds 1 to each distinct place key among its
// addresses.
void count_patents(const AddressFields& f) {
    rt::DbSelectArea(2);
    rt::dbcreateindex("nr3", "nr +city +state +country");
    rt::WorkArea& addresses = rt::area(2);
    rt::WorkArea& words = rt::area(1);
    rt::WorkArea& c = rt::area(3);
    const int patcount = words.table().need_field("patcount");
    const int ti_nr = c.table().need_field("nr");
    rt::DbSelectArea(3);
    rt::dbgotop();
    while (!c.eof()) {
        const std::string vnr = c.text(ti_nr);
        addresses.seek(vnr);
        while (!addresses.eof() && rt::exact_eq(addresses.text(f.nr), vnr)) {
            const std::string vstate = addresses.text(f.state);
            const std::string vcity = addresses.text(f.city);
            const std::string vcountry = addresses.text(f.country);
            if (words.seek(place_label(vcity, vstate, vcountry))) {
                words.put(patcount, rt::Number(words.num(patcount) + 1));
            }
            while (!addresses.eof() && rt::exact_eq(addresses.text(f.nr), vnr) &&
                   rt::exact_eq(addresses.text(f.city), vcity) && rt::exact_eq(addresses.text(f.state), vstate) &&
                   rt::exact_eq(addresses.text(f.country), vcountry)) {
                addresses.skip();
            }
        }
        c.skip();
    }
}

}  // namespace

void build_word_table() {
    create_word_table();
    copy_interval_addresses();
    const AddressFields f(rt::area(2).table());
    set_state_of_foreign_addresses(f, "XX");
    append_place_rows(f);
    count_addresses(f);
    count_patents(f);
    // From here on an address outside the United States reads an empty state.
    rt::DbSelectArea(2);
    set_state_of_foreign_addresses(f, "  ");
}

}  // namespace corvant
