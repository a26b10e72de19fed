// The full-screen console's model of its screen: the rows and columns visible
// now, the cursor, and the error reports shown in dialogs with their answers.
//
// Only the visible screen is kept: a row that scrolls off the top is gone, so
// the model's size follows the terminal, never the length of the run. Text is
// kept as it is shown: cut at the right edge, and a byte the screen cannot show
// in one cell (a control byte, a byte above 126) kept as '?'. The model knows
// nothing of the terminal; the console paints the terminal from it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace rt {

class ScreenModel {
public:
    ScreenModel(int rows, int cols);

    int rows() const { return rows_; }
    int cols() const { return cols_; }
    // The cursor of line output and positioned text. The column may lie past
    // the right edge (text written there is not shown).
    int row() const { return row_; }
    int col() const { return col_; }

    // A new size (the terminal was resized): the rows and columns that still
    // fit keep their text; the cursor stays within the new rows.
    void resize(int rows, int cols);

    // Every cell blank, the cursor at row 0, column 0.
    void clear();
    void setpos(int row, int col);
    // Text at a position, cut at the right edge; the cursor does not move.
    void put(int row, int col, std::string_view text);
    // Text at the cursor, which moves past it; an LF goes to a new row.
    void write(std::string_view text);
    // The next row, column 0; below the bottom row the screen scrolls up one row.
    void newline();

    // A row's text, exactly cols() characters.
    std::string_view row_text(int row) const;
    // The screen as lines for a normal terminal: every row with its trailing
    // blanks trimmed, each ending in LF, the blank rows at the bottom left out.
    std::string last_screen() const;

    // What a byte looks like on the screen: control bytes and bytes above 126
    // would take several cells (or move the cursor) on the terminal, so they
    // show as '?'.
    static char shown(unsigned char c) { return c >= 32 && c < 127 ? static_cast<char>(c) : '?'; }

    // An error report shown in a dialog, with the answer it was given.
    void add_report(std::string report) { reports_.push_back(std::move(report)); }
    const std::vector<std::string>& reports() const { return reports_; }

private:
    std::string& line_at(int row);

    int rows_, cols_;
    // The rows as a ring: screen row r is lines_[(top_ + r) % rows_], so that
    // scrolling one row blanks one row instead of moving them all.
    std::vector<std::string> lines_;
    int top_ = 0;
    int row_ = 0, col_ = 0;
    std::vector<std::string> reports_;
};

}  // namespace rt
