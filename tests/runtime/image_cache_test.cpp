// The records of unchanged table files, kept and shared: a file is read from
// its file until it has been read twice, then shared while it stands as it
// was; a table that changes a field takes its own copy, one that changes a
// deletion flag keeps the flag aside and shares on; a file written anew or
// changed in place is read again; and an index over shared records takes the
// keys and order of an earlier build only while the records are the same.
#include "runtime/image_cache.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "runtime/files.h"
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

// The flag bytes of the records of a table file, one character a record.
std::string flags_of_file(const std::string& path) {
    const std::string bytes = testsupport::read_bytes(path);
    const rt::DbfImage img = rt::read_dbf(path, "items");
    std::string flags;
    for (uint32_t r = 0; r < img.reccount; ++r) flags.push_back(img.records[static_cast<size_t>(r) * img.record_length]);
    return flags;
}

// The flags of kRecords records, those of `flagged` set.
std::string flags_with(const std::set<uint32_t>& flagged) {
    std::string flags(kRecords, ' ');
    for (uint32_t rec : flagged) flags[rec - 1] = '*';
    return flags;
}

ino_t inode_of(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

class SharedFlagsTest : public ImageCacheTest {
protected:
    // The file holds record 2 flagged; `table_` and `other_` share its records.
    void SetUp() override {
        ImageCacheTest::SetUp();
        {
            const auto plain = rt::Table::open("items");
            plain->set_deleted(2, true);
        }
        open()->unchanged_records();  // read once: kept from the second read on
        table_ = open();
        other_ = open();
        shared_ = table_->unchanged_records();
        ASSERT_NE(nullptr, shared_);
        ASSERT_EQ(shared_, other_->unchanged_records());
    }
    std::string path() const { return file("items.dbf"); }

    std::unique_ptr<rt::Table> table_, other_;
    rt::SharedRecords shared_;
};

TEST_F(SharedFlagsTest, FlagsChangedOnSharedRecordsAreSeenByEveryReaderOfThatTableAlone) {
    table_->set_deleted(3, true);
    table_->set_deleted(kRecords, true);
    table_->set_deleted(2, false);  // flagged in the file
    EXPECT_TRUE(table_->dirty());
    EXPECT_EQ(shared_, table_->unchanged_records());  // no copy of the records

    struct Seen {
        uint32_t rec;
        bool mine, others;
    };
    for (const Seen& s : {Seen{2, false, true}, Seen{3, true, false}, Seen{4, false, false}, Seen{kRecords, true, false}}) {
        SCOPED_TRACE("record " + std::to_string(s.rec));
        EXPECT_EQ(s.mine, table_->deleted(s.rec));
        EXPECT_EQ(s.others, other_->deleted(s.rec));
        // The whole record: the flag changed, the fields those shared.
        const std::string mine(table_->raw_record(s.rec));
        const std::string others(other_->raw_record(s.rec));
        EXPECT_EQ(s.mine ? '*' : ' ', mine[0]);
        EXPECT_EQ(s.others ? '*' : ' ', others[0]);
        EXPECT_EQ(others.substr(1), mine.substr(1));
        EXPECT_EQ(s.others ? '*' : ' ', (*shared_)[static_cast<size_t>(s.rec - 1) * table_->record_length()]);
    }
    EXPECT_FALSE(table_->deleted(0));
    EXPECT_FALSE(table_->deleted(kRecords + 1));

    table_->flush();
    EXPECT_EQ(flags_with({3, kRecords}), flags_of_file(path()));
    other_.reset();  // unchanged: not written back over the flags
    EXPECT_EQ(flags_with({3, kRecords}), flags_of_file(path()));
}

TEST_F(SharedFlagsTest, AFieldChangeOrAnAppendAfterAFlagCopiesTheRecordsWithTheFlag) {
    struct Case {
        const char* what;
        std::function<void(rt::Table&)> change;
        std::set<uint32_t> flagged;  // in the file written
        uint32_t records;
    };
    const std::vector<Case> cases = {
        {"field", [](rt::Table& t) { t.put(7, 0, rt::Value("zz")); }, {3}, kRecords},
        {"append", [](rt::Table& t) { t.append_blank(); }, {3}, kRecords + 1},
        {"a flag on the copy",
         [](rt::Table& t) {
             t.put(7, 0, rt::Value("zz"));
             t.set_deleted(5, true);
         },
         {3, 5}, kRecords},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        table_->set_deleted(3, true);
        table_->set_deleted(2, false);
        c.change(*table_);
        EXPECT_EQ(nullptr, table_->unchanged_records());
        EXPECT_TRUE(table_->deleted(3));
        EXPECT_FALSE(table_->deleted(2));
        EXPECT_EQ('*', table_->raw_record(3)[0]);
        EXPECT_TRUE(other_->deleted(2));
        EXPECT_FALSE(other_->deleted(3));
        table_->flush();
        std::string expected = flags_with(c.flagged);
        expected.resize(c.records, ' ');
        EXPECT_EQ(expected, flags_of_file(path()));
    }
}

TEST_F(SharedFlagsTest, FlagsBackAsTheFileHasThemLeaveTheRecordsSharedAndTheFileAsItIs) {
    const std::string before = testsupport::read_bytes(path());
    const ino_t inode = inode_of(path());
    table_->set_deleted(3, true);
    table_->set_deleted(2, false);
    table_->set_deleted(3, false);
    table_->set_deleted(2, true);
    EXPECT_EQ(shared_, table_->unchanged_records());
    EXPECT_EQ(' ', table_->raw_record(3)[0]);
    EXPECT_EQ('*', table_->raw_record(2)[0]);
    // Changed and changed back: written, and found to hold those bytes already.
    EXPECT_TRUE(table_->dirty());
    table_->flush();
    EXPECT_EQ(before, testsupport::read_bytes(path()));
    EXPECT_EQ(inode, inode_of(path()));
    EXPECT_EQ(1u, rt::files_kept_as_written().count(rt::table_path("items")));
}

TEST_F(SharedFlagsTest, FlagsWrittenInPiecesOverAFileThatHoldsThemAlreadyLeaveIt) {
    // Another table puts the same flags in the file first.
    {
        const auto plain = rt::Table::open("items");
        for (uint32_t rec : {1u, 3u, 4u, kRecords}) plain->set_deleted(rec, true);
    }
    const std::string written = testsupport::read_bytes(path());
    const ino_t inode = inode_of(path());
    for (uint32_t rec : {1u, 3u, 4u, kRecords}) table_->set_deleted(rec, true);
    EXPECT_EQ(shared_, table_->unchanged_records());
    table_->flush();
    EXPECT_EQ(inode, inode_of(path()));
    EXPECT_EQ(written, testsupport::read_bytes(path()));

    // One flag less than the file holds: written anew.
    other_->set_deleted(4, true);
    other_->flush();
    EXPECT_NE(inode, inode_of(path()));
    EXPECT_EQ(flags_with({2, 4}), flags_of_file(path()));
}

TEST_F(SharedFlagsTest, AnAreaOverSharedRecordsFiltersAndCopiesWithItsFlags) {
    table_.reset();
    other_.reset();
    rt::DbSelectArea(1);
    rt::dbusearea("items");
    rt::dbgoto(5);
    rt::dbdelete();
    rt::dbgoto(2);
    rt::dbrecall();
    EXPECT_NE(nullptr, rt::current().table().unchanged_records());
    rt::dbcopy("copy");
    EXPECT_EQ(flags_with({5}), flags_of_file(file("copy.dbf")));

    rt::settings().hide_deleted = true;
    uint32_t visible = 0;
    bool saw_5 = false;
    rt::dbeval([&] {
        ++visible;
        saw_5 = saw_5 || rt::recno() == 5;
    });
    EXPECT_EQ(kRecords - 1, visible);
    EXPECT_FALSE(saw_5);
    rt::dbcloseall();
    EXPECT_EQ(flags_with({5}), flags_of_file(path()));
}

}  // namespace
