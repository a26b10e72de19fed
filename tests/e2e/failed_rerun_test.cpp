// A run that fails or is stopped half-way in a folder that holds the results
// of an earlier run: every result file of an interval (wrdYYYY.dbf,
// patYYYY.txt, zYYYY.txt, pajYYYY.txt) is afterwards either the earlier run's,
// byte for byte, or the one a complete run gives; none is lost or half-built.
//
// The earlier run analyses the inventors, the failing one the assignees, so
// the two runs' result files differ under the same names.
#include <signal.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "e2e/inputs.h"
#include "support/command.h"

namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

const std::string kEarlier = e2e::answers("1", "inv");
const std::string kRerun = e2e::answers("1", "ass");

bool is_result_file(const std::string& name) {
    static const std::regex result(R"((wrd\d{4}\.dbf|pat\d{4}\.txt|z\d{4}\.txt|paj\d{4}\.txt))");
    return std::regex_match(name, result);
}

Files results_of(const std::string& dir) {
    Files files;
    for (const auto& [name, bytes] : e2e::snapshot(dir)) {
        if (is_result_file(name)) files.emplace(name, bytes);
    }
    return files;
}

// The sample tables (a few hundred patents over eight filing years) in dir.
void write_sample(const std::string& dir) {
    const auto made = testsupport::run_command("cd '" + dir + "' && '" GEN_SAMPLE_BIN "' 300 1 >/dev/null 2>&1");
    ASSERT_EQ(0, made.status);
}

// Every result file is the earlier run's, or the complete re-run's; a file the
// earlier run had is never missing.
void expect_earlier_or_complete(const Files& earlier, const Files& complete, const Files& now,
                                const std::string& moment) {
    std::map<std::string, int> names;
    for (const Files* f : {&earlier, &complete, &now}) {
        for (const auto& entry : *f) names[entry.first] = 0;
    }
    for (const auto& [name, unused] : names) {
        const auto was = earlier.find(name), whole = complete.find(name), is = now.find(name);
        const bool as_before = was == earlier.end() ? is == now.end() : is != now.end() && is->second == was->second;
        const bool as_complete = whole != complete.end() && is != now.end() && is->second == whole->second;
        EXPECT_TRUE(as_before || as_complete) << moment << ": " << name
                                              << (is == now.end() ? " is missing" : " is neither run's");
    }
}

class FailedRerun : public ::testing::Test {
protected:
    void SetUp() override {
        write_sample(complete_.path());
        ASSERT_EQ(0, e2e::run_corvant(complete_.path(), kRerun).status);
        complete = results_of(complete_.path());
        write_sample(earlier_.path());
        ASSERT_EQ(0, e2e::run_corvant(earlier_.path(), kEarlier).status);
        earlier = results_of(earlier_.path());
        ASSERT_FALSE(earlier.empty());
        ASSERT_NE(earlier, complete);
    }

    // A folder holding the inputs and everything the earlier run left.
    void copy_earlier_run(const std::string& dir) const {
        for (const auto& e : fs::directory_iterator(earlier_.path())) {
            fs::copy_file(e.path(), fs::path(dir) / e.path().filename(), fs::copy_options::overwrite_existing);
        }
    }

    e2e::Folder complete_, earlier_;
    Files earlier, complete;
};

TEST_F(FailedRerun, AFolderInTheWayLosesNoResult) {
    e2e::Folder dir;
    copy_earlier_run(dir.path());
    fs::remove(dir.file("temp2.dbf"));
    fs::create_directory(dir.file("temp2.dbf"));
    const auto r = e2e::run_corvant(dir.path(), kRerun);
    EXPECT_EQ(1, r.status);
    EXPECT_NE(std::string::npos, r.err.find("error 2003")) << r.err;
    expect_earlier_or_complete(earlier, complete, results_of(dir.path()), "temp2.dbf a folder");
    EXPECT_TRUE(earlier == results_of(dir.path())) << "the run stopped in its first interval";
}

TEST_F(FailedRerun, CtrlCAtAnyMomentLosesNoResult) {
    e2e::Folder probe;
    write_sample(probe.path());
    const size_t total = e2e::run_corvant(probe.path(), kRerun).out.size();
    ASSERT_GT(total, 0u);
    int stopped = 0;
    for (int eighth = 0; eighth < 8; ++eighth) {
        const size_t after = total * static_cast<size_t>(eighth) / 8;
        SCOPED_TRACE("SIGINT after " + std::to_string(after) + " bytes of line output");
        e2e::Folder dir;
        copy_earlier_run(dir.path());
        const int status = e2e::run_corvant_until(dir.path(), kRerun, SIGINT, [after](const e2e::RunResult& r) {
                               return r.out.size() >= after;
                           }).status;
        ASSERT_TRUE(status == 130 || status == 0) << status;
        stopped += status == 130;
        expect_earlier_or_complete(earlier, complete, results_of(dir.path()), "SIGINT");
        for (const auto& e : fs::directory_iterator(dir.path())) {
            EXPECT_EQ(std::string::npos, e.path().filename().string().find(".~")) << e.path();
        }
    }
    EXPECT_GT(stopped, 4) << "most runs must have been stopped before their end";
}

// A small file system of its own, mounted for the test (root only).
class SmallFileSystem {
public:
    explicit SmallFileSystem(const std::string& dir, const std::string& size) : dir_(dir) {
        mounted_ = ::mount("tmpfs", dir.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
    }
    ~SmallFileSystem() {
        if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    // Leaves `left` bytes free (to a page) with a filler file, and a page more
    // for the answers that run_corvant writes into the folder.
    void fill_leaving(uint64_t left) const {
        struct statvfs vfs {};
        ASSERT_EQ(0, ::statvfs(dir_.c_str(), &vfs));
        const uint64_t free_bytes = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
        std::ofstream filler(dir_ + "/filler.bin", std::ios::binary);
        const std::string block(4096, 'f');
        for (uint64_t written = 0; written + left + 2 * block.size() <= free_bytes; written += block.size()) {
            filler << block;
        }
    }

private:
    std::string dir_;
    bool mounted_ = false;
};

TEST_F(FailedRerun, AFullDiskLosesNoResult) {
    int failed = 0;
    for (const uint64_t left : {0ull, 4ull << 10, 8ull << 10, 12ull << 10}) {
        SCOPED_TRACE(std::to_string(left) + " bytes left free");
        e2e::Folder dir;
        const SmallFileSystem fs_(dir.path(), "4m");
        if (!fs_.mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here (needs root): the full-disk case is not run";
        copy_earlier_run(dir.path());
        fs_.fill_leaving(left);
        const auto r = e2e::run_corvant(dir.path(), kRerun);
        failed += r.status != 0;
        if (r.status != 0) {
            EXPECT_NE(std::string::npos, r.err.find("error")) << r.err;
        }
        expect_earlier_or_complete(earlier, complete, results_of(dir.path()), "full disk");
    }
    EXPECT_GE(failed, 2) << "the re-runs with little room must meet the full disk";
}

}  // namespace

namespace {

// Four filing years, one patent each; in 1992 an assignee's label is wider
// than `word` of the word tables, so the assignee run asks whether to go on
// while it builds that year's word table.
e2e::Inputs four_years() {
    e2e::Inputs in({{"P1", "1990", "1", "1", "4"},
                    {"P2", "1991", "2", "1", "3"},
                    {"P3", "1992", "1", "2", "2"},
                    {"P4", "1993", "1", "1", "1"}},
                   {{"P1", "Oslo", "", "NO"},
                    {"P2", "Bergen", "", "NO"},
                    {"P2", "Oslo", "", "NO"},
                    {"P3", "Molde", "", "NO"},
                    {"P4", "Bergen", "", "NO"}},
                   {{"Bergen, NO", "60.3913", "5.3221"}, {"Oslo, NO", "59.9139", "10.7522"}},
                   {{"P1", "Bergen", "", "NO"},
                    {"P2", "Oslo", "", "NO"},
                    {"P3", "Kristiansund-Nordmore", "", "NO"},
                    {"P3", "Oslo", "", "NO"},
                    {"P4", "Oslo", "", "NO"}});
    in.words = e2e::words_table(20);
    in.geo = e2e::geo_table(in.geo.rows, 20);
    return in;
}

}  // namespace

// Stopped while it asks in the middle of the word table of 1992: the earlier
// intervals are the re-run's, 1992 and later still the earlier run's.
TEST(FailedRerunAtAQuestion, ASignalWhileTheWordTableIsBuiltLeavesTheEarlierOne) {
    e2e::Folder complete_dir, dir;
    four_years().write(complete_dir);
    four_years().write(dir);
    ASSERT_EQ(0, e2e::run_corvant(complete_dir.path(), e2e::answers("1", "ass", "g\ng\ng\ng\n")).status);
    ASSERT_EQ(0, e2e::run_corvant(dir.path(), kEarlier).status);
    const Files earlier = results_of(dir.path()), complete = results_of(complete_dir.path());
    ASSERT_NE(earlier.at("wrd1992.dbf"), complete.at("wrd1992.dbf"));

    const auto r = e2e::run_corvant_until(dir.path(), kRerun, SIGINT, [](const e2e::RunResult& so_far) {
        return so_far.err.find("go on?") != std::string::npos;
    });
    EXPECT_EQ(130, r.status) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("error 205")) << r.err;
    const Files now = results_of(dir.path());
    expect_earlier_or_complete(earlier, complete, now, "SIGINT at the question");
    for (const char* name : {"wrd1990.dbf", "pat1990.txt", "z1990.txt", "paj1991.txt"}) {
        EXPECT_EQ(complete.at(name), now.at(name)) << name;
    }
    for (const char* name : {"wrd1992.dbf", "pat1992.txt", "paj1993.txt"}) {
        EXPECT_EQ(earlier.at(name), now.at(name)) << name;
    }
}

// Another program reading the folder while runs work in it, one after the
// other over what the last left (tools/watch_results.py): every result file it
// sees is the one before the run or the one the run leaves, and every word
// table holds the records its header announces.
TEST(ReadersOfTheFolder, NeverSeeAResultHalfBuilt) {
    if (testsupport::run_command("test -x /usr/bin/python3").status != 0) {
        GTEST_SKIP() << "/usr/bin/python3 is missing: the folder is not watched";
    }
    e2e::Folder dir;
    const auto made = testsupport::run_command("cd '" + dir.path() + "' && '" GEN_SAMPLE_BIN "' 3000 2 >/dev/null 2>&1");
    ASSERT_EQ(0, made.status);
    const testsupport::CommandRun watched = testsupport::run_command(
        std::string("/usr/bin/python3 ") + CORVANT_SOURCE_DIR + "/tools/watch_results.py " + CORVANT_BIN + " '" +
        dir.path() + "' '1\\ninv\\n' '1\\nass\\n' '2\\ninv\\n' 2>&1");
    EXPECT_EQ(0, watched.status) << watched.out;
    EXPECT_EQ(3u, e2e::lines_of(watched.out).size()) << watched.out;
}
