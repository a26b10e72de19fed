// Line output to the console and to the alternate file.
//
// The alternate file is a bare descriptor written with one write() per call:
// nothing waits in a user-space buffer, so every line is in the file the
// moment qout returns. Only a LineBatch holds lines back, and it writes them
// before anything else can read the file. The file is written under a
// temporary name and put in place when it is closed (files.h): a run ended
// early leaves the file of that name as it was.
#include "runtime/lineout.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <string>
#include <utility>

#include "runtime/console.h"
#include "runtime/error.h"
#include "runtime/files.h"
#include "runtime/interrupt.h"
#include "runtime/run_context.h"
#include "runtime/settings.h"

namespace rt {

namespace {

struct Alternate {
    int fd = -1;
    std::string name;  // as created, ".txt" included
    std::string tmp;   // the temporary file written until the close
    bool on = false;   // never true without an open file
    int batches = 0;   // LineBatch objects alive
    std::string held;  // bytes for the file, held back by them
};

constexpr size_t kHeldBytes = 64 << 10;  // a batch writes at least this much at a time

Alternate& alternate() { return context().part<Alternate>(); }

// ".txt" is added when the last part of the path has no '.'.
std::string alternate_path(const std::string& name) {
    const size_t slash = name.rfind('/');
    const size_t last_part = slash == std::string::npos ? 0 : slash + 1;
    if (name.find('.', last_part) != std::string::npos) return in_folder(name);
    return in_folder(name + ".txt");
}

// Shows text on the console (as a line or at the cursor) and echoes it, with
// the same newline, to the alternate file.
void emit(std::string_view text, bool newline) {
    check_interrupt();
    if (settings().console) {
        if (newline) {
            console().line(text);
        } else {
            console().text(text);
        }
    }
    Alternate& a = alternate();
    if (!a.on) return;
    if (a.batches > 0) {
        if (newline) a.held += '\n';
        a.held.append(text);
        if (a.held.size() >= kHeldBytes) flush_line_output();
        return;
    }
    if (!newline) {
        write_all(a.fd, text, a.name);
        return;
    }
    std::string buf;
    buf.reserve(text.size() + 1);
    buf += '\n';
    buf.append(text);
    write_all(a.fd, buf, a.name);
}

}  // namespace

void qout() { emit({}, true); }

void qout(std::string_view text) { emit(text, true); }

void qout(std::initializer_list<Value> values) {
    std::string line;
    bool first = true;
    for (const Value& v : values) {
        if (!first) line += ' ';
        first = false;
        line += to_text(v);
    }
    emit(line, true);
}

void qqout(std::string_view text) { emit(text, false); }

void flush_line_output() {
    Alternate& a = alternate();
    if (a.batches > 0) {
        console().hold_lines(false);
        console().hold_lines(true);
    }
    if (a.held.empty()) return;
    // Taken out first: a failing write reports an error, and the report
    // flushes again.
    std::string block;
    block.swap(a.held);
    if (a.fd >= 0) write_all(a.fd, block, a.name);
}

LineBatch::LineBatch() : exceptions_(std::uncaught_exceptions()) {
    if (alternate().batches++ == 0) {
        // Only a batch holds lines back: from now on, a report writes them first.
        set_before_report(flush_line_output);
        console().hold_lines(true);
    }
}

LineBatch::~LineBatch() noexcept(false) {
    if (--alternate().batches == 0) console().hold_lines(false);
    if (std::uncaught_exceptions() == exceptions_) {
        flush_line_output();
        return;
    }
    // Left by an error: the held lines still reach the file, and a failure
    // to write them cannot replace the error on its way.
    try {
        flush_line_output();
    } catch (...) {
    }
}

void set_alternate_file(const std::string& name) {
    close_alternate();
    // A name taken from a padded text field carries blanks that no file name wants.
    const std::string trimmed = alltrim(name);
    if (trimmed.empty()) return;
    const std::string path = alternate_path(trimmed);
    // A folder in the way could never be replaced: said at once.
    struct stat st {};
    const bool folder = ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    std::string tmp;
    const int fd = folder ? -1 : create_temp_file(path, tmp);
    if (folder) errno = EISDIR;
    if (fd < 0) {
        // Going on leaves no alternate file open.
        report(kCreateError, "file cannot be created",
               file_failure(errno, path, true) + "; going on shows the lines on the screen only", {}, {}, path);
        return;
    }
    alternate().fd = fd;
    alternate().name = path;
    alternate().tmp = tmp;
}

void set_alternate(bool on) {
    flush_line_output();
    Alternate& a = alternate();
    if (a.fd >= 0) a.on = on;
}

bool alternate_on() { return alternate().on; }

bool alternate_open() { return alternate().fd >= 0; }

namespace {

// Puts the file written under tmp in place under name; one that cannot be put
// there is removed and reported.
void put_in_place(const std::string& tmp, const std::string& name) {
    if (commit_temp_file(tmp, name)) return;
    const int err = errno;
    discard_temp_file(tmp);
    fail(kWriteError, "file cannot be written", file_failure(err, name, true), {}, {}, name);
}

// Off and closed; the file is put in place, or with `keep` false removed.
void end_alternate(bool keep) {
    Alternate& a = alternate();
    a.on = false;
    if (a.fd < 0) return;
    ::close(a.fd);
    a.fd = -1;
    const std::string name = std::move(a.name), tmp = std::move(a.tmp);
    a.name.clear();
    a.tmp.clear();
    if (keep) {
        put_in_place(tmp, name);
    } else {
        discard_temp_file(tmp);
    }
}

}  // namespace

void close_alternate() {
    flush_line_output();
    end_alternate(true);
}

void settle_alternate() {
    flush_line_output();
    Alternate& a = alternate();
    if (a.fd < 0 || a.tmp.empty()) return;
    // From here on the file is no longer temporary, also when it cannot be
    // put in place (it is then removed and reported).
    put_in_place(std::exchange(a.tmp, {}), a.name);
}

void abandon_alternate() {
    alternate().held.clear();  // for a file that is not kept
    try {
        flush_line_output();  // what the console holds
    } catch (...) {
    }
    end_alternate(false);
}

}  // namespace rt
