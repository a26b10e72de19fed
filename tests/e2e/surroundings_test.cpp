// Whole runs in a poor surrounding: standard descriptors closed, standard
// input that never ends or brings an endless line, standard output that
// cannot be written, a folder that cannot be read, and the answers typed at
// an error prompt. Each run is compared with a run of the same tables and
// answers in a sound surrounding: every file byte for byte, and the exit
// status.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "e2e/small_inputs.h"

namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

// A run that reads its input for ever is killed after this long: a guard for
// the test, far above what a run of these tables takes.
constexpr unsigned kGuardSeconds = 60;

// Filing years 1990 to 1994: the preset interval of five years gives one
// interval, so the presets alone write every kind of file. A fourth patent
// numbered P9 has no matrix row (error 334), an error the run can go on from:
// one prompt.
struct FiveYears : e2e::SmallInputs {
    FiveYears() {
        ti.rows[2][1] = "05/06/1994";
        ti.rows.push_back({"P9", "07/08/1992", "1", "1", "2"});
        inv.rows.push_back({"P9", "Oslo", "", "NO"});
    }
};

// The presets, then the answer at the error prompt.
std::string presets_then(const std::string& answer) { return "\n\n" + answer; }

struct Outcome {
    e2e::RunResult result;
    Files files;
};

// A run of FiveYears in a fresh folder; `in_child` sets the surrounding up.
Outcome run_five_years(const std::string& input, const std::function<void()>& in_child = [] {}) {
    e2e::Folder dir;
    FiveYears().write(dir);
    Outcome run;
    run.result = e2e::run_corvant_with(dir.path(), input, [&] {
        ::alarm(kGuardSeconds);  // kept across exec
        in_child();
    });
    run.files = e2e::snapshot(dir.path());
    return run;
}

// Same files and exit status as the sound run.
void expect_as(const Outcome& sound, const Outcome& run) {
    EXPECT_NE(run.result.status, 128 + SIGALRM) << "the run did not end";
    EXPECT_EQ(run.result.status, sound.result.status) << run.result.err;
    EXPECT_EQ(e2e::snapshot_difference(sound.files, run.files), "");
}

// Descriptor fd of the child on the file at path.
void put_on(int fd, const char* path, int flags) {
    const int opened = ::open(path, flags, 0600);
    if (opened < 0) ::_exit(125);
    ::dup2(opened, fd);
    ::close(opened);
}

// Standard input from a pipe fed by a process that writes `first`, then
// `byte` for ever (until the reader goes: it then dies of SIGPIPE).
void endless_input(const std::string& first, char byte) {
    int p[2];
    if (::pipe(p) != 0) ::_exit(125);
    if (::fork() == 0) {
        ::close(p[0]);
        ::signal(SIGPIPE, SIG_DFL);
        const std::string block(4096, byte);
        if (::write(p[1], first.data(), first.size()) == static_cast<ssize_t>(first.size())) {
            while (::write(p[1], block.data(), block.size()) > 0) {
            }
        }
        ::_exit(0);
    }
    ::dup2(p[0], STDIN_FILENO);
    ::close(p[0]);
    ::close(p[1]);
}

// Lines of standard error that hold `text`.
int lines_with(const std::string& err, const std::string& text) {
    int n = 0;
    for (const std::string& line : e2e::lines_of(err)) n += line.find(text) != std::string::npos ? 1 : 0;
    return n;
}

// `corvant >&-` and the like: the closed descriptors are opened on /dev/null,
// so no file the run opens takes their number (which would put the screen
// text or the error reports inside it).
TEST(Surroundings, ClosedStandardDescriptorsLeaveEveryFileAsASoundRun) {
    struct Case {
        std::vector<int> closed;
        std::string sound_input;  // what a sound run reads instead
        int status;
    };
    const std::vector<Case> cases = {
        {{1}, presets_then("g\n"), 0},
        {{1, 2}, presets_then("g\n"), 0},
        {{0}, "", 1},  // no input: the presets, and abort at the prompt
        {{0, 1, 2}, "", 1},
    };
    for (const Case& c : cases) {
        std::string name;
        for (const int fd : c.closed) name += std::to_string(fd) + " ";
        SCOPED_TRACE("closed: " + name);
        const Outcome sound = run_five_years(c.sound_input);
        ASSERT_EQ(sound.result.status, c.status) << sound.result.err;
        const Outcome run = run_five_years(presets_then("g\n"), [&] {
            for (const int fd : c.closed) ::close(fd);
        });
        expect_as(sound, run);
    }
}

// Input that never ends, or a line that does not: the input counts as ended
// at the line longer than 64 KiB (the presets at the questions, abort at the
// prompt), said once on standard error.
TEST(Surroundings, AnEndlessInputOrLineEndsTheInput) {
    const std::string too_long(70000, 'x');
    struct Case {
        const char* what;
        std::function<void()> input_from;  // in the child; none: the input below
        std::string input;
        std::string sound_input;
    };
    const std::vector<Case> cases = {
        {"/dev/zero", [] { put_on(STDIN_FILENO, "/dev/zero", O_RDONLY); }, "", ""},
        {"an endless line of x", [] { endless_input("", 'x'); }, "", ""},
        {"the presets, then an endless line of g at the error prompt", [] { endless_input("\n\n", 'g'); }, "",
         presets_then("")},
        {"a long line at the error prompt, then g", nullptr, presets_then(too_long + "\ng\n"), presets_then("")},
        {"a long line at the first question, then answers", nullptr, too_long + "\n1\ninv\ng\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome sound = run_five_years(c.sound_input);
        const Outcome run = run_five_years(c.input, [&] {
            if (c.input_from) c.input_from();
        });
        expect_as(sound, run);
        EXPECT_EQ(lines_with(run.result.err, "an input line was longer than 64 KiB"), 1) << run.result.err;
        EXPECT_EQ(lines_with(run.result.err, "the input is taken as ended"), 1) << run.result.err;
    }
}

// Standard output that takes nothing: one warning naming the cause, the echo
// stops, every file is written, and the exit status is 1 although the run
// completes.
TEST(Surroundings, StandardOutputThatCannotBeWrittenIsSaidAndFailsTheRun) {
    const Outcome sound = run_five_years(presets_then("g\n"));
    ASSERT_EQ(sound.result.status, 0) << sound.result.err;
    size_t largest = 0;
    for (const auto& [name, bytes] : sound.files) largest = std::max(largest, bytes.size());
    // A file-size limit that every file of the run keeps but the screen text
    // passes: its log file meets it as a full disk.
    ASSERT_GT(sound.result.out.size(), largest + 512) << "the screen text must be longer than any file";
    const rlim_t limit = largest + 256;
    e2e::Folder elsewhere;
    const std::string log = elsewhere.file("run.log");
    struct Case {
        const char* what;
        std::function<void()> output_to;
        const char* cause;
    };
    const std::vector<Case> cases = {
        {"/dev/full", [] { put_on(STDOUT_FILENO, "/dev/full", O_WRONLY); }, "No space left on device"},
        {"a log past the file-size limit",
         [&] {
             put_on(STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC);
             const rlimit r{limit, limit};
             if (::setrlimit(RLIMIT_FSIZE, &r) != 0) ::_exit(125);
         },
         "File too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome run = run_five_years(presets_then("g\n"), c.output_to);
        EXPECT_EQ(run.result.status, 1) << run.result.err;
        EXPECT_EQ(e2e::snapshot_difference(sound.files, run.files), "");
        const std::string warning = std::string("corvant: standard output cannot be written: ") + c.cause +
                                    "; the run goes on and writes every file";
        EXPECT_EQ(lines_with(run.result.err, "standard output"), 1) << run.result.err;
        EXPECT_EQ(lines_with(run.result.err, warning), 1) << run.result.err;
    }
    // The log holds the screen text up to the limit, then nothing more.
    const std::string written = e2e::read_file(log);
    EXPECT_LE(written.size(), limit);
    EXPECT_EQ(written, sound.result.out.substr(0, written.size()));
}

// At "Abort or go on? (A/g)" a line whose first non-blank character is g or G
// goes on; every other line aborts.
TEST(Surroundings, AnAnswerThatBeginsWithGGoesOn) {
    const Outcome go_on = run_five_years(presets_then("g\n"));
    const Outcome abort = run_five_years(presets_then("a\n"));
    ASSERT_EQ(go_on.result.status, 0) << go_on.result.err;
    ASSERT_EQ(abort.result.status, 1) << abort.result.err;
    struct Case {
        const char* answer;
        bool goes_on;
    };
    const std::vector<Case> cases = {
        {"go", true}, {"Go", true}, {"  G", true}, {"\tgone?", true}, {"GO ON", true},
        {"a", false}, {"", false},  {"x g", false}, {"ok, go", false}, {"yes", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("answer [") + c.answer + "]");
        expect_as(c.goes_on ? go_on : abort, run_five_years(presets_then(c.answer + std::string("\n"))));
    }
}

// The folder the program is started in cannot be searched: the report names
// the folder, not the first table. Root reads any folder, so the program then
// runs as the unprivileged user 65534.
TEST(Surroundings, AFolderThatCannotBeReadIsNamed) {
    struct Case {
        const char* what;
        mode_t folder_mode;
        const char* unreadable_file;  // made unreadable too, if any
        std::string expected;         // in the one report, after "(table ti, file ti.dbf): Permission denied: "
    };
    const std::string folder_text = "cannot be read: make the folder readable";
    const std::vector<Case> cases = {
        {"no permission at all", 0000, nullptr, folder_text},
        {"read without search", 0444, nullptr, folder_text},
        {"write without search", 0222, nullptr, folder_text},
        {"a sound folder, ti.dbf unreadable", 0777, "ti.dbf", "make the file ti.dbf readable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        e2e::Folder dir;
        FiveYears().write(dir);
        if (c.unreadable_file) fs::permissions(dir.file(c.unreadable_file), fs::perms::none);
        const std::string folder = fs::canonical(dir.path()).string();
        const e2e::RunResult r = e2e::run_corvant_with(dir.path(), presets_then("g\n"), [&] {
            if (::chmod(".", c.folder_mode) != 0) ::_exit(125);
            if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
                ::_exit(125);
            }
        });
        if (r.status == 125 || r.status == 127) {
            GTEST_SKIP() << "the program cannot be run here as a user who lacks permissions (status " << r.status
                         << ")";
        }
        EXPECT_EQ(r.status, 1);
        const std::string report = "error 2001: cannot open table (table ti, file ti.dbf): Permission denied: ";
        const std::string expected =
            c.expected == folder_text ? report + "the folder " + folder + " " + folder_text : report + c.expected;
        EXPECT_EQ(r.err, expected + "\n");
    }
}

}  // namespace
