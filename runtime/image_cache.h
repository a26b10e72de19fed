// The records of table files read before, kept while each file stands
// unchanged, so that a table opened again and again (the address table in
// every interval, ti2 several times in each) is read from its file once.
//
// A file is known by its identity and stamp: device, inode, size, and the
// times of its last change of content and of status. Every file the runtime
// writes is written under a temporary name and renamed into place, so each
// write gives the name a new inode; a file changed in place changes its
// times. The cache holds each kept file open, so that its inode cannot be
// freed and its number given to another file while the records are kept.
//
// A file's records are kept from the second time they are read (a working
// table read once costs no copy in memory), and only the last few files
// read are kept. The records are shared, never changed: a table that writes
// a record first takes its own copy (see Table).
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace rt {

// What identifies a file and the state of its content.
struct FileStamp {
    uint64_t dev = 0, ino = 0, size = 0;
    int64_t mtime_sec = 0, mtime_nsec = 0, ctime_sec = 0, ctime_nsec = 0;

    // The stamp of an open file; false when fstat fails or it is no regular file.
    static bool of(int fd, FileStamp& stamp);
    bool operator==(const FileStamp& o) const;
};

using SharedRecords = std::shared_ptr<const std::vector<char>>;

class ImageCache {
public:
    ImageCache() = default;
    ~ImageCache();
    ImageCache(const ImageCache&) = delete;
    ImageCache& operator=(const ImageCache&) = delete;

    // The records kept for a file of this stamp; null when none are.
    SharedRecords find(const FileStamp& stamp);
    // The records just read from the open file `fd` of this stamp; kept (with
    // a descriptor of its own on the file) when this stamp was read before.
    void read(const FileStamp& stamp, int fd, const SharedRecords& records);
    // Forgets every file (and closes the descriptors kept).
    void clear();

private:
    struct Entry {
        FileStamp stamp;
        int fd = -1;  // holds the inode while its records are kept
        SharedRecords records;
    };
    static constexpr size_t kKept = 8;       // files whose records are kept
    static constexpr size_t kSeen = 64;      // stamps remembered as read once
    std::vector<Entry> kept_;                // the most recently used first
    std::vector<FileStamp> seen_;            // the most recent last
};

}  // namespace rt
