/*
 * Packs screen events into byte blocks: room hands out space at the end of the last block, and add
 * writes a kind byte, then row and col for SetPos and Devout, then a length and the text for text
 * kinds. A Report event is only its kind byte, and its report is queued in reports_.
 */
#include "app/screen_events.h"

#include <algorithm>

namespace corvant {

char* ScreenEvents::room(size_t bytes) {
    // An event never straddles two blocks, so for_each can decode each block on its own.
    if (blocks_.empty() || blocks_.back().size() + bytes > blocks_.back().capacity()) {
        blocks_.emplace_back();
        // An event larger than kBlock gets a block of its own size.
        blocks_.back().reserve(std::max(bytes, kBlock));
    }
    std::string& block = blocks_.back();
    const size_t at = block.size();
    block.resize(at + bytes);
    return block.data() + at;
}

void ScreenEvents::add(Kind kind, int row, int col, std::string_view text) {
    const bool place = kind == SetPos || kind == Devout;
    const bool has_text = kind == Devout || kind == Line || kind == Text;
    const uint32_t length = has_text ? static_cast<uint32_t>(text.size()) : 0;
    // For example, a Devout with five characters of text takes 1 + 8 + 4 + 5 = 18 bytes.
    char* p = room(1 + (place ? 8 : 0) + (has_text ? 4 + length : 0));
    *p++ = static_cast<char>(kind);
    if (place) {
        const int32_t r = row, c = col;
        std::memcpy(p, &r, 4);
        std::memcpy(p + 4, &c, 4);
        p += 8;
    }
    if (has_text) {
        std::memcpy(p, &length, 4);
        // An empty text may have no bytes at all to copy from.
        if (length != 0) std::memcpy(p + 4, text.data(), length);
    }
}

void ScreenEvents::add_report(rt::ErrorInfo report) {
    reports_.push_back(std::move(report));
    *room(1) = static_cast<char>(Report);
}

void ScreenEvents::clear() {
    blocks_.clear();
    reports_.clear();
}

void ScreenEvents::swap(ScreenEvents& other) noexcept {
    blocks_.swap(other.blocks_);
    reports_.swap(other.reports_);
}

}  // namespace corvant
