/*
 * Starts corvant as a forked child in a test folder, with its standard output and error on pipes
 * and its input from a file or from a pipe held open. collect then drains both output pipes with
 * poll until both close and turns the wait status into RunResult::status. The run_corvant variants
 * differ only in what they set up before the fork: the input source, a prefix program, a child
 * hook or a file-size limit. HeldRun keeps a started child's descriptors until finish hands them
 * to collect. The remaining functions read files and dbf tables and build difference messages from
 * them.
 */
#include "e2e/harness.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace e2e {

// years and who each end with a newline and more is appended unchanged: answers("1", "inv") gives
// "1\ninv\n".
std::string answers(const std::string& years, const std::string& who, const std::string& more) {
    return years + "\n" + who + "\n" + more;
}

namespace {

// The user nobody, through setpriv: no capability of root is left.
const std::vector<std::string> kUnprivileged = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};

// The parent's descriptors for one child; -1 where there is none.
struct Child {
    pid_t pid = -1;
    int in = -1;  // the write end of its standard input, when a pipe
    int out = -1, err = -1;
};

// Starts corvant in dir, run by the program `prefix` names when there is one,
// after `in_child`, when given, has run in the child. Its standard input is
// the file in_path, read from its start and unlinked, or, when in_path is
// empty, a pipe that stays open until Child::in is closed.
Child start_corvant(const std::string& dir, const std::string& in_path, const std::vector<std::string>& prefix,
                    const std::function<void()>& in_child = {}) {
    // in_pipe stays {-1, -1} when the input comes from a file, so the pipe's ends are closed or
    // returned only when in_path is empty.
    int in_pipe[2] = {-1, -1}, out_pipe[2], err_pipe[2];
    if ((in_path.empty() && pipe(in_pipe) != 0) || pipe(out_pipe) != 0 || pipe(err_pipe) != 0) {
        throw std::runtime_error("pipe failed");
    }
    const pid_t pid = fork();
    if (pid == 0) {
        // Unlinking right after the open leaves the bytes readable through the descriptor, while
        // the name .stdin is gone from the folder before the program starts.
        int in_fd = in_pipe[0];
        if (!in_path.empty()) {
            in_fd = ::open(in_path.c_str(), O_RDONLY);
            ::unlink(in_path.c_str());
        } else {
            // The child's own copy of the write end must go, or the program would never see end of
            // input when the parent closes Child::in.
            close(in_pipe[1]);
        }
        dup2(in_fd, 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        close(out_pipe[0]);
        close(err_pipe[0]);
        // Exit codes 126 (no chdir) and 127 (no exec) tell a harness failure apart from the
        // program's own status.
        if (chdir(dir.c_str()) != 0) _exit(126);
        if (in_child) in_child();
        std::vector<char*> argv;
        for (const std::string& a : prefix) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(const_cast<char*>(CORVANT_BIN));
        argv.push_back(nullptr);
        // execvp searches PATH for argv[0], which is "setpriv" when a prefix is given and
        // CORVANT_BIN otherwise.
        execvp(argv[0], argv.data());
        _exit(127);
    }
    if (in_path.empty()) close(in_pipe[0]);
    // Without closing the parent's write ends, read would never return 0 and collect would never
    // leave its loop.
    close(out_pipe[1]);
    close(err_pipe[1]);
    return {pid, in_path.empty() ? in_pipe[1] : -1, out_pipe[0], err_pipe[0]};
}

// Reads the child's output to its end, adding to what r holds, and waits for
// it to exit; after_read, when given, sees what arrived so far after every read.
RunResult collect(const Child& child, RunResult r = {},
                  const std::function<void(const RunResult&)>& after_read = {}) {
    pollfd fds[2] = {{child.out, POLLIN, 0}, {child.err, POLLIN, 0}};
    int open_fds = 2;
    char buf[65536];
    while (open_fds > 0) {
        if (poll(fds, 2, -1) < 0) break;
        for (int i = 0; i < 2; ++i) {
            // POLLHUP and POLLERR are read as well, so the read returns 0 or fails and the stream
            // is closed; poll ignores the negative descriptors of streams already closed.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            // End of stream and a read error both close that stream for good.
            if (n <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_fds;
            } else {
                (i == 0 ? r.out : r.err).append(buf, static_cast<size_t>(n));
                // The callback sees the totals so far, not just this chunk, so a condition such as
                // out.size() >= after works across reads.
                if (after_read) after_read(r);
            }
        }
    }
    int status = 0;
    waitpid(child.pid, &status, 0);
    // A child killed by SIGINT (signal 2) gives 128 + 2 = 130, the same number a program exiting
    // with 130 gives.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

// The whole input goes into the file before the fork, so the program reads all of it and then end
// of input.
RunResult run_corvant_by(const std::string& dir, const std::string& input, const std::vector<std::string>& prefix,
                         const std::function<void()>& in_child = {}) {
    // Standard input from a file, so the program sees end of input after it.
    const std::string in_path = dir + "/.stdin";
    {
        std::ofstream in(in_path, std::ios::binary);
        in << input;
    }
    return collect(start_corvant(dir, in_path, prefix, in_child));
}

}  // namespace

RunResult run_corvant(const std::string& dir, const std::string& input) { return run_corvant_by(dir, input, {}); }

RunResult run_corvant_with(const std::string& dir, const std::string& input, const std::function<void()>& in_child) {
    return run_corvant_by(dir, input, {}, in_child);
}

RunResult run_corvant_until(const std::string& dir, const std::string& input, int sig,
                            const std::function<bool(const RunResult&)>& when) {
    const Child child = start_corvant(dir, "", {});
    // A few answers fit the pipe's buffer, so this write never waits.
    if (::write(child.in, input.data(), input.size()) != static_cast<ssize_t>(input.size())) {
        throw std::runtime_error("answers could not be written");
    }
    bool sent = false;
    // The signal is sent once, at the first read after which when holds; the input is then closed,
    // so any later read of it sees end of input.
    RunResult r = collect(child, {}, [&](const RunResult& so_far) {
        if (sent || !when(so_far)) return;
        kill(child.pid, sig);
        sent = true;
        close(child.in);
    });
    // When the condition never held, the input is closed only after collect has seen both streams
    // end and the child exit.
    if (!sent) close(child.in);
    return r;
}

RunResult run_corvant_unprivileged(const std::string& dir, const std::string& input) {
    return run_corvant_by(dir, input, kUnprivileged);
}

std::string cannot_run_unprivileged() {
    if (geteuid() != 0) return "not running as root: the tests' own user is the unprivileged one";
    std::string command;
    for (const std::string& a : kUnprivileged) command += a + " ";
    // CORVANT_BIN is a string literal, so it joins the surrounding literals at compile time.
    command += "test -x " CORVANT_BIN " 2>/dev/null";
    // std::system runs the command through the shell; a non-zero result covers both a missing
    // setpriv and a program the user nobody cannot execute.
    if (std::system(command.c_str()) != 0) return "setpriv cannot run " CORVANT_BIN " as the user nobody";
    return "";
}

HeldRun::HeldRun(const std::string& dir) {
    const Child child = start_corvant(dir, "", {});
    pid_ = child.pid;
    in_ = child.in;
    out_ = child.out;
    err_ = child.err;
    // The opening text comes after the lock is taken and before the first question.
    char buf[4096];
    // A single read waits for the first chunk of output, which may be only part of the opening
    // text; it is kept in started_ so finish returns it too.
    const ssize_t n = ::read(out_, buf, sizeof buf);
    if (n > 0) started_.out.append(buf, static_cast<size_t>(n));
}

HeldRun::~HeldRun() {
    // finish sets pid_ to -1 after collect has closed out_ and err_, so a finished run is neither
    // killed nor closed twice here.
    if (pid_ < 0) return;
    ::kill(pid_, SIGKILL);
    for (int fd : {in_, out_, err_}) close(fd);
    waitpid(pid_, nullptr, 0);
}

RunResult HeldRun::finish(const std::string& input) {
    if (::write(in_, input.data(), input.size()) != static_cast<ssize_t>(input.size())) {
        throw std::runtime_error("write failed");
    }
    close(in_);
    // in is -1 because the input was already closed above; collect starts from started_ so the
    // opening text leads the output.
    const RunResult r = collect({pid_, -1, out_, err_}, started_);
    pid_ = -1;
    return r;
}

// The limit is set in this process for the length of the run, so that the
// forked program inherits it; only the soft limit changes, so it can be put
// back. Meanwhile this process writes no more than the answers file.
RunResult run_corvant_limited(const std::string& dir, const std::string& input, uint64_t fsize_bytes) {
    rlimit previous{};
    if (getrlimit(RLIMIT_FSIZE, &previous) != 0) throw std::runtime_error("getrlimit failed");
    rlimit limited = previous;
    limited.rlim_cur = static_cast<rlim_t>(fsize_bytes);
    // The soft limit is capped at the hard limit, because setrlimit rejects a soft limit above the
    // hard one.
    if (previous.rlim_max != RLIM_INFINITY && limited.rlim_cur > previous.rlim_max) limited.rlim_cur = previous.rlim_max;
    if (setrlimit(RLIMIT_FSIZE, &limited) != 0) throw std::runtime_error("setrlimit failed");
    // Restore's destructor puts the earlier limits back whether run_corvant returns or throws.
    struct Restore {
        rlimit r;
        ~Restore() { setrlimit(RLIMIT_FSIZE, &r); }
    } restore{previous};
    return run_corvant(dir, input);
}

std::string gone_pid() {
    // The child exits at once and is reaped, so the returned pid belongs to no running process
    // unless the system reuses it.
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    waitpid(gone, nullptr, 0);
    return std::to_string(gone);
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool file_exists(const std::string& path) { return std::filesystem::exists(path); }

std::map<std::string, std::string> snapshot(const std::string& dir) {
    std::map<std::string, std::string> m;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        if (e.is_regular_file()) m[e.path().filename().string()] = read_file(e.path().string());
    }
    return m;
}

namespace {

// Unlike lines_of, a trailing newline yields a last empty line: "a\n" gives {"a", ""}, so texts
// that differ only in their final newline still differ line by line.
std::vector<std::string> split_lines(const std::string& s) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (true) {
        const size_t nl = s.find('\n', start);
        if (nl == std::string::npos) {
            lines.push_back(s.substr(start));
            break;
        }
        lines.push_back(s.substr(start, nl - start));
        start = nl + 1;
    }
    return lines;
}

}  // namespace

std::string first_difference(const std::string& expected, const std::string& actual) {
    if (expected == actual) return "";
    const auto e = split_lines(expected), a = split_lines(actual);
    for (size_t i = 0; i < std::max(e.size(), a.size()); ++i) {
        const std::string el = i < e.size() ? e[i] : "<no line>";
        const std::string al = i < a.size() ? a[i] : "<no line>";
        // On the last line the message is returned even when that line matches, naming the longer
        // text's end.
        if (el != al || i + 1 == std::max(e.size(), a.size())) {
            return "first difference at line " + std::to_string(i + 1) + "\n  expected: [" + el +
                   "]\n  actual:   [" + al + "]\n  (sizes " + std::to_string(expected.size()) + " vs " +
                   std::to_string(actual.size()) + " bytes)";
        }
    }
    return "files differ";
}

std::string snapshot_difference(const std::map<std::string, std::string>& expected,
                                const std::map<std::string, std::string>& actual) {
    // Expected files are checked in name order before any extra file, so the message names the
    // first such file.
    for (const auto& [name, bytes] : expected) {
        const auto found = actual.find(name);
        if (found == actual.end()) return "file " + name + " is missing";
        if (found->second != bytes) return "file " + name + ": " + first_difference(bytes, found->second);
    }
    for (const auto& [name, bytes] : actual) {
        if (expected.count(name) == 0) return "file " + name + " was not expected";
    }
    return "";
}

std::vector<std::vector<std::string>> table_rows(const std::string& path, bool with_flags) {
    const rt::DbfImage img = rt::read_dbf(path, path);
    std::vector<std::vector<std::string>> rows;
    for (uint32_t r = 0; r < img.reccount; ++r) {
        // Records are fixed-length and contiguous: record r starts at r * record_length.
        const char* rec = img.records.data() + static_cast<size_t>(r) * img.record_length;
        std::vector<std::string> row;
        // The record's first byte is its deletion flag; '*' shows as "*" and anything else as "".
        if (with_flags) row.push_back(rec[0] == '*' ? "*" : "");
        for (const auto& f : img.fields) {
            row.push_back(rt::alltrim(std::string_view(rec + f.offset, static_cast<size_t>(f.len))));
        }
        rows.push_back(row);
    }
    return rows;
}

std::vector<std::string> field_names(const std::string& path) {
    const rt::DbfImage img = rt::read_dbf(path, path);
    std::vector<std::string> names;
    for (const auto& f : img.fields) names.push_back(f.name);
    return names;
}

std::vector<std::string> column(const std::string& path, const std::string& field) {
    const rt::DbfImage img = rt::read_dbf(path, path);
    int idx = -1;
    for (size_t i = 0; i < img.fields.size(); ++i) {
        // Every field is compared, so when several names match, the last one is used.
        if (rt::same_name(img.fields[i].name, field)) idx = static_cast<int>(i);
    }
    if (idx < 0) throw std::runtime_error("no field " + field + " in " + path);
    const auto& f = img.fields[static_cast<size_t>(idx)];
    std::vector<std::string> out;
    for (uint32_t r = 0; r < img.reccount; ++r) {
        const char* rec = img.records.data() + static_cast<size_t>(r) * img.record_length;
        out.push_back(rt::alltrim(std::string_view(rec + f.offset, static_cast<size_t>(f.len))));
    }
    return out;
}

}  // namespace e2e
