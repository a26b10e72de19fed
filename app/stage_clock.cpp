#include "app/stage_clock.h"

#include <string>
#include <utility>

#include "runtime/error.h"

namespace corvant {

namespace {
StageObserver& observer() {
    static StageObserver o;
    return o;
}
}  // namespace

void set_stage_observer(StageObserver o) { observer() = std::move(o); }

StageClock::StageClock(std::string_view stage) : stage_(stage), start_(std::chrono::steady_clock::now()) {
    rt::set_run_stage(std::string(stage));  // named in a report of memory running out
}

StageClock::~StageClock() {
    if (!observer()) return;
    const std::chrono::duration<double> d = std::chrono::steady_clock::now() - start_;
    observer()(stage_, d.count());
}

}  // namespace corvant
