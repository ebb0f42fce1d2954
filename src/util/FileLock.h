#pragma once
// "In use" on Linux. There are no share modes, so the system's own writers (text files, export
// files, error files) hold an open-file-description write lock on the whole file while they
// write, and a file counts as in use while anyone holds such a lock (or a classic POSIX write
// lock) on it. The locks vanish when their holder closes the file or dies.

namespace kv {

// Takes a write lock on the whole file of `fd` without waiting. Returns 0, or the errno of
// the refusal (EAGAIN when another holds a lock).
int LockWholeFileForWrite(int fd);

// True when a write lock held through another open file description covers any of the file.
bool IsWriteLockedByOther(int fd);

}  // namespace kv
