/*
 * Wraps POSIX file descriptors as line-oriented text files and as fixed-size record files. Text
 * files opened for writing or appending take a whole-file write lock when opened and keep it until
 * Close. Writes gather in a buffer that is flushed at 64 KiB and on Close, while reads pull 64 KiB
 * chunks into a buffer that is scanned for LF. TryOpenTextFile is where a TextFile gets its
 * descriptor, and the Open* helpers turn its errno into an EVeltError; record files take no lock
 * and move whole records.
 */
#include "util/TextFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "util/Exceptions.h"
#include "util/FileLock.h"
#include "util/ScopeExit.h"
#include "util/Trace.h"

namespace kv {

namespace {

constexpr size_t kBufferSize = 64 * 1024;

// Loops over partial writes. An interrupted write is retried, while a zero or negative count stops
// with false and leaves errno as the last write left it.
bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

[[noreturn]] void RaiseOpen(int code, const char* what, const std::string& path) {
    throw EVeltError("Error " + std::to_string(code) + " opening file for " + what + ": " + path);
}

}  // namespace

int TryOpenTextFile(TextFile& file, const std::string& path, TextFileMode mode) {
    // Write mode creates the file without O_TRUNC; emptying it waits until the lock is held
    // further down.
    const int flags = mode == TextFileMode::Read    ? O_RDONLY
                      : mode == TextFileMode::Write ? O_WRONLY | O_CREAT
                                                    : O_WRONLY | O_APPEND | O_CREAT;
    const bool lock = mode != TextFileMode::Read;
    // Any file the object already holds is flushed and closed first.
    file.Close();
    int fd = -1;
    for (;;) {
        fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
        // The errno from open is the result, since nothing is held yet.
        if (fd < 0) return errno;
        if (!lock) break;
        if (const int code = LockWholeFileForWrite(fd); code != 0) {
            ::close(fd);
            return code;
        }
        // A reader that consumes the file (reads it under the lock, then erases it) may have
        // taken it between the open and the lock: what is written to an erased file is lost, so
        // the name is opened again until the lock is held on the file the name stands for.
        struct stat held {}, named {};
        // Compares the device and inode of the locked descriptor with those the name has now. On a
        // match the lock covers the live file; if the name was erased, stat fails and the loop
        // reopens with O_CREAT, making a fresh file.
        if (::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino) {
            break;
        }
        ::close(fd);
    }
    if (lock) {
        // Truncate only once the lock is held, so an in-use file is never emptied.
        if (mode == TextFileMode::Write && ::ftruncate(fd, 0) != 0) {
            const int code = errno;
            ::close(fd);
            return code;
        }
    }
    // The object's state is set only on success, so after any failure above it stays closed.
    file.fd_ = fd;
    file.path_ = path;
    file.eof_ = false;
    file.readBuffer_.clear();
    file.readPos_ = 0;
    return 0;
}

TextFile::~TextFile() {
    try {
        Close();
    } catch (...) {  // a destructor cannot report; callers that care call Close()
        TraceIgnored("TextFile: closing as it ends");
    }
}

// Delegates to move assignment; the members' defaults leave this object closed, so the Close done
// there does nothing.
TextFile::TextFile(TextFile&& other) noexcept { *this = std::move(other); }

TextFile& TextFile::operator=(TextFile&& other) noexcept {
    if (this != &other) {
        try {
            Close();
        } catch (...) {  // a move cannot report; the old file is let go
            TraceIgnored("TextFile: closing before taking another file");
        }
        // The source is left holding -1, so its destructor does not close the descriptor now owned
        // here.
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
        lineEnding_ = std::move(other.lineEnding_);
        writeBuffer_ = std::move(other.writeBuffer_);
        readBuffer_ = std::move(other.readBuffer_);
        readPos_ = other.readPos_;
        lineLimit_ = other.lineLimit_;
        eof_ = other.eof_;
    }
    return *this;
}

void TextFile::Write(const std::string& text) {
    if (fd_ < 0) throw EVeltError("File not open for write: " + path_);
    writeBuffer_ += text;
    // Buffered text goes out once 64 KiB have gathered; smaller writes wait for a later Write or
    // for Close.
    if (writeBuffer_.size() >= kBufferSize) Flush();
}

void TextFile::WriteLine(const std::string& text) { Write(text + lineEnding_); }

void TextFile::Flush() {
    if (writeBuffer_.empty()) return;
    const bool ok = WriteAll(fd_, writeBuffer_.data(), writeBuffer_.size());
    // errno is taken right after the write, before clearing the buffer or building the message can
    // change it.
    const int code = errno;
    // The buffer is emptied even on failure, so Close does not retry the same bytes.
    writeBuffer_.clear();
    if (!ok) throw EVeltError("Error " + std::to_string(code) + " writing file: " + path_);
}

bool TextFile::ReadLine(std::string& line) {
    line.clear();
    const auto tooLong = [&] { return EVeltError("Line of more than " + std::to_string(lineLimit_) + " bytes in " + path_); };
    while (true) {
        // A complete line already in the buffer is taken without reading from the file.
        const size_t newline = readBuffer_.find('\n', readPos_);
        if (newline != std::string::npos) {
            line.assign(readBuffer_, readPos_, newline - readPos_);
            readPos_ = newline + 1;
            break;
        }
        // At end of file the unterminated tail is the last line; once that is consumed, the result
        // is false.
        if (eof_ || fd_ < 0) {
            if (readPos_ >= readBuffer_.size()) return false;
            line.assign(readBuffer_, readPos_, std::string::npos);
            readPos_ = readBuffer_.size();
            break;
        }
        // Consumed bytes are dropped before the next read, so the buffer holds only the unfinished
        // line.
        readBuffer_.erase(0, readPos_);
        readPos_ = 0;
        // With a limit of 10, a 12-byte buffer still without LF cannot be 10 bytes plus CR, so it
        // raises before reading more.
        if (lineLimit_ > 0 && readBuffer_.size() > lineLimit_ + 1) throw tooLong();  // + 1: a CR before the LF
        char chunk[kBufferSize];
        const ssize_t n = ::read(fd_, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        // A read error ends reading the same way end of file does.
        if (n <= 0) eof_ = true;
        else readBuffer_.append(chunk, static_cast<size_t>(n));
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The limit is checked again after CR removal, because a line whose LF arrived in the same
    // chunk never passed the check above.
    if (lineLimit_ > 0 && line.size() > lineLimit_) throw tooLong();
    return true;
}

void TextFile::Close() {
    if (fd_ < 0) return;
    // The descriptor is closed even when Flush raises, and fd_ is already -1 by the time the
    // exception leaves.
    const ScopeExit close([this] { ::close(std::exchange(fd_, -1)); });
    Flush();
}

void OpenForRead(TextFile& file, const std::string& path) {
    if (const int code = TryOpenTextFile(file, path, TextFileMode::Read)) RaiseOpen(code, "read", path);
}

void OpenForWrite(TextFile& file, const std::string& path) {
    if (const int code = TryOpenTextFile(file, path, TextFileMode::Write)) RaiseOpen(code, "write", path);
}

void OpenForAppend(TextFile& file, const std::string& path) {
    if (const int code = TryOpenTextFile(file, path, TextFileMode::Append)) RaiseOpen(code, "append", path);
}

// --- Record files --------------------------------------------------------------------------

void OpenRecordFile(RecordFile& file, const std::string& path, size_t recordSize, bool forWrite) {
    file.Close();
    const int flags = forWrite ? O_WRONLY | O_CREAT | O_TRUNC : O_RDONLY;
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    if (fd < 0) RaiseOpen(errno, forWrite ? "write" : "read", path);
    file.fd_ = fd;
    // A record size of zero becomes 1, so Read and Write always move at least one byte.
    file.recordSize_ = recordSize == 0 ? 1 : recordSize;
    file.path_ = path;
}

RecordFile::~RecordFile() { Close(); }

bool RecordFile::Read(std::string& record) {
    record.assign(recordSize_, '\0');
    size_t got = 0;
    while (got < recordSize_) {
        const ssize_t n = ::read(fd_, record.data() + got, recordSize_ - got);
        if (n < 0 && errno == EINTR) continue;
        // A short last record returns false, with `record` holding the bytes read so far followed
        // by NUL padding.
        if (n <= 0) return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

void RecordFile::Write(const std::string& record) {
    if (record.size() != recordSize_ || !WriteAll(fd_, record.data(), record.size()))
        throw EVeltError("Error " + std::to_string(errno) + " writing file: " + path_);
}

void RecordFile::Close() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

void OpenRecordFileForRead(RecordFile& file, const std::string& path, size_t recordSize) {
    OpenRecordFile(file, path, recordSize, false);
}

void OpenRecordFileForWrite(RecordFile& file, const std::string& path, size_t recordSize) {
    OpenRecordFile(file, path, recordSize, true);
}

}  // namespace kv
