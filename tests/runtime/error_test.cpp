// The one error handler: go on, abort, failures that cannot go on, the
// description line, and putting the default back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/error.h"

namespace rt {
namespace {

// A handler that records what it is asked and gives a fixed answer.
struct Recorder {
    explicit Recorder(Answer a) : answer(a) {}
    // The lambda captures this, so the Recorder must outlive every copy of the handler it hands
    // out, including a copy held by an installed scope.
    ErrorHandler handler() {
        return [this](const ErrorInfo& e) {
            // Each error is kept as a copy in seen, so tests can inspect it after raise has
            // returned or thrown.
            seen.push_back(e);
            return answer;
        };
    }
    Answer answer;
    std::vector<ErrorInfo> seen;
};

// can_go_on is left at its default, which the first test expects to be true, so this error may go
// on unless a test clears it.
ErrorInfo too_long_text() {
    ErrorInfo e;
    e.code = kIllegalFieldValue;
    e.text = "illegal field value";
    e.table = "temp3";
    e.field = "CITY";
    e.value = "Boston MA, US";
    return e;
}

TEST(ErrorHandler, GoOnReturnsAndTheHandlerSeesTheError) {
    Recorder user(Answer::GoOn);
    ScopedErrorHandler scope(user.handler());
    raise(too_long_text());
    ASSERT_EQ(user.seen.size(), 1u);
    EXPECT_EQ(user.seen[0].code, kIllegalFieldValue);
    EXPECT_EQ(user.seen[0].table, "temp3");
    EXPECT_EQ(user.seen[0].field, "CITY");
    EXPECT_EQ(user.seen[0].value, "Boston MA, US");
    EXPECT_TRUE(user.seen[0].can_go_on);
}

TEST(ErrorHandler, AbortThrowsWithTheDescription) {
    Recorder user(Answer::Abort);
    ScopedErrorHandler scope(user.handler());
    try {
        raise(too_long_text());
        // Reached only if raise returns, which an Abort answer must prevent.
        FAIL() << "abort must not return";
    } catch (const AbortRun& abort) {
        // The exception text is the same one-line description that describe builds for the error.
        EXPECT_EQ(std::string(abort.what()), describe(too_long_text()));
    }
    // The handler is asked exactly once, even though its answer ends the run.
    EXPECT_EQ(user.seen.size(), 1u);
}

TEST(ErrorHandler, AFailureThatCannotGoOnAbortsWhateverTheAnswer) {
    Recorder user(Answer::GoOn);
    ScopedErrorHandler scope(user.handler());
    ErrorInfo e = too_long_text();
    // Clearing can_go_on makes raise throw even though the handler answers GoOn.
    e.can_go_on = false;
    EXPECT_THROW(raise(e), AbortRun);

    // The arguments to fail are, in order, code, text, detail, table, field and file, as the
    // checks on seen[1] show.
    EXPECT_THROW(fail(kNoSuchField, "no such field", "the table has no field FILED", "ti", "FILED", "ti.dbf"),
                 AbortRun);
    // The handler is still asked, so the user sees what went wrong.
    ASSERT_EQ(user.seen.size(), 2u);
    // seen[1] is the error from fail, because seen[0] came from the raise just above.
    const ErrorInfo& f = user.seen[1];
    EXPECT_EQ(f.code, kNoSuchField);
    EXPECT_EQ(f.text, "no such field");
    EXPECT_EQ(f.detail, "the table has no field FILED");
    EXPECT_EQ(f.table, "ti");
    EXPECT_EQ(f.field, "FILED");
    EXPECT_EQ(f.file, "ti.dbf");
    EXPECT_FALSE(f.can_go_on);
}

TEST(ErrorHandler, DescribeGivesOneLineWithWhatTheErrorConcerns) {
    struct Case {
        const char* what;
        ErrorInfo e;
        std::string want;
    };
    ErrorInfo eof;
    eof.code = kRecordWantedButEof;
    eof.text = "Record wanted but eof";
    ErrorInfo create;
    create.code = kCreateError;
    create.text = "cannot create file";
    create.file = "pat1990.txt";
    create.detail = "permission denied";
    ErrorInfo full = too_long_text();
    full.file = "temp3.dbf";
    // The line break in the detail comes out as a blank, giving "field; it is stored cut".
    full.detail = "the text is longer than the field;\nit is stored cut";
    ErrorInfo odd_value = too_long_text();
    // The 73-byte value holds a line break and a 0x1A byte. The description shows each control
    // byte as '?' and keeps the first 60 characters ("a?b?" plus 56 x) before "...".
    odd_value.value = "a\nb\x1A" + std::string(70, 'x');
    ErrorInfo bare;
    // With only a code set, the description is just "error 2010", with no parentheses and no
    // colon.
    bare.code = kProgram;

    // The expected strings fix the layout: code and text, then table, field, value and file in
    // parentheses, then a colon and the detail.
    const Case cases[] = {
        {"code and text", eof, "error 334: Record wanted but eof"},
        {"file and detail", create, "error 2002: cannot create file (file pat1990.txt): permission denied"},
        {"everything, line break as blank", full,
         "error 205: illegal field value (table temp3, field CITY, value \"Boston MA, US\", file temp3.dbf): "
         "the text is longer than the field; it is stored cut"},
        {"control bytes and a long value", odd_value,
         "error 205: illegal field value (table temp3, field CITY, value \"a?b?" + std::string(56, 'x') + "...\")"},
        {"code alone", bare, "error 2010"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(describe(c.e), c.want) << c.what;
        // No case may yield a line break, whatever bytes its fields hold.
        EXPECT_EQ(describe(c.e).find('\n'), std::string::npos) << c.what;
    }
}

TEST(ErrorHandler, AnEmptyHandlerPutsTheDefaultBack) {
    Recorder user(Answer::GoOn);
    // set_error_handler hands back the handler it replaces, and an empty one means the default.
    ErrorHandler before = set_error_handler(user.handler());
    // This relies on every other test restoring the default, as ScopedErrorHandler does when it
    // goes out of scope.
    EXPECT_FALSE(before) << "no test may leave a handler installed";
    raise(too_long_text());
    EXPECT_EQ(user.seen.size(), 1u);

    // Installing an empty handler restores the default and returns the user's handler.
    ErrorHandler mine = set_error_handler({});
    ASSERT_TRUE(mine);
    // A second empty install returns empty, which shows the default was in force.
    ErrorHandler now = set_error_handler({});
    EXPECT_FALSE(now) << "the default is in force again";

    // The handler handed back is the one installed: it still records.
    mine(too_long_text());
    EXPECT_EQ(user.seen.size(), 2u);
}

TEST(ErrorHandler, ScopedHandlersNest) {
    Recorder outer(Answer::GoOn);
    Recorder inner(Answer::Abort);
    ScopedErrorHandler outer_scope(outer.handler());
    {
        ScopedErrorHandler inner_scope(inner.handler());
        // Only the inner handler is asked here, and its Abort answer throws.
        EXPECT_THROW(raise(too_long_text()), AbortRun);
    }
    // Once inner_scope is destroyed, the outer handler is in force again, so each recorder ends
    // with one call.
    raise(too_long_text());
    EXPECT_EQ(inner.seen.size(), 1u);
    EXPECT_EQ(outer.seen.size(), 1u);
}

TEST(ErrorHandler, AHandlerMayReplaceItselfWhileItRuns) {
    Recorder next(Answer::Abort);
    ErrorHandler previous;
    int first_calls = 0;
    ScopedErrorHandler scope([&](const ErrorInfo&) {
        ++first_calls;
        previous = set_error_handler(next.handler());  // destroys the running handler's stored copy
        return Answer::GoOn;
    });
    // The first raise runs the original lambda, which installs next and answers GoOn.
    raise(too_long_text());
    // The second raise reaches next, which aborts, so the original lambda is not run a second
    // time.
    EXPECT_THROW(raise(too_long_text()), AbortRun);
    EXPECT_EQ(first_calls, 1);
    EXPECT_EQ(next.seen.size(), 1u);
}

TEST(ErrorHandler, ReportGoesOnAndFailDoesNotEachNamingWhatTheErrorConcerns) {
    Recorder user(Answer::GoOn);
    ScopedErrorHandler scope(user.handler());
    // report takes the same order as fail, with the value added after the file.
    report(kIllegalFieldValue, kIllegalFieldValueText, "the text is longer than the field", "temp3", "CITY",
           "temp3.dbf", "Boston MA, US");
    // Empty braces leave table, field and file blank, so only the value shows in the parentheses.
    EXPECT_THROW(fail(kTypeMismatch, "type mismatch", "a number was wanted", {}, {}, {}, "abc"), AbortRun);
    ASSERT_EQ(user.seen.size(), 2u);
    const ErrorInfo& r = user.seen[0];
    EXPECT_TRUE(r.can_go_on);
    EXPECT_EQ(describe(r),
              "error 205: illegal field value (table temp3, field CITY, value \"Boston MA, US\", file temp3.dbf): "
              "the text is longer than the field");
    EXPECT_FALSE(user.seen[1].can_go_on);
    EXPECT_EQ(describe(user.seen[1]), "error 2007: type mismatch (value \"abc\"): a number was wanted");

    Recorder stop(Answer::Abort);
    ScopedErrorHandler inner(stop.handler());
    // report throws as well when the handler answers Abort.
    EXPECT_THROW(report(kCreateError, "cannot create file", "", {}, {}, "x.txt"), AbortRun);
}

// The step set before reports runs first, for every handler and every error.
std::vector<std::string> report_log;

TEST(ErrorHandler, TheStepBeforeAReportRunsBeforeTheHandlerIsAsked) {
    report_log.clear();
    ScopedErrorHandler scope([](const ErrorInfo& e) {
        report_log.push_back("asked " + std::to_string(e.code));
        return Answer::GoOn;
    });
    // The step runs before the handler for both report and fail.
    set_before_report([] { report_log.push_back("step"); });
    report(kRecordWantedButEof, kRecordWantedButEofText, "");
    EXPECT_THROW(fail(kProgram, "x", ""), AbortRun);
    // nullptr removes the step, so the last report logs only "asked 334".
    set_before_report(nullptr);
    report(kRecordWantedButEof, kRecordWantedButEofText, "");
    EXPECT_EQ(report_log, (std::vector<std::string>{"step", "asked 334", "step", "asked 2010", "asked 334"}));
}

TEST(ErrorHandler, TheDefaultHandlerAsksTheDialogAndWithoutOneAborts) {
    ASSERT_FALSE(set_error_handler({})) << "no test may leave a handler installed";
    // With no dialog set, the default handler answers Abort.
    EXPECT_EQ(default_error_handler(too_long_text()), Answer::Abort);
    EXPECT_THROW(raise(too_long_text()), AbortRun);

    Recorder dialog(Answer::GoOn);
    // The default handler passes errors to the dialog, and its GoOn answer lets raise return.
    set_error_dialog(dialog.handler());
    raise(too_long_text());  // goes on
    {
        // An installed handler comes first; the dialog is not asked.
        Recorder user(Answer::Abort);
        ScopedErrorHandler scope(user.handler());
        EXPECT_THROW(raise(too_long_text()), AbortRun);
        EXPECT_EQ(user.seen.size(), 1u);
    }
    // Clearing the dialog makes the default abort again, so the dialog is asked only by the raise
    // at 209.
    set_error_dialog({});
    EXPECT_THROW(raise(too_long_text()), AbortRun);
    EXPECT_EQ(dialog.seen.size(), 1u);
}

}  // namespace
}  // namespace rt
