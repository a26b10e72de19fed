// Byte files through handles: create, write, read back, erase, and the failures.
#include "runtime/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "runtime/dbf.h"
#include "runtime/error.h"
#include "runtime/stale_files.h"
#include "support/scratch.h"
#include "support/stage.h"

namespace {

namespace fs = std::filesystem;

class FilesTest : public ::testing::Test, public testsupport::RuntimeFixture {
protected:
    FilesTest() : RuntimeFixture(rt::Answer::GoOn, "files_test") {}
    std::string path(const std::string& name) const { return dir.file(name); }
};

TEST_F(FilesTest, CreateWriteReadErase) {
    const std::string name = path("bytes.bin");
    const int out = rt::fcreate(name);
    ASSERT_GE(out, 0);
    EXPECT_EQ(rt::fwrite(out, std::string("hello\0world", 11)), 11);
    EXPECT_EQ(rt::fwrite(out, "abcdef", 3), 3);   // its first n bytes
    EXPECT_EQ(rt::fwrite(out, "tail", 99), 4);    // n beyond the text: the whole text
    EXPECT_EQ(rt::fwrite(out, "zzz", 0), 0);
    EXPECT_TRUE(rt::fclose(out));
    EXPECT_FALSE(rt::fclose(out));  // a closed handle is no handle
    EXPECT_TRUE(rt::file_exists(name));

    const int in = rt::fopen(name);
    ASSERT_GE(in, 0);
    std::string buf(6, '.');
    EXPECT_EQ(rt::fread(in, buf, 6), 6);
    EXPECT_EQ(buf, std::string("hello\0", 6));
    EXPECT_EQ(rt::fread(in, buf, 2), 2);  // bytes the read does not reach keep their value
    EXPECT_EQ(buf, std::string("wo", 2) + std::string("llo\0", 4));
    std::string rest(20, '-');
    EXPECT_EQ(rt::fread(in, rest, 20), 10);
    EXPECT_EQ(rest, "rldabctail----------");
    EXPECT_EQ(rt::fread(in, rest, 20), 0);  // at the end
    EXPECT_TRUE(rt::fclose(in));

    rt::ferase(name);
    EXPECT_FALSE(rt::file_exists(name));
    EXPECT_TRUE(recorder.errors.empty());
}

TEST_F(FilesTest, ReadNeverGoesPastTheBuffer) {
    testsupport::write_bytes(path("ten"), "0123456789");
    const int in = rt::fopen(path("ten"));
    ASSERT_GE(in, 0);
    std::string buf(4, 'x');
    EXPECT_EQ(rt::fread(in, buf, 100), 4);
    EXPECT_EQ(buf, "0123");
    EXPECT_EQ(rt::fread(in, buf, -1), 0);
    EXPECT_EQ(buf, "0123");
    rt::fclose(in);
}

// The old file stays whole until the new one is closed.
TEST_F(FilesTest, CreateEmptiesAnExistingFileWhenClosed) {
    testsupport::write_bytes(path("old"), "old content");
    const int h = rt::fcreate(path("old"));
    ASSERT_GE(h, 0);
    EXPECT_EQ(testsupport::read_written(path("old")), "");
    EXPECT_EQ(testsupport::read_bytes(path("old")), "old content");
    rt::fclose(h);
    EXPECT_EQ(fs::file_size(dir.file("old")), 0u);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST_F(FilesTest, MissingFilesAndStrayHandles) {
    rt::ferase(path("missing"));  // silent
    EXPECT_TRUE(recorder.errors.empty());
    EXPECT_EQ(rt::fopen(path("missing")), -1);
    EXPECT_EQ(rt::fcreate(path("no/such/folder/file")), -1);
    EXPECT_EQ(rt::fopen(dir.path()), -1);  // a folder is no byte file
    EXPECT_FALSE(rt::file_exists(path("missing")));

    std::string buf(4, 'x');
    EXPECT_EQ(rt::fread(-1, buf, 4), 0);
    EXPECT_EQ(rt::fwrite(-1, "x"), 0);
    EXPECT_FALSE(rt::fclose(-1));
    EXPECT_EQ(buf, "xxxx");
    EXPECT_TRUE(recorder.errors.empty());
}

TEST_F(FilesTest, FailedWriteFailsNamingTheFile) {
    if (!rt::file_exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
    const int h = rt::fcreate("/dev/full");
    ASSERT_GE(h, 0);
    EXPECT_THROW(rt::fwrite(h, "x"), rt::AbortRun);
    rt::fclose(h);
    ASSERT_EQ(recorder.errors.size(), 1u);
    EXPECT_EQ(recorder.errors[0].code, rt::kWriteError);
    EXPECT_EQ(recorder.errors[0].file, "/dev/full");
    EXPECT_FALSE(recorder.errors[0].can_go_on);
    EXPECT_TRUE(fs::is_character_file("/dev/full")) << "a device is written in place, never replaced";
}

// A link is followed: the file it points to gets the new bytes, the link stays.
TEST_F(FilesTest, ALinkKeepsPointingToTheFileWritten) {
    testsupport::write_bytes(path("target"), "old");
    fs::create_symlink(path("target"), path("link"));
    const int h = rt::fcreate(path("link"));
    ASSERT_GE(h, 0);
    rt::fwrite(h, "new");
    EXPECT_TRUE(rt::fclose(h));
    rt::write_file_replacing(path("link2"), {"x"});  // no link: a file
    EXPECT_TRUE(fs::is_symlink(path("link")));
    EXPECT_EQ(testsupport::read_bytes(path("target")), "new");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 3);
}

// ferase through a link sets the file it points to aside and keeps the link;
// an early end puts the file back, a write through the link replaces it whole
// with its mode kept. A FIFO and a missing target are left alone.
TEST_F(FilesTest, EraseThroughALinkSetsTheTargetAside) {
    fs::create_directory(path("elsewhere"));
    const std::string target = path("elsewhere/target");
    fs::create_symlink("elsewhere/target", path("link"));
    for (const bool complete : {false, true}) {
        SCOPED_TRACE(complete ? "written and complete" : "ended early");
        testsupport::write_bytes(target, "old");
        fs::permissions(target, static_cast<fs::perms>(0640));
        rt::ferase(path("link"));
        EXPECT_FALSE(fs::exists(target));
        EXPECT_TRUE(fs::is_symlink(path("link")));
        if (complete) {
            const int h = rt::fcreate(path("link"));
            ASSERT_GE(h, 0);
            rt::fwrite(h, "new");
            EXPECT_TRUE(rt::fclose(h));
        }
        rt::finish_temp_files(complete);
        EXPECT_EQ(testsupport::read_bytes(target), complete ? "new" : "old");
        EXPECT_EQ(fs::status(target).permissions(), static_cast<fs::perms>(0640));
        EXPECT_EQ(std::distance(fs::directory_iterator(path("elsewhere")), fs::directory_iterator()), 1);
    }
    fs::remove(target);
    rt::ferase(path("link"));  // nothing to set aside
    ASSERT_EQ(0, ::mkfifo(path("fifo").c_str(), 0644));
    rt::ferase(path("fifo"));
    EXPECT_TRUE(fs::is_fifo(path("fifo")));
    std::string tmp;
    errno = 0;
    EXPECT_EQ(-1, rt::create_temp_file(path("fifo"), tmp));
    EXPECT_EQ(ENXIO, errno);
    EXPECT_NE(std::string::npos, rt::file_failure(errno, path("fifo"), true).find("fifo is a FIFO (named pipe)"));
    EXPECT_TRUE(fs::is_symlink(path("link")));
    EXPECT_TRUE(recorder.errors.empty());
}

// Temporary names read back: the file they belong to through any number of
// endings, the pid of the process that made them, and names of other shapes.
TEST(TempNames, ReadBackOnlyFromTheirOwnShape) {
    struct Case {
        std::string name;
        bool temp;
        std::string original;
        long pid;
        bool set_aside;
        std::string file;
    };
    const Case cases[] = {
        {"pat1990.txt.~tmp12_3", true, "pat1990.txt", 12, false, "pat1990.txt"},
        {"ti2.dbf.~old7_0", true, "ti2.dbf", 7, true, "ti2.dbf"},
        {"z1990.txt.~tmp5_1.~tmp5_2", true, "z1990.txt.~tmp5_1", 5, false, "z1990.txt"},
        {"temp.txt.~tmp5_1.~old6_2", true, "temp.txt.~tmp5_1", 6, true, "temp.txt"},
        {"a.~tmp123456789_1", true, "a", 123456789, false, "a"},
        {"a.~tmp1234567890_1", false, "", 0, false, "a.~tmp1234567890_1"},  // no pid has ten digits
        {"a.~tmpx_1", false, "", 0, false, "a.~tmpx_1"},
        {"a.~tmp_1", false, "", 0, false, "a.~tmp_1"},
        {"a.~tmp1_", false, "", 0, false, "a.~tmp1_"},
        {"a.~tmp1_2x", false, "", 0, false, "a.~tmp1_2x"},
        {"a.~new1_2", false, "", 0, false, "a.~new1_2"},
        {".~tmp1_2", false, "", 0, false, ".~tmp1_2"},  // no file before the ending
        {"notes.txt", false, "", 0, false, "notes.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<rt::TempName> t = rt::parse_temp_name(c.name);
        ASSERT_EQ(c.temp, t.has_value());
        if (t) {
            EXPECT_EQ(c.original, t->original);
            EXPECT_EQ(c.pid, t->pid);
            EXPECT_EQ(c.set_aside, t->set_aside);
        }
        EXPECT_EQ(c.file, rt::file_of_temp_name(c.name));
    }
}

// A replaced file holds the new bytes only once committed; whatever ends the
// writing before that leaves the old file and no temporary file.
TEST_F(FilesTest, AReplacingFileChangesNothingUntilCommitted) {
    struct Case {
        const char* what;
        void (*end)(rt::ReplacingFile&);
        std::string want;  // the file afterwards
        size_t errors;
    };
    const Case cases[] = {
        {"committed", [](rt::ReplacingFile& f) { f.commit(); }, "NEW-bytes", 0},
        {"left unfinished", [](rt::ReplacingFile&) {}, "old", 0},
        {"abandoned", [](rt::ReplacingFile& f) { f.abandon("too many records"); }, "old", 1},
    };
    for (const Case& c : cases) {
        testsupport::write_bytes(path("kept"), "old");
        recorder.errors.clear();
        try {
            rt::ReplacingFile f(path("kept"), "kept");
            f.write("new-bytes", 9);
            f.write_at(0, "NEW", 3);
            EXPECT_TRUE(f.is_open());
            c.end(f);
        } catch (const rt::AbortRun&) {
        }
        EXPECT_EQ(testsupport::read_bytes(path("kept")), c.want) << c.what;
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1) << c.what;
        ASSERT_EQ(recorder.errors.size(), c.errors) << c.what;
        if (c.errors > 0) {
            EXPECT_EQ(rt::describe(recorder.errors[0]),
                      "error 2003: write error (table kept, file " + path("kept") + "): " + path("kept") +
                          ": cannot write: too many records")
                << c.what;
        }
    }
}

TEST_F(FilesTest, AReplacingFileThatCannotBeMadeIsACreateError) {
    EXPECT_THROW(rt::ReplacingFile(path("no-folder/x.dbf"), "x"), rt::AbortRun);
    ASSERT_EQ(recorder.errors.size(), 1u);
    EXPECT_EQ(recorder.errors[0].code, rt::kCreateError);
    EXPECT_EQ(recorder.errors[0].file, path("no-folder/x.dbf"));
}

// A call a signal interrupts runs again; any other outcome is handed back.
// A held table is written and read under its staging name; the file under its
// own name (here through a link) changes only when released, keeping its mode.
TEST_F(FilesTest, AHeldFileTakesItsNameOnlyWhenReleased) {
    testsupport::write_bytes(path("target.dbf"), "the last run's table");
    fs::permissions(path("target.dbf"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink("target.dbf", path("wrd.dbf"));
    const std::string name = path("wrd.dbf");
    ASSERT_TRUE(rt::hold_file(name));
    rt::DbfImage img;
    img.fields = {{"WORD", 'C', 4, 0, 1}};
    img.record_length = 5;
    rt::write_dbf(name, img);
    EXPECT_EQ("the last run's table", testsupport::read_bytes(path("target.dbf")));
    EXPECT_NE(name, rt::held_path(name));
    EXPECT_EQ(0u, rt::read_dbf(name, "wrd").reccount);  // read from the staging file
    rt::release_file(name);
    EXPECT_EQ(name, rt::held_path(name));
    EXPECT_TRUE(fs::is_symlink(path("wrd.dbf")));
    EXPECT_EQ(0u, rt::read_dbf(path("target.dbf"), "target").reccount);
    EXPECT_EQ(fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read,
              fs::status(path("target.dbf")).permissions() & fs::perms::all);
    EXPECT_EQ(2, std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()));  // no staging file left
}

// A run that ends before the release leaves the file as it was, and a file
// held but never written is left alone by the release.
TEST_F(FilesTest, AHeldFileNotReleasedStaysAsItWas) {
    testsupport::write_bytes(path("a.dbf"), "before");
    ASSERT_TRUE(rt::hold_file(path("a.dbf")));
    ASSERT_TRUE(rt::hold_file(path("b.dbf")));
    rt::write_file_replacing(path("a.dbf"), {"after"});
    rt::release_file(path("b.dbf"));
    EXPECT_FALSE(fs::exists(path("b.dbf")));
    rt::finish_temp_files(false);
    EXPECT_EQ("before", testsupport::read_bytes(path("a.dbf")));
    EXPECT_EQ(1, std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()));
}

TEST(RetryInterrupted, RunsTheCallAgainOnlyWhileASignalInterruptsIt) {
    struct Case {
        std::vector<std::pair<int, int>> outcomes;  // result, errno, one per call
        int want;
        size_t calls;
    };
    const Case cases[] = {
        {{{7, 0}}, 7, 1},
        {{{-1, EINTR}, {-1, EINTR}, {3, 0}}, 3, 3},
        {{{-1, EINTR}, {-1, ENOENT}, {3, 0}}, -1, 2},
        {{{0, EINTR}}, 0, 1},  // a result is a result, whatever errno holds
    };
    for (const Case& c : cases) {
        size_t calls = 0;
        const int got = rt::retry_interrupted([&] {
            const auto [result, err] = c.outcomes[calls++];
            errno = err;
            return result;
        });
        EXPECT_EQ(got, c.want);
        EXPECT_EQ(calls, c.calls);
    }
}

}  // namespace
