// Indexes: key texts, order, one entry per key, prefix search, upkeep on
// appends and changes, and the ".idx" file.
#include "runtime/index.h"

#include <gtest/gtest.h>

#include <random>

#include "runtime/error.h"
#include "runtime/settings.h"
#include "runtime/workarea.h"
#include "support/scratch.h"
#include "support/stage.h"

namespace {

// The fixture runs with the answer Abort, so each error raised here throws rt::AbortRun after the
// recorder has kept its report; the tests then check the recorded code, file, table and detail.
class IndexTest : public ::testing::Test, public testsupport::RuntimeFixture {
protected:
    IndexTest() : RuntimeFixture(rt::Answer::Abort, "index_test") {}
    // A table CITY C3, STATE C2, N N5.1 with one record per row; a row gives
    // the city and state texts and the number ("" leaves it blank).
    rt::Table& make(const std::vector<std::array<std::string, 3>>& rows) {
        // Assigning to t_ drops any table made before, which lets one test call make twice, as
        // PrefixSearch does.
        t_ = rt::Table::create("places", {{"city", 'C', 3, 0, 0}, {"state", 'C', 2, 0, 0}, {"n", 'N', 5, 1, 0}});
        for (const auto& row : rows) {
            // Records are numbered from 1 in the order they are appended, and every expected order
            // below lists these numbers.
            uint32_t rec = t_->append_blank();
            t_->put(rec, 0, rt::Value(row[0]));
            t_->put(rec, 1, rt::Value(row[1]));
            // An empty third text leaves the number field blank, which OrderOfKeys relies on to
            // sort as 0.
            if (!row[2].empty()) t_->put(rec, 2, rt::Value(rt::val(row[2])));
        }
        t_->flush();
        return *t_;
    }

    // Collects the record numbers from position 0 to the end, so two indexes can be compared as
    // plain vectors.
    static std::vector<uint32_t> order(const rt::Index& idx) {
        std::vector<uint32_t> recs;
        for (size_t i = 0; i < idx.size(); ++i) recs.push_back(idx.rec_at(i));
        return recs;
    }

    // Declared in this order so that the table is closed before the folder goes.
    std::unique_ptr<rt::Table> t_;
};

TEST_F(IndexTest, OrderOfKeys) {
    // Worked through for "n": the values are 2, -1.5, 0, 10, 2, -1.5, 0, so ascending gives -1.5
    // (records 2 and 6), 0 (3 and 7), 2 (1 and 5) and then 10 (record 4).
    make({{"b", "", "2"},
          {"B", "", "-1.5"},
          {"a", "", ""},
          {" z", "", "10"},
          {"\xC3\xA4", "", "2"},
          {"a", "", "-1.5"},
          {"", "", "0"}});
    struct Case {
        const char* key;
        std::vector<uint32_t> recs;
    };
    // The last two cases show that blanks around the key text and the case of a field name do not
    // change the order.
    const std::vector<Case> cases = {
        // Bytes, unsigned: blank < " z" < "B" < "a" < "b" < 0xC3; equal keys in record order.
        {"city", {7, 4, 2, 3, 6, 1, 5}},
        // Numbers by value; a blank reads 0 and sorts with the zeros.
        {"n", {2, 6, 3, 7, 1, 5, 4}},
        // Descending through the negated key; equal keys still in record order.
        {" -n", {4, 1, 5, 3, 7, 2, 6}},
        {"CITY", {7, 4, 2, 3, 6, 1, 5}},
    };
    for (const Case& c : cases) {
        // The last argument is the one-entry-per-key switch, which is off in this test.
        auto idx = rt::Index::create(*t_, "o", c.key, false);
        EXPECT_EQ(order(*idx), c.recs) << c.key;
    }
}

TEST_F(IndexTest, KeysOfSeveralFieldsJoinAtFullWidth) {
    make({{"ab", "X", ""}, {"a", "ZZ", ""}, {"ab", "A", ""}});
    // Each part keeps its full width: city is 3 wide and state 2, so the joined key is 5 wide and
    // "a" with "ZZ" becomes "a  ZZ", which sorts before "ab A " because a blank is below 'b'.
    auto idx = rt::Index::create(*t_, "cs", "city +state", false);
    EXPECT_EQ(idx->key().width, 5);
    EXPECT_EQ(order(*idx), (std::vector<uint32_t>{2, 3, 1}));
    EXPECT_EQ(idx->text_at(0), "a  ZZ");
    // text_key builds the key of any record straight from the table, without looking it up in the
    // index.
    EXPECT_EQ(rt::text_key(*t_, idx->key(), 1), "ab X ");
    EXPECT_EQ(rt::text_key(*t_, idx->key(), 99), "     ") << "the end-of-file record gives a blank key";
}

TEST_F(IndexTest, OneEntryPerKeyKeepsTheFirstRecord) {
    // Records 3 and 5 repeat the keys of records 1 and 2, so a unique index keeps records 1, 2 and
    // 4.
    make({{"x", "", "1"}, {"y", "", "2"}, {"x", "", "1"}, {"z", "", "3"}, {"y", "", "2"}});
    auto text = rt::Index::create(*t_, "u", "city", true);
    EXPECT_TRUE(text->unique());
    EXPECT_EQ(order(*text), (std::vector<uint32_t>{1, 2, 4}));
    EXPECT_EQ(text->position_of(3), rt::Index::npos);
    // Record 3 has key "x", whose entry is record 1 at position 0; placed after that entry, record
    // 3 falls at position 1, which holds the entry of "y".
    EXPECT_EQ(text->lower_bound_record(3), 1u) << "a left-out record stands after its key's entry";
    // The number key drops duplicates the same way: the values 1, 2, 1, 3, 2 keep records 1, 2 and
    // 4.
    auto number = rt::Index::create(*t_, "u", "n", true);
    EXPECT_EQ(order(*number), (std::vector<uint32_t>{1, 2, 4}));
}

TEST_F(IndexTest, PrefixSearch) {
    make({{"abc", "", ""}, {"abd", "", ""}, {"b", "", ""}, {"ab", "", ""}});
    auto idx = rt::Index::create(*t_, "p", "city", false);
    ASSERT_EQ(order(*idx), (std::vector<uint32_t>{4, 1, 2, 3}));
    struct Case {
        const char* prefix;
        size_t pos;
        bool begins;
    };
    // Padded keys in order are "ab ", "abc", "abd", "b  ". "abz" lands on "b  " at position 3, "c"
    // lands past the end at position 4, and the empty prefix matches at position 0.
    const std::vector<Case> cases = {{"ab", 0, true},  {"abd", 2, true}, {"ab ", 0, true},
                                     {"abz", 3, false}, {"c", 4, false},  {"", 0, true}};
    for (const Case& c : cases) {
        EXPECT_EQ(idx->lower_bound_text(c.prefix), c.pos) << c.prefix;
        // At a position equal to size(), as in the "c" case, key_begins_with returns false.
        EXPECT_EQ(idx->key_begins_with(c.pos, c.prefix), c.begins) << c.prefix;
    }
    // The values 3, -2, 3 sort as records 2, 1, 3; the first entry not below 3 is at position 1,
    // and 4 is above every key, so its bound is size(), 3.
    make({{"", "", "3"}, {"", "", "-2"}, {"", "", "3"}});
    auto num = rt::Index::create(*t_, "pn", "n", false);
    EXPECT_EQ(num->lower_bound_number(3), 1u);
    EXPECT_DOUBLE_EQ(num->number_at(1), 3);
    EXPECT_EQ(num->lower_bound_number(4), 3u);
}

// After any mix of appends and key changes through a work area, its index
// holds exactly the order that a fresh build gives.
TEST_F(IndexTest, UpkeepMatchesAFreshBuild) {
    struct AreasClosed {
        ~AreasClosed() { rt::reset_areas(); }  // before the folder goes, also when a check fails
    } closed;
    // Six runs in all: one entry per key off and on, each with the three key texts.
    for (bool unique : {false, true}) {
        for (const char* key : {"city +state", "n", "-n"}) {
            make({});
            t_.reset();  // the area opens the table itself
            rt::WorkArea& a = rt::area(1);
            a.use("places");
            {
                // The switch holds only while create_index runs. Since the fresh builds below pass
                // unique directly, each match shows that the live index keeps the setting it was
                // built with.
                const rt::ScopedSwitch one_entry_per_key(10, unique);
                a.create_index("live", key);
            }
            const rt::Table& t = a.table();
            // The fixed seed makes every run take the same steps, so a failing step number can be
            // reproduced.
            std::mt19937 rng(7);
            auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
            for (int step = 0; step < 400; ++step) {
                // An empty table always gets an append; otherwise one step in three appends, and
                // the rest move to a random existing record from 1 to reccount().
                if (t.reccount() == 0 || pick(3) == 0) {
                    a.append();
                } else {
                    a.go(pick(static_cast<int>(t.reccount())) + 1);
                }
                // Cities a to d and whole numbers from -2 to 2 make keys collide often, so the
                // upkeep is tested with duplicate keys both with and without one entry per key.
                a.put(0, rt::Value(std::string(1, static_cast<char>('a' + pick(4)))));
                a.put(2, rt::Value(rt::Number(pick(5) - 2, 0)));
                auto fresh = rt::Index::create(t, "fresh", key, unique);
                ASSERT_EQ(order(*a.order()), order(*fresh)) << key << (unique ? " unique" : "") << ", step " << step;
            }
            // After upkeep the index reports itself changed, unlike a freshly created one.
            EXPECT_TRUE(a.order()->changed());
            // Closing the areas here lets the next make replace the table file.
            rt::reset_areas();
        }
    }
}

TEST_F(IndexTest, TheFileHoldsKeyTextSettingAndOrder) {
    make({{"b", "", ""}, {"a", "", ""}, {"c", "", ""}});
    // create writes byname.idx at once, so the file can be checked straight away and the index is
    // not yet changed.
    auto idx = rt::Index::create(*t_, "byname", " city ", false);
    EXPECT_FALSE(idx->changed());
    const std::string bytes = testsupport::read_bytes("byname.idx");
    // The header stores the key text exactly as given, blanks included, along with the unique flag
    // and the entry count; the entries follow as binary.
    const std::string want = std::string("CVIDX1\n city \nunique 0\ncount 3\n") +
                             std::string("\x02\0\0\0\x01\0\0\0\x03\0\0\0", 12);
    EXPECT_EQ(bytes, want);

    // Opening by the bare name finds byname.idx and gives back the stored order and key text.
    auto back = rt::Index::open(*t_, "byname");
    EXPECT_EQ(order(*back), (std::vector<uint32_t>{2, 1, 3}));
    EXPECT_EQ(back->key().text, " city ");
    EXPECT_FALSE(back->changed());
}

TEST_F(IndexTest, ReopeningAfterTheTableChangedRebuilds) {
    make({{"b", "", ""}, {"a", "", ""}, {"c", "", ""}});
    rt::Index::create(*t_, "byname", "city", false);
    rt::Index::create(*t_, "once", "city", true);
    // After these changes the keys are b, d, c, b for records 1 to 4, so a fresh order is 1, 4, 3,
    // 2.
    t_->put(2, 0, rt::Value("d"));
    t_->append_blank();
    t_->put(4, 0, rt::Value("b"));
    // The name may also be given with its extension.
    auto back = rt::Index::open(*t_, "byname.idx");
    EXPECT_EQ(order(*back), (std::vector<uint32_t>{1, 4, 3, 2}));
    EXPECT_TRUE(back->changed());
    auto once = rt::Index::open(*t_, "once");
    // The unique flag comes from the file, and the rebuild keeps it: b, d, c, b keep records 1, 3
    // and 2.
    EXPECT_TRUE(once->unique());
    EXPECT_EQ(order(*once), (std::vector<uint32_t>{1, 3, 2}));
}

TEST_F(IndexTest, DamagedIndexFilesAreClearErrors) {
    make({{"b", "", ""}, {"a", "", ""}});
    // The header announces two entries, and each case breaks one part of this file.
    const std::string head = "CVIDX1\ncity\nunique 0\ncount 2\n";
    const std::string body("\x02\0\0\0\x01\0\0\0", 8);
    struct Case {
        const char* name;
        std::string bytes;
        const char* what;
    };
    const std::vector<Case> cases = {
        {"empty", "", "ends too early"},
        {"another format", "XXIDX1\ncity\nunique 0\ncount 2\n" + body, "not an index file"},
        {"header cut", "CVIDX1\ncity\nuniq", "ends too early"},
        {"bad unique line", "CVIDX1\ncity\nunique 2\ncount 2\n" + body, "unique"},
        {"bad count line", "CVIDX1\ncity\nunique 0\ncount x2\n" + body, "count"},
        {"no count", "CVIDX1\ncity\nunique 0\ncount \n" + body, "count"},
        {"entries cut", head + body.substr(0, 5), "announces 2 entries"},
        {"too many bytes", head + body + "x", "announces 2 entries"},
    };
    for (const Case& c : cases) {
        testsupport::write_bytes("bad.idx", c.bytes);
        // Clearing the recorder first lets each case be checked for exactly one report.
        recorder.errors.clear();
        EXPECT_THROW(rt::Index::open(*t_, "bad"), rt::AbortRun) << c.name;
        ASSERT_EQ(recorder.errors.size(), 1u) << c.name;
        EXPECT_EQ(recorder.errors[0].code, rt::kDamagedIndex) << c.name;
        EXPECT_EQ(recorder.errors[0].file, "bad.idx") << c.name;
        EXPECT_NE(recorder.errors[0].detail.find("bad.idx"), std::string::npos) << c.name;
        EXPECT_NE(recorder.errors[0].detail.find(c.what), std::string::npos) << c.name << ": " << recorder.errors[0].detail;
    }
    // Record numbers outside the table are no damage to the file: the order is rebuilt.
    testsupport::write_bytes("wrong.idx", head + std::string("\x09\0\0\0\x01\0\0\0", 8));
    EXPECT_EQ(order(*rt::Index::open(*t_, "wrong")), (std::vector<uint32_t>{2, 1}));

    recorder.errors.clear();
    // A file that does not exist is an open error, not damage, and the report names it with ".idx"
    // added.
    EXPECT_THROW(rt::Index::open(*t_, "missing"), rt::AbortRun);
    ASSERT_EQ(recorder.errors.size(), 1u);
    EXPECT_EQ(recorder.errors[0].code, rt::kOpenError);
    EXPECT_EQ(recorder.errors[0].file, "missing.idx");
}

TEST_F(IndexTest, BadKeyTextsNameTableAndKey) {
    make({});
    struct Case {
        const char* key;
        int code;
    };
    // From these cases, '+' joins character fields only, and '-' is accepted on a number field but
    // not on a character one.
    const std::vector<Case> cases = {{"town", rt::kNoSuchField},   {"city +", rt::kNoSuchField},
                                     {"", rt::kNoSuchField},       {"city +n", rt::kTypeMismatch},
                                     {"-city", rt::kTypeMismatch}, {"n +n", rt::kTypeMismatch}};
    for (const Case& c : cases) {
        recorder.errors.clear();
        EXPECT_THROW(rt::parse_key(*t_, c.key), rt::AbortRun) << c.key;
        ASSERT_EQ(recorder.errors.size(), 1u);
        EXPECT_EQ(recorder.errors[0].code, c.code) << c.key;
        EXPECT_EQ(recorder.errors[0].table, "places") << c.key;
        // The detail has to quote the key text in double quotes, exactly as it was given.
        EXPECT_NE(recorder.errors[0].detail.find(std::string("\"") + c.key + "\""), std::string::npos) << recorder.errors[0].detail;
    }
}

}  // namespace
