// The error handler and the texts of error reports. The lowest floor of the
// runtime, with links.h: it uses no other part of it but the run context that
// holds its handler. What a report needs from above (the console's dialog, the
// lines line output holds back) is installed from there.
#include "runtime/error.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "runtime/links.h"
#include "runtime/run_context.h"

namespace rt {

namespace {

struct Stage {
    std::string name;
};

std::string& current_stage() { return context().part<Stage>().name; }

// Empty while the default handler is in force.
ErrorHandler& installed_handler() { return context().part<ErrorHandler>(); }

// What the default handler asks; empty until the start-up installs it.
// Process-wide: it asks on the one terminal, and is installed once, before
// any other thread runs.
ErrorHandler& error_dialog() {
    static ErrorHandler dialog;
    return dialog;
}

// Process-wide, atomic: any context's line output installs the same step (it
// writes the lines held by the context current then), from any thread.
std::atomic<void (*)()> before_report{nullptr};

// A value may hold any byte and be as wide as a field: show it quoted on one
// line, control bytes as '?', and cut long ones.
constexpr size_t kShownValue = 60;

std::string shown_value(const std::string& v) {
    std::string out;
    out.reserve(std::min(v.size(), kShownValue) + 5);
    out.push_back('"');
    for (size_t i = 0; i < v.size() && i < kShownValue; ++i) {
        const auto c = static_cast<unsigned char>(v[i]);
        out.push_back(c < 32 || c == 127 ? '?' : v[i]);
    }
    if (v.size() > kShownValue) out.append("...");
    out.push_back('"');
    return out;
}

// One line: line breaks in a text become blanks, other control bytes '?' (a
// name read from a damaged file may hold any byte; none may move the cursor).
std::string one_line(const std::string& s) {
    std::string out(s);
    for (char& c : out) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '\n' || c == '\r') {
            c = ' ';
        } else if (u < 32 || u == 127) {
            c = '?';
        }
    }
    return out;
}

// The folder a file lives in, as a full path, for messages.
std::string folder_of(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path full = std::filesystem::absolute(path, ec);
    // A link's target may climb out through "..": the folder is named plainly.
    return ec ? std::string(".") : full.lexically_normal().parent_path().string();
}

// Whether this process (its effective user, as open() judges it) may search
// the folder a file lives in. Without that no file in it can be read, whatever
// the file's own permissions.
bool folder_readable(const std::string& path) {
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    const std::string folder = parent.empty() ? std::string(".") : parent.string();
    return ::faccessat(AT_FDCWD, folder.c_str(), X_OK, AT_EACCESS) == 0;
}

// A file of the folder whose name equals the last part of path in another
// letter case; "" when there is none.
std::string other_case_name(const std::string& path) {
    namespace fs = std::filesystem;
    const fs::path p(path);
    const std::string wanted = p.filename().string();
    std::error_code ec;
    const fs::path folder = p.has_parent_path() ? p.parent_path() : fs::path(".");
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // The program keeps the C locale: only ASCII letters differ in case.
        if (name != wanted && ::strcasecmp(name.c_str(), wanted.c_str()) == 0) return name;
    }
    return {};
}

void add_concern(std::string& list, const char* what, const std::string& which) {
    if (which.empty()) return;
    if (!list.empty()) list.append(", ");
    list.append(what).append(" ").append(which);
}

}  // namespace

// error 205: illegal field value (table temp3, field CITY, value "Boston MA, US"): detail
std::string describe(const ErrorInfo& e) {
    std::string concerns;
    add_concern(concerns, "table", one_line(e.table));
    add_concern(concerns, "field", one_line(e.field));
    if (!e.value.empty()) add_concern(concerns, "value", shown_value(e.value));
    add_concern(concerns, "file", one_line(e.file));

    std::string line = "error " + std::to_string(e.code);
    if (!e.text.empty()) line.append(": ").append(one_line(e.text));
    if (!concerns.empty()) line.append(" (").append(concerns).append(")");
    if (!e.detail.empty()) line.append(": ").append(one_line(e.detail));
    return line;
}

namespace {

// What a node that is no regular file is, for messages.
const char* kind_of(unsigned mode) {
    return S_ISFIFO(mode)                      ? "a FIFO (named pipe)"
           : (S_ISCHR(mode) || S_ISBLK(mode)) ? "a device"
           : S_ISSOCK(mode)                   ? "a socket"
                                              : "no regular file";
}

}  // namespace

std::string file_failure(int err, const std::string& path, bool writing) {
    const std::string why = std::strerror(err);
    struct stat st {};
    if (writing && ::stat(path.c_str(), &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) {
        return path + " is " + kind_of(st.st_mode) + ", not a file: nothing was written to it; remove or rename it";
    }
    // A file written through a symbolic link is the link's target: what is
    // wrong is wrong there, and the run's own folder may well be fine.
    const std::string target = writing ? link_target(path) : path;
    const std::string link = target == path ? "" : path + " is a symbolic link to " + target;
    switch (err) {
        case ENOENT:
            if (!link.empty()) return why + ": " + link + ", and the folder " + folder_of(target) + " does not exist";
            if (writing) return why + ": the folder " + folder_of(path) + " does not exist";
            if (const std::string other = other_case_name(path); !other.empty()) {
                return "there is no file " + path + " in the folder " + folder_of(path) + ", but there is " + other +
                       ": file names are case-sensitive; rename it to " +
                       std::filesystem::path(path).filename().string();
            }
            return "there is no file " + path + " in the folder " + folder_of(path) +
                   ": put it there, or run the program in the folder that holds it";
        case EISDIR:
            return "a folder named " + path + " is in the way: remove or rename it";
        case EACCES:
        case EPERM:
        case EROFS:
            if (!writing) {
                if (!folder_readable(path)) {
                    return why + ": the folder " + folder_of(path) + " cannot be read: make the folder readable";
                }
                return why + ": make the file " + path + " readable";
            }
            if (!link.empty()) {
                return why + ": " + link + ": the folder " + folder_of(target) + " and the file " + target +
                       " must be writable: change their permissions, or put a file of your own in place of the link";
            }
            return why + ": the folder " + folder_of(path) + " and the file " + path +
                   " must be writable: change their permissions, or run the program in a folder of your own";
        case ELOOP:
            return why + ": the symbolic links from " + path +
                   " lead round in a circle: put a file, or a link to one, in place of " + path;
        case ENOSPC:
        case EDQUOT:
            return why + ": the disk is full; free some space and run the program again";
        case EFBIG:
            return why + ": " + path + " would pass the file-size limit (ulimit -f); raise the limit and run the "
                         "program again";
        default:
            return why;
    }
}

std::string not_a_regular_file(const std::string& path, unsigned mode) {
    return path + " is " + kind_of(mode) + ", not a file: put the table itself there under that name";
}

void warn(std::string_view text) {
    std::string line(program_invocation_short_name);
    line.append(": ").append(text).append("\n");
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

void set_run_stage(std::string stage) { current_stage() = std::move(stage); }

const std::string& run_stage() { return current_stage(); }

ErrorHandler set_error_handler(ErrorHandler h) {
    ErrorHandler previous = std::move(installed_handler());
    installed_handler() = std::move(h);
    return previous;
}

Answer default_error_handler(const ErrorInfo& e) {
    // A copy: the dialog may be replaced while it runs.
    const ErrorHandler dialog = error_dialog();
    return dialog ? dialog(e) : Answer::Abort;
}

void set_error_dialog(ErrorHandler dialog) { error_dialog() = std::move(dialog); }

void set_before_report(void (*step)()) { before_report = step; }

void raise(const ErrorInfo& e) {
    if (void (*step)() = before_report.load()) step();
    // A copy: the handler may install another one while it runs.
    const ErrorHandler h = installed_handler();
    const Answer answer = h ? h(e) : default_error_handler(e);
    // Going on is offered only where the service has a way to carry on.
    if (!e.can_go_on || answer == Answer::Abort) throw AbortRun(describe(e));
}

namespace {

ErrorInfo error_info(int code, std::string text, std::string detail, std::string table, std::string field,
                     std::string file, std::string value, bool can_go_on) {
    ErrorInfo e;
    e.code = code;
    e.text = std::move(text);
    e.table = std::move(table);
    e.field = std::move(field);
    e.value = std::move(value);
    e.file = std::move(file);
    e.detail = std::move(detail);
    e.can_go_on = can_go_on;
    return e;
}

}  // namespace

void report(int code, std::string text, std::string detail, std::string table, std::string field,
            std::string file, std::string value) {
    raise(error_info(code, std::move(text), std::move(detail), std::move(table), std::move(field), std::move(file),
                     std::move(value), true));
}

void fail(int code, std::string text, std::string detail, std::string table, std::string field,
          std::string file, std::string value) {
    const ErrorInfo e = error_info(code, std::move(text), std::move(detail), std::move(table), std::move(field),
                                   std::move(file), std::move(value), false);
    raise(e);
    throw AbortRun(describe(e));  // raise never returns from these
}

}  // namespace rt
