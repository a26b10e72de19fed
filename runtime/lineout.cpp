// Line output to the console and to the alternate file.
//
// The alternate file is a bare descriptor written with one write() per call:
// nothing waits in a user-space buffer, so every line is on disk the moment
// qout returns, even when the run is later aborted.
#include "runtime/lineout.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "runtime/console.h"
#include "runtime/error.h"
#include "runtime/files.h"
#include "runtime/settings.h"

namespace rt {
namespace {

struct Alternate {
    int fd = -1;
    std::string name;  // as created, ".txt" included
    bool on = false;   // never true without an open file
};

Alternate& alternate() {
    static Alternate a;
    return a;
}

// ".txt" is added when the last part of the path has no '.'.
std::string alternate_path(const std::string& name) {
    const size_t slash = name.rfind('/');
    const size_t last_part = slash == std::string::npos ? 0 : slash + 1;
    if (name.find('.', last_part) != std::string::npos) return name;
    return name + ".txt";
}

// Shows text on the console (as a line or at the cursor) and echoes it, with
// the same newline, to the alternate file.
void emit(std::string_view text, bool newline) {
    if (settings().console) {
        if (newline) {
            console().line(text);
        } else {
            console().text(text);
        }
    }
    const Alternate& a = alternate();
    if (!a.on) return;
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

void set_alternate_file(const std::string& name) {
    close_alternate();
    // A name taken from a padded text field carries blanks that no file name wants.
    const std::string trimmed = alltrim(name);
    if (trimmed.empty()) return;
    const std::string path = alternate_path(trimmed);
    int fd = -1;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        ErrorInfo e;
        e.code = kCreateError;
        e.text = "file cannot be created";
        e.file = path;
        e.detail = std::strerror(errno);
        e.can_go_on = true;
        raise(e);  // going on leaves no alternate file open
        return;
    }
    alternate().fd = fd;
    alternate().name = path;
}

void set_alternate(bool on) {
    Alternate& a = alternate();
    if (a.fd >= 0) a.on = on;
}

bool alternate_on() { return alternate().on; }

bool alternate_open() { return alternate().fd >= 0; }

void close_alternate() {
    Alternate& a = alternate();
    a.on = false;
    if (a.fd < 0) return;
    ::close(a.fd);
    a.fd = -1;
    a.name.clear();
}

}  // namespace rt
