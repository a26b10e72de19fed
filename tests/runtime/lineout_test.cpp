// Line output and the alternate file: the exact bytes that reach the file, the
// set 18/19 rules, and what reaches the console.
#include "runtime/files.h"
#include "runtime/lineout.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <vector>

#include "runtime/console.h"
#include "runtime/error.h"
#include "runtime/settings.h"
#include "support/file_size_limit.h"
#include "support/scratch.h"
#include "support/stage.h"

namespace {

namespace fs = std::filesystem;

using testsupport::read_bytes;

// Under GoOn, an error that allows going on returns to the caller. A write error, which does not
// allow it, still throws rt::AbortRun, as the last test shows.
class LineOutTest : public ::testing::Test, public testsupport::RuntimeFixture {
protected:
    LineOutTest() : RuntimeFixture(rt::Answer::GoOn, "lineout_test") {}
    void SetUp() override {
        rt::settings().console = false;  // keeps the test log clean; console tests switch it on
    }

    std::string path(const std::string& name) const { return dir.file(name); }
};

TEST_F(LineOutTest, WritesExactBytesAtOnce) {
    struct Case {
        const char* what;
        std::function<void()> write;
        std::string expected;
    };
    // qout writes the newline before its text, never after. The number takes six columns with two
    // decimals, so "n" plus a blank plus "  1.50" gives "\nn   1.50".
    const std::vector<Case> cases = {
        {"newline first", [] { rt::qout("abc"); }, "\nabc"},
        {"newline alone", [] { rt::qout(); }, "\n"},
        {"values separated by one blank", [] { rt::qout({rt::Value("a"), rt::Value("b c"), rt::Value("")}); },
         "\na b c "},
        {"a number as its str", [] { rt::qout({rt::Value("n"), rt::Value(rt::Number(1.5, 2, 6))}); },
         "\nn   1.50"},
        {"qout6 is qout", [] { rt::qout6("x"); }, "\nx"},
        {"qqout without newline", [] {
             rt::qqout("ab");
             rt::qqout("c");
         },
         "abc"},
        {"mixed", [] {
             rt::qout("W,1");
             rt::qqout(",2");
             rt::qout();
             rt::qout("T");
         },
         "\nW,1,2\n\nT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case names alt.txt again, which starts it empty, so the expected bytes cover that
        // case alone.
        rt::set_alternate_file(path("alt.txt"));
        rt::set_alternate(true);
        c.write();
        // Read while the file is still open: every write is on disk already.
        EXPECT_EQ(testsupport::read_written(path("alt.txt")), c.expected);
    }
    EXPECT_TRUE(recorder.errors.empty());
}

TEST_F(LineOutTest, AddsTxtWhenTheNameHasNoExtension) {
    fs::create_directories(dir.file("a.b"));
    struct Case {
        std::string name;
        std::string created;
    };
    const std::vector<Case> cases = {
        {"plain", "plain.txt"},
        {"pat1999.txt", "pat1999.txt"},
        {"net.paj", "net.paj"},
        {"a.b/inner", "a.b/inner.txt"},  // the dot of a folder is no extension
    };
    // The created file is empty because nothing was written before it was closed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rt::set_alternate_file(path(c.name));
        EXPECT_TRUE(rt::alternate_open());
        rt::close_alternate();
        EXPECT_TRUE(fs::exists(dir.file(c.created)));
        EXPECT_EQ(fs::file_size(dir.file(c.created)), 0u);
    }
    // Blanks around the name are dropped before ".txt" is added.
    rt::set_alternate_file("  " + path("blanks") + "  ");
    rt::close_alternate();
    EXPECT_TRUE(fs::exists(dir.file("blanks.txt")));
}

// The old file stays whole until the new one is complete.
TEST_F(LineOutTest, NamingCreatesTheFileEmptyReplacingTheOldOneWhenClosed) {
    testsupport::write_bytes(path("old.txt"), "old content");
    rt::set_alternate_file(path("old.txt"));
    // read_written sees the new file while it is being written, and read_bytes sees the file under
    // the name, which stays old until close_alternate.
    EXPECT_EQ(testsupport::read_written(path("old.txt")), "");
    EXPECT_EQ(read_bytes(path("old.txt")), "old content");
    rt::close_alternate();
    EXPECT_EQ(read_bytes(path("old.txt")), "");
    // Once the file is closed, no temporary file is left for that name.
    EXPECT_EQ(rt::live_temp_file(path("old.txt")), "");
}

TEST_F(LineOutTest, AbandonedFileLeavesTheOldOneAndNoTemporaryFile) {
    testsupport::write_bytes(path("old.txt"), "old content");
    rt::set_alternate_file(path("old.txt"));
    rt::set_alternate(true);
    rt::qout("half");
    rt::abandon_alternate();
    EXPECT_FALSE(rt::alternate_open());
    EXPECT_EQ(read_bytes(path("old.txt")), "old content");
    // The folder holds only old.txt, so no temporary file remains.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST_F(LineOutTest, AlternateSwitchWorksOnlyWithAnOpenFile) {
    // With no file named, switching on has no effect.
    rt::set_alternate(true);
    EXPECT_FALSE(rt::alternate_on());

    rt::set_alternate_file(path("f"));
    EXPECT_FALSE(rt::alternate_on());  // naming does not switch it on
    rt::qout("not echoed");
    rt::set_alternate(true);
    rt::qout("one");
    rt::set_alternate(false);  // off keeps the file open
    EXPECT_TRUE(rt::alternate_open());
    rt::qout("skipped");
    rt::set_alternate(true);
    rt::qout("two");
    EXPECT_EQ(testsupport::read_written(path("f.txt")), "\none\ntwo");

    // An empty name closes the file and switches the output off, and switching on again then has
    // no effect.
    rt::set_alternate_file("");
    EXPECT_FALSE(rt::alternate_open());
    EXPECT_FALSE(rt::alternate_on());
    rt::set_alternate(true);
    EXPECT_FALSE(rt::alternate_on());
    rt::qout("nowhere");
    EXPECT_EQ(read_bytes(path("f.txt")), "\none\ntwo");
}

TEST_F(LineOutTest, NamingAnotherFileClosesTheOldOneKeepingItsBytes) {
    rt::set_alternate_file(path("first.txt"));
    rt::set_alternate(true);
    rt::qout("kept");
    // Naming the second file closes the first, and the alternate output is switched on again
    // before "new" is written.
    rt::set_alternate_file(path("second.txt"));
    EXPECT_TRUE(rt::alternate_open());
    rt::set_alternate(true);
    rt::qout("new");
    rt::close_alternate();
    EXPECT_FALSE(rt::alternate_open());
    EXPECT_EQ(read_bytes(path("first.txt")), "\nkept");
    EXPECT_EQ(read_bytes(path("second.txt")), "\nnew");
}

TEST_F(LineOutTest, ConsoleGetsLinesOnlyWhileConsoleIsOn) {
    rt::set_alternate_file(path("echo.txt"));
    rt::set_alternate(true);

    testing::internal::CaptureStdout();
    rt::qout("hidden");
    rt::qqout("!");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    // Only the console setting is switched here; the alternate file stays on throughout.
    rt::settings().console = true;
    testing::internal::CaptureStdout();
    rt::qout({rt::Value("shown"), rt::Value("twice")});
    rt::qqout("!");
    rt::qout();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nshown twice!\n");

    // Console off or on, the file gets every line.
    EXPECT_EQ(testsupport::read_written(path("echo.txt")), "\nhidden!\nshown twice!\n");
}

TEST_F(LineOutTest, FileThatCannotBeCreatedIsReportedAndLeavesNoneOpen) {
    rt::set_alternate_file(path("first.txt"));
    rt::set_alternate(true);
    // The create failure closes first.txt, leaving it empty, and leaves no file open.
    rt::set_alternate_file(path("no/such/folder/out"));
    ASSERT_EQ(recorder.errors.size(), 1u);
    EXPECT_EQ(recorder.errors[0].code, rt::kCreateError);
    EXPECT_EQ(recorder.errors[0].file, path("no/such/folder/out.txt"));
    EXPECT_TRUE(recorder.errors[0].can_go_on);
    EXPECT_FALSE(rt::alternate_open());
    rt::set_alternate(true);
    EXPECT_FALSE(rt::alternate_on());
    rt::qout("console only");
    EXPECT_EQ(read_bytes(path("first.txt")), "");
}

using testsupport::FileSizeLimit;

TEST_F(LineOutTest, WriteBeyondTheFileSizeLimitFailsNamingTheFile) {
    rt::set_alternate_file(path("big"));
    rt::set_alternate(true);
    {
        // The first line takes 11 bytes, so the second would reach 22, past the 16-byte limit.
        FileSizeLimit limit(16);
        rt::qout("0123456789");  // 11 bytes fit
        EXPECT_THROW(rt::qout("0123456789"), rt::AbortRun);
    }
    ASSERT_EQ(recorder.errors.size(), 1u);
    EXPECT_EQ(recorder.errors[0].code, rt::kWriteError);
    EXPECT_EQ(recorder.errors[0].file, path("big.txt"));
    // Unlike the create error, this one does not allow going on, so the write throws even under
    // GoOn.
    EXPECT_FALSE(recorder.errors[0].can_go_on);
    // Only the first 11 bytes are checked, because the failed write may have left part of the
    // second line behind.
    EXPECT_EQ(testsupport::read_written(path("big.txt")).substr(0, 11), "\n0123456789");
}

}  // namespace
