#include "util/FileLock.h"

#include <fcntl.h>

#include <cerrno>

namespace kv {

int LockWholeFileForWrite(int fd) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    return fcntl(fd, F_OFD_SETLK, &lock) == 0 ? 0 : errno;
}

bool IsWriteLockedByOther(int fd) {
    // A read lock conflicts only with write locks, so the query finds exactly those.
    struct flock lock {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    if (fcntl(fd, F_OFD_GETLK, &lock) != 0) return false;
    return lock.l_type != F_UNLCK;
}

}  // namespace kv
