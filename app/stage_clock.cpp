#include "app/stage_clock.h"

#include <mutex>
#include <string>
#include <utility>

#include "runtime/error.h"

namespace corvant {

namespace {
StageObserver& observer() {
    static StageObserver o;
    return o;
}

// Intervals computed side by side time their stages on several threads at
// once: the observer hears them one at a time.
std::mutex& observer_mutex() {
    static std::mutex m;
    return m;
}
}  // namespace

void set_stage_observer(StageObserver o) { observer() = std::move(o); }

StageClock::StageClock(std::string_view stage) : stage_(stage), start_(std::chrono::steady_clock::now()) {
    rt::set_run_stage(std::string(stage));  // named in a report of memory running out
}

StageClock::~StageClock() {
    if (!observer()) return;
    const std::chrono::duration<double> d = std::chrono::steady_clock::now() - start_;
    const std::lock_guard lock(observer_mutex());
    observer()(stage_, d.count());
}

}  // namespace corvant
