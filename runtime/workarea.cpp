// Work areas: navigation, seeks, filters, relations and field access on an
// open table, and the statements of the program that act on them (the copy,
// structure and append statements are in table_statements.cpp).
#include "runtime/workarea.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "runtime/error.h"
#include "runtime/interrupt.h"
#include "runtime/run_context.h"
#include "runtime/settings.h"

namespace rt {

namespace {

// The "no position" answer of next_visible and prev_visible; skip, gotop, gobottom and seek_failed
// test against it before they move.
constexpr size_t npos = static_cast<size_t>(-1);

// The state shared by every area call: three work areas numbered 1 to 3, the 1-based number of the
// selected one, and the caches that outlive a single open table. reset_areas returns it to this
// start state.
struct Areas {
    WorkArea slots[3] = {WorkArea(1), WorkArea(2), WorkArea(3)};
    int current = 1;
    // The orders sorted over each table file (by path), kept across closing
    // and reopening the table.
    std::unordered_map<std::string, OrderCache> orders;
    // The records of unchanged table files, shared by the tables opened on them.
    ImageCache images;
};

// Every function here reaches the areas through the run context, never through a global of its
// own.
Areas& areas() { return context().part<Areas>(); }

// Sets a flag for as long as a scope runs (also when it is left by an error).
class FlagGuard {
public:
    // move_children holds moving_ set through this guard. If a child's seek throws, the destructor
    // still clears the flag. Without it, the area would stay marked as moving and would never move
    // its children again. Copying is deleted so that two guards cannot own one flag.
    explicit FlagGuard(bool& flag) : flag_(flag) { flag_ = true; }
    ~FlagGuard() { flag_ = false; }
    FlagGuard(const FlagGuard&) = delete;
    FlagGuard& operator=(const FlagGuard&) = delete;

private:
    bool& flag_;
};

// A seek that the controlling order cannot answer: the program is wrong.
[[noreturn]] void bad_seek(const Table& t, const Index* idx, const char* sought) {
    // A missing index is a program error. Otherwise the index exists but its key kind differs from
    // the sought value.
    if (!idx) fail(kProgram, "no controlling index", "seek in table " + t.name() + " without an index", t.name());
    fail(kTypeMismatch, "type mismatch",
         std::string(sought) + " was sought in the index " + idx->file() + " of table " + t.name() + " (key \"" +
             idx->key().text + "\")",
         t.name());
}


}  // namespace

// --- The table of an area ----------------------------------------------------------

Table& WorkArea::table() {
    // Several methods (gotop, gobottom, skip, go, eval) call table() first only for this check, so
    // they fail before they touch any state.
    if (!table_) {
        fail(kProgram, "no table in use", "work area " + std::to_string(number_) + " holds no table");
    }
    return *table_;
}

// The const overload forwards to the non-const one, which only reads table_ and reports.
const Table& WorkArea::table() const { return const_cast<WorkArea*>(this)->table(); }

void WorkArea::use(const std::string& name) {
    // Closing first saves a changed index and flushes the old table before the new one is opened
    // on the shared record images.
    close();
    table_ = Table::open(name, &areas().images);
    found_ = false;
    // An empty table stands at end of file and at top of file at once. Otherwise record 1 becomes
    // current, and its related children follow.
    if (table_->reccount() > 0) {
        position(1);
    } else {
        to_eof();
        bof_ = true;
    }
}

void WorkArea::close() {
    if (!table_) return;
    // The index and table are moved out and the area is reset before save and flush run. If either
    // of them throws, the area already reads as closed. The index is saved before the table is
    // flushed.
    std::unique_ptr<Index> idx = std::move(index_);
    std::unique_ptr<Table> t = std::move(table_);
    filter_ = nullptr;
    filter_text_.clear();
    relations_.clear();
    rec_ = 0;
    eof_ = true;
    bof_ = found_ = false;
    if (idx && idx->changed()) idx->save();
    idx.reset();
    t->flush();
}

// --- Indexes, filter, relations --------------------------------------------------------

void WorkArea::replace_index(std::unique_ptr<Index> idx) {
    // The old order is saved only when changed. pos_hint_ pointed into that order, so it goes back
    // to 0.
    if (index_ && index_->changed()) index_->save();
    index_ = std::move(idx);
    pos_hint_ = 0;
}

void WorkArea::create_index(const std::string& file, const std::string& key_text) {
    // Orders are cached per table path, so a sorted order can be reused after the table is closed
    // and reopened. The unique setting is read at creation. gotop then moves to the first visible
    // record in the new order.
    replace_index(Index::create(table(), file, key_text, settings().unique, &areas().orders[table().path()]));
    gotop();
}

void WorkArea::set_index(const std::string& file) {
    replace_index(Index::open(table(), file, &areas().orders[table().path()]));
    gotop();
}

void WorkArea::set_filter(Condition cond, std::string text) {
    // Setting a filter does not move the area, so the current record may now be one the filter
    // hides until the next move.
    filter_ = std::move(cond);
    filter_text_ = std::move(text);
}

void WorkArea::clear_filter() {
    filter_ = nullptr;
    filter_text_.clear();
}

bool WorkArea::visible(uint32_t rec) const {
    // Record numbers outside the table are never visible. Deleted records are hidden only while
    // the hide_deleted setting is on, and the filter, if any, decides last.
    if (!table_ || !table_->valid(rec)) return false;
    if (settings().hide_deleted && table_->deleted(rec)) return false;
    return !filter_ || filter_(*table_, rec);
}

void WorkArea::clear_relations() { relations_.clear(); }

void WorkArea::set_relation(WorkArea& child, const std::string& key_text) {
    // The key expression is parsed against this parent table, and the children are placed at once
    // for the current record.
    relations_.push_back(Relation{&child, parse_key(table(), key_text)});
    move_children();
}

// Every move of this area seeks each child's key in the child's order; at end
// of file the children go to end of file. An area already following its own
// relations is left alone, so a circle of relations ends.
void WorkArea::move_children() {
    // This also returns when a child's relations lead back here while this area is still moving.
    if (moving_ || relations_.empty()) return;
    FlagGuard guard(moving_);
    for (const Relation& r : relations_) {
        WorkArea& child = *r.child;
        // Unused children are skipped, and so are children that are themselves moving, which ends
        // a circle of relations.
        if (!child.used() || child.moving_) continue;
        if (eof_) {
            child.found_ = false;
            child.to_eof();
        } else if (r.key.numeric) {
            // The key is evaluated on the parent's current record, and child.seek sets the child's
            // found flag. With softseek on, a missed key leaves the child on the next visible key
            // instead of at end of file.
            child.seek(number_key(*table_, r.key, rec_));
        } else {
            child.seek(text_key(*table_, r.key, rec_));
        }
    }
}

// --- Navigation ------------------------------------------------------------------------

void WorkArea::position(uint32_t rec) {
    // Every move lands here or in to_eof, which is what keeps related children in step.
    rec_ = rec;
    eof_ = bof_ = false;
    move_children();
}

void WorkArea::to_eof() {
    // bof_ is left as it was; callers that reach end of file from an empty order set it
    // themselves.
    rec_ = lastrec() + 1;
    eof_ = true;
    move_children();
}

// Without an index the order is the natural one. Position p holds record p + 1, so position 0 is
// record 1.
size_t WorkArea::order_size() const { return index_ ? index_->size() : table_->reccount(); }

uint32_t WorkArea::order_rec(size_t pos) const {
    return index_ ? index_->rec_at(pos) : static_cast<uint32_t>(pos + 1);
}

void WorkArea::position_at(size_t pos) {
    // The hint lets the next order_pos skip the search when the record has not moved.
    pos_hint_ = pos;
    position(order_rec(pos));
}

// Where the current record stands in the order, or would stand: a record that
// a one-entry-per-key index leaves out is placed by its key.
size_t WorkArea::order_pos() const {
    // Without an index the position is rec_ - 1. At end of file rec_ is lastrec + 1, so the
    // position equals order_size.
    if (!index_) return rec_ - 1;
    // The hint counts only while it still points at rec_. Otherwise the record is placed by
    // search, which also places a record that the order leaves out.
    if (pos_hint_ < index_->size() && index_->rec_at(pos_hint_) == rec_) return pos_hint_;
    pos_hint_ = index_->lower_bound_record(rec_);
    return pos_hint_;
}

size_t WorkArea::next_visible(size_t from) const {
    const size_t n = order_size();
    for (size_t p = from; p < n; ++p) {
        if (visible(order_rec(p))) return p;
    }
    return npos;
}

size_t WorkArea::prev_visible(size_t before) const {
    // The loop scans from before - 1 down to 0. A before beyond the order is cut back to its size.
    for (size_t p = std::min(before, order_size()); p-- > 0;) {
        if (visible(order_rec(p))) return p;
    }
    return npos;
}

void WorkArea::gotop() {
    table();
    found_ = false;
    // When no record is visible, the area is at end of file with bof also true.
    size_t p = next_visible(0);
    if (p == npos) {
        to_eof();
        bof_ = true;
    } else {
        position_at(p);
    }
}

void WorkArea::gobottom() {
    table();
    found_ = false;
    size_t p = prev_visible(order_size());
    if (p == npos) {
        to_eof();
        bof_ = true;
    } else {
        position_at(p);
    }
}

void WorkArea::skip(int64_t n) {
    // Every skip first checks for an interrupt, so eval loops, which advance by skip(1), can be
    // stopped between records.
    check_interrupt();
    table();
    found_ = false;
    // skip(0) stays in place but moves the children again, so they follow fields changed in the
    // parent.
    if (n == 0) {
        if (eof_) {
            to_eof();
        } else {
            position(rec_);
        }
        return;
    }
    if (n > 0) {
        if (eof_) {
            to_eof();
            return;
        }
        size_t p = order_pos();
        // If the current record stands at p, the search starts after it. If the order leaves it
        // out, p is where it would stand, so p itself is next. Example: an order of records 3, 5,
        // 8 with record 5 current gives p = 1 and from = 2, which lands on record 8.
        size_t from = (p < order_size() && order_rec(p) == rec_) ? p + 1 : p;
        size_t at = npos;
        // Running out before n steps goes to end of file, not to the last record.
        for (int64_t k = 0; k < n; ++k) {
            at = next_visible(from);
            if (at == npos) {
                to_eof();
                return;
            }
            from = at + 1;
        }
        position_at(at);
        return;
    }
    // Backwards; from end of file the first step reaches the last visible record.
    const uint64_t steps = static_cast<uint64_t>(-(n + 1)) + 1;
    // From end of file, before is order_size, so the first step reaches the last visible record.
    size_t before = eof_ ? order_size() : order_pos();
    size_t at = npos;
    uint64_t done = 0;
    while (done < steps) {
        size_t q = prev_visible(before);
        if (q == npos) break;
        at = before = q;
        ++done;
    }
    if (done == steps) {
        position_at(at);
        return;
    }
    // Ran into the top: stay on the first visible record.
    if (at != npos) {
        position_at(at);
    } else if (eof_ || !visible(rec_)) {
        gotop();
    }
    bof_ = true;
}

uint32_t goto_target(double n, uint32_t lastrec) {
    // NaN fails the first test.
    if (!(n >= 1) || n >= static_cast<double>(lastrec) + 1) return 0;
    return static_cast<uint32_t>(n);
}

void WorkArea::go(double rec) {
    table();
    found_ = false;
    // go does not test visibility, so it can land on a record that the filter or hide_deleted
    // would skip.
    const uint32_t target = goto_target(rec, lastrec());
    if (target == 0) {
        to_eof();
        return;
    }
    position(target);
}

bool WorkArea::seek_failed(size_t from) {
    // With softseek on, the area lands on the first visible record at or after the place where the
    // key would stand. found stays false, and the seek still returns false.
    if (settings().softseek) {
        size_t p = next_visible(from);
        if (p != npos) {
            position_at(p);
            found_ = false;
            return false;
        }
    }
    to_eof();
    found_ = false;
    return false;
}

bool WorkArea::seek(std::string_view text) {
    Table& t = table();
    found_ = false;
    if (!index_ || index_->key().numeric) bad_seek(t, index_.get(), "a text");
    // Prefix seek: the text, cut to the key width, against the leading bytes of the keys.
    std::string_view prefix = text.substr(0, std::min(text.size(), static_cast<size_t>(index_->key().width)));
    size_t p = index_->lower_bound_text(prefix);
    // Matching entries that are hidden are passed over. p ends just after the last match, so a
    // soft seek resumes after those entries.
    for (; p < index_->size() && index_->key_begins_with(p, prefix); ++p) {
        if (visible(index_->rec_at(p))) {
            position_at(p);
            found_ = true;
            return true;
        }
    }
    return seek_failed(p);
}

bool WorkArea::seek(double v) {
    Table& t = table();
    found_ = false;
    if (!index_ || !index_->key().numeric) bad_seek(t, index_.get(), "a number");
    size_t p = index_->lower_bound_number(v);
    // Numeric keys match only by exact double equality with v.
    for (; p < index_->size() && index_->number_at(p) == v; ++p) {
        if (visible(index_->rec_at(p))) {
            position_at(p);
            found_ = true;
            return true;
        }
    }
    return seek_failed(p);
}

// A result of 0 means no text order: there is no index, or its key is numeric.
int WorkArea::text_key_width() const { return index_ && !index_->key().numeric ? index_->key().width : 0; }

void WorkArea::each_in_order(const std::function<void(uint32_t rec, std::string_view key)>& visit) const {
    if (!table_) return;
    const bool text_key = text_key_width() > 0;
    // Visible records are visited in order without moving the area or its children. The key view
    // is empty when the order has no text key.
    for (size_t p = 0, n = order_size(); p < n; ++p) {
        const uint32_t rec = order_rec(p);
        if (visible(rec)) visit(rec, text_key ? index_->text_at(p) : std::string_view());
    }
}

uint32_t WorkArea::lastrec() const { return table_ ? table_->reccount() : 0; }

// --- Fields ------------------------------------------------------------------------------

int WorkArea::fcount() const { return table_ ? table_->fcount() : 0; }

std::string WorkArea::field(int n) const {
    // Field numbers here are 1-based, and any number out of range gives an empty name rather than
    // an error.
    if (!table_ || n < 1 || n > table_->fcount()) return {};
    return table_->fields()[n - 1].name;
}

int WorkArea::field_pos(std::string_view name) const { return table_ ? table_->field_pos(name) : -1; }

int WorkArea::checked(int f) const {
    const Table& t = table();
    // f is 0-based, and the report shows it as the 1-based field number f + 1.
    if (f < 0 || f >= t.fcount()) {
        fail(kNoSuchField, "no such field",
             "table " + t.name() + " has no field number " + std::to_string(f + 1), t.name(), {}, t.path());
    }
    return f;
}

Value WorkArea::get(int f) const { return table().get(current_or_zero(), checked(f)); }

Value WorkArea::get(std::string_view name) const {
    const Table& t = table();
    return t.get(current_or_zero(), t.need_field(name));
}

double WorkArea::num(int f) const { return table().num(current_or_zero(), checked(f)); }

std::string WorkArea::text(int f) const { return table().text(current_or_zero(), checked(f)); }

// Read per record in the hot loops: the position is tested inline, and only a
// wrong one goes to the report.
std::string_view WorkArea::raw(int f) const {
    const Table& t = table();
    // Casting to size_t turns a negative f into a huge value, so one comparison catches both ends.
    // checked then fails on it.
    if (static_cast<size_t>(f) >= t.fields().size()) checked(f);
    return t.raw(current_or_zero(), f);
}

void WorkArea::after_change(uint32_t rec) {
    if (index_) index_->on_change(rec);
}

bool WorkArea::in_key(int f) const {
    if (!index_) return false;
    const std::vector<int>& key_fields = index_->key().fields;
    return std::find(key_fields.begin(), key_fields.end(), f) != key_fields.end();
}

bool WorkArea::put(int f, const Value& v) {
    Table& t = table();
    bool ok = t.put(current_or_zero(), checked(f), v);
    // The order is updated only when the written field is part of the key and a record is current.
    if (!eof_ && in_key(f)) after_change(rec_);
    return ok;
}

void WorkArea::put_each(int f, const Value& v, const Condition& cond) {
    Table& t = table();
    checked(f);
    const bool rekey = in_key(f);
    try {
        // Every record is written when it matches cond, whatever the filter, the deleted marks,
        // the order or the current position. A key field rebuilds the order once at the end
        // instead of once per record.
        for (uint32_t rec = 1; rec <= t.reccount(); ++rec) {
            if (!cond || cond(t, rec)) t.put(rec, f, v);
        }
    } catch (...) {
        if (rekey) index_->rebuild();  // what was written stays written: keep the order true to it
        throw;
    }
    if (rekey) index_->rebuild();
}

bool WorkArea::put(std::string_view name, const Value& v) { return put(table().need_field(name), v); }

// No table or end of file reads as not deleted. Deleting or recalling at end of file changes
// nothing.
bool WorkArea::deleted() const { return table_ && !eof_ && table_->deleted(rec_); }

void WorkArea::dbdelete() {
    if (!eof_) table().set_deleted(rec_, true);
}

void WorkArea::dbrecall() {
    if (!eof_) table().set_deleted(rec_, false);
}

void WorkArea::append() {
    uint32_t rec = table().append_blank();
    // The index learns of the blank record before the area moves onto it.
    if (index_) index_->on_appended();
    found_ = false;
    position(rec);
}

uint32_t WorkArea::append_filled(const std::function<void(Table&, uint32_t rec)>& fill) {
    Table& t = table();
    const uint32_t rec = t.append_blank();
    // The record is filled before the index learns of it, so its key is taken from the filled
    // values. The area does not move.
    fill(t, rec);
    if (index_) index_->on_appended();
    return rec;
}

void WorkArea::eval(const std::function<void()>& action, const Condition& cond) {
    gotop();
    // used() is tested again after each action, because the action may close the table.
    while (used() && !eof_) {
        if (!cond || cond(*table_, rec_)) action();
        if (!used()) return;
        skip(1);
    }
}

// --- The areas -------------------------------------------------------------------------------

WorkArea& area(int n) {
    // Areas are numbered 1 to 3.
    if (n < 1 || n > 3) fail(kProgram, "no such work area", "work area " + std::to_string(n) + " does not exist");
    return areas().slots[n - 1];
}

WorkArea& area(char alias) {
    switch (alias) {
        case 'a': case 'A': return area(1);
        case 'b': case 'B': return area(2);
        case 'c': case 'C': return area(3);
        default: fail(kProgram, "no such work area", std::string("no work area is named ") + alias);
    }
}

WorkArea& current() { return area(areas().current); }

// area() checks the number first. fail does not return, so a bad number leaves the selected area
// unchanged.
void DbSelectArea(int n) { areas().current = area(n).number(); }
void DbSelectArea(char alias) { areas().current = area(alias).number(); }
int current_area() { return areas().current; }

void dbusearea(const std::string& name) { current().use(name); }

void dbcloseall() {
    for (WorkArea& a : areas().slots) a.close();
}

void dbgotop() { current().gotop(); }
void dbgobottom() { current().gobottom(); }
void dbskip(int64_t n) { current().skip(n); }
void dbgoto(double rec) { current().go(rec); }
uint32_t recno() { return current().recno(); }
uint32_t lastrec() { return current().lastrec(); }
uint32_t reccount() { return current().lastrec(); }
int fcount() { return current().fcount(); }
std::string field(int n) { return current().field(n); }
bool eof() { return current().eof(); }
bool found() { return current().found(); }
bool dbseek(std::string_view text) { return current().seek(text); }
bool dbseek(double v) { return current().seek(v); }
void dbsetfilte(Condition cond, std::string text) { current().set_filter(std::move(cond), std::move(text)); }
void dbclearfil() { current().clear_filter(); }
void dbsetrelat(char alias, const std::string& key_text) { current().set_relation(area(alias), key_text); }
void dbclearrel() { current().clear_relations(); }
void dbeval(const std::function<void()>& action, const Condition& cond) { current().eval(action, cond); }
void dbappend() { current().append(); }
void dbdelete() { current().dbdelete(); }
void dbrecall() { current().dbrecall(); }
bool deleted() { return current().deleted(); }
void dbcreateindex(const std::string& file, const std::string& key_text) { current().create_index(file, key_text); }
void dbsetindex(const std::string& file) { current().set_index(file); }
Value exp_eval(std::string_view name) { return current().get(name); }
bool quickfieldput(std::string_view name, const Value& v) { return current().put(name, v); }

void reset_areas() {
    // Every area is closed, which saves changed indexes and flushes tables, before the caches they
    // draw on are cleared. Area 1 is selected again.
    for (WorkArea& a : areas().slots) a.close();
    areas().current = 1;
    areas().orders.clear();
    areas().images.clear();
}

}  // namespace rt
