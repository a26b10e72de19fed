// A table file written in pieces by several threads: the same bytes as the
// one-thread writer whatever the thread count and the piece boundaries, in
// order through a file that cannot be reserved (a device), and every way the
// write can end early (a failing piece, a signal) reaches the calling thread,
// leaves the old file and no temporary file.
#include "runtime/dbf_pieces.h"

#include <fcntl.h>
#include <stdlib.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "runtime/interrupt.h"
#include "support/scratch.h"
#include "support/stage.h"

namespace {

namespace fs = std::filesystem;

// Fields F1 ... Fn of type C, widths 1, 2, 3, 1, 2, 3 ...
std::vector<rt::FieldDesc> fields_of(int n) {
    std::vector<rt::FieldDesc> fields;
    for (int k = 1; k <= n; ++k) fields.push_back({"F" + std::to_string(k), 'C', 1 + (k - 1) % 3, 0, 0});
    return fields;
}

uint32_t record_length(const std::vector<rt::FieldDesc>& fields) {
    uint32_t length = 1;
    for (const rt::FieldDesc& f : fields) length += static_cast<uint32_t>(f.len);
    return length;
}

// Record `row`: its flag byte and then bytes that differ from row to row and
// from byte to byte, so that a piece at the wrong place or a record written
// twice shows.
void fill_record(uint32_t row, uint32_t length, char* record) {
    record[0] = row % 7 == 0 ? '*' : ' ';
    for (uint32_t i = 1; i < length; ++i) record[i] = static_cast<char>('A' + (row * 31 + i) % 26);
}

// Pieces of rows made by fill_record; `on_row` runs before each row is filled.
rt::MakeRecordPiece pieces_of(const std::vector<rt::FieldDesc>& fields,
                              std::function<void(uint32_t row)> on_row = nullptr) {
    const uint32_t length = record_length(fields);
    return [length, on_row](uint32_t per_piece) {
        auto buffer = std::make_shared<std::string>(static_cast<size_t>(per_piece) * length, '\0');
        return [length, on_row, buffer](uint32_t first, uint32_t n) {
            for (uint32_t i = 0; i < n; ++i) {
                if (on_row) on_row(first + i);
                fill_record(first + i, length, buffer->data() + static_cast<size_t>(i) * length);
            }
            return std::string_view(*buffer).substr(0, static_cast<size_t>(n) * length);
        };
    };
}

// The same table through the one-thread writer of whole tables.
std::string written_by_dbf_writer(const std::string& path, const std::vector<rt::FieldDesc>& fields, uint32_t rows) {
    rt::DbfWriter out(path, fields, "t");
    std::string record(out.record_length(), '\0');
    for (uint32_t row = 1; row <= rows; ++row) {
        fill_record(row, out.record_length(), record.data());
        out.write_records(record.data(), 1);
    }
    out.finish();
    return testsupport::read_bytes(path);
}

// The names in the folder other than `keep`: temporary files left behind.
std::vector<std::string> other_files(const std::string& keep) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(".")) {
        if (e.path().filename() != keep) names.push_back(e.path().filename().string());
    }
    return names;
}

class DbfPieces : public ::testing::Test, public testsupport::RuntimeFixture {
protected:
    DbfPieces() : RuntimeFixture(rt::Answer::Abort, "dbf_pieces_test") {}
};

TEST_F(DbfPieces, EveryThreadCountWritesTheBytesOfTheOneThreadWriter) {
    struct Case {
        const char* name;
        int fields;
        uint32_t rows;
    };
    // Pieces hold up to 1 MiB of records: 52,428 of 20 bytes (9 fields),
    // 87 of 12,001 bytes.
    const std::vector<Case> cases = {
        {"no record", 9, 0},
        {"no field", 0, 5},
        {"no field and no record", 0, 0},
        {"one record", 9, 1},
        {"one piece less one record", 9, 52'427},
        {"three pieces and an odd rest", 9, 3 * 52'428 + 17},
        {"wide records, many pieces", 2000, 87 * 9 + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<rt::FieldDesc> fields = fields_of(c.fields);
        const std::string expected = written_by_dbf_writer("one.dbf", fields, c.rows);
        for (unsigned threads : {1u, 2u, 3u, 8u, 40u}) {
            SCOPED_TRACE(threads);
            rt::write_dbf_in_pieces("pieces.dbf", fields, "pieces", c.rows, pieces_of(fields), threads);
            const std::string actual = testsupport::read_bytes("pieces.dbf");
            ASSERT_EQ(expected.size(), actual.size());
            EXPECT_TRUE(expected == actual);
        }
        EXPECT_EQ(std::vector<std::string>{"one.dbf"}, other_files("pieces.dbf"));
    }
}

// A FIFO cannot be reserved: the pieces come in order, through the one
// calling thread, and the reader at the other end gets the file's bytes.
TEST_F(DbfPieces, AFileThatCannotBeReservedGetsThePiecesInOrder) {
    const std::vector<rt::FieldDesc> fields = fields_of(9);
    const uint32_t rows = 2 * 52'428 + 5;
    const std::string expected = written_by_dbf_writer("one.dbf", fields, rows);
    // A device under the name is written in place, with no space to reserve:
    // here the far end of a pseudo-terminal in raw mode, which passes every
    // byte through unchanged to the side this test reads.
    const int in = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(in, 0);
    ASSERT_EQ(0, ::grantpt(in));
    ASSERT_EQ(0, ::unlockpt(in));
    const std::string device = ::ptsname(in);
    const int keep_open = ::open(device.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(keep_open, 0);
    termios raw{};
    ASSERT_EQ(0, ::tcgetattr(keep_open, &raw));
    ::cfmakeraw(&raw);
    ASSERT_EQ(0, ::tcsetattr(keep_open, TCSANOW, &raw));
    fs::create_symlink(device, "device.dbf");
    std::atomic<bool> done{false};
    std::exception_ptr failure;
    std::thread writer([&] {
        try {
            rt::write_dbf_in_pieces("device.dbf", fields, "device", rows, pieces_of(fields), 4);
        } catch (...) {
            failure = std::current_exception();
        }
        done = true;
    });
    std::string got;
    char buf[1 << 16];
    while (got.size() < expected.size()) {
        pollfd p{in, POLLIN, 0};
        if (::poll(&p, 1, done ? 1'000 : 10'000) <= 0) break;  // a writer that hangs fails the test, not the run
        const ssize_t n = ::read(in, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
    }
    writer.join();
    ::close(keep_open);
    ::close(in);
    if (failure) std::rethrow_exception(failure);
    ASSERT_EQ(expected.size(), got.size());
    EXPECT_TRUE(expected == got);
}

// A piece that fails (here: throws) in any thread stops the others; the
// calling thread rethrows it once every thread is joined.
TEST_F(DbfPieces, AFailingPieceReachesTheCallerAndLeavesTheOldFile) {
    testsupport::write_bytes("t.dbf", "old");
    const std::vector<rt::FieldDesc> fields = fields_of(9);
    const uint32_t rows = 20 * 52'428;
    for (unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(threads);
        const auto fail_at = [](uint32_t row) {
            if (row == 11 * 52'428 + 3) throw std::runtime_error("piece failed");
        };
        EXPECT_THROW(rt::write_dbf_in_pieces("t.dbf", fields, "t", rows, pieces_of(fields, fail_at), threads),
                     std::runtime_error);
        EXPECT_EQ("old", testsupport::read_bytes("t.dbf"));
        EXPECT_EQ(std::vector<std::string>{}, other_files("t.dbf"));
    }
}

// A signal sent while the pieces are written, from a writing thread, ends the
// write as check_interrupt() does: Interrupted from the calling thread, the
// old file kept, no temporary file. In a child process, which installs the
// handlers of a run.
TEST_F(DbfPieces, ASignalDuringTheWriteEndsItInTheCallingThread) {
    testsupport::write_bytes("t.dbf", "old");
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        rt::install_interrupt_handlers();
        std::atomic<bool> sent{false};
        const auto signal_at = [&sent](uint32_t row) {
            if (row > 5 * 52'428 && !sent.exchange(true)) ::kill(::getpid(), SIGINT);
        };
        const std::vector<rt::FieldDesc> fields = fields_of(9);
        int status = 10;
        try {
            rt::write_dbf_in_pieces("t.dbf", fields, "t", 40 * 52'428, pieces_of(fields, signal_at), 4);
        } catch (const rt::Interrupted& e) {
            status = e.signal == SIGINT ? 0 : 11;
        } catch (...) {
            status = 12;
        }
        if (testsupport::read_bytes("t.dbf") != "old") status = 13;
        if (!other_files("t.dbf").empty()) status = 14;
        ::_exit(status);
    }
    int status = 0;
    ASSERT_EQ(pid, ::waitpid(pid, &status, 0));
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(0, WEXITSTATUS(status));
}

}  // namespace
