// Work areas: three numbered slots (2 and 3 also named b and c), each holding
// one open table with its record pointer, controlling index, filter and
// relations. One area is current; the db* functions below act on it.
//
// Navigation runs over visible records (those that pass the filter; a deletion
// flag never hides a record while setting 11 is off) in the controlling index's
// order, or record order without one. Past the last visible record comes end of
// file: record lastrec() + 1, every field blank. Skipping back from the first
// visible record stays there. dbgoto ignores the filter; a number below 1 or
// above lastrec() gives end of file, a fractional one its whole part.
//
// A relation makes every move of the parent seek the relation's key (evaluated
// on the parent record) in the child's controlling order; a parent at end of
// file puts the child at end of file.
//
// Opening a table closes what the area held (flushing it and saving changed
// indexes). Closing flushes the table: changes reach the file then.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/index.h"
#include "runtime/table.h"
#include "runtime/value.h"

namespace rt {

// A filter or a record condition: reads the candidate record of the table.
using Condition = std::function<bool(const Table&, uint32_t rec)>;

class WorkArea {
public:
    explicit WorkArea(int number) : number_(number) {}

    int number() const { return number_; }
    bool used() const { return table_ != nullptr; }
    Table& table();              // fails when the area holds no table
    const Table& table() const;

    void use(const std::string& name);  // dbusearea: exclusive, on record 1 (eof if empty)
    void close();

    // Indexes.
    void create_index(const std::string& file, const std::string& key_text);  // becomes the order; goes top
    void set_index(const std::string& file);                                  // reopen; becomes the order; goes top
    // The controlling index, to read (its upkeep is the area's alone).
    const Index* order() const { return index_.get(); }
    // Width of the controlling index's key when it is a text key; else 0.
    int text_key_width() const;
    // Visits the visible records in the controlling order (record order
    // without an index), each with its key as the index holds it (a text key
    // at full width; empty for a number key or without an index). A key view
    // stays valid while the index is neither changed nor replaced. The record
    // pointer and the related areas do not move.
    void each_in_order(const std::function<void(uint32_t rec, std::string_view key)>& visit) const;

    // Filter.
    void set_filter(Condition cond, std::string text);
    void clear_filter();
    const std::string& filter_text() const { return filter_text_; }
    bool visible(uint32_t rec) const;

    // Relations.
    void clear_relations();
    void set_relation(WorkArea& child, const std::string& key_text);

    // Navigation.
    void gotop();
    void gobottom();
    void skip(int64_t n = 1);
    void go(double rec);  // dbgoto: the record goto_target gives
    uint32_t recno() const { return rec_; }
    bool eof() const { return eof_; }
    bool bof() const { return bof_; }
    bool found() const { return found_; }
    bool seek(std::string_view text);  // prefix seek on a text index
    bool seek(double v);               // seek on a number index
    uint32_t lastrec() const;

    // Fields of the current record. Positions (int f) are 0-based, as
    // Table::field_pos gives them; field(n) counts from 1 like the program's
    // `field`. At end of file every field reads blank (numbers 0).
    int fcount() const;
    std::string field(int n) const;            // name of field n (1-based); "" outside
    int field_pos(std::string_view name) const; // -1 when absent
    Value get(int f) const;
    Value get(std::string_view name) const;     // fails when the field does not exist
    double num(int f) const;
    std::string text(int f) const;
    // The field's bytes as the table holds them, full width (blanks at end of
    // file): a view valid while the table is not written.
    std::string_view raw(int f) const;
    bool put(int f, const Value& v);            // the field-write rule; keeps indexes current
    bool put(std::string_view name, const Value& v);

    bool deleted() const;
    void dbdelete();
    void dbrecall();
    void append();  // blank record, made current
    // Appends a blank record, lets `fill` write it through the table and
    // enters it in the controlling index; returns its number. The record
    // pointer does not move.
    uint32_t append_filled(const std::function<void(Table&, uint32_t rec)>& fill);
    // Writes v to field f of every record meeting cond (null: every record),
    // in record order, under the field-write rule; the filter and deletion
    // flags do not count. The controlling index is then built anew once
    // instead of moving an entry per record, which gives the same order. The
    // record pointer does not move.
    void put_each(int f, const Value& v, const Condition& cond);

    // dbeval: from the top, over visible records meeting cond, to end of file.
    void eval(const std::function<void()>& action, const Condition& cond = nullptr);

private:
    void position(uint32_t rec);  // sets rec_ / eof and moves related children
    void to_eof();
    void after_change(uint32_t rec);
    bool in_key(int f) const;  // f is a field of the controlling index's key
    size_t order_pos() const;
    // The order navigation walks: the controlling index, or record order.
    size_t order_size() const;
    uint32_t order_rec(size_t pos) const;
    void position_at(size_t pos);
    size_t next_visible(size_t from) const;    // first visible at or after; npos if none
    size_t prev_visible(size_t before) const;  // last visible before; npos if none
    uint32_t current_or_zero() const { return eof_ ? 0 : rec_; }  // 0 reads the blank record
    int checked(int f) const;  // a field position of the table, or a failure
    void move_children();
    void replace_index(std::unique_ptr<Index> idx);
    bool seek_failed(size_t from);  // soft seek: next visible from `from`; else end of file

    struct Relation {
        WorkArea* child;
        KeyExpr key;
    };

    int number_;
    std::unique_ptr<Table> table_;
    std::unique_ptr<Index> index_;
    Condition filter_;
    std::string filter_text_;
    std::vector<Relation> relations_;
    uint32_t rec_ = 0;
    bool eof_ = true, bof_ = false, found_ = false;
    mutable size_t pos_hint_ = 0;  // where rec_ last stood in the controlling index
    bool moving_ = false;          // relations are being followed from this area
};

// --- The areas and the current one --------------------------------------------
WorkArea& area(int n);        // 1..3
WorkArea& area(char alias);   // 'b' or 'c' (either case)
WorkArea& current();
void DbSelectArea(int n);
void DbSelectArea(char alias);
int current_area();

// --- The program's table statements, on the current area -----------------------
void dbusearea(const std::string& name);
void dbcloseall();
// The record dbgoto n reaches in a table of `lastrec` records: only the whole
// part of n counts; 0 (end of file) for n below 1 or beyond the last record.
uint32_t goto_target(double n, uint32_t lastrec);

void dbgotop();
void dbgobottom();
void dbskip(int64_t n = 1);
void dbgoto(double rec);
uint32_t recno();
uint32_t lastrec();
uint32_t reccount();
int fcount();
std::string field(int n);
bool eof();
bool found();
bool dbseek(std::string_view text);
bool dbseek(double v);
void dbsetfilte(Condition cond, std::string text);
void dbclearfil();
void dbsetrelat(char alias, const std::string& key_text);
void dbclearrel();
void dbeval(const std::function<void()>& action, const Condition& cond = nullptr);
void dbappend();
void dbdelete();
void dbrecall();
bool deleted();
void dbcreateindex(const std::string& file, const std::string& key_text);
void dbsetindex(const std::string& file);
// A field of the current record by a name held in text.
Value exp_eval(std::string_view name);
bool quickfieldput(std::string_view name, const Value& v);

// --- The copy, structure and append statements (table_statements.cpp) ----------
// New table `name` with the structure of the current table, holding the
// visible records (in the controlling order) that meet cond, flags copied.
void dbcopy(const std::string& name, const Condition& cond = nullptr);
// New empty table `name` with the structure of the current table.
void dbcopyst(const std::string& name);
// New structure-extended table `name` (FIELD_NAME C10, FIELD_TYPE C1,
// FIELD_LEN N3, FIELD_DEC N4), one row per field of the current table.
void dbcopyxs(const std::string& name);
// Creates table `name` from the structure-extended table `from` (type letter in
// either case, blank decimals 0) and opens it in the current area. With an
// empty `from`, creates an empty structure-extended table `name` and opens it.
void dbcreate(const std::string& name, const std::string& from);
// The fields that the structure-extended table `xs` describes, one per row, as
// dbcreate takes them (names trimmed, blank decimals 0), before the checks
// that creating a table makes (check_new_fields).
std::vector<FieldDesc> fields_described_by(const Table& xs);
// Appends every record of table `from` to the current table, copying fields of
// the same name value by value under the field-write rule, flags copied.
void dbapp(const std::string& from);

// Closes everything and forgets the areas and the orders sorted over their
// tables (tests, and the end of a run).
void reset_areas();

}  // namespace rt
