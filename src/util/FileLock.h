#pragma once
// "In use" on Linux. There are no share modes, so the system's own writers (text files, export
// files, error files) hold an open-file-description write lock on the whole file while they
// write, and a file counts as in use while anyone holds such a lock (or a classic POSIX write
// lock) on it. The locks vanish when their holder closes the file or dies.

#include <string>
#include <utility>
#include <vector>

namespace kv {

// A file opened for its open-file-description locks, with O_CLOEXEC so a started program never
// inherits them: byte-range locks that vanish when the object ends or its process dies. The
// table engine's lock files, the in-use rule of shared files and the single-instance guard use
// it. Move-only.
class LockFile {
public:
    LockFile() = default;
    ~LockFile();
    LockFile(LockFile&& other) noexcept;
    LockFile& operator=(LockFile&& other) noexcept;
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;

    // Opens `path` read-write (creating it when asked); 0, or the errno of the failure.
    int Open(const std::string& path, bool create);
    bool IsOpen() const { return fd_ >= 0; }
    const std::string& Path() const { return path_; }
    // Sets (F_RDLCK, F_WRLCK) or releases (F_UNLCK) the lock of `length` bytes from `start`
    // (length 0: to the end of the file, however long it grows). Without `wait`, a conflicting
    // lock refuses at once. 0, or the errno of the refusal (EAGAIN while another holds it).
    int Set(long long start, long long length, short type, bool wait = false) const;
    // True when a lock held through another description conflicts with a lock of `type` there.
    bool HeldByOther(long long start, long long length, short type) const;
    // The byte ranges from `start` on where locks held through other descriptions conflict with a
    // lock of `type`, as [first, last] (last -1: to the end of the file), in no order. One system
    // call when there are none, two more for each range found.
    std::vector<std::pair<long long, long long>> RangesHeldByOthers(long long start, short type) const;

private:
    int fd_ = -1;
    std::string path_;
};

// Takes a write lock on the whole file of `fd` without waiting. Returns 0, or the errno of
// the refusal (EAGAIN when another holds a lock).
int LockWholeFileForWrite(int fd);

// True when a write lock held through another open file description covers any of the file.
bool IsWriteLockedByOther(int fd);

}  // namespace kv
