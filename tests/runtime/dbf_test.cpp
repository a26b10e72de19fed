// The DBF file format: round trips, header bytes, damaged files, limits and
// write failures.
#include "runtime/dbf.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <iterator>

#include "runtime/error.h"
#include "runtime/table.h"
#include "support/scratch.h"
#include "support/stage.h"

namespace {

namespace fs = std::filesystem;

using testsupport::read_bytes;
using testsupport::write_bytes;

// Every test runs under a fixture built with Abort as the answer, so each reported error ends the
// call that raised it, and `failure_of` hands back the ErrorInfo it carried. sample() builds five
// 28-byte records over the types C, N, F, D and L, checked by check_new_fields just as a created
// table would be.
class DbfTest : public ::testing::Test, public testsupport::RuntimeFixture {
protected:
    DbfTest() : RuntimeFixture(rt::Answer::Abort, "dbf_test") {}
    // Five records over the five carried types.
    rt::DbfImage sample() {
        rt::DbfImage img;
        img.fields = {{"name", 'C', 6, 0, 0}, {"amount", 'N', 7, 2, 0}, {"rate", 'F', 5, 1, 0},
                      {"born", 'D', 8, 0, 0}, {"ok", 'L', 1, 0, 0}};
        rt::check_new_fields(img.fields, "sample");
        // One flag byte plus the five widths: 1 + 6 + 7 + 5 + 8 + 1 = 28, the record length
        // HeaderBytesOfACreatedTable expects.
        img.record_length = 1 + 6 + 7 + 5 + 8 + 1;
        // Each row is the flag byte, then the fields in order. The first splits as ' ', "alpha ",
        // "   1.50", "  2.5", "20240131", "T". The second has '*' as its flag, a deleted record.
        // The third has a blank amount and a blank logical.
        const char* rows[] = {" alpha    1.50  2.520240131T", "*beta    -2.00 -0.119991231F",
                              " gamma        100.020000101 ", " d        0.00  0.0        ?",
                              " e     1234.56  9.920241010T"};
        for (const char* r : rows) img.records.insert(img.records.end(), r, r + std::strlen(r));
        img.reccount = 5;
        return img;
    }
};

TEST_F(DbfTest, RoundTripKeepsFieldsRecordsAndFlags) {
    const rt::DbfImage img = sample();
    rt::write_dbf("s.dbf", img);
    const rt::DbfImage back = rt::read_dbf("s.dbf", "s");
    ASSERT_EQ(back.fields.size(), 5u);
    // Offsets count from the record start past the flag byte, each the sum of earlier widths: 1,
    // 1+6=7, 7+7=14, 14+5=19, 19+8=27. Names come back upper-cased.
    const std::vector<std::tuple<std::string, char, int, int, int>> want = {
        {"NAME", 'C', 6, 0, 1}, {"AMOUNT", 'N', 7, 2, 7}, {"RATE", 'F', 5, 1, 14}, {"BORN", 'D', 8, 0, 19},
        {"OK", 'L', 1, 0, 27}};
    for (size_t i = 0; i < want.size(); ++i) {
        const rt::FieldDesc& fd = back.fields[i];
        EXPECT_EQ(std::make_tuple(fd.name, fd.type, fd.len, fd.dec, fd.offset), want[i]) << "field " << i;
    }
    EXPECT_EQ(back.record_length, img.record_length);
    EXPECT_EQ(back.reccount, 5u);
    EXPECT_EQ(back.records, img.records);

    // Through a table: D and L come back as text, F as a number, the flag as set.
    auto t = rt::Table::open("s");
    // Records are numbered from 1 and fields from 0 here: field 3 of record 1 is BORN, and field 2
    // of record 2 is beta's RATE " -0.1".
    EXPECT_EQ(t->get(1, 3).text(), "20240131");
    EXPECT_EQ(t->get(1, 4).text(), "T");
    EXPECT_DOUBLE_EQ(t->num(2, 2), -0.1);
    EXPECT_DOUBLE_EQ(t->num(3, 1), 0);  // blank number
    EXPECT_TRUE(t->deleted(2));
    EXPECT_FALSE(t->deleted(1));
}

TEST_F(DbfTest, HeaderBytesOfACreatedTable) {
    rt::write_dbf("h.dbf", sample());
    const std::string b = read_bytes("h.dbf");
    // 32 fixed bytes, 32 per descriptor and one 0x0D terminator give 193. With five 28-byte
    // records and the closing 0x1A, the file is 193 + 140 + 1 = 334 bytes.
    const size_t header = 32 + 32 * 5 + 1;
    const size_t record = 28;
    ASSERT_EQ(b.size(), header + 5 * record + 1);
    auto byte = [&](size_t i) { return static_cast<unsigned char>(b[i]); };
    // Byte 0 is version 3. Bytes 1 to 3 are years since 1900 modulo 256, month and day. Bytes 4 to
    // 7 hold the record count, 8 and 9 the header length, and 10 and 11 the record length, all
    // little-endian.
    EXPECT_EQ(byte(0), 3);
    std::time_t now = std::time(nullptr);
    std::tm today{};
    localtime_r(&now, &today);
    EXPECT_EQ(byte(1), today.tm_year % 256);
    EXPECT_EQ(byte(2), today.tm_mon + 1);
    EXPECT_EQ(byte(3), today.tm_mday);
    EXPECT_EQ(byte(4) | byte(5) << 8 | byte(6) << 16 | byte(7) << 24, 5);
    EXPECT_EQ(byte(8) | byte(9) << 8, static_cast<int>(header));
    EXPECT_EQ(byte(10) | byte(11) << 8, static_cast<int>(record));
    for (size_t i = 12; i < 32; ++i) EXPECT_EQ(byte(i), 0) << "reserved byte " << i;
    // First descriptor: upper-case name padded with zeros, type, zeros, length, decimals, zeros.
    const char name[11] = {'N', 'A', 'M', 'E', 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(&b[32], name, 11), 0);
    EXPECT_EQ(b[32 + 11], 'C');
    for (size_t i = 12; i < 16; ++i) EXPECT_EQ(byte(32 + i), 0);
    EXPECT_EQ(byte(32 + 16), 6);
    // Offset 64 starts the second descriptor, AMOUNT; byte 17 of a descriptor is its decimal
    // count.
    EXPECT_EQ(byte(64 + 17), 2);  // AMOUNT's decimals
    for (size_t i = 18; i < 32; ++i) EXPECT_EQ(byte(64 + i), 0);
    EXPECT_EQ(byte(header - 1), 0x0D);
    // The first record's flag is blank and the second's is '*', matching the sample rows.
    EXPECT_EQ(b[header], ' ');
    EXPECT_EQ(b[header + record], '*');
    EXPECT_EQ(byte(b.size() - 1), 0x1A);
    EXPECT_FALSE(fs::exists("h.dbf.tmp")) << "no temporary file is left";
    // Only h.dbf may remain in the scratch folder after the write.
    for (const auto& entry : fs::directory_iterator(".")) EXPECT_EQ(entry.path().filename(), "h.dbf");
}

TEST_F(DbfTest, DamagedFilesAreClearErrorsNamingTheFile) {
    rt::write_dbf("good.dbf", sample());
    const std::string good = read_bytes("good.dbf");
    const size_t header = 32 + 32 * 5 + 1;
    // Stores a 16-bit little-endian value, as the header keeps its lengths.
    auto set16 = [](std::string& b, size_t at, unsigned v) {
        b[at] = static_cast<char>(v & 0xFF);
        b[at + 1] = static_cast<char>(v >> 8);
    };
    struct Case {
        const char* name;
        std::function<void(std::string&)> damage;
        const char* what;  // a fragment of the detail
    };
    // Shifting the header length by 32 claims one descriptor fewer or more. A record length of 27
    // or 40 disagrees with the fields' 28. Setting byte 7 to 0x7F raises the count to 0x7F000005,
    // far beyond the 5 records present. Byte 32 + 32 + 16 is AMOUNT's length, and byte 32 starts
    // the first name.
    const std::vector<Case> cases = {
        {"empty file", [](std::string& b) { b.clear(); }, "shorter than a table header"},
        {"cut in the fixed header", [](std::string& b) { b.resize(20); }, "shorter than a table header"},
        {"cut in the descriptors", [](std::string& b) { b.resize(100); }, "shorter than its header"},
        {"header length too short", [&](std::string& b) { set16(b, 8, header - 32); }, "header length"},
        {"header length too long", [&](std::string& b) { set16(b, 8, header + 32); }, "header length"},
        {"no end mark", [&](std::string& b) { b[header - 1] = 'X'; }, "header length"},
        {"record length too short", [&](std::string& b) { set16(b, 10, 27); }, "record length 27"},
        {"record length too long", [&](std::string& b) { set16(b, 10, 40); }, "record length 40"},
        {"more records announced", [](std::string& b) { b[4] = 9; }, "announces 9 records"},
        {"a huge record count", [](std::string& b) { b[7] = 0x7F; }, "but the file holds only 5"},
        {"field of length 0", [](std::string& b) { b[32 + 32 + 16] = 0; }, "field AMOUNT has length 0"},
        {"field without a name", [](std::string& b) { b[32] = 0; }, "descriptor 1 has no name"},
        {"not version 3", [](std::string& b) { b[0] = 0x30; }, "version byte 0x30"},
    };
    for (const Case& c : cases) {
        std::string bytes = good;
        c.damage(bytes);
        write_bytes("bad.dbf", bytes);
        // The code, file, table and detail all come from the same report; a damaged table is never
        // one the run can go on from.
        const rt::ErrorInfo e = failure_of([] { rt::read_dbf("bad.dbf", "bad"); });
        EXPECT_EQ(e.code, rt::kDamagedTable) << c.name;
        EXPECT_EQ(e.file, "bad.dbf") << c.name;
        EXPECT_EQ(e.table, "bad") << c.name;
        EXPECT_FALSE(e.can_go_on) << c.name;
        EXPECT_NE(e.detail.find("bad.dbf"), std::string::npos) << c.name << ": " << e.detail;
        EXPECT_NE(e.detail.find(c.what), std::string::npos) << c.name << ": " << e.detail;
    }
}

// Every cut of a sound file is refused without reading past the data (the
// sanitizer build watches the reads); only the missing 0x1A is harmless.
TEST_F(DbfTest, EveryTruncationIsRefused) {
    rt::write_dbf("good.dbf", sample());
    const std::string good = read_bytes("good.dbf");
    // Tries every prefix from 0 up to size minus 2 bytes, so 333 cuts of the 334-byte file: every
    // cut except the one dropping only the final 0x1A.
    for (size_t n = 0; n + 1 < good.size(); ++n) {
        const std::vector<char> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
        const rt::ErrorInfo e = failure_of([&] { rt::parse_dbf(cut, "cut.dbf", "cut"); });
        EXPECT_EQ(e.code, rt::kDamagedTable) << "cut at " << n;
    }
    // Losing just the 0x1A still yields all five records.
    const std::vector<char> no_end_mark(good.begin(), good.end() - 1);
    EXPECT_EQ(rt::parse_dbf(no_end_mark, "x.dbf", "x").reccount, 5u);
}

TEST_F(DbfTest, MemoAndUnknownFieldsNameTableAndField) {
    rt::write_dbf("m.dbf", sample());
    std::string bytes = read_bytes("m.dbf");
    // Third descriptor, RATE, at 32 + 2 * 32; byte 11 of a descriptor is its type letter.
    bytes[32 + 2 * 32 + 11] = 'M';  // RATE becomes a memo field
    write_bytes("m.dbf", bytes);
    rt::ErrorInfo e = failure_of([] { rt::read_dbf("m.dbf", "m"); });
    EXPECT_EQ(e.code, rt::kUnsupported);
    EXPECT_EQ(e.table, "m");
    EXPECT_EQ(e.field, "RATE");
    EXPECT_NE(e.detail.find("memo"), std::string::npos) << e.detail;

    // An unknown letter is also unsupported, and the detail quotes the letter.
    bytes[32 + 2 * 32 + 11] = 'B';
    write_bytes("m.dbf", bytes);
    e = failure_of([] { rt::read_dbf("m.dbf", "m"); });
    EXPECT_EQ(e.code, rt::kUnsupported);
    EXPECT_NE(e.detail.find("'B'"), std::string::npos) << e.detail;
}

TEST_F(DbfTest, AMissingFileIsAnOpenError) {
    const rt::ErrorInfo e = failure_of([] { rt::read_dbf("nothere.dbf", "nothere"); });
    EXPECT_EQ(e.code, rt::kOpenError);
    EXPECT_EQ(e.file, "nothere.dbf");
}

TEST_F(DbfTest, TwoThousandFortySixFieldsAndNoMore) {
    std::vector<rt::FieldDesc> fields;
    // Each field costs 32 header bytes. 2046 fields give 32 + 65472 + 1 = 65505, which still fits
    // the 16-bit header length; a 2047th would make 65537.
    for (int i = 1; i <= rt::kMaxFields; ++i) fields.push_back({"v" + std::to_string(i), 'N', 6, 0, 0});
    auto t = rt::Table::create("wide", fields);
    uint32_t rec = t->append_blank();
    // Writes into the last field, so a value at the far end of a wide record survives the round
    // trip.
    t->put(rec, rt::kMaxFields - 1, rt::Value(rt::integer(7)));
    t->flush();
    const std::string b = read_bytes("wide.dbf");
    EXPECT_EQ((static_cast<unsigned char>(b[8]) | static_cast<unsigned char>(b[9]) << 8), 32 + 32 * 2046 + 1);
    auto back = rt::Table::open("wide");
    EXPECT_EQ(back->fcount(), rt::kMaxFields);
    EXPECT_EQ(back->field_pos("V2046"), rt::kMaxFields - 1);
    EXPECT_DOUBLE_EQ(back->num(1, rt::kMaxFields - 1), 7);

    // The failed create leaves no file at all.
    fields.push_back({"v2047", 'N', 6, 0, 0});
    const rt::ErrorInfo e = failure_of([&] { rt::Table::create("wider", fields); });
    EXPECT_EQ(e.code, rt::kTooManyFields);
    EXPECT_EQ(e.table, "wider");
    EXPECT_FALSE(fs::exists("wider.dbf")) << "no damaged file is left";
}

TEST_F(DbfTest, BadNewFieldsAreRefused) {
    struct Case {
        rt::FieldDesc fd;
        int code;
    };
    // Empty, eleven-character and spaced names; the memo type; widths 0 and 256; decimals equal to
    // the width; negative decimals. Only memo is reported as unsupported, the rest as create
    // errors.
    const std::vector<Case> cases = {
        {{"", 'C', 5, 0, 0}, rt::kCreateError},          {{"elevenchars", 'C', 5, 0, 0}, rt::kCreateError},
        {{"a b", 'C', 5, 0, 0}, rt::kCreateError},       {{"memo", 'M', 10, 0, 0}, rt::kUnsupported},
        {{"zero", 'C', 0, 0, 0}, rt::kCreateError},      {{"big", 'C', 256, 0, 0}, rt::kCreateError},
        {{"dec", 'N', 4, 4, 0}, rt::kCreateError},       {{"neg", 'N', 4, -1, 0}, rt::kCreateError},
    };
    for (const Case& c : cases) {
        std::vector<rt::FieldDesc> fields = {c.fd};
        const rt::ErrorInfo e = failure_of([&] { rt::check_new_fields(fields, "t"); });
        EXPECT_EQ(e.code, c.code) << "field '" << c.fd.name << "'";
    }
    // Names clash regardless of case, so "a" and "A" count as duplicates.
    std::vector<rt::FieldDesc> twice = {{"a", 'C', 1, 0, 0}, {"A", 'N', 2, 0, 0}};
    EXPECT_EQ(failure_of([&] { rt::check_new_fields(twice, "t"); }).code, rt::kCreateError);

    // Type letters in either case; decimals of text fields are dropped.
    std::vector<rt::FieldDesc> ok = {{"city", 'c', 20, 3, 0}, {"n", 'n', 3, 2, 0}};
    rt::check_new_fields(ok, "t");
    EXPECT_EQ(ok[0].type, 'C');
    EXPECT_EQ(ok[0].dec, 0);
    EXPECT_EQ(ok[1].type, 'N');
    // check_new_fields also fills offsets: the second field starts at 1 + 20 = 21.
    EXPECT_EQ(ok[1].offset, 21);
}

TEST_F(DbfTest, ATableOfNoFieldsIsSound) {
    // With no fields a record is only its flag byte, so the length reads back as 1.
    auto t = rt::Table::create("nofields", {});
    t->append_blank();
    t->append_blank();
    t->flush();
    const rt::DbfImage img = rt::read_dbf("nofields.dbf", "nofields");
    EXPECT_TRUE(img.fields.empty());
    EXPECT_EQ(img.record_length, 1u);
    EXPECT_EQ(img.reccount, 2u);
}

TEST_F(DbfTest, StreamingWriterMatchesWholeWrite) {
    const rt::DbfImage img = sample();
    {
        rt::DbfWriter w("stream.dbf", img.fields, "stream");
        EXPECT_EQ(w.record_length(), img.record_length);
        // Records may come in batches of any size; 2 then 3 gives the same bytes as one whole
        // write.
        w.write_records(img.records.data(), 2);
        w.write_records(img.records.data() + 2 * img.record_length, 3);
        w.finish();
    }
    rt::write_dbf("whole.dbf", img);
    EXPECT_EQ(read_bytes("stream.dbf"), read_bytes("whole.dbf"));

    {
        // Destroyed without finish(): the directory must still hold only stream.dbf and whole.dbf.
        rt::DbfWriter unfinished("gone.dbf", img.fields, "gone");
        unfinished.write_records(img.records.data(), 1);
    }
    EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 2)
        << "an unfinished writer leaves neither the table nor its temporary file";
}

TEST_F(DbfTest, AFolderThatCannotBeWrittenIsACreateError) {
    // A missing folder is a create error, and the error names the requested path.
    const rt::ErrorInfo e = failure_of([&] { rt::write_dbf("no/such/folder/t.dbf", sample()); });
    EXPECT_EQ(e.code, rt::kCreateError);
    EXPECT_EQ(e.file, "no/such/folder/t.dbf");
}

// A file-size limit stands in for a full disk: the write fails, the error names
// the file, the old table is untouched and no temporary file is left.
TEST_F(DbfTest, AFailedWriteKeepsTheOldTable) {
    rt::write_dbf("keep.dbf", sample());
    const std::string before = read_bytes("keep.dbf");
    rt::DbfImage big = sample();
    // Doubling twelve times gives 5 * 4096 = 20480 records of 28 bytes, about 573 KB, far past the
    // 4096-byte limit set in the child.
    for (int i = 0; i < 12; ++i) big.records.insert(big.records.end(), big.records.begin(), big.records.end());
    big.reccount *= 1u << 12;

    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // With SIGXFSZ ignored, a write over the limit fails with an error instead of killing the
        // child.
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        int status = 10;
        // The handler records whether the report was a write error naming keep.dbf. Answering
        // Abort makes write_dbf throw AbortRun, and the child exits with that status; 12 means the
        // write wrongly succeeded.
        rt::set_error_handler([&](const rt::ErrorInfo& e) {
            status = (e.code == rt::kWriteError && e.file == "keep.dbf" &&
                      e.detail.find("keep.dbf") != std::string::npos)
                         ? 0
                         : 11;
            return rt::Answer::Abort;
        });
        try {
            rt::write_dbf("keep.dbf", big);
            // _exit ends the child without unwinding or running exit handlers, so the child does
            // not go on to run the test framework's own cleanup.
            _exit(12);
        } catch (const rt::AbortRun&) {
            _exit(status);
        }
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(read_bytes("keep.dbf"), before);
    // Only keep.dbf remains: no temporary file outlived the failed write.
    EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 1);
}

}  // namespace

namespace {

// A rewrite with the very bytes a file holds leaves the file itself alone (no
// temporary file renamed over it); any other content replaces it whole.
TEST(WriteFileReplacing, SameBytesKeepTheFileOtherBytesReplaceIt) {
    testsupport::ScratchFolder scratch("write_replacing_test");
    const std::string path = scratch.file("data.bin");
    // The two pieces join into "abcdef", the same bytes the next call writes, so the file must
    // keep its inode.
    rt::write_file_replacing(path, {"abc", "def"});
    struct stat before{};
    ASSERT_EQ(0, ::stat(path.c_str(), &before));

    rt::write_file_replacing(path, {"abcdef"});
    struct stat same{};
    ASSERT_EQ(0, ::stat(path.c_str(), &same));
    EXPECT_EQ(before.st_ino, same.st_ino);
    EXPECT_EQ("abcdef", testsupport::read_bytes(path));

    // The replacement is made beside the old file, so it is another file.
    rt::write_file_replacing(path, {"abcdeg"});
    struct stat after{};
    ASSERT_EQ(0, ::stat(path.c_str(), &after));
    EXPECT_NE(before.st_ino, after.st_ino);
    // Shorter, longer and empty contents each replace the file whole.
    for (const std::string next : {"abcdeg", "abcde", "abcdefg", ""}) {
        rt::write_file_replacing(path, {next});
        EXPECT_EQ(next, testsupport::read_bytes(path));
    }
    // Every replacement left only data.bin in the folder.
    EXPECT_EQ(1u, std::distance(std::filesystem::directory_iterator(scratch.path()),
                                std::filesystem::directory_iterator{}));
}

}  // namespace
