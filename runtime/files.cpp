// Byte files over POSIX descriptors. A handle is the descriptor itself; the
// table below knows which descriptors this layer opened and under which name,
// so that a write error can name its file and a stray handle touches nothing.
#include "runtime/files.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "runtime/error.h"
#include "runtime/interrupt.h"
#include "runtime/links.h"
#include "runtime/run_context.h"
#include "runtime/stale_files.h"

namespace rt {

namespace {

// --- The live temporary files ---------------------------------------------------
//
// A fixed table of plain character arrays, so that a signal handler can walk it
// without allocating. A slot is filled before it is marked used and marked free
// before it is reused; the fences keep the compiler from reordering the two.
// The table is process-wide, as the handler that ends the process walks it
// for every context; each slot names the context that took it. Threads take,
// free and look up slots under slots_mutex; the handler never takes it (it
// only reads the state, which a slot gets after its names).

enum SlotState : int { kFree = 0, kWriting = 1, kSetAside = 2 };

struct Slot {
    volatile std::sig_atomic_t state = kFree;
    const RunContext* owner = nullptr;
    char tmp[PATH_MAX];
    char original[PATH_MAX];  // the file's own name
};

constexpr int kSlots = 64;
Slot slots[kSlots];
std::mutex slots_mutex;
// Process-wide and atomic: two contexts may name a temporary file beside the
// same file at once, and the names must differ.
std::atomic<unsigned long> next_number{0};  // the n of the names

Slot* take_slot(const std::string& tmp, const std::string& original, SlotState state) {
    if (tmp.size() >= PATH_MAX || original.size() >= PATH_MAX) return nullptr;
    const std::lock_guard<std::mutex> lock(slots_mutex);
    for (Slot& s : slots) {
        if (s.state != kFree) continue;
        s.owner = &context();
        std::memcpy(s.tmp, tmp.c_str(), tmp.size() + 1);
        std::memcpy(s.original, original.c_str(), original.size() + 1);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        s.state = state;
        return &s;
    }
    return nullptr;
}

void free_slot(Slot& s) {
    const std::lock_guard<std::mutex> lock(slots_mutex);
    s.state = kFree;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

// A slot of the current context; its names stay as they are until it is
// freed, which only this context does.
Slot* find_slot(const std::string& name, bool by_tmp, SlotState state) {
    const std::lock_guard<std::mutex> lock(slots_mutex);
    const RunContext* here = &context();
    for (Slot& s : slots) {
        if (s.state == state && s.owner == here && name == (by_tmp ? s.tmp : s.original)) return &s;
    }
    return nullptr;
}

// The slots in use that the current context took.
std::vector<Slot*> slots_of_context() {
    const std::lock_guard<std::mutex> lock(slots_mutex);
    const RunContext* here = &context();
    std::vector<Slot*> taken;
    for (Slot& s : slots) {
        if (s.state != kFree && s.owner == here) taken.push_back(&s);
    }
    return taken;
}

std::string temp_name(const std::string& path, const char* mark) {
    return path + mark + std::to_string(::getpid()) + "_" + std::to_string(next_number++);
}

// Async-signal-safe: a file set aside goes back unless a file took its place.
void put_back(const Slot& s) {
    struct stat st {};
    if (::lstat(s.original, &st) == 0 || ::rename(s.tmp, s.original) != 0) ::unlink(s.tmp);
}

// --- Handles --------------------------------------------------------------------

struct OpenFile {
    std::string name;
    std::string tmp;  // a file made by fcreate, until it is put in place
};

std::map<int, OpenFile>& open_files() { return context().part<std::map<int, OpenFile>>(); }

bool is_open(int handle) { return open_files().count(handle) != 0; }

// --- Files held until complete, by the name the program gives them ------------

struct Held {
    std::string staging;  // where the file is written and read while held
    std::string target;   // the file it replaces (a link's target)
};

std::map<std::string, Held>& held_files() { return context().part<std::map<std::string, Held>>(); }

}  // namespace

void write_all(int fd, std::string_view bytes, const std::string& name) {
    check_interrupt();
    while (!bytes.empty()) {
        const ssize_t n = retry_interrupted([&] { return ::write(fd, bytes.data(), std::min(bytes.size(), kWritePiece)); });
        if (n <= 0) {
            // A short write is followed by the failing one, which tells why
            // (ENOSPC for a full disk, EFBIG for the file-size limit).
            const std::string why = n < 0 ? file_failure(errno, name, true) : "nothing written";
            fail(kWriteError, "file cannot be written", why, {}, {}, name);
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
}

int fopen(const std::string& name) {
    const std::string where = held_path(in_folder(name));
    // Not blocking: a FIFO under the name would otherwise wait for a writer.
    const int fd = retry_interrupted([&] { return ::open(where.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); });
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    open_files()[fd] = {name, {}};
    return fd;
}

int fcreate(const std::string& given) {
    const std::string name = in_folder(given);
    struct stat st {};
    if (::stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {  // never to be replaced
        errno = EISDIR;
        return -1;
    }
    std::string tmp;
    const int fd = create_temp_file(name, tmp);
    if (fd < 0) return -1;
    open_files()[fd] = {name, tmp};
    return fd;
}

int64_t fread(int handle, std::string& buf, int64_t n) {
    if (!is_open(handle) || n <= 0) return 0;
    const size_t want = std::min(static_cast<size_t>(n), buf.size());
    size_t got = 0;
    while (got < want) {
        const ssize_t r = retry_interrupted([&] { return ::read(handle, buf.data() + got, want - got); });
        if (r <= 0) break;
        got += static_cast<size_t>(r);
    }
    return static_cast<int64_t>(got);
}

int64_t fwrite(int handle, std::string_view text, int64_t n) {
    const auto it = open_files().find(handle);
    if (it == open_files().end()) return 0;
    if (n >= 0 && static_cast<uint64_t>(n) < text.size()) text = text.substr(0, static_cast<size_t>(n));
    write_all(handle, text, it->second.name);
    return static_cast<int64_t>(text.size());
}

bool fclose(int handle) {
    const auto it = open_files().find(handle);
    if (it == open_files().end()) return false;
    const OpenFile file = std::move(it->second);
    open_files().erase(it);
    const bool closed = ::close(handle) == 0;
    if (file.tmp.empty()) return closed;
    if (closed && commit_temp_file(file.tmp, file.name)) return true;
    const int err = errno;  // for the caller's report
    discard_temp_file(file.tmp);
    errno = err;
    return false;
}

namespace {

// Where a file named path is really written: the file a symbolic link points
// to, through every link, also when that file is not there (yet); renaming
// over the link would replace the link itself. Each time a link is followed,
// what a killed run left beside the file it points to is cleared first: no
// cleanup at the start of a run looks into that folder.
std::string write_target(const std::string& path) {
    const std::string target = link_target(path);
    if (target != path) {
        const size_t slash = target.rfind('/');
        const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
        const std::string file = target.substr(slash == std::string::npos ? 0 : slash + 1);
        clear_stale_temp_files(folder, [&](const std::string& name) { return name == file; });
    }
    return target;
}

// A file the user may not write is never replaced or erased, although its
// folder would allow the rename: its mode says to leave it.
bool may_write(const std::string& target) {
    return ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) == 0 || errno == ENOENT;
}

// The permission bits a new file takes: those of the file it replaces, or of
// the file that stood there before ferase set it aside; none when there was none.
std::optional<mode_t> replaced_mode(const std::string& target) {
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 0777;
    const Slot* aside = find_slot(target, false, kSetAside);
    if (aside && ::stat(aside->tmp, &st) == 0) return st.st_mode & 0777;
    return std::nullopt;
}

}  // namespace

void ferase(const std::string& name) {
    const std::string target = write_target(held_path(in_folder(name)));
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !may_write(target)) return;
    const std::string aside = temp_name(target, kSetAsideMark);
    Slot* s = take_slot(aside, target, kSetAside);
    if (s) {
        if (::rename(target.c_str(), aside.c_str()) == 0) return;
        free_slot(*s);
    }
    ::unlink(target.c_str());
}

bool file_exists(const std::string& name) {
    struct stat st {};
    return ::stat(held_path(in_folder(name)).c_str(), &st) == 0;
}

// --- Temporary files ------------------------------------------------------------

int create_temp_file(const std::string& path, std::string& tmp) {
    const std::string target = write_target(held_path(in_folder(path)));
    struct stat st {};
    const bool there = ::stat(target.c_str(), &st) == 0;
    // A FIFO or a socket is no file: writing to it would hand the bytes to
    // whatever listens, and replacing it would remove what the user put there.
    if (there && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) {
        errno = ENXIO;
        return -1;
    }
    // A device is no file to replace either (renaming over it would replace
    // the node itself): it is written in place, with no temporary file.
    if (there && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        tmp.clear();
        const int fd = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        return fd;
    }
    const std::optional<mode_t> mode = replaced_mode(target);
    for (int attempt = 0; attempt < 100; ++attempt) {
        tmp = temp_name(target, kWritingMark);
        Slot* s = take_slot(tmp, target, kWriting);
        if (!s) {
            errno = tmp.size() >= PATH_MAX ? ENAMETOOLONG : EMFILE;
            return -1;
        }
        const int fd = ::open(tmp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_TRUNC | O_CLOEXEC, 0666);
        if (fd >= 0) {
            if (mode) ::fchmod(fd, *mode);
            return fd;
        }
        const int err = errno;
        free_slot(*s);
        errno = err;
        if (err != EEXIST) return -1;
    }
    return -1;
}

bool commit_temp_file(const std::string& tmp, const std::string& given) {
    if (tmp.empty()) return true;  // written in place
    const std::string path = in_folder(given);
    Slot* s = find_slot(tmp, true, kWriting);
    const std::string target = s ? std::string(s->original) : path;
    if (!may_write(target) || ::rename(tmp.c_str(), target.c_str()) != 0) return false;
    if (s) free_slot(*s);
    // A held file is set aside under its own name until it is put in place.
    for (const std::string& name : {held_path(path), target}) {
        if (Slot* aside = find_slot(name, false, kSetAside)) {
            ::unlink(aside->tmp);
            free_slot(*aside);
        }
    }
    return true;
}

std::string live_temp_file(const std::string& path) {
    const Slot* s = find_slot(write_target(in_folder(path)), false, kWriting);
    return s ? std::string(s->tmp) : std::string();
}

void discard_temp_file(const std::string& tmp) {
    if (tmp.empty()) return;  // written in place
    ::unlink(tmp.c_str());
    if (Slot* s = find_slot(tmp, true, kWriting)) free_slot(*s);
}

void finish_temp_files(bool complete) {
    held_files().clear();
    for (Slot* taken : slots_of_context()) {
        Slot& s = *taken;
        if (s.state == kSetAside && !complete) {
            put_back(s);
        } else {
            ::unlink(s.tmp);
        }
        free_slot(s);
    }
}

void finish_temp_files_now() noexcept {
    for (Slot& s : slots) {
        if (s.state == kSetAside) {
            put_back(s);
        } else if (s.state == kWriting) {
            ::unlink(s.tmp);
        }
    }
}

// --- Files replaced whole --------------------------------------------------------

namespace {

// The end of a file written under the temporary name tmp, once it is closed
// (closed false: closing failed, errno tells why): renamed into place; on
// either failure removed, and reported naming the file.
void put_closed_file_in_place(bool closed, const std::string& tmp, const std::string& path, const std::string& table) {
    if (!closed) {
        const int err = errno;
        discard_temp_file(tmp);
        fail(kWriteError, "write error", path + ": cannot write: " + file_failure(err, path, true), table, {}, path);
    }
    if (!commit_temp_file(tmp, path)) {
        const int err = errno;
        discard_temp_file(tmp);
        fail(kWriteError, "write error", path + ": cannot replace the file: " + file_failure(err, path, true), table,
             {}, path);
    }
}

}  // namespace

ReplacingFile::ReplacingFile(std::string path, std::string table) : path_(in_folder(path)), table_(std::move(table)) {
    const int fd = create_temp_file(path_, tmp_);
    if (fd >= 0) {
        f_ = ::fdopen(fd, "wb");
        if (f_) return;
        const int err = errno;
        ::close(fd);
        discard_temp_file(tmp_);
        errno = err;
    }
    fail(kCreateError, "cannot create file", path_ + ": " + file_failure(errno, path_, true), table_, {}, path_);
}

ReplacingFile::~ReplacingFile() {
    if (!f_) return;
    std::fclose(f_);
    discard_temp_file(tmp_);
}

void ReplacingFile::abandon(const std::string& why) {
    const int err = errno;
    if (f_) std::fclose(f_);
    f_ = nullptr;
    discard_temp_file(tmp_);
    fail(kWriteError, "write error", path_ + ": cannot write: " + (why.empty() ? file_failure(err, path_, true) : why),
         table_, {}, path_);
}

void ReplacingFile::write(const char* data, size_t n) {
    while (n > 0) {
        check_interrupt();
        const size_t piece = std::min(n, kWritePiece);
        if (std::fwrite(data, 1, piece, f_) != piece) abandon();
        data += piece;
        n -= piece;
    }
}

void ReplacingFile::write_at(uint64_t offset, const char* data, size_t n) {
    if (std::fseek(f_, static_cast<long>(offset), SEEK_SET) != 0) abandon();
    write(data, n);
}

// Flushes, closes and renames the temporary file into place.
void ReplacingFile::commit() {
    if (std::fflush(f_) != 0) abandon();
    std::FILE* closing = f_;
    f_ = nullptr;
    put_closed_file_in_place(std::fclose(closing) == 0, tmp_, path_, table_);
}

namespace {

// True when path is a regular file that holds exactly the bytes of parts, and
// the file and its folder could be written (so skipping the write hides no
// failure). A run writes many files again with what they already hold (an
// index of a table that did not change since the last interval).
bool file_holds(const std::string& path, const std::vector<std::string_view>& parts) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    if (::access(path.c_str(), W_OK) != 0 || ::access(folder.c_str(), W_OK) != 0) return false;
    size_t total = 0;
    for (std::string_view part : parts) total += part.size();
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);  // a FIFO must not wait
    if (fd < 0) return false;
    struct stat st {};
    bool same = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<size_t>(st.st_size) == total;
    const size_t piece = std::min(total, kWritePiece);
    const std::unique_ptr<char[]> buf(same ? new char[piece] : nullptr);  // left unset: read overwrites it
    // The file is read in large pieces whatever the parts are (a table's
    // records may come in many small ones), each piece compared with the
    // parts it spans.
    size_t p = 0;
    std::string_view rest = parts.empty() ? std::string_view() : parts[0];
    for (size_t done = 0; same && done < total;) {
        const size_t want = std::min(piece, total - done);
        same = ::read(fd, buf.get(), want) == static_cast<ssize_t>(want);
        for (size_t at = 0; same && at < want;) {
            while (rest.empty()) rest = parts[++p];
            const size_t n = std::min(want - at, rest.size());
            same = std::memcmp(buf.get() + at, rest.data(), n) == 0;
            rest.remove_prefix(n);
            at += n;
        }
        done += want;
    }
    ::close(fd);
    return same;
}

}  // namespace

namespace {

std::set<std::string>& kept_files() { return context().part<std::set<std::string>>(); }

}  // namespace

const std::set<std::string>& files_kept_as_written() { return kept_files(); }

void write_file_replacing(const std::string& given, const std::vector<std::string_view>& parts,
                          const std::string& table) {
    const std::string path = in_folder(given);
    if (file_holds(held_path(path), parts)) {
        kept_files().insert(path);
        return;
    }
    ReplacingFile f(path, table);
    for (std::string_view part : parts) f.write(part.data(), part.size());
    f.commit();
}

}  // namespace rt

// --- Files held until complete ------------------------------------------------------

namespace rt {

bool hold_file(const std::string& given) {
    const std::string path = in_folder(given);
    if (held_files().count(path)) return true;
    const std::string target = write_target(path);
    // Anything but a regular file under the name (a folder, a FIFO, a device)
    // is written as it is without a hold, and said to be in the way as such.
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return false;
    const std::string staging = temp_name(target, kWritingMark);
    if (!take_slot(staging, target, kWriting)) return false;
    held_files()[path] = {staging, target};
    return true;
}

std::string held_path(const std::string& given) {
    const std::string path = in_folder(given);
    const auto it = held_files().find(path);
    return it == held_files().end() ? path : it->second.staging;
}

void release_file(const std::string& given) {
    const std::string path = in_folder(given);
    const auto it = held_files().find(path);
    if (it == held_files().end()) return;
    const Held held = std::move(it->second);
    held_files().erase(it);
    struct stat st {};
    if (::lstat(held.staging.c_str(), &st) != 0) {  // never written: nothing to put in place
        if (Slot* s = find_slot(held.staging, true, kWriting)) free_slot(*s);
        return;
    }
    // The staging file was made before the file it replaces was known: it takes
    // that file's mode now. A file the user may not write is not replaced
    // (commit_temp_file refuses it).
    if (const std::optional<mode_t> mode = replaced_mode(held.target)) ::chmod(held.staging.c_str(), *mode);
    if (commit_temp_file(held.staging, path)) return;
    const int err = errno;
    discard_temp_file(held.staging);
    fail(kWriteError, "file cannot be written", file_failure(err, path, true), {}, {}, path);
}

}  // namespace rt

// --- Files written by position ---------------------------------------------------

namespace rt {

PositionedFile::PositionedFile(std::string path, std::string table) : path_(in_folder(path)), table_(std::move(table)) {
    fd_ = create_temp_file(path_, tmp_);
    if (fd_ < 0) {
        fail(kCreateError, "cannot create file", path_ + ": " + file_failure(errno, path_, true), table_, {}, path_);
    }
}

PositionedFile::~PositionedFile() {
    if (fd_ < 0) return;
    ::close(fd_);
    discard_temp_file(tmp_);
}

bool PositionedFile::reserve(uint64_t size) {
    if (tmp_.empty()) return false;  // a device or FIFO, written in place
    // fallocate, not posix_fallocate: where the file system cannot reserve,
    // the latter writes a byte into every block, which costs a pass over the
    // whole file for nothing.
    const int r = retry_interrupted([&] { return ::fallocate(fd_, 0, 0, static_cast<off_t>(size)); });
    if (r == 0) return reserved_ = true;
    if (errno == EOPNOTSUPP || errno == ENOSYS) return false;
    abandon(errno);
}

int PositionedFile::write_at(uint64_t offset, const char* data, size_t n) const noexcept {
    while (n > 0) {
        const size_t piece = std::min(n, kWritePiece);
        const ssize_t w = retry_interrupted([&] {
            return reserved_ ? ::pwrite(fd_, data, piece, static_cast<off_t>(offset)) : ::write(fd_, data, piece);
        });
        // A short write is followed by the failing one, which tells why.
        if (w < 0) return errno;
        if (w == 0) return EIO;
        data += w;
        offset += static_cast<uint64_t>(w);
        n -= static_cast<size_t>(w);
    }
    return 0;
}

void PositionedFile::commit() {
    const int fd = fd_;
    fd_ = -1;
    put_closed_file_in_place(::close(fd) == 0, tmp_, path_, table_);
}

void PositionedFile::abandon(int err) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    discard_temp_file(tmp_);
    fail(kWriteError, "write error", path_ + ": cannot write: " + file_failure(err, path_, true), table_, {}, path_);
}

}  // namespace rt
