// The copy step: the first 10 bytes lose their line ends, later blocks of 512
// bytes their Ctrl-Z bytes, and the first 10 bytes and the last block their
// trailing blanks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/program.h"
#include "e2e/harness.h"
#include "support/scratch.h"

namespace {

using testsupport::write_bytes;

// `n` bytes of a repeating text without blanks, line ends or Ctrl-Z.
std::string filler(size_t n) {
    std::string s;
    s.reserve(n);
    for (size_t i = 0; i < n; ++i) s += static_cast<char>('a' + i % 26);
    return s;
}

TEST(CopyStep, CopiesBlocks) {
    const std::string header = "type,latitude,longitude,name,desc,color,n,width,end_track";
    const std::string z(1, '\x1a');
    struct Case {
        std::string name, source, target;
    };
    const std::vector<Case> cases = {
        {"an overlay loses its leading LF only", "\n" + header + "\nW,1\n\nT,2\nT,3\n",
         header + "\nW,1\n\nT,2\nT,3\n"},
        {"empty source", "", ""},
        {"source shorter than 10 bytes", "\nab\n", "ab"},
        {"CR LF and LF are removed from the first 10 bytes, a lone CR stays", "a\r\nb\nc\rde\nfg\r\nhi",
         "abc\rdefg\r\nhi"},
        // Trailing blanks of the first 10 bytes go, real ones included.
        {"blanks ending the first 10 bytes", "abc       xyz  q", "abcxyz  q"},
        {"blanks beginning the first 10 bytes stay", "  abc\n", "  abc"},
        {"Ctrl-Z stays in the first 10 bytes and goes after them", "ab" + z + "cdefghij" + z + "kl" + z,
         "ab" + z + "cdefghijkl"},
        {"trailing blanks of the last block go", "0123456789abc   ", "0123456789abc"},
        // Full blocks are written whole, blanks included; then the read that
        // finds no byte writes nothing.
        {"length after 10 bytes a multiple of 512", "\n123456789" + filler(1023) + " ",
         "123456789" + filler(1023) + " "},
        {"length after 10 bytes exactly 512", "0123456789" + filler(511) + " ", "0123456789" + filler(511) + " "},
        // A full block that loses a Ctrl-Z is written one byte shorter.
        {"Ctrl-Z in a full block", "0123456789" + filler(100) + z + filler(411) + "tail",
         "0123456789" + filler(100) + filler(411) + "tail"},
        {"Ctrl-Z in the last block", "0123456789" + filler(600) + z + "end" + z, "0123456789" + filler(600) + "end"},
        {"a block of blanks after a full block", "0123456789" + filler(512) + "     ", "0123456789" + filler(512)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        e2e::Folder dir;
        write_bytes(dir.file("source.txt"), c.source);
        write_bytes(dir.file("target.txt"), std::string(3000, 'x'));  // an earlier target is replaced
        corvant::copy_step(dir.file("source.txt"), dir.file("target.txt"));
        EXPECT_EQ(c.target, e2e::read_file(dir.file("target.txt")));
        EXPECT_EQ(c.source, e2e::read_file(dir.file("source.txt")));
    }
}

TEST(CopyStep, MissingSourceGivesAnEmptyTarget) {
    e2e::Folder dir;
    write_bytes(dir.file("target.txt"), "old");
    corvant::copy_step(dir.file("missing.txt"), dir.file("target.txt"));
    EXPECT_TRUE(e2e::file_exists(dir.file("target.txt")));
    EXPECT_EQ("", e2e::read_file(dir.file("target.txt")));
}

}  // namespace
