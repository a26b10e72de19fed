// Byte files by name in the current context's folder (in_folder, a relative
// name; "." in the main context), through small integer handles, and the
// temporary files through which every file is written.
//
// A file the runtime writes (a table, an index, the alternate file, a file made
// by fcreate) is written under a temporary name beside it and renamed into place
// once complete, so that an interruption at any moment leaves each file either
// as it was or complete. A file erased by ferase is first only set aside under a
// temporary name: a run that ends early puts it back when nothing replaced it.
// Temporary names are "<file>.~tmp<pid>_<n>" (a file being written) and
// "<file>.~old<pid>_<n>" (a file set aside); the pid lets a later run tell those
// of a process that is gone (killed, power lost) from those of a live one
// (stale_files.h). Whatever the name is, a symbolic link, a file of any mode,
// one rule holds: the file under it is replaced whole and keeps its mode.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <set>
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
// any file of that name, when closed (see create_temp_file for devices, FIFOs
// and links). -1 on failure. On a failed fclose errno tells why.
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
// Sets the file aside (or, through a symbolic link, the file the link points
// to, keeping the link). A missing file is no error; anything that is no
// regular file (a folder, a FIFO, a device), and a file the user may not
// write, are left as they are: a later write of the name reports them.
void ferase(const std::string& name);
bool file_exists(const std::string& name);

// Writes every byte to a descriptor, retrying short writes; a failed write is
// reported by fail() (kWriteError) naming the file. Shared with line output.
void write_all(int fd, std::string_view bytes, const std::string& name);

// --- Temporary files ------------------------------------------------------------

// Creates an empty temporary file beside path and records it as live; returns
// its descriptor and sets tmp, or -1 with errno set. It has the permission bits
// of the file it replaces (or of the one ferase set aside), else 0666 less the
// umask. A symbolic link is followed: the file it points to is the one
// replaced, its temporary file is made beside it, and the temporary files a
// killed run left there for it are cleared. A device under the name is opened
// and written in place instead (tmp is then empty, and committing or
// discarding it does nothing); a FIFO or a socket gives -1 (ENXIO).
int create_temp_file(const std::string& path, std::string& tmp);
// Renames a live temporary file to path; a file path that ferase set aside is
// then removed for good. False (errno set) when the rename fails or path is a
// file the user may not write; the temporary file is then still live.
bool commit_temp_file(const std::string& tmp, const std::string& path);
// The live temporary file being written for path; "" when there is none.
std::string live_temp_file(const std::string& path);
// Removes a live temporary file.
void discard_temp_file(const std::string& tmp);

// At the end of a run, for the temporary files of the current context: after
// a complete run the files set aside are removed; after a run ended early the
// files being written are removed and each file set aside is put back where
// nothing took its place.
void finish_temp_files(bool complete);
// The same as finish_temp_files(false) for the files of every context, with
// async-signal-safe calls only, for a signal handler that ends the process at
// once.
void finish_temp_files_now() noexcept;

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
// The files (as in_folder names them) that write_file_replacing left as they
// were in the current context because they held the bytes already: written
// all the same, for whoever puts the context's files in place elsewhere.
const std::set<std::string>& files_kept_as_written();

}  // namespace rt

// --- Files held until complete ------------------------------------------------------
//
// A result file that a run builds in several steps (a table created, filled,
// reopened and rewritten) can be held: from hold_file on, the file is written
// and read under a staging name beside it ("<file>.~tmp<pid>_<n>", a live
// temporary file), and release_file puts it in place once complete. Until
// then the file under its own name stays as it was before the run; a run that
// ends early removes the staging file with the other temporary files, and
// another program reading the folder never sees the file half-built. A
// symbolic link under the name is followed: its target is the file replaced.
namespace rt {

// Holds path. False (nothing held) when something other than a regular file
// stands under the name, or no staging name can be taken.
bool hold_file(const std::string& path);
// Where path is written and read now: its staging file while it is held,
// else path itself.
std::string held_path(const std::string& path);
// Puts a held file in place (with the mode of the file it replaces) and ends
// the hold; a staging file never written leaves the file as it was. A failure
// removes the staging file and is reported by fail() (kWriteError) naming path.
void release_file(const std::string& path);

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
