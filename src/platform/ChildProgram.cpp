#include "platform/ChildProgram.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/ChildEnvironment.h"
#include "util/Exceptions.h"

namespace kv {

namespace {

// A line longer than this is handed on in pieces rather than held without end.
constexpr std::size_t kMaxLine = 64 * 1024;

void CloseFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

ChildProgram::ChildProgram(const std::vector<std::string>& argv) {
    if (argv.empty() || argv.front().empty()) throw Exception("No program to run");
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0) throw Exception(std::strerror(errno));
    if (::pipe2(err, O_CLOEXEC) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        throw Exception(std::strerror(errno));
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int s : {SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGCHLD}) sigaddset(&defaults, s);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ChildEnvironment environment;
    const int rc = ::posix_spawnp(&pid_, args[0], &actions, &attributes, args.data(), environment.Entries());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(out[1]);
    ::close(err[1]);
    outFd_ = out[0];
    errFd_ = err[0];
    if (rc != 0) {
        CloseFd(outFd_);
        CloseFd(errFd_);
        pid_ = -1;
        throw Exception("Cannot start " + argv.front() + ": " + std::strerror(rc));
    }
    for (int fd : {outFd_, errFd_}) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

ChildProgram::~ChildProgram() {
    CloseFd(outFd_);
    CloseFd(errFd_);
}

bool ChildProgram::ReadStream(int& fd, std::string& pending, Stream stream, const LineHandler& onLine) {
    char buffer[4096];
    bool any = false;
    while (fd >= 0) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (n <= 0) {  // end of the stream: every writer has closed it
            CloseFd(fd);
            break;
        }
        any = true;
        pending.append(buffer, static_cast<std::size_t>(n));
        std::size_t start = 0, end;
        while ((end = pending.find('\n', start)) != std::string::npos) {
            std::string line = pending.substr(start, end - start);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            onLine(stream, line);
            start = end + 1;
        }
        pending.erase(0, start);
        if (pending.size() >= kMaxLine) {
            onLine(stream, pending);
            pending.clear();
        }
    }
    return any;
}

void ChildProgram::ReadLines(int timeoutMs, const LineHandler& onLine) {
    pollfd fds[2];
    nfds_t count = 0;
    for (int fd : {outFd_, errFd_}) {
        if (fd >= 0) fds[count++] = {fd, POLLIN, 0};
    }
    if (count == 0) {
        ::poll(nullptr, 0, timeoutMs);
        return;
    }
    if (::poll(fds, count, timeoutMs) <= 0) return;
    ReadStream(outFd_, outPending_, StdOut, onLine);
    ReadStream(errFd_, errPending_, StdErr, onLine);
}

bool ChildProgram::Ended() {
    int status = 0;
    pid_t reaped;
    // Reaps the program and every orphan handed to this process.
    while ((reaped = ::waitpid(-1, &status, WNOHANG)) > 0) {
        if (reaped != pid_) continue;
        ended_ = true;
        if (WIFSIGNALED(status)) {
            signal_ = WTERMSIG(status);
            exitCode_ = 128 + signal_;
        } else {
            exitCode_ = WEXITSTATUS(status);
        }
    }
    return ended_;
}

std::string ChildProgram::EndText() const {
    return signal_ ? "KILLED BY SIGNAL " + std::to_string(signal_) : "EXIT CODE " + std::to_string(exitCode_);
}

std::string ChildProgram::EndStatus() const {
    return signal_ ? "SIGNAL " + std::to_string(signal_) : "EXIT " + std::to_string(exitCode_);
}

void ChildProgram::SignalGroup(int signal) const {
    if (pid_ > 0) ::kill(-pid_, signal);
}

bool ChildProgram::GroupAlive() const {
    const_cast<ChildProgram*>(this)->Ended();
    return pid_ > 0 && (::kill(-pid_, 0) == 0 || errno == EPERM);
}

void ChildProgram::EndGroup(int graceSeconds, const LineHandler& onLine) {
    SignalGroup(SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(graceSeconds);
    while (GroupAlive() && std::chrono::steady_clock::now() < deadline) ReadLines(100, onLine);
    if (GroupAlive()) SignalGroup(SIGKILL);
    while (GroupAlive() || !Ended()) ReadLines(50, onLine);
}

void ChildProgram::Flush(const LineHandler& onLine) {
    ReadStream(outFd_, outPending_, StdOut, onLine);
    ReadStream(errFd_, errPending_, StdErr, onLine);
    for (auto [pending, stream] : {std::pair{&outPending_, StdOut}, std::pair{&errPending_, StdErr}}) {
        if (!pending->empty()) onLine(stream, *pending);
        pending->clear();
    }
}

}  // namespace kv
