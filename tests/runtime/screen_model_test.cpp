// The full-screen console's model of its screen: what the last screen holds
// after lines scroll past, after a clear, after positioned text and a dialog,
// and after a resize.
#include "runtime/screen_model.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Line output as the console does it: a newline, then the text.
void lines(rt::ScreenModel& m, int from, int to) {
    for (int i = from; i <= to; ++i) {
        m.newline();
        m.write("line " + std::to_string(i));
    }
}

TEST(ScreenModel, KeepsOnlyTheRowsLeftOnTheScreenAfterLinesScrollPast) {
    rt::ScreenModel m(4, 10);
    m.clear();
    lines(m, 1, 100000);
    EXPECT_EQ(m.last_screen(), "line 99997\nline 99998\nline 99999\nline 10000\n")
        << "rows are cut at the right edge";
    EXPECT_EQ(m.row(), 3);
    EXPECT_EQ(m.col(), 11);  // past the edge, where the text would have run on
    m.write("x");            // out of sight
    m.newline();             // the top row scrolls away, the new bottom row is blank
    m.write("last");
    EXPECT_EQ(m.last_screen(), "line 99998\nline 99999\nline 10000\nlast\n");
    EXPECT_EQ(m.row_text(3), "last      ");
}

TEST(ScreenModel, AClearEmptiesTheScreenAndBlankRowsAtTheBottomAreLeftOut) {
    rt::ScreenModel m(6, 20);
    lines(m, 1, 30);
    m.clear();
    EXPECT_EQ(m.last_screen(), "");
    EXPECT_EQ(m.row(), 0);
    m.newline();
    m.write("Opening line   ");  // trailing blanks are trimmed
    m.newline();
    m.newline();
    m.write("a\tb\x01\xe9");     // bytes the screen cannot show in one cell
    EXPECT_EQ(m.last_screen(), "\nOpening line\n\na?b??\n");
}

TEST(ScreenModel, PositionedTextAndAnswersOverwriteInPlace) {
    rt::ScreenModel m(5, 30);
    m.setpos(3, 2);
    m.write(" How many?");
    m.put(3, 14, "5");
    m.put(3, 29, "cut");  // only the first character fits
    m.put(7, 0, "below the screen");
    m.put(-1, 0, "above it");
    EXPECT_EQ(m.last_screen(), "\n\n\n   How many?  5              c\n");
    EXPECT_EQ(m.row(), 3);
    EXPECT_EQ(m.col(), 12);
    // A dialog leaves the screen as it was; its report is kept with its answer.
    m.add_report("error 1 [go on]");
    m.add_report("error 2 [abort]");
    EXPECT_EQ(m.last_screen(), "\n\n\n   How many?  5              c\n");
    EXPECT_EQ(m.reports(), (std::vector<std::string>{"error 1 [go on]", "error 2 [abort]"}));
}

TEST(ScreenModel, AResizeKeepsTheTopLeftAndTheCursorOnTheScreen) {
    rt::ScreenModel m(4, 10);
    lines(m, 1, 6);  // rows: line 3 .. line 6, scrolled once more than the rows
    m.resize(2, 5);
    EXPECT_EQ(m.last_screen(), "line\nline\n");
    EXPECT_EQ(m.row(), 1);
    m.resize(3, 8);
    EXPECT_EQ(m.last_screen(), "line\nline\n");
    lines(m, 7, 7);
    EXPECT_EQ(m.last_screen(), "line\nline\nline 7\n");
}

}  // namespace
