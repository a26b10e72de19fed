// An open table: the field-write rule (errors 205 and 334), number text,
// field names, flags and write-back only when something changed.
#include "runtime/table.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include "runtime/error.h"
#include "support/scratch.h"
#include "support/stage.h"

namespace {

class TableTest : public ::testing::Test, public testsupport::RuntimeFixture {
protected:
    TableTest() : RuntimeFixture(rt::Answer::GoOn, "table_test") {}
    // Each test gets one blank record in a flushed six-field table, with the errors of setting it
    // up cleared.
    void SetUp() override {
        // Field bytes: 5 + 5 + 3 + 6 + 1 + 8 = 28 per record, next to the deleted-flag byte.
        t_ = rt::Table::create("items", {{"name", 'C', 5, 0, 0},
                                         {"qty", 'N', 5, 2, 0},
                                         {"small", 'N', 3, 2, 0},
                                         {"count", 'N', 6, 0, 0},
                                         {"flag", 'L', 1, 0, 0},
                                         {"day", 'D', 8, 0, 0}});
        t_->append_blank();
        t_->flush();
        recorder.errors.clear();
    }

    // Declared in this order so that the table is closed before the folder goes.
    std::unique_ptr<rt::Table> t_;
};

TEST_F(TableTest, FieldWriteRule) {
    struct Case {
        const char* field;
        rt::Value value;
        // The field is filled with @ before each write, so bytes a write left untouched would
        // show; a refused number write leaves blanks instead.
        const char* stored;   // field bytes after the write, from a field holding "@"s
        std::vector<int> errors;
        // Whether put returned true: the value stored as given, with no error.
        bool as_asked;
    };
    // qty is N(5,2): 1.125 rounds half away to 1.13, while 99.996 rounds to 100.00, six
    // characters, so error 205 and blanks. count is N(6,0): 2.5 becomes 3, and 999999.5 rounds to
    // 1000000, seven digits, too wide. A text too long keeps its first 5 bytes with error 205;
    // blanks cut from the end raise none.
    const std::vector<Case> cases = {
        {"name", "abc", "abc  ", {}, true},
        {"name", "abcde", "abcde", {}, true},
        {"name", "abc      ", "abc  ", {}, true},   // only blanks are cut: no error
        {"name", "abcdefg", "abcde", {205}, false},
        {"name", " abcde", " abcd", {205}, false},  // a leading blank counts
        {"name", "", "     ", {}, true},
        {"qty", rt::Number(1.125, 3), " 1.13", {}, true},
        {"qty", rt::Number(-1.125, 3), "-1.13", {}, true},
        {"qty", rt::Number(99.99, 2), "99.99", {}, true},
        {"qty", rt::Number(-9.99, 2), "-9.99", {}, true},
        {"qty", rt::Number(-0.001, 3), " 0.00", {}, true},  // a rounded zero has no minus
        {"qty", rt::Number(-0.004, 3), " 0.00", {}, true},
        {"qty", rt::Number(99.996, 3), "     ", {205}, false},  // rounds to 100.00: too wide
        {"qty", rt::Number(123456, 0), "     ", {205}, false},
        {"small", rt::Number(0.5, 1), "   ", {205}, false},  // "0.50" needs 4 places
        {"count", rt::integer(42), "    42", {}, true},
        {"count", rt::Number(2.5, 1), "     3", {}, true},
        {"count", rt::Number(-2.5, 1), "    -3", {}, true},
        {"count", rt::Number(999999.4, 1), "999999", {}, true},
        {"count", rt::Number(999999.5, 1), "      ", {205}, false},
        {"flag", true, "T", {}, true},
        {"day", "20240229", "20240229", {}, true},
    };
    for (const Case& c : cases) {
        const int f = t_->need_field(c.field);
        t_->put_raw(1, f, std::string(static_cast<size_t>(t_->fields()[f].len), '@'));
        // Cleared after the fill so only put's own errors are compared.
        recorder.errors.clear();
        EXPECT_EQ(t_->put(1, f, c.value), c.as_asked) << c.field << " <- " << rt::to_text(c.value);
        EXPECT_EQ(t_->raw(1, f), c.stored) << c.field << " <- " << rt::to_text(c.value);
        EXPECT_EQ(recorder.codes(), c.errors) << c.field << " <- " << rt::to_text(c.value);
    }
}

// A value of the wrong kind is a failure that cannot be gone on from; the
// field keeps what it held.
TEST_F(TableTest, AValueOfTheWrongKindIsATypeMismatch) {
    struct Case {
        const char* field;
        rt::Value value;
    };
    // Text into a number field, a whole number into text, a logical into a date and nil into a
    // number.
    const std::vector<Case> cases = {{"count", "12"}, {"name", rt::integer(3)}, {"day", true}, {"qty", rt::Value()}};
    for (const Case& c : cases) {
        const int f = t_->need_field(c.field);
        const std::string before(t_->raw(1, f));
        recorder.errors.clear();
        // The recorder answers go on, yet a type mismatch still aborts.
        EXPECT_THROW(t_->put(1, f, c.value), rt::AbortRun) << c.field;
        EXPECT_EQ(recorder.codes(), std::vector<int>{rt::kTypeMismatch}) << c.field;
        EXPECT_EQ(t_->raw(1, f), before) << c.field;
    }
    recorder.errors.clear();
    // Reading fails the same way: num on the text field NAME is a type mismatch, reported with the
    // stored upper-case name.
    EXPECT_THROW(t_->num(1, 0), rt::AbortRun) << "a text field read as a number";
    ASSERT_EQ(recorder.codes(), std::vector<int>{rt::kTypeMismatch});
    EXPECT_EQ(recorder.errors[0].field, "NAME");
    EXPECT_FALSE(recorder.errors[0].can_go_on);
}

TEST_F(TableTest, Error205TellsTableFieldAndValue) {
    // small is N(3,2): 0.5 needs 0.50, four places, so error 205; under go on the put returns and
    // the error is kept.
    t_->put(1, t_->need_field("small"), rt::Value(rt::Number(0.5, 2)));
    ASSERT_EQ(recorder.errors.size(), 1u);
    const rt::ErrorInfo& e = recorder.errors[0];
    EXPECT_EQ(e.code, rt::kIllegalFieldValue);
    EXPECT_EQ(e.text, "illegal field value");
    EXPECT_EQ(e.table, "items");
    EXPECT_EQ(e.field, "SMALL");
    EXPECT_NE(e.value.find("0.5"), std::string::npos) << e.value;
    EXPECT_TRUE(e.can_go_on);
}

TEST_F(TableTest, AtEndOfFileNothingIsWritten) {
    const std::string before(t_->raw_record(1));
    // Record 0, record 2 (one past the single record) and record 99 are all outside the table: put
    // returns false with an error that can be gone on from.
    for (uint32_t rec : {0u, 2u, 99u}) {
        recorder.errors.clear();
        EXPECT_FALSE(t_->put(rec, 0, rt::Value("x")));
        ASSERT_EQ(recorder.codes(), std::vector<int>{rt::kRecordWantedButEof});
        EXPECT_EQ(recorder.errors[0].text, "Record wanted but eof");
        EXPECT_TRUE(recorder.errors[0].can_go_on);
    }
    // Nothing was written: record 1, the count and the dirty flag are as before.
    EXPECT_EQ(t_->raw_record(1), before);
    EXPECT_EQ(t_->reccount(), 1u);
    EXPECT_FALSE(t_->dirty());
    // The end-of-file record reads blank.
    EXPECT_EQ(t_->raw_record(2), std::string(t_->record_length(), ' '));
    EXPECT_DOUBLE_EQ(t_->num(2, 1), 0);
    EXPECT_FALSE(t_->deleted(2));
}

TEST_F(TableTest, AbortStopsTheWrite) {
    // Under the abort answer the same errors, a value too long and a record past the end, throw
    // AbortRun instead of returning.
    recorder.answer = rt::Answer::Abort;
    EXPECT_THROW(t_->put(1, 0, rt::Value("much too long")), rt::AbortRun);
    EXPECT_THROW(t_->put(5, 0, rt::Value("x")), rt::AbortRun);
}

TEST_F(TableTest, NumbersReadWithTheFieldsWidthAndDecimals) {
    const int qty = t_->need_field("qty");
    EXPECT_DOUBLE_EQ(t_->num(1, qty), 0) << "a blank number field reads 0";
    // 12.345 is written with the field's 2 decimals as 12.35; number() then gives the field's
    // width 5 and decimals 2, not the value's 3.
    t_->put(1, qty, rt::Value(rt::Number(12.345, 3)));
    const rt::Number n = t_->number(1, qty);
    EXPECT_DOUBLE_EQ(n.v, 12.35);
    EXPECT_EQ(n.width, 5);
    EXPECT_EQ(n.dec, 2);
    EXPECT_EQ(t_->get(1, qty).kind(), rt::Value::Kind::Number);
    // get on a text field gives its blanks as stored, not trimmed.
    EXPECT_EQ(t_->get(1, 0).text(), "     ");
    EXPECT_EQ(t_->text(1, qty), "12.35");

}

TEST_F(TableTest, NumberFieldText) {
    std::string out = "untouched";
    // 3.14159 rounded to 3 decimals and right-aligned in 6 places.
    EXPECT_TRUE(rt::number_field_text(3.14159, 6, 3, out));
    EXPECT_EQ(out, " 3.142");
    // 0.5 needs 4 places in width 3, and 1e300 * 1e300 overflows to infinity; both return false
    // and leave out as it was.
    EXPECT_FALSE(rt::number_field_text(0.5, 3, 2, out));
    EXPECT_FALSE(rt::number_field_text(1e300 * 1e300, 10, 0, out));
    EXPECT_EQ(out, " 3.142");
}

TEST_F(TableTest, FieldNamesInAnyCase) {
    // Names match in any case and with surrounding blanks, but not as a prefix; a name not found
    // gives -1.
    EXPECT_EQ(t_->field_pos("QTY"), 1);
    EXPECT_EQ(t_->field_pos("Qty"), 1);
    EXPECT_EQ(t_->field_pos(" qty "), 1);
    EXPECT_EQ(t_->field_pos("qt"), -1);
    EXPECT_EQ(t_->fields()[0].name, "NAME") << "a created table stores upper-case names";

    recorder.answer = rt::Answer::Abort;
    // need_field reports kNoSuchField with the name as asked, in lower case, and it cannot be gone
    // on from.
    EXPECT_THROW(t_->need_field("price"), rt::AbortRun);
    ASSERT_EQ(recorder.errors.size(), 1u);
    EXPECT_EQ(recorder.errors[0].code, rt::kNoSuchField);
    EXPECT_EQ(recorder.errors[0].table, "items");
    EXPECT_EQ(recorder.errors[0].field, "price");
    EXPECT_FALSE(recorder.errors[0].can_go_on);
}

TEST_F(TableTest, ChangesReachTheFileOnFlush) {
    const uint32_t rec = t_->append_blank();
    // SetUp appended record 1, so the new record is 2.
    EXPECT_EQ(rec, 2u);
    t_->put(rec, 0, rt::Value("pear"));
    t_->put(rec, 3, rt::integer(7));
    t_->set_deleted(rec, true);
    // append_raw takes a whole record's bytes: a blank flag byte, plum and a blank filling the
    // 5-byte name, the rest blank.
    t_->append_raw(std::string(" plum ") + std::string(t_->record_length() - 6, ' '));
    t_->flush();
    auto back = rt::Table::open("items");
    ASSERT_EQ(back->reccount(), 3u);
    EXPECT_EQ(back->text(2, 0), "pear ");
    EXPECT_DOUBLE_EQ(back->num(2, 3), 7);
    EXPECT_TRUE(back->deleted(2));
    EXPECT_FALSE(back->deleted(3));
    EXPECT_EQ(back->text(3, 0), "plum ");
    EXPECT_EQ(back->path(), "items.dbf");
    // A name already ending in .DBF gets no second extension.
    EXPECT_EQ(rt::table_path("x.DBF"), "x.DBF");
}

// A table that is only read, or rewritten with what it holds, stays as it is
// on disk: input tables are never rewritten.
TEST_F(TableTest, AnUnchangedTableIsNeverWritten) {
    t_->put(1, 0, rt::Value("kiwi"));
    t_->flush();
    // An old modification time, set after the first write, shows whether anything below rewrites
    // the file.
    utimbuf old_times{946684800, 946684800};  // 2000-01-01
    ASSERT_EQ(utime("items.dbf", &old_times), 0);
    {
        auto t = rt::Table::open("items");
        // Writing the value the field already holds, clearing a flag that is already clear, and
        // reading all leave the table not dirty.
        t->put(1, 0, rt::Value("kiwi"));
        t->set_deleted(1, false);
        t->num(1, 1);
        EXPECT_FALSE(t->dirty());
        t->flush();
    }
    struct stat st {};
    ASSERT_EQ(stat("items.dbf", &st), 0);
    EXPECT_EQ(st.st_mtime, 946684800);
}

TEST_F(TableTest, AMissingTableIsAnOpenErrorNamingTheFile) {
    recorder.answer = rt::Answer::Abort;
    // The error names the file with its .dbf extension and the table without it.
    EXPECT_THROW(rt::Table::open("absent"), rt::AbortRun);
    ASSERT_EQ(recorder.errors.size(), 1u);
    EXPECT_EQ(recorder.errors[0].code, rt::kOpenError);
    EXPECT_EQ(recorder.errors[0].file, "absent.dbf");
    EXPECT_EQ(recorder.errors[0].table, "absent");
}

}  // namespace
