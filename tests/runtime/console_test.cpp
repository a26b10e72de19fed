// The console: the stream console's lines, input fields and error answers, read
// from a redirected standard input; and the full-screen console driven through
// a pseudo-terminal in a child process: its input screen, its error dialog and
// what it leaves on the terminal when it shuts down.
#include "runtime/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/error.h"
#include "support/terminal.h"

namespace {

// Standard input served from a temporary file holding the given bytes, for the
// life of the object.
class StdinFrom {
public:
    explicit StdinFrom(const std::string& bytes) {
        char tmpl[] = "/tmp/console_test_in_XXXXXX";
        const int fd = ::mkstemp(tmpl);
        EXPECT_GE(fd, 0);
        ::unlink(tmpl);
        EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ::lseek(fd, 0, SEEK_SET);
        saved_ = ::dup(STDIN_FILENO);
        ::dup2(fd, STDIN_FILENO);
        ::close(fd);
    }
    ~StdinFrom() {
        ::dup2(saved_, STDIN_FILENO);
        ::close(saved_);
    }
    // What the console left unread.
    static std::string rest() {
        std::string out;
        char buf[256];
        ssize_t n = 0;
        while ((n = ::read(STDIN_FILENO, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
        return out;
    }

private:
    int saved_ = -1;
};

class StreamConsoleTest : public ::testing::Test {
protected:
    void SetUp() override { rt::use_stream_console(); }
    void TearDown() override { rt::shutdown_console(); }
};

TEST_F(StreamConsoleTest, ScreenTextGoesOutAsLines) {
    testing::internal::CaptureStdout();
    rt::scroll();
    rt::setpos(0, 0);
    rt::console().line("");
    rt::console().line("abc");
    rt::devpos(15, 2);
    rt::devout(" How many?");  // starts a line of its own
    rt::devout("more");
    rt::console().line("x");
    rt::console().text("y");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\n\nabc\n How many?\nmore\n\nxy");
}

TEST_F(StreamConsoleTest, FieldsReadOneLineEach) {
    struct Case {
        const char* input;
        const char* nryears;
        const char* v4;
    };
    const std::vector<Case> cases = {
        {"3\nass\n", "3", "ass"},
        {"\n\n", "5", "inv"},          // empty lines keep the presets
        {"", "5", "inv"},              // so does end of input
        {"12\nab\n", "1", "ab "},      // cut to the width, padded with blanks
        {"7\r\nASSIGNEES\r\n", "7", "ASS"},
        {"2\n", "2", "inv"},           // input ends before the second field
        {"\nxy", "5", "xy "},          // a last line without its LF
        {" \n   \n", " ", "   "},      // blanks are an answer, not an empty line
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        StdinFrom in(c.input);
        std::string nryears = "5";
        std::string v4 = "inv";
        rt::create_get(15, 51, &nryears);
        rt::create_get(17, 51, &v4);
        rt::readmodal();
        EXPECT_EQ(nryears, c.nryears);
        EXPECT_EQ(v4, c.v4);
    }
}

TEST_F(StreamConsoleTest, ReadmodalTakesOnlyItsOwnLinesAndDiscardsItsFields) {
    StdinFrom in("1\n2\n3\n");
    std::string a = "a";
    rt::create_get(1, 1, &a);
    rt::readmodal();
    EXPECT_EQ(a, "1");
    rt::readmodal();  // no fields pending: reads nothing
    std::string b = "b";
    rt::create_get(2, 1, &b);
    rt::readmodal();
    EXPECT_EQ(a, "1");
    EXPECT_EQ(b, "2");
    // The third line is left to the next question.
    std::string c = "c";
    rt::create_get(3, 1, &c);
    rt::readmodal();
    EXPECT_EQ(c, "3");
}

rt::ErrorInfo sample_error(bool can_go_on) {
    rt::ErrorInfo e;
    e.code = rt::kIllegalFieldValue;
    e.text = "illegal field value";
    e.table = "wrd1999";
    e.field = "WORD";
    e.value = "a label too long";
    e.can_go_on = can_go_on;
    return e;
}

TEST_F(StreamConsoleTest, ErrorAnswerIsOneLine) {
    struct Case {
        const char* input;
        rt::Answer answer;
    };
    const std::vector<Case> cases = {
        {"g\n", rt::Answer::GoOn}, {"G\n", rt::Answer::GoOn}, {"g\r\n", rt::Answer::GoOn},
        {"go\n", rt::Answer::GoOn}, {"Go\n", rt::Answer::GoOn}, {"  g\n", rt::Answer::GoOn},
        {"\t G\n", rt::Answer::GoOn}, {"gone?\n", rt::Answer::GoOn}, {"g", rt::Answer::GoOn},
        {"a\n", rt::Answer::Abort}, {"x\n", rt::Answer::Abort}, {"\n", rt::Answer::Abort},
        {"x g\n", rt::Answer::Abort}, {"  \n", rt::Answer::Abort}, {"abort, go\n", rt::Answer::Abort},
        {"\rg\n", rt::Answer::Abort},  // a control byte is no blank
        {"", rt::Answer::Abort},  // end of input aborts
    };
    const rt::ErrorInfo e = sample_error(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        StdinFrom in(c.input);
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        EXPECT_EQ(rt::console().ask_error(e), c.answer);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // the report is no screen text
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, rt::describe(e) + "\nAbort or go on? (A/g)\n");
    }
}

TEST_F(StreamConsoleTest, ErrorAnswerLeavesTheFollowingLinesUnread) {
    StdinFrom in("g\nrest\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(rt::console().ask_error(sample_error(true)), rt::Answer::GoOn);
    testing::internal::GetCapturedStderr();
    std::string field = "????";
    rt::create_get(0, 0, &field);
    rt::readmodal();
    EXPECT_EQ(field, "rest");
}

TEST_F(StreamConsoleTest, AbortOnlyErrorIsReportedWithoutReading) {
    StdinFrom in("g\n");
    const rt::ErrorInfo e = sample_error(false);
    testing::internal::CaptureStderr();
    EXPECT_EQ(rt::console().ask_error(e), rt::Answer::Abort);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), rt::describe(e) + "\n");
    EXPECT_EQ(StdinFrom::rest(), "g\n");
}

// --- Full-screen console -------------------------------------------------------

bool has_terminfo(const char* term) {
    for (const char* dir : {"/lib/terminfo", "/usr/share/terminfo", "/etc/terminfo"}) {
        const std::string p = std::string(dir) + "/" + term[0] + "/" + term;
        if (::access(p.c_str(), R_OK) == 0) return true;
    }
    return false;
}

struct ScreenRun {
    std::string answers;  // "nryears|v4" as the input screen left them
    std::string output;   // everything the child sent to the terminal
    int status = -1;
};

// Runs the opening text and the input screen in a child whose standard streams
// are a pseudo-terminal of 24 x 80, types keys once the screen is drawn, and
// collects what the child shows and answers.
ScreenRun run_input_screen(const std::string& keys) {
    ScreenRun run;
    int answers[2];
    if (::pipe(answers) != 0) return run;
    const auto child = [&] {
        ::close(answers[0]);
        rt::shutdown_console();  // the parent's console is not this process's
        rt::scroll();
        rt::setpos(0, 0);
        rt::console().line("");
        rt::console().line("Opening line");
        rt::devpos(15, 2);
        rt::devout(" How many years?");
        rt::devpos(17, 2);
        rt::devout(" Inventors or assignees?");
        std::string nryears = "5";
        std::string v4 = "inv";
        rt::create_get(15, 51, &nryears);
        rt::create_get(17, 51, &v4);
        rt::readmodal();
        const std::string result = nryears + "|" + v4;
        if (::write(answers[1], result.data(), result.size()) < 0) ::_exit(3);
        rt::shutdown_console();
        rt::shutdown_console();  // a second shutdown does nothing
        ::_exit(0);
    };
    const testsupport::TerminalRun t = testsupport::run_on_terminal(child, 24, 80, {{"Inventors or assignees?", keys}});
    ::close(answers[1]);
    run.output = t.output;
    run.status = t.status;
    char buf[256];
    ssize_t n = 0;
    while ((n = ::read(answers[0], buf, sizeof buf)) > 0) run.answers.append(buf, static_cast<size_t>(n));
    ::close(answers[0]);
    return run;
}

class ScreenConsoleTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!has_terminfo("xterm")) GTEST_SKIP() << "no terminfo entry for xterm (package ncurses-base)";
    }
};

// xterm in keypad mode.
const std::string kRight = "\x1bOC", kLeft = "\x1bOD", kUp = "\x1bOA", kDown = "\x1bOB";
const std::string kHome = "\x1bOH", kEnd = "\x1bOF", kDelete = "\x1b[3~", kBackspace = "\x7f";

TEST_F(ScreenConsoleTest, EditsFieldsTogether) {
    struct Case {
        const char* what;
        std::string keys;
        const char* answers;
    };
    const std::vector<Case> cases = {
        {"Enter twice keeps the presets", "\r\r", "5|inv"},
        {"typing overwrites, Enter on the last field ends", "3\tass\r", "3|ass"},
        {"Esc ends on the first field", "9\x1b", "9|inv"},
        {"Backspace, Delete, Home, End, Left, Right",
         "\t" + std::string("a") + kRight + kBackspace + kHome + kDelete + kEnd + "xyz", "5|vxy"},
        {"Up and Down move between fields; a full field takes nothing more",
         "\t" + std::string("abcd") + kLeft + "Z" + kUp + "7" + kDown + "q\r", "7|qbZ"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string keys = c.keys;
        if (keys.back() != '\r') keys += '\x1b';  // every case ends the screen
        const ScreenRun run = run_input_screen(keys);
        ASSERT_TRUE(WIFEXITED(run.status));
        EXPECT_EQ(WEXITSTATUS(run.status), 0);
        EXPECT_EQ(run.answers, c.answers);
    }
}

TEST_F(ScreenConsoleTest, ShutdownLeavesTheLastScreenReadable) {
    const ScreenRun run = run_input_screen("3\tass\r");
    ASSERT_TRUE(WIFEXITED(run.status));
    // After the terminal is restored the last screen is printed again as plain
    // lines (the terminal turns each LF into CR LF); the answers stand where
    // the fields were.
    const std::string row15 = "   How many years?" + std::string(51 - 18, ' ') + "3";
    const std::string row17 = "   Inventors or assignees?" + std::string(51 - 26, ' ') + "ass";
    std::string screen = "\r\nOpening line\r\n";
    for (int r = 3; r <= 14; ++r) screen += "\r\n";
    screen += row15 + "\r\n\r\n" + row17 + "\r\n";
    ASSERT_GE(run.output.size(), screen.size());
    EXPECT_EQ(run.output.substr(run.output.size() - screen.size()), screen) << run.output;
}

// Lines stream past a screen of 24 rows, an error dialog is answered, more
// lines follow: the terminal keeps the last 24 rows, then the report with its
// answer, and nothing of the rows that scrolled away.
TEST_F(ScreenConsoleTest, DialogAnswerFollowsTheLastScreen) {
    rt::ErrorInfo e = sample_error(true);
    const auto child = [&] {
        rt::shutdown_console();
        rt::scroll();
        for (int i = 1; i <= 500; ++i) rt::console().line("line " + std::to_string(i));
        if (rt::console().ask_error(e) != rt::Answer::GoOn) ::_exit(3);
        for (int i = 501; i <= 510; ++i) rt::console().line("line " + std::to_string(i));
        rt::shutdown_console();
        ::_exit(0);
    };
    const testsupport::TerminalRun run = testsupport::run_on_terminal(child, 24, 80, {{"G = Go on", "g"}});
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), 0);
    std::string tail;
    for (int i = 510 - 23; i <= 510; ++i) tail += "line " + std::to_string(i) + "\r\n";
    tail += rt::describe(e) + " [go on]\r\n";
    ASSERT_GE(run.output.size(), tail.size());
    EXPECT_EQ(run.output.substr(run.output.size() - tail.size()), tail) << run.output;
    // No transcript of the rows that scrolled away comes before it.
    const std::string before = run.output.substr(0, run.output.size() - tail.size());
    EXPECT_FALSE(before.ends_with("line 486\r\n")) << run.output;
}

}  // namespace
