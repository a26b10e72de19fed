// The console: the screen the program writes to and the input screen it reads.
//
// Two kinds. When standard input and standard output are both terminals, the
// full-screen console (screen_console.h) clears, writes at a row and column,
// edits input fields together and scrolls line output; when the program ends
// the terminal is restored and keeps the last screen and the error reports.
// Otherwise the stream console: screen text goes to standard output as lines,
// clearing prints nothing, and each input field is read as one line from
// standard input (an empty line or end of input keeps the preset; a longer line
// is cut to the field width, a shorter one padded with blanks). Standard input
// is read in blocks by one reader for the whole run (input_lines.h); a line
// longer than 64 KiB ends the input there. With the keyboard on standard input
// and standard output redirected, the questions are shown on standard error as
// well. A failed write of standard output ends the echo, and for any other
// reason than a reader gone away (a closed pipe) marks the output as lost
// (standard_output.h).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/error.h"

namespace rt {

class Console {
public:
    virtual ~Console() = default;

    virtual void clear() = 0;                             // scroll() + setpos(0, 0)
    virtual void setpos(int row, int col) = 0;
    virtual void devout(int row, int col, std::string_view text) = 0;  // devpos + devout
    // Line output: a newline, then the text.
    virtual void line(std::string_view text) = 0;
    // Text at the cursor without a newline (qqout).
    virtual void text(std::string_view text) = 0;

    struct Field {
        int row, col;
        std::string* var;  // preset in, answer out; the field is as wide as the preset
    };
    // Edits the fields together (readmodal). Each answer keeps the field's width.
    virtual void read(std::vector<Field>& fields) = 0;

    // The error report of the default handler; returns the user's answer.
    virtual Answer ask_error(const ErrorInfo& e) = 0;

    // Ends full-screen mode (restores the terminal). Idempotent.
    virtual void shutdown() = 0;

    // True once writing standard output failed for another reason than its
    // reader going away: the screen text did not all arrive.
    virtual bool output_lost() const { return false; }

    // While on, screen text may wait in a buffer and reach the screen in
    // larger writes, in the same order; switching it off writes what waits.
    // Line output holds it on while a LineBatch lives.
    virtual void hold_lines(bool /*on*/) {}
};

// Picks the console kind from the standard streams. Stays until shutdown_console().
Console& console();
// Makes console() give c in the current context (nullptr: the process's
// console again): a thread working in a context of its own writes its screen
// text there, and one thread alone drives the terminal. c outlives its use.
void set_context_console(Console* c);
// Forces the stream console (tests).
void use_stream_console();
// Shuts the console down; returns whether its standard output was lost
// (Console::output_lost), which makes the run's exit status 1.
bool shutdown_console();

// The program's console statements.
void scroll();                       // clears the screen
void setpos(int row, int col);
void devpos(int row, int col);
void devout(std::string_view text);  // at the position of the last devpos
void create_get(int row, int col, std::string* var);
void readmodal();                    // edits every field created since the last readmodal

}  // namespace rt
