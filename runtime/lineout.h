// Line output and the alternate file.
//
// qout writes a newline (LF) and then its values separated by one blank; with no
// values, the newline alone. qqout writes the values without the newline. Lines
// go to the console while console output is on (setting 17) and to the
// alternate file while alternate output is on (setting 18) and a file is open.
// Every write reaches the file at once.
//
// Naming an alternate file (setting 19) closes the open one, writing nothing
// more; an empty name leaves none open; otherwise the file (".txt" added when
// the name has no extension) is created empty; it takes its name, replacing
// any file of that name, when it is closed (files.h). Switching alternate output on or
// off works only while a file is open; off keeps it open.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "runtime/value.h"

namespace rt {

void qout();
void qout(std::string_view text);
void qout(std::initializer_list<Value> values);
inline void qout6(std::string_view text) { qout(text); }
void qqout(std::string_view text);

// Holds the alternate file's lines in memory while it lives, and writes them
// in blocks of 64 KB: the file gets the same bytes in far fewer writes. The
// console may gather its lines too (Console::hold_lines). Everything held is
// written when the last batch ends (also when an error leaves its scope),
// before the alternate file is named, closed or switched on or off, and
// before an error is reported, so whatever reads the file finds every line
// written so far.
class LineBatch {
public:
    LineBatch();
    ~LineBatch() noexcept(false);  // a failed write of the held lines is reported
    LineBatch(const LineBatch&) = delete;
    LineBatch& operator=(const LineBatch&) = delete;

private:
    int exceptions_;  // uncaught exceptions when the batch began
};
// Writes the lines a batch holds. The first batch sets it to run before every
// error report (set_before_report).
void flush_line_output();

void set_alternate_file(const std::string& name);  // set 19; "" closes
void set_alternate(bool on);                       // set 18
bool alternate_on();
bool alternate_open();
void close_alternate();  // the end of a run: off and closed, the file put in place
// Puts the alternate file in place under its name as it stands, keeping it
// open: for a file that is complete although it stays the alternate file. A
// run ended early then keeps it; lines written later go straight to it.
void settle_alternate();
// A run ended early: off and closed, the file left unwritten (what stood under
// its name before stays).
void abandon_alternate();

}  // namespace rt
