// End-to-end harness: runs the built corvant in a temporary folder on fixture
// tables that the test creates (support/tables.h, e2e/inputs.h), answering the input screen on standard input
// (the stream console), and compares whole output files byte for byte and
// tables field by field.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "runtime/dbf.h"
#include "runtime/value.h"
#include "support/scratch.h"
#include "support/tables.h"

namespace e2e {

// The test support's folder and table writer, by the names the end-to-end
// tests use.
using testsupport::address_table;
using testsupport::Fixture;
using testsupport::Folder;
using testsupport::geo_table;
using testsupport::ti_table;
using testsupport::words_table;
using testsupport::write_table;

struct RunResult {
    int status = -1;   // exit status; 128 + signal when killed
    std::string out;   // standard output
    std::string err;   // standard error
};
// Runs corvant in `dir` with `input` on standard input.
RunResult run_corvant(const std::string& dir, const std::string& input);
// As run_corvant, but sends the signal `sig` as soon as `when` holds for what
// the program has printed so far (checked after every read of its output);
// the input stays open until then, so a question waits for its answer.
RunResult run_corvant_until(const std::string& dir, const std::string& input, int sig,
                            const std::function<bool(const RunResult&)>& when);
// As run_corvant, with `in_child` run in the child process just before the
// program is started (its standard streams set up, `dir` its current folder):
// to close a descriptor, put another file on one, set a limit, change the
// user. It must not return to the test's own code (no exceptions, no gtest).
RunResult run_corvant_with(const std::string& dir, const std::string& input, const std::function<void()>& in_child);
// As run_corvant, under a file-size limit of fsize_bytes (RLIMIT_FSIZE, as
// `ulimit -f` sets it): a write past the limit fails, as on a full disk.
RunResult run_corvant_limited(const std::string& dir, const std::string& input, uint64_t fsize_bytes);
// As run_corvant, run as the unprivileged user nobody (uid and gid 65534) by
// setpriv: for files that root may write and other users may not. The folder
// must be one that user may write.
RunResult run_corvant_unprivileged(const std::string& dir, const std::string& input);
// Why run_corvant_unprivileged cannot run here (not root, no setpriv, the
// program out of that user's reach); "" when it can.
std::string cannot_run_unprivileged();

// A run started in `dir` whose standard input stays open: it has shown its
// opening text (so it works in the folder) and waits at the input screen until
// finish() gives it the answers. A run never finished is killed.
class HeldRun {
public:
    explicit HeldRun(const std::string& dir);
    ~HeldRun();
    HeldRun(const HeldRun&) = delete;
    HeldRun& operator=(const HeldRun&) = delete;
    // Writes `input`, closes standard input and waits for the end of the run.
    RunResult finish(const std::string& input);

private:
    int pid_ = -1, in_ = -1, out_ = -1, err_ = -1;
    RunResult started_;  // what it wrote before the answers
};

// Answers for the input screen: interval length and inventors/assignees, then
// any further lines (answers to error reports).
std::string answers(const std::string& years, const std::string& who, const std::string& more = "");

// The pid of a process that has ended (a child forked and waited for), for
// leftovers of a run that was killed.
std::string gone_pid();

std::string read_file(const std::string& path);
// The lines of a text, without their newlines.
std::vector<std::string> lines_of(const std::string& text);
bool file_exists(const std::string& path);
// Every file of a folder with its bytes.
std::map<std::string, std::string> snapshot(const std::string& dir);

// Compares two texts; on a difference returns a message with the first
// differing line of both, else "".
std::string first_difference(const std::string& expected, const std::string& actual);

// Compares two folders' snapshots; on a difference returns a message naming
// the first file missing, extra or different (with its first differing line),
// else "".
std::string snapshot_difference(const std::map<std::string, std::string>& expected,
                                const std::map<std::string, std::string>& actual);

// A table's rows as trimmed texts (flag "*" as an extra first column when
// with_flags), for field-by-field comparisons.
std::vector<std::vector<std::string>> table_rows(const std::string& path, bool with_flags = false);
std::vector<std::string> field_names(const std::string& path);
// One column of a table, trimmed, by field name.
std::vector<std::string> column(const std::string& path, const std::string& field);

}  // namespace e2e

// gtest helper: EXPECT that a file holds exactly `expected`.
#define EXPECT_FILE_EQ(path, expected)                                                        \
    do {                                                                                      \
        const std::string actual_bytes_ = ::e2e::read_file(path);                             \
        EXPECT_EQ("", ::e2e::first_difference((expected), actual_bytes_)) << "file: " << (path); \
    } while (0)
