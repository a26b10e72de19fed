// Inputs that the table reader and the index reader once mishandled, kept with
// their bytes inline (the fuzz targets under fuzz/ search for more; an input
// they find goes here once it is fixed). Each must end in the report named,
// never in a crash, a read past the data or a report that misleads.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "runtime/dbf.h"
#include "runtime/error.h"
#include "runtime/index.h"
#include "runtime/table.h"
#include "support/scratch.h"
#include "support/stage.h"

namespace {

using testsupport::write_bytes;

// A sound table of one field NR C2 and one record "P1", with edits applied.
std::string one_field_table(const std::string& name = std::string("NR\0\0\0\0\0\0\0\0\0", 11), char type = 'C') {
    std::string b(32, '\0');
    b[0] = 3;
    b[4] = 1;                           // one record
    b[8] = 65;                          // header: 32 + 32 + 1
    b[10] = 3;                          // record: flag + 2
    std::string d = name;
    d.resize(11, '\0');
    d += type;
    d += std::string(4, '\0');
    d += '\x02';                        // length 2
    d += std::string(15, '\0');
    return b + d + "\r" + " P1" + "\x1A";
}

class FuzzRegression : public ::testing::Test, public testsupport::RuntimeFixture {
protected:
    FuzzRegression() : RuntimeFixture(rt::Answer::Abort, "fuzz_regression") {}
};

TEST_F(FuzzRegression, TheSoundTableIsRead) {
    const std::string b = one_field_table();
    const rt::DbfImage img = rt::parse_dbf(std::vector<char>(b.begin(), b.end()), "t.dbf", "t");
    ASSERT_EQ(1u, img.fields.size());
    EXPECT_EQ("NR", img.fields[0].name);
    EXPECT_EQ(std::string(" P1"), std::string(img.records.begin(), img.records.end()));
}

// Garbage where the descriptors stand: once an "unsupported field type" that
// named a field of control bytes; now a damaged table, the bytes shown as \xNN.
TEST_F(FuzzRegression, GarbageDescriptorsAreDamageNotAFieldType) {
    struct Case {
        const char* name;
        std::string bytes;
        const char* says;
    };
    const std::vector<Case> cases = {
        {"name of 8-bit bytes", one_field_table("\xA0\xA1\xA2", 'C'), "holds no field name (\"\\xA0\\xA1\\xA2\")"},
        {"name with an escape byte", one_field_table("N\x1B[2J", 'C'), "holds no field name (\"N\\x1B[2J\")"},
        {"type byte 0x01", one_field_table(std::string("NR"), '\x01'), "(NR) holds no field type '\\x01'"},
        {"type byte 0xFF", one_field_table(std::string("NR"), '\xFF'), "(NR) holds no field type '\\xFF'"},
    };
    for (const Case& c : cases) {
        const rt::ErrorInfo e =
            failure_of([&] { rt::parse_dbf(std::vector<char>(c.bytes.begin(), c.bytes.end()), "t.dbf", "t"); });
        EXPECT_EQ(rt::kDamagedTable, e.code) << c.name;
        EXPECT_NE(std::string::npos, e.detail.find(c.says)) << c.name << ": " << e.detail;
        // No byte of the file reaches the screen as a control byte.
        for (const char ch : rt::describe(e)) EXPECT_FALSE(static_cast<unsigned char>(ch) < 32) << c.name;
    }
    // A letter that is no carried type stays an unsupported field type.
    const std::string memo = one_field_table(std::string("NR"), 'M');
    EXPECT_EQ(rt::kUnsupported,
              failure_of([&] { rt::parse_dbf(std::vector<char>(memo.begin(), memo.end()), "t.dbf", "t"); }).code);
}

// A count of more digits than 64 bits hold was once read as 0 entries (the
// conversion failed without a word) and the file accepted.
TEST_F(FuzzRegression, AnIndexCountBeyondItsRangeIsDamage) {
    write_bytes("t.dbf", one_field_table());
    const std::unique_ptr<rt::Table> t = rt::Table::open("t");
    for (const std::string count : {"99999999999999999999999", "4294967296", "-1", "+1", "1 "}) {
        write_bytes("x.idx", "CVIDX1\nnr\nunique 0\ncount " + count + "\n");
        const rt::ErrorInfo e = failure_of([&] { rt::Index::open(*t, "x"); });
        EXPECT_EQ(rt::kDamagedIndex, e.code) << count;
        EXPECT_NE(std::string::npos, e.detail.find("count N")) << count << ": " << e.detail;
    }
    write_bytes("x.idx", "CVIDX1\nnr\nunique 0\ncount 1\n" + std::string("\x01\0\0\0", 4));
    EXPECT_EQ(1u, rt::Index::open(*t, "x")->size());
}

// A folder where a table or index file should be opened once read as a file
// of no bytes ("shorter than a table header"); it is a folder in the way.
TEST_F(FuzzRegression, AFolderInPlaceOfATableOrIndex) {
    std::filesystem::create_directory("d.dbf");
    rt::ErrorInfo e = failure_of([] { rt::read_dbf("d.dbf", "d"); });
    EXPECT_EQ(rt::kOpenError, e.code);
    EXPECT_NE(std::string::npos, e.detail.find("a folder named d.dbf is in the way")) << e.detail;

    write_bytes("t.dbf", one_field_table());
    const std::unique_ptr<rt::Table> t = rt::Table::open("t");
    std::filesystem::create_directory("d.idx");
    e = failure_of([&] { rt::Index::open(*t, "d"); });
    EXPECT_EQ(rt::kOpenError, e.code);
    EXPECT_NE(std::string::npos, e.detail.find("a folder named d.idx is in the way")) << e.detail;
}

}  // namespace
