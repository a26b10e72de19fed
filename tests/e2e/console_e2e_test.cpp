// Whole runs at a terminal and with standard output elsewhere: the full-screen
// console on a pseudo-terminal, standard output to a pipe whose reader goes
// away early, and standard output to a file with the keyboard on standard
// input. Each run is on the same sample tables as one plain redirected run,
// and must write the same files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "support/command.h"
#include "support/terminal.h"

namespace {

constexpr int kRows = 40, kCols = 120;

void make_sample(const e2e::Folder& dir) {
    const auto made = testsupport::run_command("cd '" + dir.path() + "' && '" GEN_SAMPLE_BIN "' 300 1 >/dev/null 2>&1");
    ASSERT_EQ(made.status, 0);
}

// The program started in `dir` (in a child process about to exec).
[[noreturn]] void exec_corvant(const std::string& dir) {
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    ::execl(CORVANT_BIN, CORVANT_BIN, static_cast<char*>(nullptr));
    ::_exit(127);
}

int exit_status(int wait_status) {
    return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

// The sample run with both presets, its output redirected: the files every
// other run must write, and the lines it shows.
class ConsoleRun : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        e2e::Folder dir;
        make_sample(dir);
        const e2e::RunResult r = e2e::run_corvant(dir.path(), e2e::answers("", ""));
        ASSERT_EQ(r.status, 0) << r.err;
        reference_files_ = new std::map<std::string, std::string>(e2e::snapshot(dir.path()));
        reference_out_ = new std::string(r.out);
    }
    static void TearDownTestSuite() {
        delete reference_files_;
        delete reference_out_;
    }

    void SetUp() override {
        if (reference_files_ == nullptr) GTEST_SKIP() << "the redirected run failed";
        make_sample(dir);
    }

    void expect_reference_files() const {
        EXPECT_EQ(e2e::snapshot_difference(*reference_files_, e2e::snapshot(dir.path())), "")
            << "against the redirected run's files";
    }

    // What the full-screen console leaves on a terminal of kRows x kCols: the
    // last kRows lines the redirected run showed, as the screen shows them
    // (cut at the right edge, trailing blanks trimmed), with the LF of each
    // turned into CR LF by the terminal.
    static std::string last_screen() {
        std::vector<std::string> lines;
        size_t start = 0;
        for (;;) {
            const size_t lf = reference_out_->find('\n', start);
            lines.push_back(reference_out_->substr(start, lf - start));
            if (lf == std::string::npos) break;
            start = lf + 1;
        }
        std::string screen;
        const size_t first = lines.size() > kRows ? lines.size() - kRows : 0;
        for (size_t i = first; i < lines.size(); ++i) {
            std::string row = lines[i].substr(0, kCols);
            for (char& c : row) {
                if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) c = '?';
            }
            row.erase(row.find_last_not_of(' ') + 1);
            screen += row + "\r\n";
        }
        return screen;
    }

    // `corvant > run.log` at a terminal: standard input and standard error on
    // the terminal, standard output to run.log (elsewhere).
    testsupport::TerminalRun run_to_log(const std::vector<testsupport::TerminalStep>& steps) const {
        const std::string log = elsewhere.file("run.log");
        const auto child = [&] {
            const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(fd, 1);
            exec_corvant(dir.path());
        };
        return testsupport::run_on_terminal(child, kRows, kCols, steps);
    }

    e2e::Folder dir;
    e2e::Folder elsewhere;  // files of the test that must not lie among the run's

    static std::map<std::string, std::string>* reference_files_;
    static std::string* reference_out_;
};

std::map<std::string, std::string>* ConsoleRun::reference_files_ = nullptr;
std::string* ConsoleRun::reference_out_ = nullptr;

// Enter twice on the input screen of a 120 x 40 terminal: the run ends with
// status 0, the same files, and the terminal keeps the last screen.
TEST_F(ConsoleRun, FullScreenOnATerminal) {
    const testsupport::TerminalRun run = testsupport::run_on_terminal(
        [&] { exec_corvant(dir.path()); }, kRows, kCols, {{"Inventors or assignees?", "\r\r"}});
    EXPECT_EQ(exit_status(run.status), 0);
    expect_reference_files();
    const std::string screen = last_screen();
    ASSERT_GE(run.output.size(), screen.size());
    const std::string tail = run.output.substr(run.output.size() - screen.size());
    EXPECT_EQ(e2e::first_difference(screen, tail), "");
    // Printed after the terminal left the full-screen mode (the alternate
    // screen of xterm), and not preceded by the rows that scrolled away.
    const std::string before = run.output.substr(0, run.output.size() - screen.size());
    EXPECT_NE(before.rfind("\x1b[?1049l"), std::string::npos);
    EXPECT_EQ(before.find('\n', before.rfind("\x1b[?1049l")), std::string::npos);
}

// `corvant | head`: the reader takes a few lines and goes. The echo stops; the
// run writes every file and ends as it would have.
TEST_F(ConsoleRun, AReaderThatGoesAwayEndsTheEchoNotTheRun) {
    const std::string input = elsewhere.file("answers");
    {
        const int fd = ::open(input.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "\n\n", 2), 2);
        ::close(fd);
    }
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const int in = ::open(input.c_str(), O_RDONLY);
        const int err = ::open(elsewhere.file("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(in, 0);
        ::dup2(out[1], 1);
        ::dup2(err, 2);
        ::close(out[0]);
        exec_corvant(dir.path());
    }
    ::close(out[1]);
    std::string head;
    char buf[1024];
    while (head.size() < 4096) {
        const ssize_t n = ::read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        head.append(buf, static_cast<size_t>(n));
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_EQ(exit_status(status), 0) << e2e::read_file(elsewhere.file("stderr"));
    EXPECT_EQ(head, reference_out_->substr(0, head.size()));
    EXPECT_LT(head.size(), reference_out_->size()) << "the reader must go before the run ends";
    expect_reference_files();
}

// `corvant > run.log` typed at a terminal: the questions, with their presets,
// are shown on standard error; the log holds what a redirected run shows.
TEST_F(ConsoleRun, QuestionsAreShownOnStandardErrorWhenTheOutputIsAFile) {
    const testsupport::TerminalRun run = run_to_log(
        {{"How many years included in the moving interval? [5] ", "\n"}, {"Inventors or assignees? [inv] ", "\n"}});
    EXPECT_EQ(exit_status(run.status), 0) << run.output;
    EXPECT_NE(run.output.find("Inventors or assignees? [inv] "), std::string::npos) << run.output;
    EXPECT_TRUE(e2e::read_file(elsewhere.file("run.log")) == *reference_out_);
    expect_reference_files();
}

// The same with an error the run could go on from (the scratch file of the
// overlays cannot be created): its prompt is shown on standard error too, and
// the answer typed there is taken.
TEST_F(ConsoleRun, AnErrorPromptIsShownOnStandardErrorWhenTheOutputIsAFile) {
    ASSERT_EQ(::mkdir(dir.file("temp.txt").c_str(), 0700), 0);
    const testsupport::TerminalRun run =
        run_to_log({{"[5] ", "\n"}, {"[inv] ", "\n"}, {"Abort or go on? (A/g)", "a\n"}});
    EXPECT_EQ(exit_status(run.status), 1) << run.output;
    EXPECT_NE(run.output.find("temp.txt"), std::string::npos) << run.output;
}

}  // namespace
