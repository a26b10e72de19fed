// Other DBF readers and writers agree with ours: a table we write is read by
// Debian's python3-dbfread with the same values, and a table that Debian's
// python3-dbf writes is read by us.
#include <gtest/gtest.h>

#include <string>

#include "runtime/error.h"
#include "runtime/table.h"
#include "support/command.h"
#include "support/scratch.h"
#include "support/stage.h"

namespace {

// Without this interpreter the import check fails and both tests are skipped.
constexpr const char* kPython = "/usr/bin/python3";

// Runs a Python script (given on the command line) and collects its output.
testsupport::CommandRun python(const std::string& script) {
    // The script is wrapped in single quotes for the shell, so it may contain none itself and
    // quotes its strings with escaped double quotes. Merging stderr into the output shows any
    // Python error in a failure message.
    return testsupport::run_command(std::string(kPython) + " -c '" + script + "' 2>&1");
}

// The status is 0 only when the import succeeds.
bool has_module(const char* module) { return python(std::string("import ") + module).status == 0; }

class InteropTest : public ::testing::Test, public testsupport::RuntimeFixture {
protected:
    InteropTest() : RuntimeFixture(rt::Answer::Abort, "interop_test") {}
};

TEST_F(InteropTest, DbfreadReadsOurTables) {
    if (!has_module("dbfread")) GTEST_SKIP() << "the Debian package python3-dbfread is not installed";
    {
        // The table lives only inside this block, so it is destroyed before Python opens ours.dbf.
        auto t = rt::Table::create("ours", {{"word", 'C', 12, 0, 0},
                                            {"count", 'N', 6, 0, 0},
                                            {"share", 'N', 8, 3, 0},
                                            {"born", 'D', 8, 0, 0},
                                            {"ok", 'L', 1, 0, 0}});
        struct Row {
            const char* word;
            double count, share;
            const char* born;
            bool ok, deleted;
        };
        // The second row is marked deleted, so dbfread lists it under "D" after the live rows. Its
        // share of -0.0004 comes back as 0.0, and the blank date comes back as null.
        const Row rows[] = {{"Boston MA", 12, 0.3336, "20010203", true, false},
                            {"Zurich, CH", -4, -0.0004, "19991231", false, true},
                            {"", 0, 123.5, "        ", false, false}};
        for (const Row& r : rows) {
            const uint32_t rec = t->append_blank();
            t->put(rec, 0, rt::Value(r.word));
            t->put(rec, 1, rt::Value(rt::Number(r.count, 0)));
            // The value has 4 decimals, but the field keeps 3, so 0.3336 is read back as 0.334.
            t->put(rec, 2, rt::Value(rt::Number(r.share, 4)));
            t->put(rec, 3, rt::Value(r.born));
            t->put(rec, 4, rt::Value(r.ok));
            t->set_deleted(rec, r.deleted);
        }
        t->flush();
    }
    const testsupport::CommandRun run = python(
        "import dbfread, json\n"
        "t = dbfread.DBF(\"ours.dbf\")\n"
        "print(\" \".join(\"%s:%s:%d:%d\" % (f.name, f.type, f.length, f.decimal_count) for f in t.fields))\n"
        "for kind, recs in ((\"R\", t.records), (\"D\", t.deleted)):\n"
        "    for r in recs: print(kind, json.dumps(list(r.values()), default=str))\n");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out,
              "WORD:C:12:0 COUNT:N:6:0 SHARE:N:8:3 BORN:D:8:0 OK:L:1:0\n"
              "R [\"Boston MA\", 12, 0.334, \"2001-02-03\", true]\n"
              "R [\"\", 0, 123.5, null, false]\n"
              "D [\"Zurich, CH\", -4, 0.0, \"1999-12-31\", false]\n");
}

TEST_F(InteropTest, WeReadTablesOfPythonDbf) {
    if (!has_module("dbf")) GTEST_SKIP() << "the Debian package python3-dbf is not installed";
    // The second row is the one deleted, since t[1] counts from 0. The third row is left entirely
    // empty.
    const testsupport::CommandRun run = python(
        "import dbf, datetime\n"
        "t = dbf.Table(\"theirs.dbf\", \"name C(8); amount N(8,2); rate F(6,1); born D; ok L\", dbf_type=\"db3\")\n"
        "t.open(dbf.READ_WRITE)\n"
        "t.append((\"Ann\", 12.5, -0.5, datetime.date(2001, 2, 3), True))\n"
        "t.append((\"Bob\", -3, 2.0, None, False))\n"
        "t.append((\"\", None, None, None, None))\n"
        "dbf.delete(t[1])\n"
        "t.close()\n");
    ASSERT_EQ(run.status, 0) << run.out;

    auto t = rt::Table::open("theirs");
    ASSERT_EQ(t->fcount(), 5);
    ASSERT_EQ(t->reccount(), 3u);
    const std::vector<std::tuple<std::string, char, int, int>> want = {
        {"NAME", 'C', 8, 0}, {"AMOUNT", 'N', 8, 2}, {"RATE", 'F', 6, 1}, {"BORN", 'D', 8, 0}, {"OK", 'L', 1, 0}};
    for (int f = 0; f < 5; ++f) {
        const rt::FieldDesc& fd = t->fields()[f];
        EXPECT_EQ(std::make_tuple(fd.name, fd.type, fd.len, fd.dec), want[f]);
    }
    // Character values come back padded with blanks to the field length of 8.
    EXPECT_EQ(t->text(1, 0), "Ann     ");
    EXPECT_DOUBLE_EQ(t->num(1, 1), 12.5);
    EXPECT_DOUBLE_EQ(t->num(1, 2), -0.5);
    EXPECT_EQ(t->text(1, 3), "20010203");
    // A logical field is stored as the letter "T".
    EXPECT_EQ(t->text(1, 4), "T");
    EXPECT_FALSE(t->deleted(1));
    EXPECT_EQ(t->text(2, 0), "Bob     ");
    EXPECT_DOUBLE_EQ(t->num(2, 1), -3);
    EXPECT_TRUE(t->deleted(2));
    EXPECT_DOUBLE_EQ(t->num(3, 1), 0) << "a blank number reads 0";
    // An empty date reads back as eight blanks.
    EXPECT_EQ(t->text(3, 3), "        ");
    // A number carries the decimals of its field, which is 2 for AMOUNT.
    EXPECT_EQ(t->number(1, 1).dec, 2);
}

}  // namespace
