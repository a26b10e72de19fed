// What a worker did that the user sees (screen text and error reports), kept
// in the order it happened until the committer shows it.
//
// A worker ahead of the committer may keep a whole interval's screen text,
// over a hundred thousand lines at a time, so the events are packed into
// blocks of bytes: a kind byte, then the event's numbers and text, with no
// allocation per line. Reports, which are few, are kept beside them.
#pragma once

#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>

#include "runtime/error.h"

namespace corvant {

class ScreenEvents {
public:
    enum Kind : uint8_t { Clear, SetPos, Devout, Line, Text, Report };

    // row and col count for SetPos and Devout, text for Devout, Line and Text.
    void add(Kind kind, int row = 0, int col = 0, std::string_view text = {});
    void add_report(rt::ErrorInfo report);

    bool empty() const { return blocks_.empty(); }
    void clear();
    void swap(ScreenEvents& other) noexcept;

    // Calls visit(kind, row, col, text, report) for each event in order;
    // report is null but for Report events.
    template <class Visit>
    void for_each(Visit&& visit) const;

private:
    static constexpr size_t kBlock = 64 * 1024;
    char* room(size_t bytes);

    std::deque<std::string> blocks_;
    std::deque<rt::ErrorInfo> reports_;
};

template <class Visit>
void ScreenEvents::for_each(Visit&& visit) const {
    size_t report = 0;
    for (const std::string& block : blocks_) {
        const char* p = block.data();
        const char* end = p + block.size();
        while (p < end) {
            const Kind kind = static_cast<Kind>(*p++);
            int32_t row = 0, col = 0;
            uint32_t length = 0;
            if (kind == SetPos || kind == Devout) {
                std::memcpy(&row, p, 4);
                std::memcpy(&col, p + 4, 4);
                p += 8;
            }
            if (kind == Devout || kind == Line || kind == Text) {
                std::memcpy(&length, p, 4);
                p += 4;
            }
            const std::string_view text(p, length);
            p += length;
            visit(kind, row, col, text, kind == Report ? &reports_[report++] : nullptr);
        }
    }
}

}  // namespace corvant
