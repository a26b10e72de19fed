// Lines of an input descriptor: split at LF across the blocks they are read
// in, a CR before the LF dropped, and a line longer than the limit ending the
// input for good without being read to its end.
#include "runtime/input_lines.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "support/scratch.h"

namespace {

using rt::InputLines;

constexpr size_t kMax = InputLines::kMaxLine;

// Every result of next() up to the first end of the input ("<end>" for it).
std::vector<std::string> all_lines(InputLines& in) {
    std::vector<std::string> out;
    for (;;) {
        const std::optional<std::string> line = in.next();
        if (!line) break;
        out.push_back(*line);
    }
    out.push_back("<end>");
    return out;
}

// A short view of long lines for the failure messages.
std::string shown(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines) s += (l.size() > 20 ? l.substr(0, 8) + "...(" + std::to_string(l.size()) + ")" : l) + "|";
    return s;
}

TEST(InputLines, SplitsLinesAcrossBlocksAndEndsAtALineTooLong) {
    const std::string at_limit(kMax, 'x');
    const std::string over_limit(kMax + 1, 'x');
    // A line that starts in one block and ends in the next.
    const std::string first(InputLines::kBlock - 3, 'a');
    struct Case {
        const char* what;
        std::string input;
        std::vector<std::string> lines;
        bool cut_off;
    };
    const std::vector<Case> cases = {
        {"lines", "a\n\nb\n", {"a", "", "b", "<end>"}, false},
        {"CR LF, and a last line without LF", "a\r\nb", {"a", "b", "<end>"}, false},
        {"a CR not before the LF stays", "a\rb\r\r\n", {"a\rb\r", "<end>"}, false},
        {"nothing", "", {"<end>"}, false},
        {"across the blocks", first + "\nbcdef\ng\n", {first, "bcdef", "g", "<end>"}, false},
        {"a line at the limit", at_limit + "\nnext\n", {at_limit, "next", "<end>"}, false},
        {"at the limit with CR LF", at_limit + "\r\nnext\n", {at_limit, "next", "<end>"}, false},
        {"one byte over the limit", "a\n" + over_limit + "\nnext\n", {"a", "<end>"}, true},
        {"over the limit with a CR", over_limit + "\r\nnext\n", {"<end>"}, true},
        {"a line without end", "a\n" + std::string(5 * InputLines::kBlock, 'x'), {"a", "<end>"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::Folder dir;
        testsupport::write_bytes(dir.file("in"), c.input);
        const int fd = ::open(dir.file("in").c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        InputLines in(fd);
        const std::vector<std::string> lines = all_lines(in);
        EXPECT_TRUE(lines == c.lines) << shown(lines);
        EXPECT_EQ(in.cut_off(), c.cut_off);
        // Cut off is for good; a plain end of input may be followed by more.
        EXPECT_EQ(all_lines(in), std::vector<std::string>{"<end>"});
        ::close(fd);
    }
}

// A terminal gives lines after an end of input (Ctrl-D): the end is not kept.
TEST(InputLines, ReadsOnAfterAnEndOfInput) {
    testsupport::Folder dir;
    testsupport::write_bytes(dir.file("in"), "a\n");
    const int fd = ::open(dir.file("in").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    InputLines in(fd);
    EXPECT_EQ(all_lines(in), (std::vector<std::string>{"a", "<end>"}));
    testsupport::write_bytes(dir.file("in"), "a\nb\n");
    EXPECT_EQ(all_lines(in), (std::vector<std::string>{"b", "<end>"}));
    ::close(fd);
}

// Bytes that never end: the reader stops at the limit.
TEST(InputLines, AnEndlessStreamEndsTheInput) {
    const int fd = ::open("/dev/zero", O_RDONLY);
    if (fd < 0) GTEST_SKIP() << "no /dev/zero here";
    InputLines in(fd);
    EXPECT_EQ(in.next(), std::nullopt);
    EXPECT_TRUE(in.cut_off());
    ::close(fd);
}

}  // namespace
