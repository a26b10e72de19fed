// Lines held by a LineBatch: the alternate file holds every line, byte for byte
// and in order, at each moment something may look at it (the batch ends, the
// file is switched off, closed or replaced, an error is reported), and the
// console shows the same lines in the same order.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/console.h"
#include "runtime/error.h"
#include "runtime/lineout.h"
#include "runtime/settings.h"
#include "support/scratch.h"
#include "support/stage.h"

namespace {

using testsupport::read_bytes;

class LineBatchTest : public ::testing::Test, public testsupport::RuntimeFixture {
public:
    LineBatchTest() : RuntimeFixture(rt::Answer::GoOn, "lineout_batch_test") {}
    void SetUp() override { rt::settings().console = false; }

    // Opens "out.txt" with alternate output on.
    void open_out() {
        rt::set_alternate_file("out");
        rt::set_alternate(true);
    }

    // Writes a mix of lines and bare text; returns the bytes the file must get.
    static std::string write_some(int first, int count) {
        std::string expected;
        for (int i = first; i < first + count; ++i) {
            const std::string line = "line " + std::to_string(i) + std::string(static_cast<size_t>(i % 7), 'x');
            rt::qout(line);
            expected += '\n' + line;
            if (i % 5 == 0) {
                rt::qqout(" tail");
                expected += " tail";
            }
        }
        return expected;
    }

    std::string out() const { return testsupport::read_written(dir.file("out.txt")); }
};

TEST_F(LineBatchTest, FileHoldsEveryLineAtEachMomentItMayBeRead) {
    struct Case {
        const char* moment;
        // Ends the batch's hold in its own way; returns the file's bytes at that moment.
        std::function<std::string(LineBatchTest&)> look;
    };
    const std::vector<Case> cases = {
        {"alternate switched off", [](LineBatchTest& t) { rt::set_alternate(false); return t.out(); }},
        {"alternate switched on again", [](LineBatchTest& t) { rt::set_alternate(true); return t.out(); }},
        {"alternate closed", [](LineBatchTest& t) { rt::close_alternate(); return t.out(); }},
        {"another file named", [](LineBatchTest& t) { rt::set_alternate_file("other"); return t.out(); }},
        {"empty name closes", [](LineBatchTest& t) { rt::set_alternate_file(""); return t.out(); }},
        {"error reported", [](LineBatchTest& t) {
             std::string seen;
             rt::ScopedErrorHandler h([&](const rt::ErrorInfo&) {
                 seen = t.out();
                 return rt::Answer::GoOn;
             });
             rt::ErrorInfo e;
             e.code = rt::kProgram;
             e.text = "test";
             rt::raise(e);
             return seen;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.moment);
        rt::close_alternate();
        open_out();
        rt::qout("before");
        std::string expected = "\nbefore";
        {
            rt::LineBatch batch;
            expected += write_some(1, 300);
            EXPECT_EQ(c.look(*this), expected);
        }
        EXPECT_EQ(out(), expected);
    }
}

TEST_F(LineBatchTest, FileHoldsEveryLineWhenTheBatchEnds) {
    struct Case {
        const char* what;
        int lines;
    };
    // A few lines; and far more than one block, so the file is written in several.
    const std::vector<Case> cases = {{"nothing", 0}, {"one line", 1}, {"a few", 12}, {"several blocks", 20000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        open_out();
        std::string expected;
        {
            rt::LineBatch batch;
            expected = write_some(0, c.lines);
        }
        EXPECT_EQ(out(), expected);
        rt::qout("after");
        EXPECT_EQ(out(), expected + "\nafter");
        rt::close_alternate();
    }
}

TEST_F(LineBatchTest, NestedBatchesWriteEverythingInOrderByTheEndOfTheOuter) {
    open_out();
    std::string expected;
    {
        rt::LineBatch outer;
        expected += write_some(0, 100);
        {
            rt::LineBatch inner;
            expected += write_some(100, 5000);
        }
        expected += write_some(5100, 100);
        {
            rt::LineBatch inner;
            expected += write_some(5200, 3);
            rt::close_alternate();
            EXPECT_EQ(out(), expected);
            rt::qout("not written: no file");
        }
    }
    EXPECT_EQ(out(), expected);
}

TEST_F(LineBatchTest, LinesWrittenWhileAlternateIsOffStayOut) {
    rt::set_alternate_file("out");
    std::string expected;
    {
        rt::LineBatch batch;
        rt::qout("off");
        rt::set_alternate(true);
        expected += write_some(0, 10);
        rt::set_alternate(false);
        rt::qout("off again");
        rt::set_alternate(true);
        expected += write_some(10, 10);
    }
    EXPECT_EQ(out(), expected);
}

TEST_F(LineBatchTest, AnErrorLeavingTheBatchStillWritesItsLines) {
    open_out();
    std::string expected;
    EXPECT_THROW(
        {
            rt::LineBatch batch;
            expected = write_some(0, 50);
            throw std::runtime_error("left");
        },
        std::runtime_error);
    EXPECT_EQ(out(), expected);

    // An abort raised inside the batch: the file has the lines when the report is made.
    recorder.answer = rt::Answer::Abort;
    std::string seen;
    rt::ScopedErrorHandler h([&](const rt::ErrorInfo&) {
        seen = out();
        return rt::Answer::Abort;
    });
    EXPECT_THROW(
        {
            rt::LineBatch batch;
            expected += write_some(50, 50);
            rt::ErrorInfo e;
            e.code = rt::kProgram;
            e.text = "stop";
            rt::raise(e);
        },
        rt::AbortRun);
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(out(), expected);
}

TEST_F(LineBatchTest, ConsoleShowsTheSameLinesInTheSameOrder) {
    rt::settings().console = true;
    open_out();
    testing::internal::CaptureStdout();
    std::string expected = "\nfirst";
    rt::qout("first");
    {
        rt::LineBatch outer;
        expected += write_some(0, 2000);
        {
            rt::LineBatch inner;
            expected += write_some(2000, 10);
        }
        rt::devout("at a position");
        expected += "\nat a position\n";
        rt::qout("after devout");
        expected += "\nafter devout";
    }
    rt::qout("last");
    expected += "\nlast";
    const std::string shown = testing::internal::GetCapturedStdout();
    EXPECT_EQ(shown, expected);
    // The file gets the same lines, without the text written at a position.
    std::string file_expected = expected;
    file_expected.erase(file_expected.find("\nat a position\n"), 15);
    EXPECT_EQ(out(), file_expected);
}

}  // namespace
