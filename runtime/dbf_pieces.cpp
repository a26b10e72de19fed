#include "runtime/dbf_pieces.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "runtime/files.h"
#include "runtime/interrupt.h"
#include "runtime/run_context.h"

namespace rt {

namespace {

// The pieces of one write and what its threads share: the next piece to take,
// whether to stop, and the first failure, which the calling thread reports.
class PieceQueue {
public:
    PieceQueue(uint32_t rows, uint32_t per_piece) : rows_(rows), per_piece_(per_piece) {}

    // The first row and the count of the next piece; false when every piece is
    // taken or the write stops.
    bool take(uint32_t& first, uint32_t& n) {
        if (stopped_.load(std::memory_order_relaxed)) return false;
        const uint64_t start = next_.fetch_add(per_piece_, std::memory_order_relaxed);
        if (start >= rows_) return false;
        first = static_cast<uint32_t>(start) + 1;
        n = static_cast<uint32_t>(std::min<uint64_t>(per_piece_, rows_ - start));
        return true;
    }
    void stop() { stopped_.store(true, std::memory_order_relaxed); }

    // The first failure is kept, and every thread stops at its next piece.
    void failed(int err, std::exception_ptr exception) {
        {
            std::lock_guard<std::mutex> lock(mu_);
            if (err_ == 0 && !exception_) {
                err_ = err;
                exception_ = std::move(exception);
            }
        }
        stop();
    }
    // Called once the threads are joined: rethrows the first exception, or
    // gives the errno of the first failed write (0 for none).
    int first_failure() const {
        if (exception_) std::rethrow_exception(exception_);
        return err_;
    }

private:
    const uint64_t rows_, per_piece_;
    std::atomic<uint64_t> next_{0};  // row index (0-based) of the next piece
    std::atomic<bool> stopped_{false};
    std::mutex mu_;
    int err_ = 0;
    std::exception_ptr exception_;
};

// One thread's share: takes pieces and writes them at their offsets until none
// is left or the write stops. The calling thread checks for a signal before each
// piece; its Interrupted is kept as a failure like any other.
void write_pieces(PieceQueue& queue, const PositionedFile& file, const RecordPiece& piece, uint64_t records_at,
                  uint32_t length, bool checks_signals) noexcept {
    try {
        uint32_t first = 0, n = 0;
        while (queue.take(first, n)) {
            if (checks_signals) check_interrupt();
            const std::string_view bytes = piece(first, n);
            const uint64_t offset = records_at + static_cast<uint64_t>(first - 1) * length;
            if (const int err = file.write_at(offset, bytes.data(), bytes.size())) {
                queue.failed(err, nullptr);
                return;
            }
        }
    } catch (...) {
        queue.failed(0, std::current_exception());
    }
}

// The writing threads besides the calling one. They start with the interrupt
// signals blocked, so that a signal's handler runs on the calling thread, the
// one that checks for it. The destructor stops and joins them, also when the
// caller unwinds; none is ever detached.
class Crew {
public:
    explicit Crew(PieceQueue& queue) : queue_(queue) {}
    ~Crew() {
        queue_.stop();
        join();
    }
    Crew(const Crew&) = delete;
    Crew& operator=(const Crew&) = delete;

    // Starts a thread running work; a thread that cannot be started leaves its
    // share to the others.
    void start(std::function<void()> work) {
        const sigset_t blocked = interrupt_signals();
        sigset_t previous;
        ::pthread_sigmask(SIG_BLOCK, &blocked, &previous);
        try {
            threads_.emplace_back(std::move(work));
        } catch (const std::system_error&) {
        }
        ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    }
    void join() {
        for (std::thread& t : threads_) {
            if (t.joinable()) t.join();
        }
    }

private:
    PieceQueue& queue_;
    std::vector<std::thread> threads_;
};

}  // namespace

void write_dbf_in_pieces(const std::string& path, std::vector<FieldDesc> fields, const std::string& table,
                         uint32_t rows, const MakeRecordPiece& make_piece, unsigned threads) {
    check_new_fields(fields, table);
    uint32_t length = 1;
    for (const FieldDesc& fd : fields) length += static_cast<uint32_t>(fd.len);
    const std::vector<char> header = dbf_header(fields, rows);
    const uint64_t records_at = header.size();
    const uint64_t end_at = records_at + static_cast<uint64_t>(rows) * length;

    PositionedFile file(path, table);
    if (!file.reserve(end_at + 1)) threads = 1;  // the bytes must then come in order
    if (const int err = file.write_at(0, header.data(), header.size())) file.abandon(err);

    const uint32_t per_piece = static_cast<uint32_t>(std::clamp<uint64_t>(kRecordPieceBytes / length, 1, std::max(rows, 1u)));
    const uint64_t pieces = (static_cast<uint64_t>(rows) + per_piece - 1) / per_piece;
    threads = static_cast<unsigned>(std::clamp<uint64_t>(threads, 1, std::max<uint64_t>(pieces, 1)));
    PieceQueue queue(rows, per_piece);
    {
        Crew crew(queue);
        // The helpers run in the caller's context: a piece is made from what
        // the caller's run holds, not the main one's.
        RunContext& owner = context();
        for (unsigned t = 1; t < threads; ++t) {
            crew.start([&, piece = make_piece(per_piece)] {
                const ScopedContext in_owner(owner);
                write_pieces(queue, file, piece, records_at, length, false);
            });
        }
        write_pieces(queue, file, make_piece(per_piece), records_at, length, true);
    }
    if (const int err = queue.first_failure()) file.abandon(err);
    check_interrupt();
    const char end_mark = kEndOfFile;
    if (const int err = file.write_at(end_at, &end_mark, 1)) file.abandon(err);
    file.commit();
}

}  // namespace rt
