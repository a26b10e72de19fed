// A run from start to exit status, each in a child process with its standard
// input from a file and its standard output and error collected.
#include "runtime/start.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <new>
#include <stdexcept>
#include <vector>

#include "runtime/console.h"
#include "runtime/error.h"
#include "runtime/files.h"
#include "runtime/lineout.h"
#include "runtime/settings.h"
#include "support/scratch.h"

namespace {

namespace fs = std::filesystem;

using testsupport::read_bytes;

struct RunResult {
    bool exited = false;  // false when a signal ended the child
    int status = -1;
    std::string out, err;
};

class StartTest : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return scratch_.file(name); }

    // rt::run(start) in a child; `before` runs in the child first.
    RunResult run_child(const std::string& input, const std::function<void()>& start,
                        const std::function<void()>& before = [] {}) {
        testsupport::write_bytes(path("in"), input);
        std::fflush(nullptr);  // nothing of this process's buffers may reach the child's streams
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int in = ::open(path("in").c_str(), O_RDONLY);
            const int out = ::open(path("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = ::open(path("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (in < 0 || out < 0 || err < 0) ::_exit(99);
            ::dup2(in, STDIN_FILENO);
            ::dup2(out, STDOUT_FILENO);
            ::dup2(err, STDERR_FILENO);
            rt::set_error_handler({});
            rt::use_stream_console();
            before();
            ::_exit(rt::run(start, [](const std::string&) { return true; }));
        }
        RunResult r;
        int status = 0;
        ::waitpid(pid, &status, 0);
        r.exited = WIFEXITED(status);
        r.status = r.exited ? WEXITSTATUS(status) : -1;
        r.out = read_bytes(path("out"));
        r.err = read_bytes(path("err"));
        return r;
    }

    // The files of the folder, less the child's streams.
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(scratch_.path())) {
            const std::string name = e.path().filename().string();
            if (name != "in" && name != "out" && name != "err") names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    testsupport::ScratchFolder scratch_{"start_test"};
};

rt::ErrorInfo field_error() {
    rt::ErrorInfo e;
    e.code = rt::kIllegalFieldValue;
    e.text = "illegal field value";
    e.field = "WORD";
    e.can_go_on = true;
    return e;
}

void before_error_after() {
    rt::qout("before");
    rt::raise(field_error());
    rt::qout("after");
}

TEST_F(StartTest, ExitStatusFollowsTheErrorAnswer) {
    struct Case {
        const char* what;
        std::string input;
        int status;
        std::string out;
    };
    const std::vector<Case> cases = {
        {"go on", "g\n", 0, "\nbefore\nafter"},
        {"go on, capital", "G\n", 0, "\nbefore\nafter"},
        {"abort", "a\n", 1, "\nbefore"},
        {"anything else aborts", "yes\n", 1, "\nbefore"},
        {"end of input aborts", "", 1, "\nbefore"},
    };
    const std::string report = rt::describe(field_error()) + "\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RunResult r = run_child(c.input, before_error_after);
        ASSERT_TRUE(r.exited);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);  // an abort prints nothing more
        EXPECT_EQ(r.err.substr(0, report.size()), report);
    }
}

TEST_F(StartTest, NormalEndIsStatusZeroWithDefaultSettings) {
    const RunResult r = run_child(
        "", [] { rt::qout("hello"); }, [] { rt::settings().console = false; });
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "\nhello");  // run set console output back on
    EXPECT_EQ(r.err, "");
}

TEST_F(StartTest, UnexpectedFailureIsReportedAndAborts) {
    const RunResult r = run_child("g\n", [] {
        rt::qout("working");
        throw std::runtime_error("out of patience");
    });
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "\nworking");
    EXPECT_NE(r.err.find("out of patience"), std::string::npos);
    EXPECT_EQ(r.err.find("go on?"), std::string::npos);  // abort only: nothing asked
}

// The alternate file is not complete: the file of that name stays as it was.
TEST_F(StartTest, AbortLeavesTheFileTheAlternateFileWouldReplace) {
    const std::string alt = path("net");
    testsupport::write_bytes(path("net.txt"), "before");
    const RunResult r = run_child("a\n", [&alt] {
        rt::set_alternate_file(alt);
        rt::set_alternate(true);
        rt::qout("kept");
        rt::raise(field_error());
        rt::qout("lost");
    });
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_bytes(path("net.txt")), "before");
    EXPECT_EQ(files(), std::vector<std::string>{"net.txt"});
}

TEST_F(StartTest, FileSizeLimitIsAWriteErrorNotAKill) {
    // The limit holds for the child's collected streams too: they stay small.
    const std::string alt = path("big.txt");
    const RunResult r = run_child(
        "",
        [&alt] {
            rt::settings().console = false;
            rt::set_alternate_file(alt);
            rt::set_alternate(true);
            rt::qout(std::string(5000, 'x'));
        },
        [] {
            rlimit lim{};
            ::getrlimit(RLIMIT_FSIZE, &lim);
            lim.rlim_cur = 4096;
            ::setrlimit(RLIMIT_FSIZE, &lim);
        });
    ASSERT_TRUE(r.exited) << "killed by a signal";
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(alt), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(alt)) << "a file cut short is not put in place";
    EXPECT_EQ(files(), std::vector<std::string>{}) << "no temporary file is left";
}

// Memory running out is said as such, with the stage and what held memory.
TEST_F(StartTest, MemoryRunningOutNamesTheStage) {
    const RunResult r = run_child("", [] {
        rt::set_run_stage("word tables");
        throw std::bad_alloc();
    });
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("memory ran out"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("in the stage \"word tables\""), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("held whole in memory"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("bad_alloc"), std::string::npos) << r.err;
}

// A signal ends the run at the next line written, as an abort does: the file
// being written is not put in place, a file erased is put back, the status is
// 128 + the signal and one line on standard error says why. A second signal
// during the cleanup ends the process at once, leaving no temporary file either.
TEST_F(StartTest, ASignalEndsTheRunAsAnAbortDoes) {
    struct Case {
        const char* what;
        int sig;
        bool twice;
        int status;
    };
    const std::vector<Case> cases = {
        {"SIGINT", SIGINT, false, 130},
        {"SIGTERM", SIGTERM, false, 143},
        {"SIGHUP", SIGHUP, false, 129},
        {"SIGTERM twice", SIGTERM, true, 143},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::write_bytes(path("net.txt"), "old net");
        testsupport::write_bytes(path("gone.txt"), "erased, then put back");
        const RunResult r = run_child("", [&] {
            rt::settings().console = false;
            rt::ferase(path("gone.txt"));
            rt::set_alternate_file(path("net"));
            rt::set_alternate(true);
            rt::qout("written");
            std::raise(c.sig);
            if (c.twice) std::raise(c.sig);
            rt::qout("never written");
        });
        ASSERT_TRUE(r.exited) << "killed by the signal";
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(read_bytes(path("net.txt")), "old net");
        EXPECT_EQ(read_bytes(path("gone.txt")), "erased, then put back");
        EXPECT_EQ(files(), (std::vector<std::string>{"gone.txt", "net.txt"}));
        if (!c.twice) {
            EXPECT_EQ(r.err, "interrupted by " + std::string(c.what) +
                                 ": the run was stopped; no file is left half-written: each is complete or as it was before the run\n");
        }
    }
}

}  // namespace
