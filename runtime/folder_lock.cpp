// The lock of the folder: flock on a descriptor of the folder itself.
#include "runtime/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "runtime/files.h"

namespace rt {

FolderLock::FolderLock() {
    int fd = retry_interrupted([] { return ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0) return;
    // Never on a standard descriptor that happened to be closed: a message
    // meant for standard error would go to the folder.
    if (fd <= STDERR_FILENO) {
        const int high = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        ::close(fd);
        if (high < 0) return;
        fd = high;
    }
    if (retry_interrupted([&] { return ::flock(fd, LOCK_EX | LOCK_NB); }) == 0) {
        fd_ = fd;
        return;
    }
    held_elsewhere_ = errno == EWOULDBLOCK;
    ::close(fd);
}

FolderLock::~FolderLock() {
    if (fd_ >= 0) ::close(fd_);  // the lock goes with the descriptor
}

}  // namespace rt
