// The start procedure: the opening text, the input screen, ti2 with the filing
// year of every patent, and the loop over moving intervals of filing years.
#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "app/interval_job.h"
#include "app/side_by_side.h"
#include "app/program.h"
#include "app/stage_clock.h"
#include "runtime/console.h"
#include "runtime/error.h"
#include "runtime/files.h"
#include "runtime/lineout.h"
#include "runtime/settings.h"
#include "runtime/value.h"
#include "runtime/workarea.h"

namespace corvant {

namespace {

// The fyear of the records of ti2, each read from its text the first time the
// filter tests the record. The filter is tested on every record of ti2 several
// times in each interval, and ti2's fyear is written only when ti2 is built,
// before any filter is set. A filter lives only as long as the table it was
// set on; another table is read as it stands.
class RecordYears {
public:
    RecordYears(const rt::Table& t, int fyear)
        : table_(&t), fyear_(fyear), years_(t.reccount() + 1, std::numeric_limits<double>::quiet_NaN()) {}

    double year(const rt::Table& t, uint32_t rec) {
        if (&t != table_ || rec >= years_.size()) return t.num(rec, fyear_);
        double& y = years_[rec];
        if (std::isnan(y)) y = t.num(rec, fyear_);  // a number field never reads NaN
        return y;
    }

private:
    const rt::Table* table_;
    int fyear_;
    std::vector<double> years_;  // by record number; NaN: not read yet
};

}  // namespace

// nyear and nryears stay the same while a filter of their interval lives: ti2
// is reopened, which clears it, before the next interval begins.
void set_interval_filter(const Interval& interval) {
    const rt::Table& table = rt::current().table();
    const int fyear = table.need_field("fyear");
    auto years = std::make_shared<RecordYears>(table, fyear);
    const double nyear = interval.nyear, nryears = interval.nryears;
    rt::dbsetfilte(
        [years, nyear, nryears](const rt::Table& t, uint32_t rec) {
            const double y = years->year(t, rec);
            return y >= nyear && y <= nyear + (nryears - 1);
        },
        kIntervalFilterText);
}

namespace {

void write_opening_text() {
    rt::scroll();
    rt::setpos(0, 0);
    rt::qout();
    rt::qout("This routine builds on the routine brevast2.exe at ");
    rt::qout("https://www.example.org/brevast2. Google Map overlays ");
    rt::qout("are generated for consecutive years. Rao-Stirling diversity is ");
    rt::qout("stored in rao.dbf.");
    rt::qout();
    rt::qout("One can stabilize the animation by using more than an single year");
    rt::qout("in the moving interval. The default is single years.");
    rt::qout();
}

void ask_questions(Interval& interval) {
    std::string years = "5";
    std::string who = "inv";
    rt::devpos(15, 2);
    rt::devout(" How many years included in the moving interval?");
    rt::create_get(15, 51, &years);
    rt::devpos(17, 2);
    rt::devout(" Inventors or assignees?                        ");
    rt::create_get(17, 51, &who);
    rt::readmodal();
    interval.nryears = rt::val(years).v;  // a non-digit gives 0
    interval.v4 = rt::lower(who);
}

// The year is the four characters of `filed` that begin three before the end
// of its trimmed text; substr's rules for a start of 0 or below apply, so a
// blank date gives 0 and a three-digit one is read from its start.
double filing_year(const std::string& filed) {
    const int64_t l = rt::len(rt::trim(filed));
    return rt::val(rt::substr(filed, l - 3, 4)).v;
}

// Record 0 reads blank, so this reads no record: it only stops the run, naming
// the table and the field, when the field holds text.
void need_number_field(const rt::Table& t, int f) { (void)t.number(0, f); }

// A field read as text: a date or number field would give the wrong
// characters (the month and day of a date taken for its year).
void need_text_field(const rt::Table& t, int f, const std::string& what) {
    const rt::FieldDesc& fd = t.fields()[static_cast<size_t>(f)];
    if (fd.type == 'C') return;
    rt::fail(rt::kTypeMismatch, "type mismatch",
             "field " + fd.name + " of table " + t.name() + " is of type " + fd.type +
                 "; it must be a text field (type C) " + what,
             t.name(), fd.name, t.path());
}

// ti2 copies ti's structure, which a field name given twice cannot make.
void need_distinct_names(const rt::Table& t) {
    for (int f = 0; f < t.fcount(); ++f) {
        const std::string& name = t.fields()[static_cast<size_t>(f)].name;
        if (t.field_pos(name) == f) continue;
        rt::fail(rt::kDamagedTable, "field given twice",
                 "table " + t.name() + " has two fields named " + rt::upper(name) +
                     ": rename or remove one of them",
                 t.name(), name, t.path());
    }
}

// The fields the run reads on ti, checked on ti itself before anything is
// written, so a report names the table the user has to mend (ti2 only copies
// them). The count field "nr" + the answer is looked up at the first address
// (an interval without addresses never reads it); present, it must hold numbers.
void check_ti_fields(const rt::Table& ti, const std::string& v4) {
    need_text_field(ti, ti.need_field("filed"), "ending in the four-digit filing year");
    need_text_field(ti, ti.need_field("nr"), "holding the patent number");
    need_distinct_names(ti);
    need_number_field(ti, ti.need_field("tc"));
    if (const int count = ti.field_pos("nr" + v4); count >= 0) need_number_field(ti, count);
}

// ti2: every record of ti, in ti's order, with the number field fyear added.
// Returns the largest filing year.
double build_ti2(const std::string& v4) {
    rt::DbSelectArea(3);
    rt::dbusearea("ti");
    check_ti_fields(rt::current().table(), v4);
    rt::ferase("temp.dbf");
    rt::dbcopyxs("temp");
    rt::dbusearea("temp");
    rt::dbappend();
    rt::quickfieldput("field_name", "fyear");
    rt::quickfieldput("field_len", 4);
    rt::quickfieldput("field_type", "n");
    rt::ferase("ti2.dbf");
    rt::dbcreate("ti2", "temp");
    rt::dbapp("ti");

    rt::WorkArea& c = rt::current();
    const int filed = c.table().need_field("filed");
    const int fyear = c.table().need_field("fyear");
    rt::dbeval([&] { c.put(fyear, rt::Number(filing_year(c.text(filed)))); });

    rt::dbcreateindex("fyear", "fyear");
    rt::dbgobottom();
    const double endyear = c.num(fyear);
    rt::dbgotop();
    return endyear;
}

}  // namespace

void reopen_ti2() {
    rt::DbSelectArea(3);
    rt::dbusearea("ti2");
    rt::dbeval([] { rt::dbrecall(); });
    rt::dbsetindex("fyear");
}

void run_interval_stages(Interval& interval, PendingMatrix& matrix, const std::function<void()>& matrix_counted) {
    {
        StageClock clock("ti2 and loop");
        rt::DbSelectArea(3);
        set_interval_filter(interval);
        rt::dbgotop();
        rt::dbcreateindex("nr", "nr");
    }
    {
        StageClock clock("word tables");
        build_word_table(interval);
    }
    bool matrix_built = false;
    CooccCells coocc;
    {
        StageClock clock("matrix and coocc");
        matrix_built = build_matrix(interval, matrix, coocc);
    }
    if (!matrix_built) return;
    if (matrix_counted) matrix_counted();
    output(interval, coocc);
}

namespace {

// After output: ti2 reopened, every flag cleared, and the record pointer on the
// first record of the next larger year (or at end of file).
void advance_to_next_year(double nyear) {
    rt::dbcloseall();
    reopen_ti2();
    rt::WorkArea& c = rt::current();
    const int fyear = c.table().need_field("fyear");
    rt::dbseek(nyear);
    while (c.num(fyear) == nyear && !c.eof()) rt::dbskip();
}

// The interval that begins at the record of ti2 in area 3; false when it
// would reach past endyear.
bool interval_here(Interval& interval, double endyear) {
    rt::WorkArea& c = rt::current();
    const int fyear = c.table().need_field("fyear");
    const rt::Number year = c.table().number(c.recno(), fyear);
    interval.vyear = rt::ltrim(rt::str(year));
    interval.nyear = year.v;
    interval.vwrd = "wrd" + interval.vyear;
    return interval.nyear + (interval.nryears - 1) <= endyear;
}

// Every interval the loop will run, read from ti2 in the order of its fyear
// index, and ti2 closed (on disk as built) for the workers to read.
std::vector<Interval> intervals_ahead(const Interval& first, double endyear) {
    std::vector<Interval> intervals;
    rt::DbSelectArea(3);
    rt::WorkArea& c = rt::current();
    const int fyear = c.table().need_field("fyear");
    Interval interval = first;
    while (!c.eof() && interval_here(interval, endyear)) {
        intervals.push_back(interval);
        while (c.num(fyear) == interval.nyear && !c.eof()) rt::dbskip();
    }
    rt::dbcloseall();
    return intervals;
}

// The opening text, the input screen, ti2, and one pass of the loop per
// moving interval. `matrix` gets each interval's matrix records as they are
// counted.
void run_intervals(PendingMatrix& matrix) {
    Interval interval;
    write_opening_text();
    ask_questions(interval);
    double endyear = 0;
    {
        StageClock clock("ti2 and loop");
        endyear = build_ti2(interval.v4);
    }

    if (const unsigned threads = run_threads(); threads > 1 && folder_allows_side_by_side()) {
        run_intervals_side_by_side(intervals_ahead(interval, endyear), threads, matrix);
        return;
    }
    rt::DbSelectArea(3);
    while (!rt::current().eof()) {
        if (!interval_here(interval, endyear)) break;
        run_interval_stages(interval, matrix);
        StageClock clock("ti2 and loop");
        advance_to_next_year(interval.nyear);
    }
}

// After an abort matrix.dbf still gets what it would hold had it been written
// in every interval: the interval last counted, as far as it was counted. A
// failure of that write is not reported again: the run already ends on the first.
void write_matrix_after_abort(const PendingMatrix& matrix) {
    rt::ScopedErrorHandler quiet([](const rt::ErrorInfo&) { return rt::Answer::Abort; });
    try {
        write_matrix_unless_written(matrix);
    } catch (const std::exception&) {
    }
}

}  // namespace

void corvant() {
    PendingMatrix matrix;
    try {
        run_intervals(matrix);
    } catch (...) {
        write_matrix_after_abort(matrix);
        throw;
    }
    {
        StageClock clock("matrix.dbf records");
        write_matrix_unless_written(matrix);
    }
    rt::dbcloseall();
    rt::close_alternate();
}

}  // namespace corvant
