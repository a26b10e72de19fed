// The seek memo against real seeks: for texts asked in key order, out of
// order, again, absent, shorter than the key and as wide as it, with a filter
// that hides the first record of some keys, the memo gives the record that a
// prefix seek in the same area finds (0 when none).
#include "app/seek_memo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/table.h"
#include "runtime/workarea.h"
#include "support/scratch.h"
#include "support/stage.h"

namespace {

class SeekMemoTest : public ::testing::Test, public testsupport::RuntimeFixture {
protected:
    SeekMemoTest() : RuntimeFixture(rt::Answer::GoOn, "seek_memo_test") {}
};

TEST_F(SeekMemoTest, FindsWhatASeekFinds) {
    // nr C 4: keys in neither record nor byte order, some repeated; record 3
    // (the first "P2") and record 7 (the only "Q1") are hidden by the filter.
    const std::vector<std::string> numbers = {"P3", "P10", "P2", "P2", "P1", "P10", "Q1", "P2"};
    {
        auto t = rt::Table::create("nrs", {{"nr", 'C', 4, 0, 0}});
        for (const std::string& nr : numbers) t->put(t->append_blank(), 0, rt::Value(nr));
    }
    rt::DbSelectArea(1);
    rt::dbusearea("nrs");
    rt::dbcreateindex("nrs", "nr");
    rt::dbsetfilte([](const rt::Table&, uint32_t rec) { return rec != 3 && rec != 7; }, "recno() # 3, 7");
    rt::WorkArea& a = rt::current();

    const std::vector<std::string> asked = {
        // Whole keys in key order, then back, again and absent ones.
        "P1  ", "P10 ", "P2  ", "P3  ", "P3  ", "P10 ", "P1  ", "P0  ", "P4  ", "Q1  ", "Z   ", "    ",
        // Shorter texts: prefix seeks.
        "P", "P1", "Q", "P2", "X", ""};
    corvant::SeekMemo memo(a);
    for (const std::string& text : asked) {
        SCOPED_TRACE("\"" + text + "\"");
        const uint32_t expected = a.seek(text) ? a.recno() : 0;
        EXPECT_EQ(expected, memo.find(text));
    }
}

}  // namespace
