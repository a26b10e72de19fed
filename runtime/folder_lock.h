// One run per folder.
//
// Two runs in one folder would write the same working tables and output files
// over each other. A run holds an exclusive lock on the folder itself for as
// long as it lives: no lock file is made (none is left behind), and the kernel
// drops the lock when the process ends, however it ends.
#pragma once

namespace rt {

class FolderLock {
public:
    // Tries to take the lock of the current directory without waiting. A
    // folder that cannot be locked at all (one that may not be read, a file
    // system without locks) is worked in unlocked, as before locks existed.
    FolderLock();
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // True when another process holds the lock: this run must change nothing.
    bool held_elsewhere() const { return held_elsewhere_; }

private:
    int fd_ = -1;
    bool held_elsewhere_ = false;
};

}  // namespace rt
