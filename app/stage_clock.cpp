#include "app/stage_clock.h"

#include <utility>

namespace corvant {

namespace {
StageObserver& observer() {
    static StageObserver o;
    return o;
}
}  // namespace

void set_stage_observer(StageObserver o) { observer() = std::move(o); }

StageClock::StageClock(std::string_view stage) : stage_(stage), start_(std::chrono::steady_clock::now()) {}

StageClock::~StageClock() {
    if (!observer()) return;
    const std::chrono::duration<double> d = std::chrono::steady_clock::now() - start_;
    observer()(stage_, d.count());
}

}  // namespace corvant
