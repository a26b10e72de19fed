// The records of unchanged table files, kept and shared: a file is read from
// its file until it has been read twice, then shared while it stands as it
// was; a table that changes a record takes its own copy; a file written anew
// or changed in place is read again; and an index over shared records takes
// the keys and order of an earlier build only while the records are the same.
#include "runtime/image_cache.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "runtime/settings.h"
#include "runtime/table.h"
#include "runtime/workarea.h"
#include "support/scratch.h"
#include "support/stage.h"

namespace {

// More records than an order must have to be remembered between builds.
constexpr uint32_t kRecords = 5000;

class ImageCacheTest : public ::testing::Test, public testsupport::RuntimeFixture {
protected:
    ImageCacheTest() : RuntimeFixture(rt::Answer::GoOn, "image_cache_test") {}
    // "items.dbf": record i holds name "n<i>" (so names sort as text, not as
    // numbers) and qty kRecords - i.
    void SetUp() override {
        auto t = rt::Table::create("items", {{"name", 'C', 6, 0, 0}, {"qty", 'N', 7, 0, 0}});
        for (uint32_t i = 1; i <= kRecords; ++i) {
            const uint32_t rec = t->append_blank();
            t->put(rec, 0, rt::Value("n" + std::to_string(i)));
            t->put(rec, 1, rt::integer(kRecords - i));
        }
    }
    std::unique_ptr<rt::Table> open() { return rt::Table::open("items", &cache_); }
    static std::string name_of(const rt::Table& t, uint32_t rec) { return std::string(t.raw(rec, 0)); }

    rt::ImageCache cache_;
};

TEST_F(ImageCacheTest, SharedFromTheSecondReadWhileTheFileIsUnchanged) {
    const auto first = open();
    const rt::SharedRecords once = first->unchanged_records();
    ASSERT_NE(nullptr, once);
    const auto second = open();
    const rt::SharedRecords twice = second->unchanged_records();
    EXPECT_NE(once, twice);  // read from the file again, and kept from now on
    const auto third = open();
    EXPECT_EQ(twice, third->unchanged_records());

    // A change takes a copy: the cache and the other tables keep the file's records.
    third->put(7, 0, rt::Value("zz"));
    EXPECT_EQ(nullptr, third->unchanged_records());
    EXPECT_EQ("zz    ", name_of(*third, 7));
    EXPECT_EQ("n7    ", name_of(*second, 7));
    const auto fourth = open();
    EXPECT_EQ(twice, fourth->unchanged_records());
    EXPECT_EQ("n7    ", name_of(*fourth, 7));

    // Written back, the file is another one: read again.
    third->flush();
    const auto fifth = open();
    EXPECT_NE(twice, fifth->unchanged_records());
    EXPECT_EQ("zz    ", name_of(*fifth, 7));

    // A value written as it stands changes nothing and shares on.
    const auto sixth = open();
    sixth->put(7, 0, rt::Value("zz"));
    sixth->set_deleted(7, false);
    EXPECT_NE(nullptr, sixth->unchanged_records());
    EXPECT_FALSE(sixth->dirty());
}

TEST_F(ImageCacheTest, AFileChangedBehindItsBackIsReadAgain) {
    struct Case {
        const char* what;
        void (*change)(const std::string& path);
    };
    const std::vector<Case> cases = {
        // The same size, in place; its times move.
        {"changed in place",
         [](const std::string& path) {
             const rt::DbfImage img = rt::read_dbf(path, "items");
             std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
             f.seekp(static_cast<std::streamoff>(32 + 32 * 2 + 1 + 2 * img.record_length + 1));
             f.write("x", 1);
             f.close();
             struct timespec times[2] = {{0, UTIME_OMIT}, {2000000000, 0}};
             ASSERT_EQ(0, ::utimensat(AT_FDCWD, path.c_str(), times, 0));
         }},
        // Another file of the same size put under the name.
        {"replaced",
         [](const std::string& path) {
             rt::DbfImage img = rt::read_dbf(path, "items");
             img.records[1 + 2 * img.record_length] = 'x';
             rt::write_dbf(path + ".new", img);
             ASSERT_EQ(0, std::rename((path + ".new").c_str(), path.c_str()));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        cache_.clear();
        open()->unchanged_records();
        const rt::SharedRecords kept = open()->unchanged_records();
        ASSERT_EQ(kept, open()->unchanged_records());
        c.change(file("items.dbf"));
        const auto again = open();
        EXPECT_NE(kept, again->unchanged_records());
        EXPECT_EQ("x3    ", name_of(*again, 3));
    }
}

// The order of the names of every record, as a fresh sort gives it.
std::vector<uint32_t> order_of(const rt::WorkArea& a) {
    std::vector<uint32_t> order;
    a.each_in_order([&](uint32_t rec, std::string_view) { order.push_back(rec); });
    return order;
}

TEST_F(ImageCacheTest, AnIndexOverSharedRecordsFollowsTheirContent) {
    rt::DbSelectArea(1);
    std::vector<uint32_t> expected;
    for (int round = 0; round < 3; ++round) {
        rt::dbusearea("items");
        rt::dbcreateindex("names", "name");
        const std::vector<uint32_t> order = order_of(rt::current());
        if (round == 0) {
            expected = order;
            ASSERT_EQ(kRecords, expected.size());
            EXPECT_EQ(1u, expected[0]);      // n1
            EXPECT_EQ(10u, expected[1]);     // n10
        } else {
            EXPECT_EQ(expected, order) << "round " << round;
        }
    }
    // The same records, another key: its own order.
    rt::dbcreateindex("qty", "qty");
    EXPECT_EQ(kRecords, rt::current().order()->rec_at(0));

    // Changed through the area, and changed in the file: the keys are read again.
    rt::dbcreateindex("names", "name");
    rt::dbgoto(10);
    rt::quickfieldput("name", rt::Value("a"));
    rt::dbcreateindex("names", "name");
    EXPECT_EQ(10u, rt::current().order()->rec_at(0));
    rt::dbcloseall();  // written back: the file now holds "a" in record 10
    rt::dbusearea("items");
    rt::dbcreateindex("names", "name");
    EXPECT_EQ(10u, rt::current().order()->rec_at(0));
    rt::dbusearea("items");
    rt::dbcreateindex("names", "name");
    EXPECT_EQ(10u, rt::current().order()->rec_at(0));
}

}  // namespace
