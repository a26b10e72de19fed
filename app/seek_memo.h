// The record that a prefix seek of a text finds in a work area, remembered per
// text. While a step writes no field of the area's index key, adds no record
// and keeps the area's filter, the same text always finds the same record, so
// each distinct text is sought once; the area then stands wherever the last
// real seek left it.
//
// A text as wide as the index key finds the first visible entry whose key is
// that very text. When the first such text is asked for, one walk through the
// index notes that entry for every key, in key order, and such texts are then
// answered without a seek: where the last one was found or just after it
// when they come in key order (addresses in nr order), else by a binary
// search.
//
// PlaceRows answers, per address, the word-table row that its place label
// finds, building the label once per place key.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/place_label.h"
#include "runtime/workarea.h"

namespace corvant {

class SeekMemo {
public:
    explicit SeekMemo(rt::WorkArea& a) : a_(a) {}

    // The record found, 0 when the seek finds none (0 reads as the end-of-file
    // record: every field blank, no deletion flag).
    uint32_t find(std::string_view text) {
        if (whole_key(text)) {
            if (!keyed_) note_every_key();
            return first_of_whole_key(text);
        }
        auto [it, added] = found_.try_emplace(std::string(text), 0);
        if (added && a_.seek(text)) it->second = a_.recno();
        return it->second;
    }

private:
    bool whole_key(std::string_view text) const {
        const int width = a_.text_key_width();  // 0: no text index
        return width > 0 && text.size() == static_cast<size_t>(width);
    }

    // The first visible entry of every key, in the index's order (by bytes).
    void note_every_key() {
        a_.each_in_order([this](uint32_t rec, std::string_view key) {
            if (first_of_key_.empty() || first_of_key_.back().first != key) first_of_key_.emplace_back(key, rec);
        });
        keyed_ = true;
    }

    uint32_t first_of_whole_key(std::string_view text) {
        const size_t n = first_of_key_.size();
        if (last_ < n && first_of_key_[last_].first == text) return first_of_key_[last_].second;
        if (last_ + 1 < n && first_of_key_[last_ + 1].first == text) return first_of_key_[++last_].second;
        const auto it = std::lower_bound(first_of_key_.begin(), first_of_key_.end(), text,
                                         [](const auto& entry, std::string_view t) { return entry.first < t; });
        if (it == first_of_key_.end() || it->first != text) return 0;
        last_ = static_cast<size_t>(it - first_of_key_.begin());
        return it->second;
    }

    rt::WorkArea& a_;
    std::unordered_map<std::string, uint32_t> found_;
    // (key, record), one per key in key order: views into the index's keys.
    std::vector<std::pair<std::string_view, uint32_t>> first_of_key_;
    size_t last_ = 0;  // where the last whole key was found
    bool keyed_ = false;
};

// The word-table row that the label of an address finds (0: none). The label
// depends only on the address's city, state and country, so the row is kept
// per place key, and the last key asked (addresses of one place often follow
// each other) is answered first.
class PlaceRows {
public:
    explicit PlaceRows(rt::WorkArea& words) : labels_(words) {}

    uint32_t find(std::string_view city, std::string_view state, std::string_view country) {
        key_.assign(city).append(state).append(country);
        if (has_last_ && key_ == last_key_) return last_row_;
        auto [it, added] = rows_.try_emplace(key_, 0);
        if (added) it->second = labels_.find(place_label(city, state, country));
        last_key_ = key_;
        last_row_ = it->second;
        has_last_ = true;
        return last_row_;
    }

private:
    SeekMemo labels_;
    std::unordered_map<std::string, uint32_t> rows_;  // by place key
    std::string key_, last_key_;
    uint32_t last_row_ = 0;
    bool has_last_ = false;
};

}  // namespace corvant
