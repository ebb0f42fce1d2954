/*
 * Wraps Linux open-file-description record locks taken through fcntl. LockFile owns a descriptor,
 * and its locks last as long as that description, so two LockFile objects on one file in the same
 * process conflict like two processes. A length of 0 means to the end of the file, however far it
 * grows.
 */
#include "util/FileLock.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace kv {

namespace {

int SetLock(int fd, long long start, long long length, short type, bool wait) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(start);
    lock.l_len = static_cast<off_t>(length);
    while (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock) != 0) {
        // Only a waiting request retries after a signal; otherwise the first failure's errno is
        // returned, and 0 means the lock was set.
        if (errno != EINTR || !wait) return errno;
    }
    return 0;
}

bool LockedByOther(int fd, long long start, long long length, short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(start);
    lock.l_len = static_cast<off_t>(length);
    // GETLK rewrites the struct with a conflicting lock or sets F_UNLCK; a failed query counts as
    // not held.
    return ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}

}  // namespace

LockFile::~LockFile() {
    if (fd_ >= 0) ::close(fd_);  // closing the description ends its locks
}

LockFile::LockFile(LockFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

LockFile& LockFile::operator=(LockFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        // The other object is left with -1, so its destructor closes nothing.
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

int LockFile::Open(const std::string& path, bool create) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0666);
    if (fd < 0) return errno;
    // On failure the descriptor already held is kept; on success it is closed, and its locks go
    // with it.
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
    path_ = path;
    return 0;
}

int LockFile::Set(long long start, long long length, short type, bool wait) const {
    return SetLock(fd_, start, length, type, wait);
}

bool LockFile::HeldByOther(long long start, long long length, short type) const {
    return LockedByOther(fd_, start, length, type);
}

std::vector<std::pair<long long, long long>> LockFile::RangesHeldByOthers(long long start, short type) const {
    // The system reports one conflicting lock per question, not the lowest: the parts of the
    // range on either side of it are asked about again. A span with last -1 runs to the end.
    std::vector<std::pair<long long, long long>> found, spans = {{start, -1}};
    // If others hold 10-19 and 30 to the end, and the first answer is the latter, the loop records
    // (30,-1), asks about 0-29, finds 10-19, then asks about 0-9 and 20-29; found is not sorted.
    while (!spans.empty()) {
        const auto [first, last] = spans.back();
        spans.pop_back();
        struct flock lock {};
        lock.l_type = type;
        lock.l_whence = SEEK_SET;
        lock.l_start = static_cast<off_t>(first);
        lock.l_len = static_cast<off_t>(last < 0 ? 0 : last - first + 1);
        if (::fcntl(fd_, F_OFD_GETLK, &lock) != 0 || lock.l_type == F_UNLCK) continue;
        const long long heldFirst = std::max<long long>(lock.l_start, first);
        const long long heldLast = lock.l_len == 0 ? -1 : lock.l_start + lock.l_len - 1;
        // Clamps the reported lock to the span asked about; -1 keeps an open-ended result.
        const long long cut = last < 0 ? heldLast : (heldLast < 0 ? last : std::min(heldLast, last));
        found.emplace_back(heldFirst, cut);
        if (heldFirst > first) spans.emplace_back(first, heldFirst - 1);
        if (cut >= 0 && (last < 0 || cut < last)) spans.emplace_back(cut + 1, last);
    }
    return found;
}

// A non-waiting write lock over the whole file, returning 0 or an errno as SetLock does.
int LockWholeFileForWrite(int fd) { return SetLock(fd, 0, 0, F_WRLCK, false); }

// A read lock conflicts only with write locks, so the query finds exactly those.
bool IsWriteLockedByOther(int fd) { return LockedByOther(fd, 0, 0, F_RDLCK); }

}  // namespace kv
