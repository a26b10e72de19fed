// Tables as other programs write them: text fields padded with NUL bytes give
// the same files as blank-padded ones, and the values another reader takes.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "e2e/small_inputs.h"
#include "support/command.h"

namespace {

namespace fs = std::filesystem;

using Inputs = e2e::SmallInputs;

const std::vector<std::string> kInputs = {"ti.dbf", "inv.dbf", "words.dbf", "geo.dbf"};

// Every file a run wrote (inputs and index files beside them left out of
// neither: nr2.idx and word1.idx are outputs too).
std::map<std::string, std::string> outputs(const e2e::Folder& dir) {
    std::map<std::string, std::string> files = e2e::snapshot(dir.path());
    for (const std::string& in : kInputs) files.erase(in);
    return files;
}

// The bytes of a table file with every trailing blank of its text fields made
// a NUL byte, as some writers pad them.
void pad_with_nuls(const std::string& path) {
    std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
    std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const uint32_t records = static_cast<unsigned char>(bytes[4]) | (static_cast<unsigned char>(bytes[5]) << 8);
    const size_t header = static_cast<unsigned char>(bytes[8]) | (static_cast<unsigned char>(bytes[9]) << 8);
    const size_t length = static_cast<unsigned char>(bytes[10]) | (static_cast<unsigned char>(bytes[11]) << 8);
    size_t offset = 1;
    for (size_t d = 32; bytes[d] != 0x0D; d += 32) {
        const size_t width = static_cast<unsigned char>(bytes[d + 16]);
        if (bytes[d + 11] == 'C') {
            for (uint32_t r = 0; r < records; ++r) {
                char* p = &bytes[header + r * length + offset];
                for (size_t i = width; i > 0 && p[i - 1] == ' '; --i) p[i - 1] = '\0';
            }
        }
        offset += width;
    }
    f.seekp(0);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

TEST(OtherWriters, TextFieldsPaddedWithNulsReadAsBlanks) {
    e2e::Folder blank_dir, nul_dir;
    Inputs().write(blank_dir);
    Inputs().write(nul_dir);
    for (const char* t : {"ti.dbf", "inv.dbf", "geo.dbf"}) pad_with_nuls(nul_dir.file(t));

    const e2e::RunResult blank_run = e2e::run_corvant(blank_dir.path(), e2e::answers("1", "inv"));
    const e2e::RunResult nul_run = e2e::run_corvant(nul_dir.path(), e2e::answers("1", "inv"));
    ASSERT_EQ(0, blank_run.status) << blank_run.err;
    EXPECT_EQ(0, nul_run.status) << nul_run.err;
    EXPECT_EQ("", nul_run.err);
    const auto expected = outputs(blank_dir);
    const auto actual = outputs(nul_dir);
    ASSERT_EQ(expected.size(), actual.size());
    for (const auto& [name, bytes] : expected) {
        if (name.size() > 4 && name.substr(name.size() - 4) == ".dbf") {
            EXPECT_EQ(e2e::table_rows(blank_dir.file(name)), e2e::table_rows(nul_dir.file(name))) << name;
        } else {
            EXPECT_EQ("", e2e::first_difference(bytes, actual.at(name))) << name;
        }
    }

    // Another reader takes the same values from the NUL-padded file.
    const testsupport::CommandRun check = testsupport::run_command("/usr/bin/python3 -c 'import dbfread' 2>&1");
    if (check.status != 0) GTEST_SKIP() << "the Debian package python3-dbfread is not installed";
    const testsupport::CommandRun theirs = testsupport::run_command(
        "cd '" + nul_dir.path() +
        "' && /usr/bin/python3 -c 'import dbfread\n"
        "for r in dbfread.DBF(\"inv.dbf\", raw=True):\n"
        "    print(\"|\".join(v.rstrip(b\"\\0 \").decode() for v in r.values()))' 2>&1");
    ASSERT_EQ(0, theirs.status) << theirs.out;
    std::string ours;
    for (const auto& row : e2e::table_rows(nul_dir.file("inv.dbf"))) {
        for (size_t i = 0; i < row.size(); ++i) ours += (i ? "|" : "") + row[i];
        ours += "\n";
    }
    EXPECT_EQ(theirs.out, ours);
}

}  // namespace
