// A table whose records are read at first use: the count alone costs no
// rewrite, the records read later are those of the file as opened, a file cut
// short meanwhile is an error naming it at first use, and writing back after
// a few reads gives a sound file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/dbf.h"
#include "runtime/error.h"
#include "runtime/table.h"
#include "support/scratch.h"
#include "support/stage.h"

namespace {

namespace fs = std::filesystem;
using testsupport::read_bytes;

// Records written by SetUp; every fifth of them, 8 of the 40, is marked deleted.
constexpr int kRecords = 40;

class TableLazyTest : public ::testing::Test, public testsupport::RuntimeFixture {
protected:
    TableLazyTest() : RuntimeFixture(rt::Answer::GoOn, "table_lazy_test") {}
    // "items.dbf": record i holds name "n<i>", qty i + 0.25 and every fifth one is deleted.
    void SetUp() override {
        // A record is the deleted-flag byte plus name C(6) and qty N(7,2): 1 + 6 + 7 = 14 bytes,
        // the record_length checked later.
        auto t = rt::Table::create("items", {{"name", 'C', 6, 0, 0}, {"qty", 'N', 7, 2, 0}});
        for (int i = 1; i <= kRecords; ++i) {
            const uint32_t rec = t->append_blank();
            t->put(rec, 0, rt::Value("n" + std::to_string(i)));
            t->put(rec, 1, rt::Number(i + 0.25, 2));
            if (i % 5 == 0) t->set_deleted(rec, true);
        }
        // The table is closed before the file is read, so original_ holds the bytes as closing
        // left them.
        t.reset();
        original_ = read_bytes(path());
        // Errors raised while building the file are dropped so each test starts with none.
        recorder.errors.clear();
    }

    std::string path() const { return dir.file("items.dbf"); }

    // Gives 0 when stat fails, as for a removed file.
    static ino_t inode(const std::string& p) {
        struct stat st {};
        return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
    }

    // Every record of t as written by SetUp.
    static void expect_original_records(const rt::Table& t) {
        // An ASSERT here returns from this helper only; the calling test goes on with its next
        // checks.
        ASSERT_EQ(t.reccount(), static_cast<uint32_t>(kRecords));
        for (uint32_t rec = 1; rec <= kRecords; ++rec) {
            SCOPED_TRACE("record " + std::to_string(rec));
            EXPECT_EQ(t.text(rec, 0), rt::padr("n" + std::to_string(rec), 6));
            // qty keeps 2 decimals, so i + 0.25 is stored and read back exactly and plain equality
            // holds.
            EXPECT_EQ(t.num(rec, 1), rec + 0.25);
            EXPECT_EQ(t.deleted(rec), rec % 5 == 0);
        }
    }

    std::string original_;
};

TEST_F(TableLazyTest, OpenedForItsCountOnlyTheFileIsLeftAlone) {
    // The bytes check below catches a rewrite in place, and the inode check catches a replacement
    // by a new file holding the same bytes.
    const ino_t before = inode(path());
    {
        auto t = rt::Table::open("items");
        EXPECT_EQ(t->reccount(), static_cast<uint32_t>(kRecords));
        EXPECT_EQ(t->fcount(), 2);
        EXPECT_EQ(t->record_length(), 14u);
        EXPECT_FALSE(t->dirty());
        t->flush();
    }
    EXPECT_EQ(read_bytes(path()), original_);
    EXPECT_EQ(inode(path()), before);  // not rewritten through a new file either
    EXPECT_TRUE(recorder.errors.empty());
}

TEST_F(TableLazyTest, RecordsReadAfterOpenAreTheFilesRecords) {
    auto t = rt::Table::open("items");
    // The first read is from the middle, and the end-of-file record needs no records.
    EXPECT_EQ(t->raw(0, 0), "      ");
    EXPECT_EQ(t->raw(kRecords + 1, 1), "       ");
    // Record 17 is not deleted, so its flag byte is a blank, followed by n17 padded to 6 and 17.25
    // right-aligned in 7.
    EXPECT_EQ(t->raw_record(17), " n17     17.25");
    expect_original_records(*t);
    EXPECT_FALSE(t->dirty());
}

TEST_F(TableLazyTest, RecordsAreThoseOfTheFileAsOpened) {
    struct Case {
        const char* what;
        std::function<void(const std::string&)> change;
    };
    // Each change comes after open and before any record is read, so a table that took its records
    // from the disk only now would see the changed file.
    const std::vector<Case> cases = {
        {"file removed", [](const std::string& p) { fs::remove(p); }},
        {"file replaced by another", [](const std::string& p) {
             testsupport::write_bytes(p + ".new", "not a table at all");
             fs::rename(p + ".new", p);
         }},
        {"table created anew under the name", [](const std::string&) {
             // The one-field table is created and closed inside the lambda, before the old table
             // has read anything.
             auto other = rt::Table::create("items", {{"x", 'C', 1, 0, 0}});
         }},
        {"records added to the file", [](const std::string& p) {
             std::string bytes = read_bytes(p);
             // The 0x1a end mark is taken off, a 14-byte record appended and the mark put back, so
             // a 41st record follows the 40 in the file.
             bytes.pop_back();  // the end mark
             bytes += " n99     99.25";
             bytes += '\x1a';
             testsupport::write_bytes(p, bytes);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from the bytes SetUp wrote, since the previous case changed or removed
        // the file.
        testsupport::write_bytes(path(), original_);
        auto t = rt::Table::open("items");
        c.change(path());
        expect_original_records(*t);
        EXPECT_TRUE(recorder.errors.empty());
    }
}

TEST_F(TableLazyTest, FileCutShortAfterOpenIsAnErrorAtFirstUseNamingIt) {
    struct Case {
        const char* what;
        size_t keep;  // bytes left in the file
        std::function<void(rt::Table&)> first_use;
    };
    // 97 bytes: a 32-byte header, 32 bytes for each of the two fields and one closing byte; record
    // 1 starts right after.
    const size_t header = 32 + 2 * 32 + 1;
    // Half the records leaves 97 + 14 * 20 = 377 bytes, records 1 to 20, so record 40 is past the
    // end; writing record 1 fails too, though the cut file still holds it.
    const std::vector<Case> cases = {
        {"emptied, then a field read", 0, [](rt::Table& t) { (void)t.text(1, 0); }},
        {"header left, then a number read", header, [](rt::Table& t) { (void)t.num(3, 1); }},
        {"half the records left, then the last read", header + 14 * kRecords / 2,
         [](rt::Table& t) { (void)t.raw_record(kRecords); }},
        {"the last byte of the records gone, then the first read", header + 14 * kRecords - 1,
         [](rt::Table& t) { (void)t.raw(1, 0); }},
        {"cut, then a field written", header + 14, [](rt::Table& t) { t.put(1, 0, rt::Value("x")); }},
        {"cut, then a flag set", header + 14, [](rt::Table& t) { t.set_deleted(2, true); }},
        {"cut, then a record appended", header, [](rt::Table& t) { t.append_blank(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::write_bytes(path(), original_);
        recorder.errors.clear();
        {
            auto t = rt::Table::open("items");
            // The file is cut after open and before first use, so it is the first use that must
            // find it short.
            ASSERT_EQ(::truncate(path().c_str(), static_cast<off_t>(c.keep)), 0);
            // Under the go-on answer the error still aborts, as can_go_on is false.
            EXPECT_THROW(c.first_use(*t), rt::AbortRun);
            ASSERT_EQ(recorder.errors.size(), 1u);
            const rt::ErrorInfo& e = recorder.errors[0];
            EXPECT_EQ(e.code, rt::kOpenError);
            EXPECT_EQ(e.file, "items.dbf");
            EXPECT_EQ(e.table, "items");
            EXPECT_NE(rt::describe(e).find("items.dbf"), std::string::npos) << rt::describe(e);
            EXPECT_FALSE(e.can_go_on);
            // The table stays safe to use: the count is still the one opened,
            // a second use fails the same way, and closing writes nothing.
            EXPECT_EQ(t->reccount(), static_cast<uint32_t>(kRecords));
            EXPECT_THROW((void)t->raw(1, 0), rt::AbortRun);
            EXPECT_FALSE(t->dirty());
        }
        // The file keeps the cut length: neither the failed use nor closing wrote to it.
        EXPECT_EQ(fs::file_size(path()), c.keep);
    }
}

TEST_F(TableLazyTest, WriteBackAfterAFewReadsGivesASoundFile) {
    struct Case {
        const char* what;
        std::function<void(rt::Table&)> change;
        std::function<void(const rt::Table&)> check;  // on the file read back
    };
    // Record 5 starts deleted and the second case undeletes it; record 7 is written by the first
    // case; the third appends record 41.
    const std::vector<Case> cases = {
        {"a field written without a read first", [](rt::Table& t) { t.put(7, 0, rt::Value("seven")); },
         [](const rt::Table& t) { EXPECT_EQ(t.text(7, 0), "seven "); }},
        {"one read, then a flag changed", [](rt::Table& t) {
             (void)t.num(3, 1);
             t.set_deleted(5, false);
         },
         [](const rt::Table& t) { EXPECT_FALSE(t.deleted(5)); }},
        {"a record appended to an unread table", [](rt::Table& t) {
             const uint32_t rec = t.append_blank();
             t.put(rec, 1, rt::Number(3.5, 1));
         },
         [](const rt::Table& t) {
             ASSERT_EQ(t.reccount(), static_cast<uint32_t>(kRecords + 1));
             // Record 41: blank flag, blank name of 6, and 3.5 written with qty's 2 decimals as
             // 3.50 right-aligned in 7 bytes.
             EXPECT_EQ(t.raw_record(kRecords + 1), "          3.50");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::write_bytes(path(), original_);
        {
            auto t = rt::Table::open("items");
            c.change(*t);
            // Each change must mark the table dirty, or flush would leave the file untouched.
            EXPECT_TRUE(t->dirty());
            t->flush();
        }
        const std::string bytes = read_bytes(path());
        auto back = rt::Table::open("items");
        // 97 header bytes, 14 per record and the end mark: 658 bytes for 40 records, 672 for 41.
        ASSERT_EQ(bytes.size(), 32 + 2 * 32 + 1 + 14 * back->reccount() + 1);
        EXPECT_EQ(bytes.back(), '\x1a');
        // Everything the change did not touch is as it was.
        for (uint32_t rec = 1; rec <= kRecords; ++rec) {
            // Records 5 and 7 are the ones the cases change; each case's own check covers them.
            if (rec == 5 || rec == 7) continue;
            // Record rec starts at byte 97 + 14 * (rec - 1) of the original file: record 1 at 97,
            // record 40 at 643.
            EXPECT_EQ(back->raw_record(rec), std::string_view(original_).substr(97 + 14 * (rec - 1), 14))
                << "record " << rec;
        }
        c.check(*back);
        EXPECT_TRUE(recorder.errors.empty());
    }
}

}  // namespace
