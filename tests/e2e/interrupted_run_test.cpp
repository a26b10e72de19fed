// Runs stopped by a signal, and runs after one that was killed: no temporary
// file is left, the inputs are untouched, and every file is either as it was
// or complete.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "e2e/small_inputs.h"
#include "support/command.h"

namespace {

namespace fs = std::filesystem;

void write_inputs(const e2e::Folder& dir, int word_width = 40) {
    e2e::SmallInputs in;
    in.words = e2e::words_table(word_width);
    in.write(dir);
}

std::vector<std::string> temporaries(const e2e::Folder& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path())) {
        const std::string name = e.path().filename().string();
        if (name.find(".~tmp") != std::string::npos || name.find(".~old") != std::string::npos) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Runs corvant until it asks whether to go on after an error, then sends sig
// while it waits for the answer: a moment inside the run that needs no timing.
e2e::RunResult stop_at_the_question(const e2e::Folder& dir, int sig) {
    return e2e::run_corvant_until(dir.path(), e2e::answers("1", "inv"), sig, [](const e2e::RunResult& r) {
        return r.err.find("go on?") != std::string::npos;
    });
}

TEST(InterruptedRun, ASignalMidRunEndsItAsAnAbortWithItsOwnStatus) {
    struct Case {
        const char* name;
        int sig;
        int status;
    };
    for (const Case& c : {Case{"SIGINT", SIGINT, 130}, Case{"SIGTERM", SIGTERM, 143}}) {
        SCOPED_TRACE(c.name);
        e2e::Folder dir;
        write_inputs(dir, 5);  // every place label too wide: error 205 asks
        const auto inputs = e2e::snapshot(dir.path());
        const e2e::RunResult s = stop_at_the_question(dir, c.sig);
        EXPECT_EQ(c.status, s.status) << s.err;
        EXPECT_NE(std::string::npos, s.err.find("error 205"));
        const std::string last = "interrupted by " + std::string(c.name) +
                                 ": the run was stopped; no file is left half-written: each is complete or as it was before the run\n";
        ASSERT_GE(s.err.size(), last.size());
        EXPECT_EQ(last, s.err.substr(s.err.size() - last.size()));
        EXPECT_EQ(std::vector<std::string>{}, temporaries(dir));
        const auto after = e2e::snapshot(dir.path());
        for (const auto& [name, bytes] : inputs) EXPECT_EQ(bytes, after.at(name)) << name;
    }
}

// A run killed outright leaves its temporary files; the next run in the folder
// removes those whose process is gone (only those: a live process's file of the
// same name stays), puts back a file it had set aside, and writes the same
// files as a clean run.
TEST(InterruptedRun, TheNextRunRemovesTheTemporaryFilesOfAProcessThatIsGone) {
    const std::string dead = e2e::gone_pid();
    const std::string live = std::to_string(::getpid());

    e2e::Folder clean, dir;
    write_inputs(clean);
    write_inputs(dir);
    ASSERT_EQ(0, e2e::run_corvant(clean.path(), e2e::answers("1", "inv")).status);
    const std::vector<std::pair<std::string, std::string>> left = {
        {"paj1990.txt.~tmp" + dead + "_3", "half a network file"},
        {"matrix.dbf.~tmp" + dead + "_0", std::string(1000, 'm')},
        {"z1990.txt.~old" + dead + "_1", "the z file before the killed run"},
        {"pat1990.txt.~tmp" + live + "_0", "a live process's file"},
        {"notes.~tmpxyz_1", "no temporary file of ours"},
    };
    for (const auto& [name, bytes] : left) std::ofstream(dir.file(name), std::ios::binary) << bytes;

    const e2e::RunResult r = e2e::run_corvant(dir.path(), e2e::answers("1", "inv"));
    ASSERT_EQ(0, r.status) << r.err;
    // The live process's file and a name not of our pattern stay.
    EXPECT_EQ((std::vector<std::string>{"notes.~tmpxyz_1", "pat1990.txt.~tmp" + live + "_0"}), temporaries(dir));
    auto expected = e2e::snapshot(clean.path());
    auto actual = e2e::snapshot(dir.path());
    actual.erase("pat1990.txt.~tmp" + live + "_0");
    actual.erase("notes.~tmpxyz_1");
    for (auto* files : {&expected, &actual}) {
        for (auto it = files->begin(); it != files->end();) {
            it = it->first.size() > 4 && it->first.substr(it->first.size() - 4) == ".dbf" ? files->erase(it) : ++it;
        }
    }
    EXPECT_EQ(expected, actual);
}

// A set-aside file whose name nothing took back is restored by the next run.
TEST(InterruptedRun, AFileSetAsideByAKilledRunIsPutBack) {
    const std::string gone = e2e::gone_pid();
    e2e::Folder dir;
    write_inputs(dir);
    std::ofstream(dir.file("pat1989.txt.~old" + gone + "_0"), std::ios::binary) << "kept";
    ASSERT_EQ(0, e2e::run_corvant(dir.path(), e2e::answers("1", "inv")).status);
    EXPECT_EQ("kept", e2e::read_file(dir.file("pat1989.txt")));
    EXPECT_EQ(std::vector<std::string>{}, temporaries(dir));
}

// In a container every run may get the same pid (here 1, the first process of
// a pid namespace of its own): the files of a killed run that had the pid the
// new run has are still those of a process that is gone.
TEST(InterruptedRun, AKilledRunWithTheNewRunsOwnPidIsCleanedUpToo) {
    if (::geteuid() != 0 || testsupport::run_command("unshare --pid --fork true 2>&1").status != 0) {
        GTEST_SKIP() << "cannot start a process in a pid namespace of its own here (needs root and unshare)";
    }
    e2e::Folder dir;
    write_inputs(dir);
    std::ofstream(dir.file("paj1990.txt.~tmp1_3"), std::ios::binary) << "half a network file";
    std::ofstream(dir.file("pat1989.txt.~old1_0"), std::ios::binary) << "kept";
    const testsupport::CommandRun r = testsupport::run_command(
        "cd '" + dir.path() + "' && printf '1\\ninv\\n' | unshare --pid --fork " CORVANT_BIN " >/dev/null 2>&1");
    ASSERT_EQ(0, r.status);
    EXPECT_EQ(std::vector<std::string>{}, temporaries(dir));
    EXPECT_EQ("kept", e2e::read_file(dir.file("pat1989.txt")));
}

// The cleanup touches the temporary and set-aside files of the program's own
// files only, nested temporary names included; those of any other file (a
// user's backup, an input table's, another program's) stay as they are, even
// when the process that made them is gone.
TEST(InterruptedRun, TheCleanupTouchesOnlyTheTemporaryFilesOfTheProgramsOwnFiles) {
    const std::string gone = e2e::gone_pid();
    struct Case {
        std::string name;
        std::string after;  // the name it has after the run; "" when removed
    };
    const std::vector<Case> cases = {
        {"notes.txt.~tmp" + gone + "_1", "notes.txt.~tmp" + gone + "_1"},
        {"thesis.~tmp" + gone + "_7", "thesis.~tmp" + gone + "_7"},
        {"ti.dbf.~old" + gone + "_1", "ti.dbf.~old" + gone + "_1"},
        {"report.doc.~old" + gone + "_2", "report.doc.~old" + gone + "_2"},
        {"Pat1990.txt.~tmp" + gone + "_1", "Pat1990.txt.~tmp" + gone + "_1"},  // names are case-sensitive
        {"pat1990.txt.bak.~tmp" + gone + "_1", "pat1990.txt.bak.~tmp" + gone + "_1"},
        {"wrd.dbf.~tmp" + gone + "_1", "wrd.dbf.~tmp" + gone + "_1"},  // no year: no word table
        {"pat1990.txt.~tmp" + gone + "_1.~tmp" + gone + "_2", ""},
        {"paj1991.txt.~tmp" + gone + "_1", ""},
        {"wrd1990.dbf.~tmp" + gone + "_4", ""},
        {"nr2.idx.~tmp" + gone + "_0", ""},
        {"geotemp.dbf.~old" + gone + "_5", ""},  // its place taken by the run's own geotemp
        {"temp.txt.~tmp" + gone + "_6.~old" + gone + "_7", ""},  // set aside under a temporary name
        {"z1989.txt.~old" + gone + "_8", "z1989.txt"},
    };
    e2e::Folder clean, dir;
    write_inputs(clean);
    write_inputs(dir);
    ASSERT_EQ(0, e2e::run_corvant(clean.path(), e2e::answers("1", "inv")).status);
    for (const Case& c : cases) std::ofstream(dir.file(c.name), std::ios::binary) << "bytes of " << c.name;
    const e2e::RunResult r = e2e::run_corvant(dir.path(), e2e::answers("1", "inv"));
    ASSERT_EQ(0, r.status) << r.err;
    auto after = e2e::snapshot(dir.path());
    for (const Case& c : cases) {
        if (c.after.empty()) continue;
        EXPECT_EQ("bytes of " + c.name, after[c.after]) << c.name;
        after.erase(c.after);
    }
    const auto expected = e2e::snapshot(clean.path());
    for (const auto& [name, bytes] : after) {
        EXPECT_EQ(1u, expected.count(name)) << "left after the run: " << name;
    }
    EXPECT_EQ(expected.size(), after.size());
}

// The kill test on a small sample: a handful of stops by each signal.
TEST(InterruptedRun, ShortKillTest) {
    const testsupport::CommandRun run = testsupport::run_command(
        std::string("bash ") + CORVANT_SOURCE_DIR + "/tools/kill_test.sh " + CORVANT_BIN + " " + GEN_SAMPLE_BIN +
        " 300 8 2>&1");
    EXPECT_EQ(0, run.status) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("0 failed checks")) << run.out;
}

}  // namespace
