// The interval's word table: one row per distinct place of the interval's
// addresses, with its address count, fractional count and patent count.
//
// Work areas: 1 holds the word table, 2 the address table and then temp2, 3 ti2
// (with the interval filter and its nr index) throughout.
#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "app/place_label.h"
#include "app/program.h"
#include "app/seek_memo.h"
#include "runtime/error.h"
#include "runtime/files.h"
#include "runtime/settings.h"
#include "runtime/table.h"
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
        return place_label(a.raw(city), a.raw(state), a.raw(country));
    }
};

// Each listed field of an input table, checked as soon as it is opened, so
// that a report names the table the user has to mend, not a working copy.
void need_fields(const rt::Table& t, std::initializer_list<std::string_view> names) {
    for (const std::string_view name : names) t.need_field(name);
}

// The table `vwrd` with the structure of `words`, ordered by `word`. It is
// built under a staging name and takes its own name once its place numbers
// are written (build_matrix), so a run that ends before leaves the word table
// of the last run as it was, and a reader of the folder never sees one half-built.
void create_word_table(const std::string& vwrd) {
    rt::DbSelectArea(1);
    rt::dbusearea("words");
    need_fields(rt::current().table(), {"word", "varname", "wordcount", "fwordcount", "patcount"});
    rt::hold_file(rt::table_path(vwrd));
    rt::dbcopyst(vwrd);
    rt::dbusearea(vwrd);
    rt::dbcreateindex("word", "word");
}

// The nr of every interval patent (every ti2 record that passes the interval
// filter), as ti2 holds it, in byte order; asked with numbers that mostly
// come in that order too, so each question starts where the last one ended.
class IntervalNumbers {
public:
    IntervalNumbers() {
        const rt::WorkArea& c = rt::area(3);
        const rt::Table& ti2 = c.table();
        const int nr = ti2.need_field("nr");
        for (uint32_t rec = 1; rec <= ti2.reccount(); ++rec) {
            if (c.visible(rec)) numbers_.push_back(ti2.raw(rec, nr));
        }
        std::sort(numbers_.begin(), numbers_.end());
    }

    bool holds(std::string_view nr) {
        if (next_ > 0 && nr < numbers_[next_ - 1]) next_ = 0;  // out of order: from the start
        while (next_ < numbers_.size() && numbers_[next_] < nr) ++next_;
        return next_ < numbers_.size() && numbers_[next_] == nr;
    }

private:
    std::vector<std::string_view> numbers_;
    size_t next_ = 0;
};

// temp2: the addresses of the interval's patents, in nr order. An address
// belongs to a patent only when the two nr texts are exactly equal; a blank nr
// belongs to no patent.
//
// Through the relation, area 3 would stand on the interval patent whose nr the
// address's nr begins; the copy keeps the address when the two are exactly
// equal, that is when some interval patent has the address's very nr (texts of
// other widths are never exactly equal). So the condition asks a set of the
// interval's patent numbers, and the relation, set as the steps set it (which
// checks its key on the first address), is cleared before the copy instead of
// seeking once per address.
void copy_interval_addresses(const std::string& v4) {
    rt::DbSelectArea(2);
    rt::dbusearea(rt::eq(v4, "inv") ? "inv" : "ass");
    need_fields(rt::current().table(), {"nr", "city", "state", "country"});
    rt::dbcreateindex("nr2", "nr");
    rt::dbclearrel();
    rt::dbsetrelat('c', "nr");
    rt::dbclearrel();
    rt::ferase("temp2.dbf");
    const int nr = rt::current().table().need_field("nr");
    IntervalNumbers numbers;
    rt::dbcopy("temp2", [&](const rt::Table& t, uint32_t rec) {
        const std::string_view address_nr = t.raw(rec, nr);
        return address_nr.find_first_not_of(' ') != std::string_view::npos && numbers.holds(address_nr);
    });
    rt::dbusearea("temp2");
}

// While the rows are made, every address outside the United States carries
// the state "XX", so one city and country make one place whatever the state.
// The records are written in record order, as a pass without an index visits
// them.
void set_state_of_foreign_addresses(const AddressFields& f, const std::string& state) {
    rt::current().put_each(f.state, rt::Value(state), [&f](const rt::Table& t, uint32_t rec) {
        return rt::ne(t.raw(rec, f.country), "US");
    });
}

// One row per distinct place key (city + state + country), in key order.
// Places outside the United States and Israel with an empty city get no row.
void append_place_rows(const AddressFields& f) {
    const rt::ScopedSwitch one_entry_per_key(10, true);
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
}

// The count field "nr" + the answer on ti2, which holds ti's fields. Missing,
// it is reported against ti: with the answer inv or ass as a field ti lacks;
// with any other answer as an answer that names no field.
int count_field_of(const rt::Table& ti2, const std::string& answer) {
    const std::string v4 = rt::trim(answer);
    const std::string v5 = "nr" + v4;
    const int f = ti2.field_pos(v5);
    if (f >= 0) return f;
    if (v4 == "inv" || v4 == "ass") return rt::Table::open("ti")->need_field(v5);
    rt::fail(rt::kNoSuchField, "no such field",
             "the answer " + v4 + " to \"Inventors or assignees?\" names the count field " + v5 +
                 " (\"nr\" + the answer), and table ti has no field " + v5 + ": answer inv or ass",
             "ti", v5, rt::table_path("ti"));
}

// Count fields of the word table, added up in memory. Each addition keeps the
// value the field would read had the partial sum been written to it (rounded
// to the field), so the sums are those of writing every one and reading it
// back. The values reach the table when write_back() is called: at the end of
// a count, when an error report or a signal ends it, and before a sum that
// does not fit its field goes through the field-write rule (which reports it
// and leaves the field blank), so the table then holds what writing every
// partial sum would have left.
class CountFields {
public:
    CountFields(rt::Table& t, std::initializer_list<int> fields) : t_(t) {
        for (const int f : fields) {
            const rt::FieldDesc& fd = t.fields()[static_cast<size_t>(f)];
            columns_.push_back({f, fd.len, fd.dec, std::vector<Cell>(t.reccount() + 1)});
        }
    }

    // Adds delta to the field columns[which] of row `place`.
    void add(uint32_t place, size_t which, double delta) {
        Column& c = columns_[which];
        Cell& cell = c.cells[place];
        if (cell.state == State::Unread) cell = {t_.num(place, c.f), State::InTable};
        const double sum = cell.value + delta;
        double stored = 0;
        if (rt::number_field_value(sum, c.len, c.dec, stored)) {
            cell = {stored, State::Pending};
            return;
        }
        write_back();
        t_.put(place, c.f, rt::Number(sum));
        cell = {t_.num(place, c.f), State::InTable};
    }

    // Writes every value not yet in the table; reports nothing (each fits).
    void write_back() {
        std::string text;
        for (Column& c : columns_) {
            for (uint32_t place = 1; place < c.cells.size(); ++place) {
                Cell& cell = c.cells[place];
                if (cell.state != State::Pending) continue;
                rt::number_field_text(cell.value, c.len, c.dec, text);
                t_.put_raw(place, c.f, text);
                cell.state = State::InTable;
            }
        }
    }

private:
    enum class State : uint8_t { Unread, InTable, Pending };
    struct Cell {
        double value = 0;  // what the field reads, once read
        State state = State::Unread;
    };
    struct Column {
        int f, len, dec;
        std::vector<Cell> cells;  // by row; [0] unused
    };
    rt::Table& t_;
    std::vector<Column> columns_;
};

// Runs a count into `counts` and writes its values back, also when the count
// is ended by an error report or a signal.
template <typename Count>
void counted(CountFields& counts, Count count) {
    try {
        count();
    } catch (...) {
        counts.write_back();
        throw;
    }
    counts.write_back();
}

// The areas of the counting steps: temp2 in area 2, ordered by the index
// built here, the word table in area 1 and ti2 in area 3.
struct CountingAreas {
    rt::WorkArea& addresses;
    rt::WorkArea& words;
    rt::WorkArea& c;
    rt::Table& word_table;
};

CountingAreas counting_areas(const std::string& index, const std::string& key) {
    rt::DbSelectArea(2);
    rt::dbcreateindex(index, key);
    return {rt::area(2), rt::area(1), rt::area(3), rt::area(1).table()};
}

// wordcount and fwordcount: every address adds 1, and 1 / (number of inventors
// or assignees of its patent) when that number is above 0. fwordcount is
// stored after each addition, so each partial sum is rounded to the field.
void count_addresses(const AddressFields& f, const std::string& v4) {
    const auto [addresses, words, c, word_table] = counting_areas("city2", "city +state +country");
    const int wordcount = word_table.need_field("wordcount");
    const int fwordcount = word_table.need_field("fwordcount");
    int count_field = -1;  // looked up at the first address: no address, no error
    SeekMemo patents(c);
    PlaceRows places(words);
    CountFields counts(word_table, {wordcount, fwordcount});
    counted(counts, [&] {
        while (!addresses.eof()) {
            const std::string_view vnr = addresses.raw(f.nr);
            const uint32_t patent = patents.find(vnr);  // 0: end of file, fields blank
            if (count_field < 0) count_field = count_field_of(c.table(), v4);
            const double v5a = c.table().num(patent, count_field);
            const uint32_t place =
                places.find(addresses.raw(f.city), addresses.raw(f.state), addresses.raw(f.country));
            if (place != 0) {
                counts.add(place, 0, 1);
                if (v5a > 0) counts.add(place, 1, 1 / v5a);
            }
            addresses.skip();
        }
    });
}

// patcount: each interval patent adds 1 to each distinct place key among its
// addresses.
void count_patents(const AddressFields& f) {
    const auto [addresses, words, c, word_table] = counting_areas("nr3", "nr +city +state +country");
    const int patcount = word_table.need_field("patcount");
    const int ti_nr = c.table().need_field("nr");
    PlaceRows places(words);
    CountFields counts(word_table, {patcount});
    rt::DbSelectArea(3);
    rt::dbgotop();
    counted(counts, [&] {
        while (!c.eof()) {
            // Views into ti2 and temp2, which this step does not write.
            const std::string_view vnr = c.raw(ti_nr);
            addresses.seek(vnr);
            while (!addresses.eof() && rt::exact_eq(addresses.raw(f.nr), vnr)) {
                const std::string_view vstate = addresses.raw(f.state);
                const std::string_view vcity = addresses.raw(f.city);
                const std::string_view vcountry = addresses.raw(f.country);
                if (const uint32_t place = places.find(vcity, vstate, vcountry)) counts.add(place, 0, 1);
                while (!addresses.eof() && rt::exact_eq(addresses.raw(f.nr), vnr) &&
                       rt::exact_eq(addresses.raw(f.city), vcity) &&
                       rt::exact_eq(addresses.raw(f.state), vstate) &&
                       rt::exact_eq(addresses.raw(f.country), vcountry)) {
                    addresses.skip();
                }
            }
            c.skip();
        }
    });
}

}  // namespace

void build_word_table(const Interval& interval) {
    create_word_table(interval.vwrd);
    copy_interval_addresses(interval.v4);
    const AddressFields f(rt::area(2).table());
    set_state_of_foreign_addresses(f, "XX");
    append_place_rows(f);
    count_addresses(f, interval.v4);
    count_patents(f);
    // From here on an address outside the United States reads an empty state;
    // nr3, still the order of area 2, follows the new keys.
    rt::DbSelectArea(2);
    set_state_of_foreign_addresses(f, "  ");
}

}  // namespace corvant
