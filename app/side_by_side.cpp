// The committer of the intervals computed side by side: it takes them in
// interval order, shows what each showed and asks what each asks, and puts
// each one's files in place before the next one's.
#include "app/side_by_side.h"

#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "app/interval_job.h"
#include "runtime/console.h"
#include "runtime/interrupt.h"
#include "runtime/run_context.h"
#include "runtime/stale_files.h"

namespace corvant {

namespace {

// The events of one worker on the real console, its reports asked of the user.
// The lines go out in large writes, as a batch of line output sends them,
// not one write each; what waits is written when the events shown end, and
// before a report (the console writes its lines before it asks).
void show(IntervalJob& job, ScreenEvents& events) {
    rt::Console& c = rt::console();
    struct Holding {
        rt::Console& c;
        explicit Holding(rt::Console& console) : c(console) { c.hold_lines(true); }
        ~Holding() { c.hold_lines(false); }
    } holding(c);
    events.for_each([&](ScreenEvents::Kind kind, int row, int col, std::string_view text, const rt::ErrorInfo* report) {
        switch (kind) {
            case ScreenEvents::Clear: c.clear(); break;
            case ScreenEvents::SetPos: c.setpos(row, col); break;
            case ScreenEvents::Devout: c.devout(row, col, text); break;
            case ScreenEvents::Line: c.line(text); break;
            case ScreenEvents::Text: c.text(text); break;
            case ScreenEvents::Report: job.answer(rt::default_error_handler(job.as_in_run_folder(*report))); break;
        }
    });
    events.clear();
}

// After a signal: every worker still running stops at its next safe point.
void stop_all(std::vector<std::unique_ptr<IntervalJob>>& jobs) {
    for (auto& job : jobs) {
        if (!job) continue;
        job->cancel();
        ScreenEvents dropped;
        while (job->started() && job->next_events(dropped, [] { return rt::rearm_interrupt(), false; })) dropped.clear();
        job->join();
    }
}

}  // namespace

void run_intervals_side_by_side(const std::vector<Interval>& intervals, unsigned threads, PendingMatrix& matrix) {
    std::vector<std::unique_ptr<IntervalJob>> jobs(intervals.size());
    if (intervals.empty()) return;
    const std::string pid = std::to_string(::getpid());
    const size_t last = intervals.size() - 1;
    auto start_job = [&](size_t i) {
        jobs[i] = std::make_unique<IntervalJob>(
            intervals[i], rt::in_folder("scratch") + rt::kWritingMark + pid + "_" + std::to_string(i));
        jobs[i]->start(i == last);
    };
    // The last interval first, so that its matrix.dbf is written ahead
    // (matrix_ahead.h) while the others are computed. The others start in
    // order, each as soon as fewer than `threads` workers compute; besides
    // those, at most one interval that is done waits for its turn (the last
    // one, done early): every interval waiting keeps its screen text.
    start_job(last);
    size_t next_start = 0;
    auto count = [&](bool computing_only) {
        size_t n = 0;
        for (const auto& job : jobs) n += job && (!computing_only || job->computing());
        return n;
    };
    auto slot_free = [&] { return next_start < last && count(true) < threads && count(false) <= threads; };
    auto start_more = [&] {
        while (slot_free()) start_job(next_start++);
    };
    auto signalled = [] { return rt::interrupt_signal() != 0; };
    for (size_t k = 0; k < intervals.size(); ++k) {
        while (next_start <= k && next_start < last) start_job(next_start++);
        IntervalJob& job = *jobs[k];
        ScreenEvents events;
        while (true) {
            start_more();
            const bool more = job.next_events(events, [&] { return signalled() || slot_free(); });
            if (signalled()) break;
            show(job, events);
            if (!more) break;
        }
        if (signalled()) {
            stop_all(jobs);
            jobs.clear();
            rt::check_interrupt();
            throw rt::Interrupted(rt::interrupt_signal(), "interrupted by " + rt::signal_name(rt::interrupt_signal()));
        }
        show(job, events);
        job.join();
        job.put_files_in_place(!job.failure());
        if (job.matrix().held) matrix = std::move(job.matrix());
        const std::exception_ptr failure = job.failure();
        jobs[k].reset();
        if (failure) {
            for (auto& later : jobs)
                if (later) later->cancel();
            jobs.clear();
            std::rethrow_exception(failure);
        }
    }
}

}  // namespace corvant
