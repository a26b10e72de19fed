/*
 * Keeps the visible screen as a ring of rows, each exactly cols_ characters, with a cursor that
 * setpos, write and newline move and put leaves alone. Scrolling advances top_ and blanks one row,
 * and resize rebuilds the ring in screen order with top_ back at 0.
 */
#include "runtime/screen_model.h"

#include <algorithm>

namespace rt {

// A zero or negative size becomes 1, so rows_ is never 0 and the modulo in line_at and row_text
// always has a divisor.
ScreenModel::ScreenModel(int rows, int cols)
    : rows_(std::max(rows, 1)),
      cols_(std::max(cols, 1)),
      lines_(static_cast<size_t>(rows_), std::string(static_cast<size_t>(cols_), ' ')) {}

void ScreenModel::resize(int rows, int cols) {
    rows = std::max(rows, 1);
    cols = std::max(cols, 1);
    std::vector<std::string> lines;
    lines.reserve(static_cast<size_t>(rows));
    for (int r = 0; r < rows; ++r) {
        // Rows are copied in screen order through row_text, which is why top_ can return to 0;
        // added rows start empty and every row is then padded with blanks or cut to the new width.
        std::string line = r < rows_ ? std::string(row_text(r)) : std::string();
        line.resize(static_cast<size_t>(cols), ' ');
        lines.push_back(std::move(line));
    }
    lines_.swap(lines);
    rows_ = rows;
    cols_ = cols;
    top_ = 0;
    // Only the row is clamped; col_ may stay past the new right edge, as it may anywhere.
    row_ = std::min(row_, rows_ - 1);
}

void ScreenModel::clear() {
    for (std::string& line : lines_) line.assign(static_cast<size_t>(cols_), ' ');
    top_ = 0;
    row_ = col_ = 0;
}

void ScreenModel::setpos(int row, int col) {
    row_ = std::max(row, 0);
    col_ = std::max(col, 0);
}

std::string& ScreenModel::line_at(int row) { return lines_[static_cast<size_t>((top_ + row) % rows_)]; }

std::string_view ScreenModel::row_text(int row) const {
    return lines_[static_cast<size_t>((top_ + row) % rows_)];
}

void ScreenModel::put(int row, int col, std::string_view text) {
    if (row < 0 || row >= rows_ || col < 0 || col >= cols_) return;
    // col < cols_ was checked, so this count is positive: with cols_ 80 and col 75 at most 5 bytes
    // go in.
    const size_t n = std::min(text.size(), static_cast<size_t>(cols_ - col));
    std::string& line = line_at(row);
    for (size_t i = 0; i < n; ++i) line[static_cast<size_t>(col) + i] = shown(static_cast<unsigned char>(text[i]));
}

void ScreenModel::write(std::string_view text) {
    for (;;) {
        const size_t lf = text.find('\n');
        const std::string_view part = text.substr(0, lf);
        put(row_, col_, part);
        // Past the right edge the column keeps counting, as on the screen the
        // text would have run on out of sight.
        col_ = static_cast<int>(std::min<size_t>(static_cast<size_t>(col_) + part.size(), 1u << 30));
        if (lf == std::string_view::npos) return;
        newline();
        text.remove_prefix(lf + 1);
    }
}

void ScreenModel::newline() {
    ++row_;
    col_ = 0;
    if (row_ < rows_) return;
    row_ = rows_ - 1;
    // The old top row becomes the new bottom row and is blanked; with 24 rows and top_ 23, top_
    // wraps to 0.
    top_ = (top_ + 1) % rows_;
    line_at(row_).assign(static_cast<size_t>(cols_), ' ');
}

std::string ScreenModel::last_screen() const {
    std::string out;
    size_t kept = 0;  // out's length up to the last row with text
    for (int r = 0; r < rows_; ++r) {
        const std::string_view line = row_text(r);
        const size_t end = line.find_last_not_of(' ');
        if (end != std::string_view::npos) out.append(line.substr(0, end + 1));
        out += '\n';
        // kept marks the end of the last row with text, so the resize drops only the blank rows at
        // the bottom.
        if (end != std::string_view::npos) kept = out.size();
    }
    out.resize(kept);
    return out;
}

}  // namespace rt
