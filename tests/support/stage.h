// Test support: the fixtures of tests that drive the runtime or a stage of the
// program in the test's own process.
//
// RuntimeFixture: a scratch folder made the current directory, the runtime put
// back as a fresh process has it (rt::reset_runtime) on the way in and again
// on the way out, and an error recorder in force for the test. StageFixture
// adds the values of the interval that the stage is run for.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "app/program.h"
#include "runtime/error.h"
#include "runtime/runtime_state.h"
#include "support/scratch.h"

namespace testsupport {

class RuntimeFixture {
public:
    explicit RuntimeFixture(rt::Answer answer = rt::Answer::GoOn, const std::string& prefix = "corvant-test")
        : dir(prefix), recorder(answer) {}
    // What the test left open is closed and forgotten before the folder goes.
    ~RuntimeFixture() { rt::reset_runtime(); }
    RuntimeFixture(const RuntimeFixture&) = delete;
    RuntimeFixture& operator=(const RuntimeFixture&) = delete;

    // The full path of `name` in the folder.
    std::string file(const std::string& name) const { return dir.file(name); }

    // The one report of a call that must abort (the recorder answering abort):
    // what was recorded before is dropped; an empty report when none came.
    template <typename F>
    rt::ErrorInfo failure_of(F&& call) {
        recorder.errors.clear();
        EXPECT_THROW(call(), rt::AbortRun);
        EXPECT_EQ(1u, recorder.errors.size());
        return recorder.errors.empty() ? rt::ErrorInfo{} : recorder.errors.back();
    }

    ScratchFolder dir;

private:
    // Between the folder and the recorder: the reset installs the default
    // handler, the recorder then replaces it.
    struct Reset {
        Reset() { rt::reset_runtime(); }
    } reset_;

public:
    ErrorRecorder recorder;
};

// The values of a one-year interval as the interval loop hands them on:
// inventors, the interval `year` to `year`, its word table "wrd" + year.
corvant::Interval one_year_interval(int year);

class StageFixture : public RuntimeFixture {
public:
    explicit StageFixture(rt::Answer answer = rt::Answer::GoOn) : RuntimeFixture(answer, "corvant-stage") {}

    corvant::Interval interval = one_year_interval(1990);
};

}  // namespace testsupport
