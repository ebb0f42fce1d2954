#include "controller/InstanceLimit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "util/Exceptions.h"
#include "util/FileUtil.h"
#include "util/Trace.h"

namespace kv {

namespace {

constexpr off_t kRecordSize = 8;    // window id (4 bytes), count (4 bytes)
constexpr off_t kFirstSlot = 4096;  // byte kFirstSlot + i is held by the instance in slot i

// A stable name for a path (FNV-1a, 64 bits): the same executable always gets the same record.
std::string PathHash(const std::string& path) {
    std::uint64_t hash = 1469598103934665603ULL;
    for (unsigned char c : path) {
        hash ^= c;
        hash *= 1099511628211ULL;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

int Lock(int fd, short type, off_t start, off_t length, bool wait) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = start;
    lock.l_len = length;
    while (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock) != 0) {
        if (errno != EINTR) return errno;
    }
    return 0;
}

bool HeldByOther(int fd, off_t byte) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = byte;
    lock.l_len = 1;
    return ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}

// The record's guard, held while the record is read and written, so check and count are one
// step for every process.
class Guard {
public:
    explicit Guard(int fd) : fd_(fd) { Lock(fd_, F_WRLCK, 0, kRecordSize, true); }
    ~Guard() { Lock(fd_, F_UNLCK, 0, kRecordSize, false); }

private:
    int fd_;
};

void WriteRecord(int fd, std::uint32_t window, std::uint32_t count) {
    std::uint32_t record[2] = {window, count};
    if (::pwrite(fd, record, sizeof record, 0) != sizeof record) throw EVeltError(std::strerror(errno));
}

void ReadRecord(int fd, std::uint32_t& window, std::uint32_t& count) {
    std::uint32_t record[2] = {0, 0};
    if (::pread(fd, record, sizeof record, 0) != sizeof record) record[0] = record[1] = 0;
    window = record[0];
    count = record[1];
}

}  // namespace

std::string InstanceLimit::DefaultFolder() {
    const std::string base = std::filesystem::is_directory("/run/lock") ? "/run/lock/" : "/tmp/";
    const std::string folder = base + "kv-instance-" + std::to_string(::geteuid()) + "/";
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        throw EVeltError("Cannot create the instance guard folder " + folder + ": " + std::strerror(errno));
    }
    // The folder is in a place every user may write: it must be a real folder of this user's.
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() ||
        (info.st_mode & 0077) != 0) {
        throw EVeltError("Cannot use the instance guard folder " + folder + ": it is not a private folder of this user");
    }
    return folder;
}

InstanceLimit::InstanceLimit(std::string executablePath, std::string folder) {
    if (executablePath.empty()) {
        std::error_code ec;
        executablePath = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    }
    if (folder.empty()) folder = DefaultFolder();
    path_ = AddBackslash(folder) + "kv-instance-" + PathHash(executablePath) + ".lock";
}

InstanceLimit::~InstanceLimit() {
    try {
        Release();
    } catch (...) {  // a destructor cannot report; closing the file drops the lock all the same
        TraceIgnored("InstanceLimit: releasing as it ends");
    }
    if (fd_ >= 0) ::close(fd_);
}

bool InstanceLimit::Check(std::uint32_t windowId, int limit, const std::function<void(std::uint32_t)>& showFirst) {
    if (fd_ < 0) fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) throw EVeltError("Cannot create the instance guard file " + path_ + ": " + std::strerror(errno));
    std::uint32_t first = 0;
    {
        Guard guard(fd_);
        for (int i = 0; i < limit; ++i) {
            if (Lock(fd_, F_WRLCK, kFirstSlot + i, 1, false) != 0) continue;
            slot_ = i;
            std::uint32_t count = 1;
            for (int j = 0; j < limit; ++j) count += j != i && HeldByOther(fd_, kFirstSlot + j);
            WriteRecord(fd_, windowId, count);
            return false;
        }
        std::uint32_t count = 0;
        ReadRecord(fd_, first, count);
    }
    if (showFirst) showFirst(first);
    return true;
}

void InstanceLimit::Release() {
    if (slot_ < 0 || fd_ < 0) return;
    Guard guard(fd_);
    std::uint32_t window = 0, count = 0;
    ReadRecord(fd_, window, count);
    WriteRecord(fd_, window, count > 0 ? count - 1 : 0);
    Lock(fd_, F_UNLCK, kFirstSlot + slot_, 1, false);
    slot_ = -1;
}

}  // namespace kv
