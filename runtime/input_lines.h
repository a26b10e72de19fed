// Answers as lines of an input descriptor (standard input), read in blocks.
//
// One reader serves every question and every error prompt of a run, so the
// bytes a block brings past the current line wait in its buffer for the next
// one; nothing else may read the descriptor meanwhile. A line longer than
// kMaxLine is no answer: whatever arrives (an endless stream of bytes without
// a newline), the reader holds at most one block and kMaxLine bytes of line,
// and from that line on the input counts as ended.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace rt {

class InputLines {
public:
    static constexpr size_t kMaxLine = 64 << 10;  // bytes of a line, its LF and a CR before it not counted
    static constexpr size_t kBlock = 64 << 10;    // bytes asked of the descriptor at a time

    explicit InputLines(int fd) : fd_(fd) {}

    // The next line without its LF (and without a CR before it); a last line
    // without its LF counts. nullopt at the end of the input, and for good
    // once a line was longer than kMaxLine. The end of the input is not kept:
    // a terminal can give more lines after it.
    std::optional<std::string> next();

    // True once a line longer than kMaxLine ended the input.
    bool cut_off() const { return cut_off_; }

private:
    // Reads one block into the emptied buffer; false at the end of the input
    // or on a read error.
    bool refill();

    int fd_;
    std::string buf_;  // bytes read but not yet taken, from pos_ on
    size_t pos_ = 0;
    bool cut_off_ = false;
};

}  // namespace rt
