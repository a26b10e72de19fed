// Work areas: navigation, seeks, filters, relations, field access, and the
// copy, structure and append statements.
#include "runtime/workarea.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "runtime/error.h"
#include "runtime/settings.h"
#include "support/scratch.h"
#include "support/stage.h"

namespace {

namespace fs = std::filesystem;
using Rows = std::vector<std::vector<std::string>>;
using Recs = std::vector<uint32_t>;

// Exercises the runtime's work areas against small tables written to disk, checking record
// numbers, end-of-file and found state, index order, and the errors the runtime reports. Each test
// builds its tables with make, opens them with dbusearea in the current area, moves the pointer,
// and compares positions, often through walk, which lists the visible records from the top. The
// runtime fixture supplies a recorder that collects each raised error and gives the answer the
// runtime acts on. Tests that expect an abort set that answer to Abort and expect AbortRun.
class WorkAreaTest : public ::testing::Test, public testsupport::RuntimeFixture {
protected:
    // The runtime fixture closes the areas' tables while the folder is still there.
    WorkAreaTest() : RuntimeFixture(rt::Answer::GoOn, "workarea_test") {}

    // Writes a table; a row holds each field's value as text ("" leaves it
    // blank; numbers as their digits); a row whose first text is "*" before
    // the values is flagged deleted.
    static void make(const std::string& name, std::vector<rt::FieldDesc> fields, const Rows& rows) {
        auto t = rt::Table::create(name, std::move(fields));
        // The row is taken by value so the "*" marker can be erased without touching the caller's
        // rows.
        for (Rows::value_type row : rows) {
            uint32_t rec = t->append_blank();
            // Erasing the marker shifts the remaining texts so index f lines up with field f;
            // {"*", "c", "2"} becomes {"c", "2"} on a deleted record.
            if (!row.empty() && row[0] == "*") {
                t->set_deleted(rec, true);
                row.erase(row.begin());
            }
            for (int f = 0; f < static_cast<int>(row.size()); ++f) {
                // Skipping an empty text leaves the field blank rather than writing 0, and the
                // copy test later checks the blank bytes of such a number.
                if (row[f].empty()) continue;
                const char type = t->fields()[f].type;
                // The field's declared type picks the Value: 'N' text is parsed with rt::val, and
                // every other type is stored as the text itself.
                t->put(rec, f, type == 'N' ? rt::Value(rt::val(row[f])) : rt::Value(row[f]));
            }
        }
        // Flushing writes the table out before an area opens it by name.
        t->flush();
    }

    // Record numbers from the top to end of file in the current area.
    static Recs walk() {
        Recs recs;
        // Starts with dbgotop, so walk follows the current filter and index order, and it leaves
        // the area at end of file.
        for (rt::dbgotop(); !rt::eof(); rt::dbskip()) recs.push_back(rt::recno());
        return recs;
    }

    // Numbers 1 to 6 in field N, names in NAME.
    static void numbers() {
        // The names run opposite to the numbers, so an index on NAME visits records 6 down to 1.
        make("nums", {{"n", 'N', 3, 0, 0}, {"name", 'C', 4, 0, 0}},
             {{"1", "f"}, {"2", "e"}, {"3", "d"}, {"4", "c"}, {"5", "b"}, {"6", "a"}});
    }

    static rt::Condition even() {
        // Reads field 0 as a number and casts it to int before testing parity, so only records 2,
        // 4 and 6 of nums pass.
        return [](const rt::Table& t, uint32_t rec) { return static_cast<int>(t.num(rec, 0)) % 2 == 0; };
    }
};

TEST_F(WorkAreaTest, OpeningStandsOnTheFirstRecord) {
    numbers();
    rt::dbusearea("nums");
    EXPECT_EQ(rt::recno(), 1u);
    EXPECT_FALSE(rt::eof());
    EXPECT_EQ(rt::lastrec(), 6u);
    EXPECT_EQ(rt::reccount(), 6u);
    EXPECT_EQ(rt::fcount(), 2);
    // Field positions here start at 1, and names come back in upper case although they were
    // created in lower case; positions 0 and 3 lie outside the two fields and give "".
    EXPECT_EQ(rt::field(2), "NAME");
    EXPECT_EQ(rt::field(3), "");
    EXPECT_EQ(rt::field(0), "");

    make("empty", {{"n", 'N', 3, 0, 0}}, {});
    // A table with no records is at end of file at once, on record lastrec + 1 = 0 + 1.
    rt::dbusearea("empty");
    EXPECT_TRUE(rt::eof());
    EXPECT_EQ(rt::recno(), 1u);
}

TEST_F(WorkAreaTest, NavigationOverVisibleRecords) {
    numbers();
    rt::dbusearea("nums");
    // The predicate decides visibility, and the text is only kept for filter_text.
    rt::dbsetfilte(even(), "n % 2 == 0");
    EXPECT_EQ(rt::current().filter_text(), "n % 2 == 0");
    EXPECT_EQ(walk(), (Recs{2, 4, 6}));

    // End of file: record lastrec + 1, every field blank.
    EXPECT_TRUE(rt::eof());
    // The end-of-file record is lastrec + 1 = 6 + 1.
    EXPECT_EQ(rt::recno(), 7u);
    EXPECT_DOUBLE_EQ(rt::exp_eval("n").num(), 0);
    // A blank C field of width 4 reads as four spaces.
    EXPECT_EQ(rt::exp_eval("name").text(), "    ");
    rt::dbskip();
    EXPECT_TRUE(rt::eof()) << "skipping on from end of file stays there";

    struct Step {
        const char* what;
        std::function<void()> move;
        uint32_t recno;
        bool eof;
    };
    // Each step starts where the previous one stopped. Skipping past the top stops on the first
    // visible record, 2, without eof. dbgoto ignores the filter and truncates fractions, so 5.9
    // gives 5. A skip from hidden record 3 goes to the next visible record, 4, or the previous
    // one, 2. Any goto of 0, a negative value, a value past lastrec or NaN lands on 7 at end of
    // file.
    const std::vector<Step> steps = {
        {"back from end of file", [] { rt::dbskip(-1); }, 6, false},
        {"back", [] { rt::dbskip(-1); }, 4, false},
        {"top", [] { rt::dbgotop(); }, 2, false},
        {"back from the first", [] { rt::dbskip(-1); }, 2, false},
        {"bottom", [] { rt::dbgobottom(); }, 6, false},
        {"back past the top", [] { rt::dbskip(-5); }, 2, false},
        {"two on", [] { rt::dbskip(2); }, 6, false},
        {"goto ignores the filter", [] { rt::dbgoto(3); }, 3, false},
        {"on from a hidden record", [] { rt::dbskip(1); }, 4, false},
        {"goto again", [] { rt::dbgoto(3); }, 3, false},
        {"back from a hidden record", [] { rt::dbskip(-1); }, 2, false},
        {"goto a fraction", [] { rt::dbgoto(5.9); }, 5, false},
        {"goto 0", [] { rt::dbgoto(0); }, 7, true},
        {"goto below 0", [] { rt::dbgoto(-1); }, 7, true},
        {"goto past the end", [] { rt::dbgoto(7); }, 7, true},
        {"goto the last", [] { rt::dbgoto(6.5); }, 6, false},
        {"goto NaN", [] { rt::dbgoto(std::nan("")); }, 7, true},
        {"skip 0 at end", [] { rt::dbskip(0); }, 7, true},
    };
    for (const Step& s : steps) {
        s.move();
        EXPECT_EQ(rt::recno(), s.recno) << s.what;
        EXPECT_EQ(rt::eof(), s.eof) << s.what;
    }
    rt::dbgotop();
    rt::dbskip(-1);
    // Skipping back from the first visible record sets bof.
    EXPECT_TRUE(rt::current().bof());

    // Nothing visible: top and bottom are end of file.
    rt::dbsetfilte([](const rt::Table&, uint32_t) { return false; }, ".F.");
    // With no visible record, top, bottom and a skip back all end at end of file.
    rt::dbgotop();
    EXPECT_TRUE(rt::eof());
    rt::dbgobottom();
    EXPECT_TRUE(rt::eof());
    rt::dbskip(-1);
    EXPECT_TRUE(rt::eof());
    rt::dbclearfil();
    EXPECT_EQ(walk(), (Recs{1, 2, 3, 4, 5, 6}));
}

TEST_F(WorkAreaTest, DeletionFlagsHideNothing) {
    numbers();
    rt::dbusearea("nums");
    rt::dbgoto(2);
    rt::dbdelete();
    EXPECT_TRUE(rt::deleted());
    EXPECT_EQ(walk(), (Recs{1, 2, 3, 4, 5, 6}));
    int counted = 0;
    // dbeval visits all six records, deleted record 2 included.
    rt::dbeval([&] { ++counted; });
    EXPECT_EQ(counted, 6);
    rt::dbgoto(2);
    rt::dbrecall();
    EXPECT_FALSE(rt::deleted());
    // At end of file dbdelete flags nothing, so deleted() stays false.
    rt::dbgoto(0);
    rt::dbdelete();  // at end of file: nothing
    EXPECT_FALSE(rt::deleted());

    rt::settings().hide_deleted = true;  // setting 11 on
    rt::dbgoto(3);
    rt::dbdelete();
    // Record 3, flagged while hide_deleted is on, drops out, and record 2, recalled above, stays.
    EXPECT_EQ(walk(), (Recs{1, 2, 4, 5, 6}));
}

TEST_F(WorkAreaTest, IndexOrderAndOneEntryPerKey) {
    make("cities", {{"city", 'C', 6, 0, 0}, {"n", 'N', 4, 0, 0}},
         {{"Paris", "3"}, {"Berlin", "1"}, {"Paris", "2"}, {"Athens", "2"}, {"Berlin", "5"}});
    rt::dbusearea("cities");
    // The index orders by the key expression, and equal keys keep record order: Athens 4, Berlin 2
    // and 5, Paris 1 and 3.
    rt::dbcreateindex("city", "city");
    EXPECT_EQ(rt::recno(), 4u) << "a new index goes to its first record";
    EXPECT_EQ(walk(), (Recs{4, 2, 5, 1, 3}));
    // From end of file a skip back lands on the last record in index order, not on lastrec.
    rt::dbskip(-1);
    EXPECT_EQ(rt::recno(), 3u) << "back from end of file in index order";
    rt::dbgobottom();
    EXPECT_EQ(rt::recno(), 3u);

    rt::settings().unique = true;  // setting 10 at build time decides
    rt::dbcreateindex("city1", "city");
    rt::settings().unique = false;
    // With unique on, each key keeps only its first record in record order: Athens 4, Berlin 2,
    // Paris 1.
    EXPECT_EQ(walk(), (Recs{4, 2, 1}));
    rt::dbgoto(5);  // a record the index leaves out goes on from its key
    rt::dbskip();
    EXPECT_EQ(rt::recno(), 1u);
    rt::dbgoto(5);
    // Record 5 sorts after record 2 under the same key Berlin, so the entry before it is record 2
    // itself.
    rt::dbskip(-1);
    EXPECT_EQ(rt::recno(), 2u);

    // A leading minus orders numbers descending. With n = 3, 1, 2, 2, 5 this gives 5, 1, then 3
    // and 4 (both 2, in record order), then 2. unique was reset, so all five are kept.
    rt::dbcreateindex("n", " -n");
    EXPECT_EQ(walk(), (Recs{5, 1, 3, 4, 2}));
}

TEST_F(WorkAreaTest, PrefixSeek) {
    make("words", {{"word", 'C', 10, 0, 0}},
         {{"Boston"}, {"Bost"}, {"Austin"}, {"Boston"}, {"Zurich"}});
    rt::dbusearea("words");
    rt::dbcreateindex("word", "word");
    struct Case {
        const char* text;
        bool found;
        uint32_t recno;
    };
    // Index order is Austin 3, Bost 2, Boston 1, Boston 4, Zurich 5. A failed seek leaves record 6
    // = lastrec + 1, the empty text matches the first key, and the lower-case "b" finds nothing
    // because keys compare by case.
    const std::vector<Case> cases = {
        {"Bost", true, 2},              // the first key that begins with the text
        {"Boston", true, 1},            // equal keys in record order
        {"Boston    and more", true, 1},  // cut to the key width
        {"Bostonia", false, 6},         // a failed seek: end of file
        {"A", true, 3},
        {"", true, 3},
        {"b", false, 6},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rt::dbseek(c.text), c.found) << c.text;
        EXPECT_EQ(rt::found(), c.found) << c.text;
        EXPECT_EQ(rt::recno(), c.recno) << c.text;
        EXPECT_EQ(rt::eof(), !c.found) << c.text;
    }
    rt::dbskip(-1);
    EXPECT_FALSE(rt::found()) << "a move clears found";

    // Under a filter only visible records are found.
    rt::dbsetfilte([](const rt::Table&, uint32_t rec) { return rec != 1 && rec != 2; }, "recno() > 2");
    // Records 1 and 2 are hidden, so the first visible key starting with "Bost" is Boston on
    // record 4.
    EXPECT_TRUE(rt::dbseek("Bost"));
    EXPECT_EQ(rt::recno(), 4u);
    // Only record 3 (Austin) is visible, so even the existing key Boston is not found.
    rt::dbsetfilte([](const rt::Table&, uint32_t rec) { return rec == 3; }, "recno() == 3");
    EXPECT_FALSE(rt::dbseek("Boston"));
    EXPECT_TRUE(rt::eof());

    // A soft seek stands on the next visible key instead.
    rt::dbclearfil();
    rt::settings().softseek = true;
    // A soft seek still returns false, but it stands on the next key after "C", Zurich on record
    // 5. Nothing follows "zz", so that seek ends at end of file.
    EXPECT_FALSE(rt::dbseek("C"));
    EXPECT_EQ(rt::recno(), 5u);
    EXPECT_FALSE(rt::dbseek("zz"));
    EXPECT_TRUE(rt::eof());
}

TEST_F(WorkAreaTest, NumberSeekMatchesByValue) {
    make("years", {{"fyear", 'N', 4, 0, 0}, {"tc", 'N', 5, 1, 0}},
         {{"1991", "2"}, {"1990", "7.5"}, {"1991", "7.5"}, {"1995", "0"}});
    rt::dbusearea("years");
    // Even though the fixture's answer is GoOn, a seek with no controlling index throws after
    // recording kProgram.
    EXPECT_THROW(rt::dbseek(1991.0), rt::AbortRun) << "no controlling index";
    EXPECT_EQ(recorder.codes(), std::vector<int>{rt::kProgram});
    // Clearing the errors leaves only the next error for the following codes check.
    recorder.errors.clear();
    rt::dbcreateindex("fyear", "fyear");
    // 1991 is the key of records 1 and 3, and the first in record order is found.
    EXPECT_TRUE(rt::dbseek(1991.0));
    EXPECT_EQ(rt::recno(), 1u);
    EXPECT_FALSE(rt::dbseek(1992.0));
    EXPECT_TRUE(rt::eof());
    EXPECT_THROW(rt::dbseek(std::string_view("1991")), rt::AbortRun) << "a text sought in a number index";
    EXPECT_EQ(recorder.codes(), std::vector<int>{rt::kTypeMismatch});

    rt::dbcreateindex("tc", " -tc");
    // Descending tc gives 7.5 (records 2 and 3, in record order), then 2 on record 1, then 0 on
    // record 4.
    EXPECT_EQ(walk(), (Recs{2, 3, 1, 4}));
    // The descending key holds the negated value, so -7.5 is what finds record 2.
    EXPECT_TRUE(rt::dbseek(-7.5));
    EXPECT_EQ(rt::recno(), 2u);
}

TEST_F(WorkAreaTest, RelationsPositionTheChild) {
    make("addr", {{"nr", 'C', 5, 0, 0}, {"city", 'C', 5, 0, 0}},
         {{"P2", "Rome"}, {"P9", "Oslo"}, {"P1", "Lima"}, {"P3", "Kiev"}});
    make("pat", {{"nr", 'C', 3, 0, 0}, {"cnt", 'N', 2, 0, 0}},
         {{"P1", "4"}, {"P2", "5"}, {"P3", "6"}, {"P2", "7"}, {"", "8"}});  // a blank key, as at end of file
    // Area letter 'c' is the same area as number 3, which area(3) below returns.
    rt::DbSelectArea('c');
    rt::dbusearea("pat");
    rt::dbcreateindex("nr", "nr");
    // The child filter hides pat record 3 (cnt 6), the only P3.
    rt::dbsetfilte([](const rt::Table& t, uint32_t rec) { return t.num(rec, 1) != 6; }, "cnt != 6");
    rt::DbSelectArea(2);
    rt::dbusearea("addr");
    rt::dbclearrel();
    rt::dbsetrelat('c', "nr");  // the parent's 5 characters are cut to the child's key width
    rt::WorkArea& child = rt::area(3);
    // addr record 1 holds P2, and the first P2 in pat record order is record 2, ahead of record 4.
    EXPECT_EQ(child.recno(), 2u) << "the relation positions the child at once";

    struct Move {
        std::function<void()> move;
        uint32_t parent, child;
        bool child_found;
    };
    // In the child, end of file is record 6 = lastrec 5 + 1. Whenever the seek of the parent's nr
    // fails, including when it finds only a filtered record, the child sits there with found
    // false.
    const std::vector<Move> moves = {
        {[] { rt::dbskip(); }, 2, 6, false},     // P9: none
        {[] { rt::dbskip(); }, 3, 1, true},      // P1
        {[] { rt::dbskip(); }, 4, 6, false},     // P3 is filtered out in the child
        {[] { rt::dbskip(); }, 5, 6, false},     // parent at end of file: no seek of its blank key
        {[] { rt::dbgoto(1); }, 1, 2, true},     // P2: the first of two, in record order
        {[] { rt::dbgobottom(); }, 4, 6, false},
    };
    for (const Move& m : moves) {
        m.move();
        EXPECT_EQ(rt::recno(), m.parent);
        EXPECT_EQ(child.recno(), m.child) << "parent on " << m.parent;
        EXPECT_EQ(child.found(), m.child_found) << "parent on " << m.parent;
        EXPECT_EQ(child.eof(), !m.child_found) << "parent on " << m.parent;
    }
    rt::dbgoto(0);
    // A child at end of file reads 0 for its number and three spaces for its width-3 nr.
    EXPECT_DOUBLE_EQ(child.num(1), 0) << "a child at end of file reads blank";
    EXPECT_EQ(child.text(0), "   ");

    // dbcopy follows the relation: the condition reads the child's record.
    rt::dbcopy("temp2", [&child](const rt::Table& t, uint32_t rec) {
        return rt::exact_eq(rt::trim(t.raw(rec, 0)), rt::trim(child.text(0)));
    });
    // temp2 opens in area 2 and replaces addr there.
    rt::dbusearea("temp2");
    EXPECT_EQ(rt::reccount(), 2u);
    EXPECT_EQ(rt::exp_eval("city").text(), "Rome ");
    rt::dbgoto(2);
    EXPECT_EQ(rt::exp_eval("city").text(), "Lima ");

    rt::dbusearea("addr");  // opening closes the relations
    rt::dbgoto(3);
    // A live relation would have moved the child to pat record 1 for P1; the child instead stays
    // at the end of file where the copy left it.
    EXPECT_TRUE(child.eof()) << "a closed relation moves nothing";
}

TEST_F(WorkAreaTest, FieldsByNameInAnyCase) {
    numbers();
    rt::dbusearea("nums");
    rt::dbgoto(3);
    EXPECT_DOUBLE_EQ(rt::exp_eval("N").num(), 3);
    EXPECT_EQ(rt::exp_eval("Name").text(), "d   ");
    // quickfieldput returns true when it writes, and the text is padded to the field width of 4.
    EXPECT_TRUE(rt::quickfieldput("NAME", rt::Value("xy")));
    EXPECT_EQ(rt::current().text(1), "xy  ");
    // field_pos counts from 0, unlike field(), and it matches names in any case.
    EXPECT_EQ(rt::current().field_pos("name"), 1);
    EXPECT_EQ(rt::current().field_pos("nope"), -1);

    rt::dbgoto(0);
    // At end of file the put fails with kRecordWantedButEof; the GoOn answer keeps the run going.
    EXPECT_FALSE(rt::quickfieldput("name", rt::Value("zz")));
    EXPECT_EQ(recorder.codes(), std::vector<int>{rt::kRecordWantedButEof});

    recorder.answer = rt::Answer::Abort;
    recorder.errors.clear();
    // Under Abort an unknown field name throws, and the error carries the table and the field name
    // as written.
    EXPECT_THROW(rt::exp_eval("nrinv"), rt::AbortRun);
    ASSERT_EQ(recorder.errors.size(), 1u);
    EXPECT_EQ(recorder.errors[0].code, rt::kNoSuchField);
    EXPECT_EQ(recorder.errors[0].table, "nums");
    EXPECT_EQ(recorder.errors[0].field, "nrinv");
    EXPECT_FALSE(recorder.errors[0].can_go_on);
}

// Changing the key of the controlling index moves the record in the order, and
// a pass over the order that changes every key still visits every record.
TEST_F(WorkAreaTest, WritesKeepTheIndexCurrent) {
    make("temp2", {{"nr", 'C', 3, 0, 0}, {"state", 'C', 2, 0, 0}, {"country", 'C', 2, 0, 0}},
         {{"P1", "XX", "DE"}, {"P1", "MA", "US"}, {"P1", "XX", "FR"}, {"P2", "XX", "DE"}, {"P2", "CA", "US"}});
    rt::dbusearea("temp2");
    rt::dbcreateindex("nr3", "nr +state +country");
    // Keys are nr, state and country joined: P1MAUS 2, P1XXDE 1, P1XXFR 3, P2CAUS 5, P2XXDE 4.
    EXPECT_EQ(walk(), (Recs{2, 1, 3, 5, 4}));
    int visits = 0;
    // Each write changes the controlling key, so records move in the order during the pass. The
    // check only sets a lower bound on visits: records 1, 3 and 4 must be seen.
    rt::dbeval(
        [&] {
            ++visits;
            rt::quickfieldput("state", rt::Value("  "));
        },
        [](const rt::Table& t, uint32_t rec) { return rt::ne(t.raw(rec, 2), "US"); });
    EXPECT_GE(visits, 3);
    EXPECT_TRUE(rt::eof());
    for (uint32_t rec : {1u, 3u, 4u}) {
        rt::dbgoto(rec);
        EXPECT_EQ(rt::exp_eval("state").text(), "  ") << "record " << rec;
    }
    // Blank states sort before letters: P1 DE 1, P1 FR 3, P1MAUS 2, P2 DE 4, P2CAUS 5.
    EXPECT_EQ(walk(), (Recs{1, 3, 2, 4, 5}));

    rt::dbgoto(2);
    // Key P0 sorts before all, giving 2, 1, 3, 4, 5. From 1, a skip of -2 runs past the top and
    // stops on record 2.
    rt::quickfieldput("nr", rt::Value("P0"));  // moves to the front
    rt::dbskip();
    EXPECT_EQ(rt::recno(), 1u);
    rt::dbskip(-2);
    EXPECT_EQ(rt::recno(), 2u);
}

// A bulk rewrite of a key field leaves the index as a fresh build would, in
// one pass that neither moves the record pointer nor needs one.
TEST_F(WorkAreaTest, BulkRewriteKeepsTheIndex) {
    struct Case {
        const char* key;
        bool unique;
        Recs before, after;
    };
    // For the unique state index, blanking 1, 3 and 4 leaves three keys: blank (first holder 1),
    // CA on 5 and MA on 2. The expected order is what a fresh build gives.
    const std::vector<Case> cases = {
        {"nr +state +country", false, {2, 1, 3, 5, 4}, {1, 3, 2, 4, 5}},
        {"state", true, {5, 2, 1}, {1, 5, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        make("temp2", {{"nr", 'C', 3, 0, 0}, {"state", 'C', 2, 0, 0}, {"country", 'C', 2, 0, 0}},
             {{"P1", "XX", "DE"}, {"P1", "MA", "US"}, {"P1", "XX", "FR"}, {"P2", "XX", "DE"}, {"P2", "CA", "US"}});
        rt::dbusearea("temp2");
        {
            // The switch sets setting 10 (unique) only for the build, so each case gets the index
            // kind it names.
            const rt::ScopedSwitch one_entry_per_key(10, c.unique);
            rt::dbcreateindex("k", c.key);
        }
        EXPECT_EQ(walk(), c.before);
        rt::dbgoto(2);
        rt::WorkArea& a = rt::current();
        // Writes field 1 (state) on every record whose country is not US, by record rather than
        // through the pointer.
        a.put_each(1, rt::Value("  "), [](const rt::Table& t, uint32_t rec) { return rt::ne(t.raw(rec, 2), "US"); });
        EXPECT_EQ(rt::recno(), 2u) << "the pointer stays";
        // The index is flagged changed, and closing saves it, as the reopen below shows.
        EXPECT_TRUE(a.order()->changed());
        // Record 2 is already US, so this write changes no key.
        a.put_each(2, rt::Value("US"), [](const rt::Table&, uint32_t rec) { return rec == 2; });
        EXPECT_EQ(walk(), c.after);
        rt::dbcloseall();
        rt::dbusearea("temp2");
        rt::dbsetindex("k");
        EXPECT_EQ(walk(), c.after) << "closing saved the rebuilt index";
        // All areas are closed before the next case's make writes temp2 again.
        rt::dbcloseall();
    }
}

// The walk in index order: visible records only, with the keys the index
// holds, and no move of the area.
TEST_F(WorkAreaTest, WalkInOrderGivesVisibleRecordsAndKeys) {
    numbers();
    rt::dbusearea("nums");
    rt::dbsetfilte(even(), "even");
    rt::WorkArea& a = rt::current();
    using Visits = std::vector<std::pair<uint32_t, std::string>>;
    auto visits = [&a] {
        Visits v;
        // Each visit receives the record number and the index's key text, and the area's position
        // is left as it was.
        a.each_in_order([&v](uint32_t rec, std::string_view key) { v.emplace_back(rec, std::string(key)); });
        return v;
    };
    rt::dbgoto(3);
    // With no index the walk takes record order under the filter, and every key is empty.
    EXPECT_EQ(visits(), (Visits{{2, ""}, {4, ""}, {6, ""}})) << "record order without an index";
    EXPECT_EQ(a.text_key_width(), 0);
    rt::dbcreateindex("name", "name");
    rt::dbgoto(3);
    // Names e, c and a on records 2, 4 and 6 sort as a, c, e, padded to the key width of 4.
    EXPECT_EQ(visits(), (Visits{{6, "a   "}, {4, "c   "}, {2, "e   "}}));
    EXPECT_EQ(a.text_key_width(), 4);
    EXPECT_EQ(rt::recno(), 3u) << "the walk leaves the pointer where it was";
    // Here "-n" has no leading space, unlike " -n" above, and still orders descending.
    rt::dbcreateindex("n", "-n");
    EXPECT_EQ(visits(), (Visits{{6, ""}, {4, ""}, {2, ""}})) << "a number key gives no text";
    EXPECT_EQ(a.text_key_width(), 0);
}

// A record appended and filled through the table enters the index; the
// pointer stays where it was.
TEST_F(WorkAreaTest, AppendFilledEntersTheIndex) {
    numbers();
    rt::dbusearea("nums");
    rt::dbcreateindex("name", "name");
    rt::dbgoto(3);
    const uint32_t rec =
        rt::current().append_filled([](rt::Table& t, uint32_t added) { t.put(added, 1, rt::Value("b2")); });
    EXPECT_EQ(rec, 7u);
    EXPECT_EQ(rt::recno(), 3u);
    // "b2  " sorts after "b   " because a space comes before '2', so record 7 falls between 5 and
    // 4.
    EXPECT_EQ(walk(), (Recs{6, 5, 7, 4, 3, 2, 1}));
}

TEST_F(WorkAreaTest, AppendMakesABlankRecordCurrent) {
    numbers();
    rt::dbusearea("nums");
    rt::dbcreateindex("name", "name");
    rt::dbappend();
    EXPECT_EQ(rt::recno(), 7u);
    EXPECT_EQ(rt::lastrec(), 7u);
    EXPECT_DOUBLE_EQ(rt::exp_eval("n").num(), 0) << "a new blank record reads 0";
    // A blank name is the lowest key, so the new record heads the order.
    EXPECT_EQ(walk().front(), 7u) << "its blank key comes first";
    rt::dbgoto(7);
    rt::quickfieldput("name", rt::Value("zz"));
    // Writing "zz" moves the record to the end of the name order.
    EXPECT_EQ(walk().back(), 7u);
    rt::dbcloseall();
    rt::dbusearea("nums");
    EXPECT_EQ(rt::lastrec(), 7u) << "closing writes the table";
    rt::dbsetindex("name");
    EXPECT_EQ(walk(), (Recs{6, 5, 4, 3, 2, 1, 7})) << "closing saved the index too";
}

TEST_F(WorkAreaTest, EvalCountsAndSumsVisibleRecords) {
    numbers();
    rt::dbusearea("nums");
    rt::dbsetfilte([](const rt::Table& t, uint32_t rec) { return t.num(rec, 0) > 1; }, "n > 1");
    double sum = 0;
    int count = 0;
    rt::dbeval(
        [&] {
            sum += rt::exp_eval("n").num();
            ++count;
        },
        even());
    // The filter (n > 1) and the dbeval condition (even) both apply, so only 2, 4 and 6 are
    // summed: 12.
    EXPECT_EQ(count, 3);
    EXPECT_DOUBLE_EQ(sum, 12);
    EXPECT_TRUE(rt::eof());
}

TEST_F(WorkAreaTest, CopyTakesVisibleRecordsInOrderWithFlags) {
    make("src", {{"name", 'C', 4, 0, 0}, {"n", 'N', 5, 2, 0}},
         {{"d", "1"}, {"*", "c", "2"}, {"b", ""}, {"a", "4"}, {"*", "e", "5"}});
    rt::dbusearea("src");
    // Name order is a 4, b 3, c 2, d 1, e 5.
    rt::dbcreateindex("name", "name");
    rt::dbsetfilte([](const rt::Table& t, uint32_t rec) { return t.raw(rec, 0) != "a   "; }, "name != 'a'");
    // The filter drops a and the condition drops e, so b, c and d are copied in index order; the
    // deletion flags do not hide c or e.
    rt::dbcopy("dst", [](const rt::Table& t, uint32_t rec) { return t.num(rec, 1) != 5; });
    EXPECT_TRUE(rt::eof());

    auto dst = rt::Table::open("dst");
    ASSERT_EQ(dst->reccount(), 3u);
    EXPECT_EQ(dst->fields().size(), 2u);
    // A raw record is the flag byte (' ' or '*') followed by each field's bytes: "b   " then five
    // blanks for the unset number.
    EXPECT_EQ(dst->raw_record(1), " b        ") << "bytes as they stand, the blank number too";
    EXPECT_EQ(dst->raw_record(2), "*c    2.00");
    EXPECT_EQ(dst->raw_record(3), " d    1.00");

    // dbcopyst copies only the structure: no records, with names in upper case and decimals kept.
    rt::dbcopyst("empty");
    auto empty = rt::Table::open("empty");
    EXPECT_EQ(empty->reccount(), 0u);
    EXPECT_EQ(empty->fields()[1].name, "N");
    EXPECT_EQ(empty->fields()[1].dec, 2);
}

TEST_F(WorkAreaTest, StructureExtendedRoundTrip) {
    make("ti", {{"nr", 'C', 8, 0, 0}, {"filed", 'C', 10, 0, 0}, {"nrinv", 'N', 3, 0, 0}, {"tc", 'N', 7, 2, 0}},
         {{"P1", "1.1.1990", "2", "3.5"}});
    rt::DbSelectArea(3);
    rt::dbusearea("ti");
    // The copy holds one row per field of ti, with FIELD_NAME C 10 first, a type of width 1, a
    // length N 3 and a fourth field N 4 with no decimals.
    rt::dbcopyxs("temp");
    rt::dbusearea("temp");
    ASSERT_EQ(rt::fcount(), 4);
    EXPECT_EQ(rt::field(1), "FIELD_NAME");
    const std::vector<rt::FieldDesc>& xs = rt::current().table().fields();
    EXPECT_EQ(std::make_tuple(xs[0].type, xs[0].len, xs[1].len, xs[2].type, xs[2].len, xs[3].len, xs[3].dec),
              std::make_tuple('C', 10, 1, 'N', 3, 4, 0));
    ASSERT_EQ(rt::reccount(), 4u);
    rt::dbgoto(4);
    // Row 4 is flag, "TC" padded to 10, type N, length "  7" and "   2" in the width-4 fourth
    // field.
    EXPECT_EQ(rt::current().table().raw_record(4), " TC        N  7   2");

    // One more row, typed in lower case with blank decimals, not yet on disk.
    rt::dbappend();
    rt::quickfieldput("field_name", rt::Value("fyear"));
    rt::quickfieldput("field_len", rt::Value(rt::integer(4)));
    rt::quickfieldput("field_type", rt::Value("n"));
    // dbcreate builds ti2 from temp's rows and opens it empty in the current area 3. The
    // lower-case type "n" gives 'N', the blank decimals give 0, and the name comes out upper case.
    rt::dbcreate("ti2", "temp");
    EXPECT_EQ(rt::current_area(), 3);
    EXPECT_EQ(rt::current().table().name(), "ti2");
    EXPECT_EQ(rt::reccount(), 0u);
    const std::vector<rt::FieldDesc>& made = rt::current().table().fields();
    ASSERT_EQ(made.size(), 5u);
    EXPECT_EQ(std::make_tuple(made[3].name, made[3].type, made[3].len, made[3].dec),
              std::make_tuple(std::string("TC"), 'N', 7, 2));
    EXPECT_EQ(std::make_tuple(made[4].name, made[4].type, made[4].len, made[4].dec),
              std::make_tuple(std::string("FYEAR"), 'N', 4, 0));

    // An empty source makes a table laid out like the one dbcopyxs writes: four fields, with no
    // rows.
    rt::dbcreate("xs", "");
    EXPECT_EQ(rt::current().table().name(), "xs");
    EXPECT_EQ(rt::fcount(), 4);
    EXPECT_EQ(rt::reccount(), 0u);
    EXPECT_TRUE(rt::eof());
}

TEST_F(WorkAreaTest, CreatingATooWideTableLeavesNoFile) {
    // temp opens in the current area, so the appends below add its rows, one past kMaxFields.
    rt::dbcreate("temp", "");
    for (int i = 1; i <= rt::kMaxFields + 1; ++i) {
        rt::dbappend();
        rt::quickfieldput("field_name", rt::Value("v" + std::to_string(i)));
        rt::quickfieldput("field_type", rt::Value("n"));
        rt::quickfieldput("field_len", rt::Value(rt::integer(6)));
    }
    recorder.answer = rt::Answer::Abort;
    EXPECT_THROW(rt::dbcreate("matrix", "temp"), rt::AbortRun);
    EXPECT_EQ(recorder.codes(), std::vector<int>{rt::kTooManyFields});
    // The failed create leaves no matrix.dbf behind.
    EXPECT_FALSE(fs::exists("matrix.dbf"));
}

TEST_F(WorkAreaTest, AppendCopiesFieldsOfTheSameNameValueByValue) {
    make("from", {{"name", 'C', 6, 0, 0}, {"n", 'N', 6, 2, 0}, {"other", 'C', 2, 0, 0}, {"code", 'C', 3, 0, 0}},
         {{"ab", "1.25", "zz", "X1"}, {"*", "abcdef", "", "yy", "X2"}, {"cd    ", "-3", "", "X3"}});
    make("to", {{"NAME", 'C', 4, 0, 0}, {"N", 'N', 5, 1, 0}, {"extra", 'C', 3, 0, 0}, {"code", 'C', 3, 0, 0}},
         {{"old", "9", "e", "X0"}});
    rt::dbusearea("to");
    rt::dbcreateindex("name", "name");
    rt::dbapp("from");
    // The GoOn answer lets the append go on after the single kIllegalFieldValue.
    EXPECT_EQ(recorder.codes(), std::vector<int>{rt::kIllegalFieldValue}) << "abcdef is cut after error 205";
    EXPECT_EQ(rt::recno(), 4u) << "on the last appended record";
    const rt::Table& t = rt::current().table();
    ASSERT_EQ(t.reccount(), 4u);
    // 1.25 is written with 1 decimal in width 5 as "  1.3", and "ab" is padded to 4.
    EXPECT_EQ(t.raw_record(2), " ab    1.3   X1 ");
    EXPECT_EQ(t.raw_record(3), "*abcd  0.0   X2 ") << "a blank number becomes 0; the flag is copied";
    EXPECT_EQ(t.raw_record(4), " cd   -3.0   X3 ");
    // Name order is "ab" 2, "abcd" 3, "cd" 4, "old" 1.
    EXPECT_EQ(walk(), (Recs{2, 3, 4, 1})) << "the index follows the appended records";
}

TEST_F(WorkAreaTest, AreasAndClosing) {
    numbers();
    rt::DbSelectArea('b');
    EXPECT_EQ(rt::current_area(), 2);
    rt::dbusearea("nums");
    rt::dbcreateindex("name", "name");
    rt::dbsetfilte(even(), "even");
    // Opening again in the same area drops its index and filter and stands on record 1.
    rt::dbusearea("nums");  // replaces what the area held: no index, no filter, record 1
    EXPECT_EQ(rt::current().order(), nullptr);
    EXPECT_EQ(rt::current().filter_text(), "");
    EXPECT_EQ(walk(), (Recs{1, 2, 3, 4, 5, 6}));
    rt::dbgoto(1);
    rt::quickfieldput("name", rt::Value("new"));
    rt::dbcloseall();
    EXPECT_FALSE(rt::current().used());
    // dbcloseall writes the change made through the area before the table is opened directly.
    EXPECT_EQ(rt::Table::open("nums")->text(1, 1), "new ");
    EXPECT_TRUE(rt::eof()) << "an empty area is at end of file";
    // With no table the area reports end of file and lastrec 0.
    EXPECT_EQ(rt::lastrec(), 0u);

    recorder.answer = rt::Answer::Abort;
    EXPECT_THROW(rt::dbusearea("nosuch"), rt::AbortRun);
    ASSERT_EQ(recorder.errors.size(), 1u);
    EXPECT_EQ(recorder.errors[0].code, rt::kOpenError);
    // The error names the file with its .dbf ending, and the failed open leaves the area unused.
    EXPECT_EQ(recorder.errors[0].file, "nosuch.dbf");
    EXPECT_FALSE(rt::current().used());
    EXPECT_THROW(rt::dbgotop(), rt::AbortRun) << "no table in the area";
    EXPECT_THROW(rt::DbSelectArea(4), rt::AbortRun);
}

}  // namespace
