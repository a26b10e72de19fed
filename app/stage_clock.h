// Wall-clock time of the stages of a run, for the benchmark. The program itself
// installs no observer, so a normal run measures nothing and prints nothing.
#pragma once

#include <chrono>
#include <functional>
#include <string_view>

namespace corvant {

using StageObserver = std::function<void(std::string_view stage, double seconds)>;
void set_stage_observer(StageObserver observer);

// Reports the time from its making to its end to the observer, if any; the
// observer is called by one thread at a time. With intervals side by side the
// times of a stage add up over the threads.
class StageClock {
public:
    explicit StageClock(std::string_view stage);
    ~StageClock();
    StageClock(const StageClock&) = delete;
    StageClock& operator=(const StageClock&) = delete;

private:
    std::string_view stage_;
    std::chrono::steady_clock::time_point start_;
};

}  // namespace corvant
