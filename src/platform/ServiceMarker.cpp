#include "platform/ServiceMarker.h"

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string_view>

#include "platform/Process.h"
#include "util/MessagePump.h"
#include "util/StrUtil.h"

namespace kv {

namespace {

// The value of the first entry `name` of a "NAME=value\0..." block; none when it has none.
std::optional<std::string_view> ValueIn(std::string_view block, std::string_view name) {
    while (!block.empty()) {
        const size_t end = block.find('\0');
        const std::string_view entry = block.substr(0, end);
        if (entry.size() > name.size() && entry.substr(0, name.size()) == name && entry[name.size()] == '=') {
            return entry.substr(name.size() + 1);
        }
        if (end == std::string_view::npos) break;
        block.remove_prefix(end + 1);
    }
    return std::nullopt;
}

// pidfd_open and pidfd_send_signal by their system calls: glibc 2.36 declares its wrappers
// without C linkage, so C++ cannot link them.
int OpenPidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
void SignalPidfd(int fd, int signal) { ::syscall(SYS_pidfd_send_signal, fd, signal, nullptr, 0); }

// A process of this user (its /proc folder is owned by our effective user, which a process
// that made itself undumpable is not).
bool OwnProcess(pid_t pid) {
    struct stat status {};
    return ::stat(("/proc/" + std::to_string(pid)).c_str(), &status) == 0 && status.st_uid == ::geteuid();
}

// A marked process held by a pidfd, which keeps naming that process even after it has ended.
class MarkedProcess {
public:
    explicit MarkedProcess(int fd) : fd_(fd) {}
    MarkedProcess(MarkedProcess&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    MarkedProcess& operator=(MarkedProcess&&) = delete;
    ~MarkedProcess() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool Living() const {
        pollfd ended{fd_, POLLIN, 0};
        return ::poll(&ended, 1, 0) == 0;
    }
    void Signal(int signal) const { SignalPidfd(fd_, signal); }

private:
    int fd_;
};

// Every process carrying `marker` now. The pidfd is opened before the marker is read: when the
// PID changed hands in between, the handle names the earlier process, which has ended.
std::vector<MarkedProcess> FindMarked(const ServiceMarker& marker) {
    std::vector<MarkedProcess> found;
    DIR* proc = ::opendir("/proc");
    if (!proc) return found;
    while (dirent* entry = ::readdir(proc)) {
        const pid_t pid = PidFromText(entry->d_name);
        if (pid <= 0 || pid == ::getpid()) continue;
        const int fd = OpenPidfd(pid);
        if (fd < 0) continue;
        if (CarriesMarker(pid, marker)) {
            found.emplace_back(fd);
        } else {
            ::close(fd);
        }
    }
    ::closedir(proc);
    return found;
}

bool AnyLiving(const std::vector<MarkedProcess>& processes) {
    for (const MarkedProcess& p : processes) {
        if (p.Living()) return true;
    }
    return false;
}

}  // namespace

std::vector<std::string> ServiceMarker::Entries() const {
    return {std::string(kServiceVariable) + "=" + code, std::string(kInstallationVariable) + "=" + installation};
}

std::optional<bool> MarkerMatches(pid_t pid, const ServiceMarker& marker) {
    if (pid <= 0 || !OwnProcess(pid)) return std::nullopt;
    std::ifstream file("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
    if (!file) return std::nullopt;
    const std::string block{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (block.empty()) return std::nullopt;  // a zombie, or a process that no longer has one
    const auto code = ValueIn(block, kServiceVariable);
    const auto installation = ValueIn(block, kInstallationVariable);
    return code && installation && *installation == marker.installation &&
           UpperCase(std::string(*code)) == UpperCase(Trim(marker.code));
}

bool CarriesMarker(pid_t pid, const ServiceMarker& marker) { return MarkerMatches(pid, marker).value_or(false); }

bool SignalMarkedProcess(pid_t pid, const ServiceMarker& marker, int signal) {
    if (pid <= 0) return false;
    const int fd = OpenPidfd(pid);
    if (fd < 0) return false;
    const bool marked = CarriesMarker(pid, marker);
    if (marked) SignalPidfd(fd, signal);
    ::close(fd);
    return marked;
}

int EndMarkedProcesses(const ServiceMarker& marker, long long graceTicks) {
    std::vector<MarkedProcess> left = FindMarked(marker);
    const int count = static_cast<int>(left.size());
    if (count == 0) return 0;
    for (const MarkedProcess& p : left) p.Signal(SIGTERM);
    for (long long tick = 0; tick < graceTicks && AnyLiving(left); tick += 5) WaitTicks(5);
    // Again while any is left: a leftover may start another process while it ends.
    for (int round = 0; round < 36 && !left.empty(); ++round) {
        for (const MarkedProcess& p : left) {
            if (p.Living()) p.Signal(SIGKILL);
        }
        WaitTicks(1);
        left = FindMarked(marker);
    }
    return count;
}

}  // namespace kv
