// One moving interval computed on a thread of its own, in a scratch folder
// inside the run folder, with what it shows and asks kept for the committer.
//
// The worker runs the interval's stages in a run context whose folder is the
// scratch folder; every file of the run folder is hard-linked into it first,
// so the interval reads the run folder as it stood before the loop (each
// runtime write replaces a file by rename: a link never lets the worker
// change the run folder's file). Its screen text and its error reports go
// into the job's events, in the order they happen; a report waits there
// until the committer gives the user's answer.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

#include "app/matrix_ahead.h"
#include "app/program.h"
#include "app/screen_events.h"
#include "runtime/error.h"

namespace corvant {

class IntervalJob {
public:
    // folder: the scratch folder to make, inside the run folder.
    IntervalJob(const Interval& interval, const std::string& folder);
    ~IntervalJob();  // joins the worker, removes the scratch folder
    IntervalJob(const IntervalJob&) = delete;
    IntervalJob& operator=(const IntervalJob&) = delete;

    // Links the run folder's files into the scratch folder and starts the
    // worker; with `matrix_ahead`, the worker writes matrix.dbf as soon as
    // the interval's matrix is counted (matrix_ahead.h).
    void start(bool matrix_ahead = false);

    // Waits (with a way out every few milliseconds: `stop_waiting` true ends
    // the wait) for events or the end of the worker; takes the events waiting.
    // False once the worker is done and every event was taken.
    bool next_events(ScreenEvents& events, const std::function<bool()>& stop_waiting);
    // A report of the worker as the one-thread run words it: the scratch
    // folder's names given as the run folder's.
    rt::ErrorInfo as_in_run_folder(rt::ErrorInfo e) const;
    // The user's answer to the report the worker waits on.
    void answer(rt::Answer a);
    // From now on every report of the worker is answered abort at once,
    // the one waiting too.
    void cancel();
    // Waits for the worker's end, and for the write of matrix.dbf it started.
    void join();
    bool started() const { return worker_.joinable() || joined_; }
    // True while the worker runs the interval's stages (from start() on);
    // false before and once it has ended, whether or not it was joined.
    bool computing() const { return started() && !done_.load(); }

    // After join: moves into the run folder every file the interval wrote
    // (new, or replaced since it was linked) and removes those it erased.
    void put_files_in_place(bool complete);
    // What the worker's run ended on (nullptr: it ran to its end).
    std::exception_ptr failure() const { return failure_; }
    // The interval's matrix records (held false: the interval left matrix as it was).
    PendingMatrix& matrix() { return matrix_; }

private:
    void work();
    rt::Answer wait_for_answer(const rt::ErrorInfo& e);
    void push(ScreenEvents::Kind kind, int row = 0, int col = 0, std::string_view text = {});

    Interval interval_;
    std::string folder_;
    std::map<std::string, ino_t> linked_;  // name -> inode as linked
    std::set<std::string> kept_;           // paths written with the bytes they held
    bool relative_links_ = false;          // a relative link was mirrored
    bool matrix_ahead_ = false;
    uint64_t linked_bytes_ = 0;            // the bytes of the files linked
    PendingMatrix matrix_;
    MatrixWriteAhead matrix_write_;  // after matrix_: ends before it
    std::exception_ptr failure_;

    std::mutex m_;
    std::condition_variable cv_;
    ScreenEvents events_;
    std::optional<rt::Answer> answer_;
    std::atomic<bool> done_{false};  // set under m_, read by computing() without it
    bool cancelled_ = false;
    bool joined_ = false;
    std::thread worker_;

    friend class RecordingConsole;
};

// The stages of one interval as the loop runs them, ti2 open in area 3 with
// the fyear index and every flag cleared: the interval filter, the nr index,
// the word table, the matrix and output; `matrix_counted`, when given, is
// called between the matrix and output, once `matrix` holds every count.
void run_interval_stages(Interval& interval, PendingMatrix& matrix, const std::function<void()>& matrix_counted = {});
// ti2 reopened in area 3, every flag cleared, the fyear index in force.
void reopen_ti2();

}  // namespace corvant
