// Byte files by name in the current directory, through small integer handles,
// and the temporary files through which every file is written.
//
// A file the runtime writes (a table, an index, the alternate file, a file made
// by fcreate) is written under a temporary name beside it and renamed into place
// once complete, so that an interruption at any moment leaves each file either
// as it was or complete. A file erased by ferase is first only set aside under a
// temporary name: a run that ends early puts it back when nothing replaced it.
// Temporary names are "<file>.~tmp<pid>_<n>" (a file being written) and
// "<file>.~old<pid>_<n>" (a file set aside); the pid lets a later run tell those
// of a process that is gone (killed, power lost) from those of a live one.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace rt {

// Large blocks go out in pieces of 256 KB: on the systems measured, the kernel
// copies many moderate writes into a file much faster than a few huge ones.
inline constexpr size_t kWritePiece = 256 << 10;

// Runs a system call (open, read, write) again while a signal interrupts it
// before it did anything (-1 with errno EINTR); returns what it returned last.
template <class Call>
auto retry_interrupted(Call call) {
    for (;;) {
        const auto r = call();
        if (r >= 0 || errno != EINTR) return r;
    }
}

int fopen(const std::string& name);    // for reading; -1 when it cannot be opened or is no regular file
// Created empty: written under a temporary name and put in place, replacing
// any file of that name, when closed (see create_temp_file for devices and
// links). -1 on failure.
int fcreate(const std::string& name);
// Reads up to n bytes into the start of buf and returns the count read. buf
// keeps its length: bytes that the read does not reach keep their value.
int64_t fread(int handle, std::string& buf, int64_t n);
// Writes the whole text, or its first n bytes; returns the bytes written. A
// failed write (disk full, file-size limit) is reported by fail().
int64_t fwrite(int handle, std::string_view text, int64_t n = -1);
// Closes; a file made by fcreate is put in place. False for no open handle or
// a file that could not be put in place.
bool fclose(int handle);
void ferase(const std::string& name);  // a missing file is no error
bool file_exists(const std::string& name);

// Writes every byte to a descriptor, retrying short writes; a failed write is
// reported by fail() (kWriteError) naming the file. Shared with line output.
void write_all(int fd, std::string_view bytes, const std::string& name);

// --- Temporary files ------------------------------------------------------------

// Creates an empty temporary file beside path (mode 0666 less the umask) and
// records it as live; returns its descriptor and sets tmp, or -1 with errno set.
// A symbolic link is followed: the file it points to is the one replaced. A
// device or FIFO under the name is opened and written in place instead (tmp
// is then empty, and committing or discarding it does nothing).
int create_temp_file(const std::string& path, std::string& tmp);
// Renames a live temporary file to path; a file path that ferase set aside is
// then removed for good. False (errno set) when the rename fails; the temporary
// file is then still live.
bool commit_temp_file(const std::string& tmp, const std::string& path);
// The live temporary file being written for path; "" when there is none.
std::string live_temp_file(const std::string& path);
// Removes a live temporary file.
void discard_temp_file(const std::string& tmp);

// At the end of a run: after a complete run the files set aside are removed;
// after a run ended early the files being written are removed and each file
// set aside is put back where nothing took its place.
void finish_temp_files(bool complete);
// The same as finish_temp_files(false) with async-signal-safe calls only, for a
// signal handler that ends the process at once.
void finish_temp_files_now() noexcept;
// Removes, in the current directory, the temporary files of processes that are
// gone, putting back each file they had set aside where no file took its place.
void clear_stale_temp_files();

// --- Files replaced whole --------------------------------------------------------

// A file written under a temporary name beside path (create_temp_file) and
// renamed into place by commit(), so that a failed write never leaves a
// half-written file under the real name. Every failure removes the temporary
// file and is reported by fail() naming the file (and `table`, when given):
// kCreateError when it cannot be made, kWriteError when it cannot be written or
// put in place. Destroyed without commit(), the temporary file is removed.
class ReplacingFile {
public:
    ReplacingFile(std::string path, std::string table = {});
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // False once committed or abandoned.
    bool is_open() const { return f_ != nullptr; }
    void write(const char* data, size_t n);
    // Writes over bytes already written, `offset` bytes from the start.
    void write_at(uint64_t offset, const char* data, size_t n);
    void commit();
    // Removes the temporary file and reports that the file cannot be written:
    // `why`, or the system's reason when why is empty.
    [[noreturn]] void abandon(const std::string& why = {});

private:
    std::string path_, table_, tmp_;
    std::FILE* f_ = nullptr;
};

// Writes the parts, in order, to path as a ReplacingFile (the same failures).
// A writable file that already holds exactly these bytes is left as it is.
void write_file_replacing(const std::string& path, const std::vector<std::string_view>& parts,
                          const std::string& table = {});

}  // namespace rt

// --- Files written by position ---------------------------------------------------

namespace rt {

// A file of known size written by position, through a temporary file renamed
// into place by commit() like a ReplacingFile, with the same failures
// (kCreateError, kWriteError) reported by fail() from the thread that owns the
// object. reserve() first gives the file its whole size on disk, so that a full
// disk or the file-size limit fails there, before any byte is written; after
// that several threads may write their own ranges of it at once.
class PositionedFile {
public:
    PositionedFile(std::string path, std::string table = {});
    ~PositionedFile();
    PositionedFile(const PositionedFile&) = delete;
    PositionedFile& operator=(const PositionedFile&) = delete;

    // True when the whole size is reserved. False when the file system cannot
    // reserve space, or the name is a device or a FIFO written in place: the
    // bytes must then come in order, from one thread. Any other failure (disk
    // full, file-size limit) is reported.
    bool reserve(uint64_t size);
    // Writes n bytes at offset; returns 0, or the errno of the failure, which
    // the owner reports through abandon(). Touches nothing but the file, so
    // threads may call it at once (on ranges of their own) once the space is
    // reserved; without reserve(), writes must follow one another in order.
    int write_at(uint64_t offset, const char* data, size_t n) const noexcept;
    // Closes and renames the temporary file into place.
    void commit();
    // Removes the temporary file and reports that the file cannot be written,
    // with the system's reason for errno err.
    [[noreturn]] void abandon(int err);

private:
    std::string path_, table_, tmp_;
    int fd_ = -1;
    bool reserved_ = false;
};

}  // namespace rt
