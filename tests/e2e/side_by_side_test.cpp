// Intervals computed side by side on several threads: the run is the one-thread
// run, whatever the answers to its error reports: every file, standard output,
// standard error (the reports in their order) and the exit status.
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "e2e/inputs.h"
#include "e2e/small_inputs.h"

namespace {

namespace fs = std::filesystem;

// Five one-year intervals (1990 to 1994), with error reports in most of them:
// geo's percentile field holds at most 9.9, so a place ranked at 10 or above
// is reported (205); and 1992 has more places than a table can hold columns
// (2008), which skips that interval's output on going on.
e2e::Inputs reporting_inputs() {
    e2e::Inputs in;
    const char* cities[] = {"Oslo", "Bergen", "Boston", "Trondheim"};
    const char* countries[] = {"NO", "NO", "US", "NO"};
    int nr = 0;
    for (int year = 1990; year <= 1994; ++year) {
        for (int p = 0; p < 3; ++p) {
            const std::string id = "P" + std::to_string(++nr);
            in.ti.rows.push_back({id, "01/02/" + std::to_string(year), "1", "1", std::to_string(nr % 7 + 1)});
            in.inv.rows.push_back({id, cities[(nr + p) % 4], cities[(nr + p) % 4] == std::string("Boston") ? "MA" : "",
                                   countries[(nr + p) % 4]});
            in.inv.rows.push_back({id, cities[(nr + p + 1) % 4],
                                   cities[(nr + p + 1) % 4] == std::string("Boston") ? "MA" : "",
                                   countries[(nr + p + 1) % 4]});
        }
    }
    for (int c = 1; c <= 2047; ++c) in.inv.rows.push_back({"P7", "C" + std::to_string(c), "", "SE"});
    in.geo.rows = {{"Bergen, NO", "60.3913", "5.3221"},
                   {"Boston MA, US", "42.3584", "-71.0598"},
                   {"Oslo, NO", "59.9139", "10.7522"},
                   {"Trondheim, NO", "63.4305", "10.3951"}};
    for (auto& f : in.geo.fields) {
        if (f.name == "PERCENTILE") f = {"PERCENTILE", 'N', 3, 1, 0};
    }
    return in;
}

struct Outcome {
    e2e::RunResult run;
    std::map<std::string, std::string> files;
};

// A run in a fresh folder with the given worker count ("" leaves the default).
Outcome run_with_threads(const e2e::Inputs& in, const std::string& input, const std::string& threads) {
    e2e::Folder dir;
    in.write(dir);
    Outcome o;
    o.run = e2e::run_corvant_with(dir.path(), input, [threads] {
        if (threads.empty()) {
            ::unsetenv("CORVANT_THREADS");
        } else {
            ::setenv("CORVANT_THREADS", threads.c_str(), 1);
        }
    });
    o.files = e2e::snapshot(dir.path());
    return o;
}

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(SideBySide, EveryAnswerGivesTheOneThreadRun) {
    const e2e::Inputs in = reporting_inputs();
    std::string all_go_on;
    for (int i = 0; i < 40; ++i) all_go_on += "g\n";
    struct Case {
        std::string name;
        std::string answers;  // to the error reports
        int status;
    };
    // The last report comes in the last interval after its matrix is
    // counted, which the side-by-side loop writes ahead.
    const size_t reports = count_of(run_with_threads(in, e2e::answers("1", "inv", all_go_on), "1").run.err, "go on?");
    std::string abort_at_last;
    for (size_t i = 1; i < reports; ++i) abort_at_last += "g\n";
    const std::vector<Case> cases = {
        {"every report gone on", all_go_on, 0},
        {"abort at the third report", "g\ng\na\n", 1},
        {"input ends at the fourth report", "g\ng\ng\n", 1},
        {"abort at the last report", abort_at_last + "a\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome one = run_with_threads(in, e2e::answers("1", "inv", c.answers), "1");
        EXPECT_EQ(c.status, one.run.status) << one.run.err;
        for (const std::string threads : {"3", ""}) {
            SCOPED_TRACE("threads " + (threads.empty() ? std::string("by default") : threads));
            const Outcome side = run_with_threads(in, e2e::answers("1", "inv", c.answers), threads);
            EXPECT_EQ(one.run.status, side.run.status);
            EXPECT_EQ("", e2e::first_difference(one.run.out, side.run.out));
            EXPECT_EQ("", e2e::first_difference(one.run.err, side.run.err));
            EXPECT_EQ("", e2e::snapshot_difference(one.files, side.files));
        }
    }
}

// Screen lines and reports on one stream (`2>&1`): the lines an interval
// shows before a report come before it, as on one thread, though the
// committer writes its lines in blocks.
TEST(SideBySide, LinesAndReportsInterleaveAsOnOneThread) {
    const e2e::Inputs in = reporting_inputs();
    std::string all_go_on;
    for (int i = 0; i < 40; ++i) all_go_on += "g\n";
    auto run_merged = [&](const std::string& threads) {
        e2e::Folder dir;
        in.write(dir);
        return e2e::run_corvant_with(dir.path(), e2e::answers("1", "inv", all_go_on), [threads] {
            ::setenv("CORVANT_THREADS", threads.c_str(), 1);
            ::dup2(STDOUT_FILENO, STDERR_FILENO);
        });
    };
    const e2e::RunResult one = run_merged("1");
    ASSERT_EQ(0, one.status);
    ASSERT_LE(4u, count_of(one.out, "go on?"));
    const e2e::RunResult side = run_merged("3");
    EXPECT_EQ(0, side.status);
    EXPECT_EQ("", e2e::first_difference(one.out, side.out));
}

// The fixture reports what the cases above rely on: 2008 for 1992 among
// reports of other intervals, and an abort that leaves later intervals out.
TEST(SideBySide, TheFixtureReportsInSeveralIntervals) {
    const e2e::Inputs in = reporting_inputs();
    std::string all_go_on;
    for (int i = 0; i < 40; ++i) all_go_on += "g\n";
    const Outcome go_on = run_with_threads(in, e2e::answers("1", "inv", all_go_on), "1");
    EXPECT_EQ(1u, count_of(go_on.run.err, "error 2008"));
    EXPECT_LE(4u, count_of(go_on.run.err, "error 205"));
    EXPECT_EQ(0u, go_on.files.count("pat1992.txt"));
    EXPECT_EQ(1u, go_on.files.count("pat1994.txt"));
    const Outcome aborted = run_with_threads(in, e2e::answers("1", "inv", "g\ng\na\n"), "1");
    EXPECT_EQ(0u, aborted.files.count("pat1994.txt"));
    EXPECT_EQ(1u, aborted.files.count("pat1990.txt"));
    // Aborted at its last report, in the output of the last interval, the run
    // keeps that interval's word table and its matrix whole.
    std::string abort_at_last;
    for (size_t i = 1; i < count_of(go_on.run.err, "go on?"); ++i) abort_at_last += "g\n";
    const Outcome aborted_last = run_with_threads(in, e2e::answers("1", "inv", abort_at_last + "a\n"), "1");
    EXPECT_EQ(1, aborted_last.run.status);
    EXPECT_EQ(go_on.files.at("matrix.dbf"), aborted_last.files.at("matrix.dbf"));
    ASSERT_EQ(1u, aborted_last.files.count("wrd1994.dbf"));
    EXPECT_EQ(go_on.files.at("wrd1994.dbf"), aborted_last.files.at("wrd1994.dbf"));
}

// A signal in the middle of a run side by side: the exit status says so, every
// result file is complete (as the one-thread run writes it) or not there, and no
// scratch folder or temporary file is left.
TEST(SideBySide, ASignalLeavesCompleteFilesOnly) {
    const e2e::Inputs in = reporting_inputs();
    std::string all_go_on;
    for (int i = 0; i < 40; ++i) all_go_on += "g\n";
    const Outcome complete = run_with_threads(in, e2e::answers("1", "inv", all_go_on), "1");
    ASSERT_EQ(0, complete.run.status);
    // The signal comes while the run waits at the first question, or at the
    // third (the first two gone on, so later intervals are under way).
    struct Moment {
        std::string answers;
        size_t questions;
    };
    for (const Moment& m : {Moment{"", 1}, Moment{"g\ng\n", 3}}) {
        SCOPED_TRACE(m.questions);
        e2e::Folder dir;
        in.write(dir);
        const e2e::RunResult r = e2e::run_corvant_until(
            dir.path(), e2e::answers("1", "inv", m.answers), SIGINT,
            [&m](const e2e::RunResult& so_far) { return count_of(so_far.err, "go on?") >= m.questions; });
        EXPECT_EQ(130, r.status) << r.err;
        for (const auto& [name, bytes] : e2e::snapshot(dir.path())) {
            EXPECT_EQ(std::string::npos, name.find(".~")) << name;
            if (name.starts_with("pat") || name.starts_with("z") || name.starts_with("paj") || name.starts_with("wrd")) {
                ASSERT_EQ(1u, complete.files.count(name)) << name;
                EXPECT_EQ(complete.files.at(name), bytes) << name;
            }
        }
        for (const auto& e : fs::directory_iterator(dir.path())) {
            EXPECT_FALSE(e.is_directory()) << e.path();
        }
    }
}

// The scratch folders of a killed run (one of a process that is gone) are
// removed whole by the next run, which then leaves what a clean run leaves;
// one of a process that still runs, and a folder of the user's that only looks
// alike, stay.
TEST(SideBySide, TheNextRunRemovesTheScratchFoldersOfAKilledRun) {
    const std::string gone = e2e::gone_pid();
    const std::string alive = std::to_string(::getpid());
    e2e::Folder clean, dir;
    const e2e::SmallInputs in;
    in.write(clean);
    in.write(dir);
    ASSERT_EQ(0, e2e::run_corvant(clean.path(), e2e::answers("1", "inv")).status);
    struct Case {
        std::string folder;
        bool stays;
    };
    const std::vector<Case> cases = {
        {"scratch.~tmp" + gone + "_0", false},
        {"scratch.~tmp" + gone + "_7", false},
        {"scratch.~tmp" + alive + "_0", true},
        {"notes.~tmp" + gone + "_0", true},
    };
    for (const Case& c : cases) {
        fs::create_directory(dir.file(c.folder));
        std::ofstream(dir.file(c.folder + "/pat1990.txt"), std::ios::binary) << "half";
    }
    ASSERT_EQ(0, e2e::run_corvant(dir.path(), e2e::answers("1", "inv")).status);
    for (const Case& c : cases) {
        EXPECT_EQ(c.stays, fs::exists(dir.file(c.folder))) << c.folder;
        if (c.stays) fs::remove_all(dir.file(c.folder));
    }
    EXPECT_EQ("", e2e::snapshot_difference(e2e::snapshot(clean.path()), e2e::snapshot(dir.path())));
}

}  // namespace
