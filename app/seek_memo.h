// The record that a prefix seek of a text finds in a work area, remembered per
// text. While a step writes no field of the area's index key, adds no record
// and keeps the area's filter, the same text always finds the same record, so
// each distinct text is sought once; the area then stands wherever the last
// real seek left it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "runtime/workarea.h"

namespace corvant {

class SeekMemo {
public:
    explicit SeekMemo(rt::WorkArea& a) : a_(a) {}

    // The record found, 0 when the seek finds none (0 reads as the end-of-file
    // record: every field blank, no deletion flag).
    uint32_t find(std::string_view text) {
        auto [it, added] = found_.try_emplace(std::string(text), 0);
        if (added && a_.seek(text)) it->second = a_.recno();
        return it->second;
    }

private:
    rt::WorkArea& a_;
    std::unordered_map<std::string, uint32_t> found_;
};

}  // namespace corvant
