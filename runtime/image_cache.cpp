// The records of unchanged table files, kept between reads.
#include "runtime/image_cache.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

namespace rt {

// Fills stamp from fstat of the descriptor; false, with stamp untouched, when fstat fails or the
// file is not a regular file.
bool FileStamp::of(int fd, FileStamp& stamp) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    stamp.dev = static_cast<uint64_t>(st.st_dev);
    stamp.ino = static_cast<uint64_t>(st.st_ino);
    stamp.size = static_cast<uint64_t>(st.st_size);
    stamp.mtime_sec = st.st_mtim.tv_sec;
    stamp.mtime_nsec = st.st_mtim.tv_nsec;
    stamp.ctime_sec = st.st_ctim.tv_sec;
    stamp.ctime_nsec = st.st_ctim.tv_nsec;
    return true;
}

// Equal only when device, inode, size and both times agree to the nanosecond, so any change to the
// file's identity, size or times gives a different stamp.
bool FileStamp::operator==(const FileStamp& o) const {
    return dev == o.dev && ino == o.ino && size == o.size && mtime_sec == o.mtime_sec &&
           mtime_nsec == o.mtime_nsec && ctime_sec == o.ctime_sec && ctime_nsec == o.ctime_nsec;
}

ImageCache::~ImageCache() { clear(); }

// A hit is rotated to the front, so kept_ stays in order of last use and read drops from the back.
SharedRecords ImageCache::find(const FileStamp& stamp) {
    for (size_t i = 0; i < kept_.size(); ++i) {
        if (!(kept_[i].stamp == stamp)) continue;
        std::rotate(kept_.begin(), kept_.begin() + static_cast<std::ptrdiff_t>(i),
                    kept_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        return kept_.front().records;
    }
    return nullptr;
}

// Records are kept only on a stamp's second read: the first only enters seen_, which holds at most
// kSeen stamps, dropping the oldest.
void ImageCache::read(const FileStamp& stamp, int fd, const SharedRecords& records) {
    const auto seen = std::find(seen_.begin(), seen_.end(), stamp);
    if (seen == seen_.end()) {
        seen_.push_back(stamp);
        if (seen_.size() > kSeen) seen_.erase(seen_.begin());
        return;
    }
    seen_.erase(seen);
    // The entry owns a duplicate, so the caller may close fd; clear or eviction closes it.
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) return;  // out of descriptors: simply not kept
    kept_.insert(kept_.begin(), Entry{stamp, own, records});
    if (kept_.size() > kKept) {
        ::close(kept_.back().fd);
        kept_.pop_back();
    }
}

void ImageCache::clear() {
    for (const Entry& e : kept_) ::close(e.fd);
    kept_.clear();
    seen_.clear();
}

}  // namespace rt
