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
    ErrorHandler handler() {
        return [this](const ErrorInfo& e) {
            seen.push_back(e);
            return answer;
        };
    }
    Answer answer;
    std::vector<ErrorInfo> seen;
};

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
        FAIL() << "abort must not return";
    } catch (const AbortRun& abort) {
        EXPECT_EQ(std::string(abort.what()), describe(too_long_text()));
    }
    EXPECT_EQ(user.seen.size(), 1u);
}

TEST(ErrorHandler, AFailureThatCannotGoOnAbortsWhateverTheAnswer) {
    Recorder user(Answer::GoOn);
    ScopedErrorHandler scope(user.handler());
    ErrorInfo e = too_long_text();
    e.can_go_on = false;
    EXPECT_THROW(raise(e), AbortRun);

    EXPECT_THROW(fail(kNoSuchField, "no such field", "the table has no field FILED", "ti", "FILED", "ti.dbf"),
                 AbortRun);
    // The handler is still asked, so the user sees what went wrong.
    ASSERT_EQ(user.seen.size(), 2u);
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
    full.detail = "the text is longer than the field;\nit is stored cut";
    ErrorInfo odd_value = too_long_text();
    odd_value.value = "a\nb\x1A" + std::string(70, 'x');
    ErrorInfo bare;
    bare.code = kProgram;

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
        EXPECT_EQ(describe(c.e).find('\n'), std::string::npos) << c.what;
    }
}

TEST(ErrorHandler, AnEmptyHandlerPutsTheDefaultBack) {
    Recorder user(Answer::GoOn);
    ErrorHandler before = set_error_handler(user.handler());
    EXPECT_FALSE(before) << "no test may leave a handler installed";
    raise(too_long_text());
    EXPECT_EQ(user.seen.size(), 1u);

    ErrorHandler mine = set_error_handler({});
    ASSERT_TRUE(mine);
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
        EXPECT_THROW(raise(too_long_text()), AbortRun);
    }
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
    raise(too_long_text());
    EXPECT_THROW(raise(too_long_text()), AbortRun);
    EXPECT_EQ(first_calls, 1);
    EXPECT_EQ(next.seen.size(), 1u);
}

}  // namespace
}  // namespace rt
