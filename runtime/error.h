// Runtime errors and the one error handler.
//
// Every failure of a runtime service goes to raise(). The handler in force
// decides: go on (raise returns, and the service carries on as documented, e.g.
// a number too wide for its field leaves the field blank) or abort (raise throws
// AbortRun; the program's main closes every table and exits with status 1).
// Failures after which going on makes no sense (a missing table or field, a
// damaged file, a file that cannot be written) are raised with can_go_on false:
// raise never returns from those.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace rt {

// Error numbers the program's data can trigger.
enum ErrorCode : int {
    kIllegalFieldValue = 205,   // "illegal field value"
    kRecordWantedButEof = 334,  // "Record wanted but eof"
    kOpenError = 2001,          // a table or file that cannot be opened
    kCreateError = 2002,        // a table or file that cannot be created
    kWriteError = 2003,         // a file that cannot be written
    kDamagedTable = 2004,       // a table file that is not a sound DBF table
    kNoSuchField = 2005,        // a field name the table does not have
    kUnsupported = 2006,        // a field type the runtime cannot carry
    kTypeMismatch = 2007,       // a value of the wrong type for an operation
    kTooManyFields = 2008,      // a table wider than the format can describe
    kDamagedIndex = 2009,       // an index file that cannot be read
    kProgram = 2010,            // a failure reported by the program itself
};

// The texts of the errors that every service names alike.
inline constexpr const char* kIllegalFieldValueText = "illegal field value";
inline constexpr const char* kRecordWantedButEofText = "Record wanted but eof";

struct ErrorInfo {
    int code = 0;
    std::string text;   // e.g. "illegal field value"
    std::string table;  // the table concerned, if any
    std::string field;  // the field concerned, if any
    std::string value;  // the offending value, if any
    std::string file;   // the file concerned, if any
    std::string detail; // what is wrong and what the user can do
    bool can_go_on = true;
};

// One line (no newline) describing the error, as the default handler shows it.
std::string describe(const ErrorInfo& e);

enum class Answer { GoOn, Abort };
using ErrorHandler = std::function<Answer(const ErrorInfo&)>;

// Installs a handler; returns the previous one (empty while the default was in
// force). An empty handler restores the default.
ErrorHandler set_error_handler(ErrorHandler h);

// The default handler: the error dialog in force (the start-up installs the
// console's error report: a dialog on the full screen; standard error plus one
// answer line from standard input on the stream console: a line whose first
// non-blank character is g or G goes on, anything else or end of input
// aborts). With no dialog there is nobody to ask, and the answer is abort.
Answer default_error_handler(const ErrorInfo& e);

// Installs the error dialog of the default handler; an empty one removes it.
void set_error_dialog(ErrorHandler dialog);

// A step run before every report, whatever handler answers it: line output
// writes the lines it holds back, so that whoever looks at a file then finds
// every line written so far. One step at a time; nullptr removes it.
void set_before_report(void (*step)());

// Installs a handler for the life of the object, then puts the previous one back
// (tests, and services that collect errors for a while).
class ScopedErrorHandler {
public:
    explicit ScopedErrorHandler(ErrorHandler h) : previous_(set_error_handler(std::move(h))) {}
    ~ScopedErrorHandler() { set_error_handler(std::move(previous_)); }
    ScopedErrorHandler(const ScopedErrorHandler&) = delete;
    ScopedErrorHandler& operator=(const ScopedErrorHandler&) = delete;

private:
    ErrorHandler previous_;
};

// Thrown to end the run after the user chose abort.
struct AbortRun : std::runtime_error {
    explicit AbortRun(const std::string& what) : std::runtime_error(what) {}
};

// Reports an error. Returns only when the error can be gone on from and the
// handler answered go on; otherwise throws AbortRun.
void raise(const ErrorInfo& e);

// What a failed file operation (errno `err` on `path`) means and what the user
// can do about it, as one phrase for an error's detail. A FIFO or a socket in
// the way of a file to be written is named as what it is, whatever err says.
std::string file_failure(int err, const std::string& path, bool writing);

// Why a path that is no regular file (a FIFO, a device, a socket) cannot be
// read as one, and what the user can do; `mode` as stat gives it.
std::string not_a_regular_file(const std::string& path, unsigned mode);

// The stage the run is in, named by the program as it enters each one, so that
// a failure with no error of its own (memory running out) can say where.
void set_run_stage(std::string stage);
const std::string& run_stage();

// A warning that asks nothing and ends nothing: one line on standard error,
// after the program's name ("prog: text").
void warn(std::string_view text);

// Shorthand for errors the run can go on from: raise with can_go_on true.
// Returns when the handler answers go on (the service then carries on as it
// documents); throws AbortRun otherwise.
void report(int code, std::string text, std::string detail, std::string table = {}, std::string field = {},
            std::string file = {}, std::string value = {});

// Shorthand for failures that cannot be gone on from.
[[noreturn]] void fail(int code, std::string text, std::string detail, std::string table = {},
                       std::string field = {}, std::string file = {}, std::string value = {});

}  // namespace rt
