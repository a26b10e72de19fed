// The packed screen events give back every event in the order it was added,
// with its numbers and text whole: texts empty, short, longer than a block,
// and filling a block to its last byte, and reports among the lines.
#include "app/screen_events.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using corvant::ScreenEvents;

struct Seen {
    ScreenEvents::Kind kind;
    int row, col;
    std::string text;
    int report;  // the report's code, -1 for no report
    bool operator==(const Seen&) const = default;
};

std::vector<Seen> replay(const ScreenEvents& events) {
    std::vector<Seen> seen;
    events.for_each([&](ScreenEvents::Kind kind, int row, int col, std::string_view text, const rt::ErrorInfo* report) {
        seen.push_back({kind, row, col, std::string(text), report ? report->code : -1});
    });
    return seen;
}

TEST(ScreenEvents, GivesBackEveryEventInOrder) {
    std::vector<Seen> added = {
        {ScreenEvents::Clear, 0, 0, "", -1},
        {ScreenEvents::SetPos, 24, 79, "", -1},
        {ScreenEvents::Devout, -1, 100000, "Moving intervals", -1},
        {ScreenEvents::Line, 0, 0, "", -1},
        {ScreenEvents::Report, 0, 0, "", 205},
        {ScreenEvents::Text, 0, 0, std::string(200000, 'x'), -1},  // longer than a block
        {ScreenEvents::Report, 0, 0, "", 2003},
    };
    // Lines that end a block exactly, and others that just pass its end.
    for (size_t n = 1; n < 3000; ++n) added.push_back({ScreenEvents::Line, 0, 0, std::string(n % 97, char('a' + n % 26)), -1});
    added.push_back({ScreenEvents::Report, 0, 0, "", 1});

    ScreenEvents events;
    EXPECT_TRUE(events.empty());
    for (const Seen& e : added) {
        if (e.kind == ScreenEvents::Report) {
            rt::ErrorInfo info;
            info.code = e.report;
            events.add_report(info);
        } else {
            events.add(e.kind, e.row, e.col, e.text);
        }
    }
    EXPECT_EQ(replay(events), added);

    // Taken whole by a swap, the worker's buffer starts empty again.
    ScreenEvents taken;
    taken.swap(events);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(replay(taken), added);
    taken.clear();
    EXPECT_TRUE(taken.empty());
    EXPECT_TRUE(replay(taken).empty());
}

}  // namespace
