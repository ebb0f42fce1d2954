#include "platform/ChildProgram.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "platform/ChildEnvironment.h"
#include "util/Exceptions.h"
#include "util/StrUtil.h"

extern char** environ;

namespace kv {

namespace {

// A line longer than this is handed on in pieces rather than held without end.
constexpr std::size_t kMaxLine = 64 * 1024;

void CloseFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// What the started child could not do before exec, sent back through a pipe closed by exec.
enum class Step : int { Limit, Groups, Group, User, Folder, Exec };

struct StepFailure {
    Step step;
    int error;
};

std::string StepText(Step step, const ChildSettings& settings) {
    switch (step) {
        case Step::Limit: return "cannot set a resource limit: ";
        case Step::Groups:
        case Step::Group: return "cannot take the group of " + (settings.group.empty() ? settings.user : settings.group) + ": ";
        case Step::User: return "cannot become " + settings.user + ": ";
        case Step::Folder: return "cannot enter " + settings.folder + ": ";
        case Step::Exec: break;
    }
    return "";
}

// The user and groups the program runs as, looked up before the fork.
struct Identity {
    bool change = false;
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;
};

bool AllDigits(const std::string& s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos; }

Identity LookUpIdentity(const ChildSettings& settings) {
    Identity id;
    if (settings.user.empty() && settings.group.empty()) return id;
    if (::geteuid() != 0) {
        throw Exception("Cannot run the program as " + (settings.user.empty() ? "group " + settings.group : settings.user) +
                        ": only kvrun running as root can change the user or group");
    }
    id.change = true;
    id.uid = ::getuid();
    id.gid = ::getgid();
    if (!settings.user.empty()) {
        const passwd* pw = AllDigits(settings.user) ? ::getpwuid(static_cast<uid_t>(std::stoul(settings.user)))
                                                    : ::getpwnam(settings.user.c_str());
        if (!pw) throw Exception("Cannot run the program as " + settings.user + ": no such user");
        id.uid = pw->pw_uid;
        id.gid = pw->pw_gid;
        int count = 32;
        id.groups.resize(static_cast<std::size_t>(count));
        while (::getgrouplist(pw->pw_name, id.gid, id.groups.data(), &count) < 0) id.groups.resize(static_cast<std::size_t>(count));
        id.groups.resize(static_cast<std::size_t>(count));
    }
    if (!settings.group.empty()) {
        const group* gr = AllDigits(settings.group) ? ::getgrgid(static_cast<gid_t>(std::stoul(settings.group)))
                                                    : ::getgrnam(settings.group.c_str());
        if (!gr) throw Exception("Cannot run the program as group " + settings.group + ": no such group");
        id.gid = gr->gr_gid;
        if (settings.user.empty()) id.groups = {id.gid};
        else id.groups.insert(id.groups.begin(), id.gid);
    }
    return id;
}

[[noreturn]] void FailChild(int fd, Step step) {
    const StepFailure failure{step, errno};
    [[maybe_unused]] const ssize_t n = ::write(fd, &failure, sizeof failure);
    ::_exit(127);
}

// pidfd_open and pidfd_send_signal by their system calls (glibc 2.36 declares no wrappers in
// every build): a process held by a pidfd is never mistaken for a later one with its PID.
int OpenPidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

pid_t ParentOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t name = stat.rfind(')');  // the name may hold blanks and parentheses
    if (name == std::string::npos) return 0;
    const std::vector<std::string> fields = SplitFields(Trim(stat.substr(name + 1)), ' ');
    return fields.size() > 1 ? static_cast<pid_t>(StrToIntDef0(fields[1])) : 0;
}

// Every process below this one, parents before their children.
std::vector<pid_t> Descendants() {
    std::multimap<pid_t, pid_t> children;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (!AllDigits(name)) continue;
        const pid_t pid = static_cast<pid_t>(std::stol(name));
        if (const pid_t parent = ParentOf(pid); parent > 0) children.emplace(parent, pid);
    }
    std::vector<pid_t> found{::getpid()};
    for (std::size_t i = 0; i < found.size(); ++i) {
        const auto [first, last] = children.equal_range(found[i]);
        for (auto it = first; it != last; ++it) found.push_back(it->second);
    }
    found.erase(found.begin());
    return found;
}

}  // namespace

ChildProgram::ChildProgram(const std::vector<std::string>& argv, const ChildSettings& settings) {
    if (argv.empty() || argv.front().empty()) throw Exception("No program to run");
    const Identity identity = LookUpIdentity(settings);
    uid_ = identity.change ? identity.uid : ::geteuid();
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    int out[2], err[2], report[2];
    if (::pipe2(out, O_CLOEXEC) != 0) throw Exception(std::strerror(errno));
    if (::pipe2(err, O_CLOEXEC) != 0 || ::pipe2(report, O_CLOEXEC) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        throw Exception(std::strerror(errno));
    }
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ChildEnvironment environment(settings.environment, settings.unset);
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
        // The child: only calls that are safe after a fork, up to exec.
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(127);  // kvrun died before the signal was armed
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int s = 1; s < NSIG; ++s) ::signal(s, SIG_DFL);
        const int input = ::open("/dev/null", O_RDONLY);
        if (input >= 0 && input != 0) {
            ::dup2(input, 0);
            ::close(input);
        }
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        for (const auto& [resource, value] : settings.limits) {
            const rlimit limit{value, value};
            if (::setrlimit(resource, &limit) != 0) FailChild(report[1], Step::Limit);
        }
        if (identity.change) {
            if (::setgroups(identity.groups.size(), identity.groups.data()) != 0) FailChild(report[1], Step::Groups);
            if (::setgid(identity.gid) != 0) FailChild(report[1], Step::Group);
            if (::setuid(identity.uid) != 0) FailChild(report[1], Step::User);
        }
        if (!settings.folder.empty() && ::chdir(settings.folder.c_str()) != 0) FailChild(report[1], Step::Folder);
        environ = const_cast<char**>(environment.Entries());  // PATH for the lookup is the program's own
        ::execvp(args[0], args.data());
        FailChild(report[1], Step::Exec);
    }
    const int forkError = errno;
    for (int fd : {out[1], err[1], report[1]}) ::close(fd);
    outFd_ = out[0];
    errFd_ = err[0];
    StepFailure failure{};
    ssize_t n = -1;
    if (pid_ > 0) {
        while ((n = ::read(report[0], &failure, sizeof failure)) < 0 && errno == EINTR) {
        }
    }
    ::close(report[0]);
    if (pid_ < 0 || n == static_cast<ssize_t>(sizeof failure)) {
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
        CloseFd(outFd_);
        CloseFd(errFd_);
        pid_ = -1;
        const int error = n > 0 ? failure.error : forkError;
        throw Exception("Cannot start " + argv.front() + ": " + (n > 0 ? StepText(failure.step, settings) : "") +
                        std::strerror(error));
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
            onLine(stream, line, false);
            start = end + 1;
        }
        pending.erase(0, start);
        if (pending.size() >= kMaxLine) {
            // Blanks at the cut begin the next piece: a piece never ends in one, so a reader
            // that trims what it stores keeps the line whole.
            const std::size_t last = pending.find_last_not_of(' ');
            const std::size_t cut = last == std::string::npos ? pending.size() : last + 1;
            onLine(stream, pending.substr(0, cut), true);
            pending.erase(0, cut);
        }
    }
    return any;
}

namespace {

// Every signal is let in during the wait only: one that arrives while the caller works (with
// its signals blocked) is held until here, so it ends this wait rather than being missed.
bool WaitForInput(pollfd* fds, nfds_t count, int timeoutMs) {
    const timespec timeout{timeoutMs / 1000, static_cast<long>(timeoutMs % 1000) * 1000000};
    sigset_t none;
    sigemptyset(&none);
    return ::ppoll(fds, count, timeoutMs < 0 ? nullptr : &timeout, &none) > 0;
}

}  // namespace

void ChildProgram::Wait(int timeoutMs, int fd) {
    pollfd input{fd, POLLIN, 0};
    WaitForInput(&input, fd >= 0 ? 1 : 0, timeoutMs);
}

void ChildProgram::ReadLines(int timeoutMs, const LineHandler& onLine, std::initializer_list<int> also) {
    std::vector<pollfd> fds;
    for (int fd : {outFd_, errFd_}) {
        if (fd >= 0) fds.push_back({fd, POLLIN, 0});
    }
    for (int fd : also) {
        if (fd >= 0) fds.push_back({fd, POLLIN, 0});
    }
    if (!WaitForInput(fds.data(), fds.size(), timeoutMs)) return;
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
    // No child left at all: as a subreaper this process inherits every orphan of the tree, so
    // nothing the program started lives any longer.
    orphansLeft_ = !(reaped < 0 && errno == ECHILD);
    return ended_;
}

std::string ChildProgram::EndText() const {
    return signal_ ? "KILLED BY SIGNAL " + std::to_string(signal_) : "EXIT CODE " + std::to_string(exitCode_);
}

std::string ChildProgram::EndStatus() const {
    return signal_ ? "SIGNAL " + std::to_string(signal_) : "EXIT " + std::to_string(exitCode_);
}

void ChildProgram::SignalTree(int signal) {
    if (pid_ <= 0) return;
    ::kill(-pid_, signal);
    // Each process through a pidfd opened while its parent is still seen in the tree: a PID freed
    // and taken meanwhile by a process elsewhere is never signalled.
    const std::vector<pid_t> tree = Descendants();
    const auto inTree = [&](pid_t p) { return p == ::getpid() || std::find(tree.begin(), tree.end(), p) != tree.end(); };
    for (const pid_t pid : tree) {
        const int fd = OpenPidfd(pid);
        if (fd < 0) continue;
        if (inTree(ParentOf(pid))) ::syscall(SYS_pidfd_send_signal, fd, signal, nullptr, 0);
        ::close(fd);
    }
}

bool ChildProgram::InTree(pid_t pid) const {
    // Up the parents from `pid`: the program, or a process whose line of parents reaches this one.
    for (int depth = 0; pid > 1 && depth < 64; ++depth) {
        if (pid == pid_) return true;
        const pid_t parent = ParentOf(pid);
        if (parent == ::getpid()) return true;
        pid = parent;
    }
    return false;
}

bool ChildProgram::TreeAlive() {
    Ended();
    return pid_ > 0 && orphansLeft_;
}

void ChildProgram::EndTree(int graceSeconds, const LineHandler& onLine) {
    SignalTree(SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(graceSeconds);
    while (TreeAlive() && std::chrono::steady_clock::now() < deadline) ReadLines(100, onLine);
    // Again while any lives: a process may have forked between the listing and the signal.
    while (TreeAlive()) {
        SignalTree(SIGKILL);
        ReadLines(50, onLine);
    }
}

void ChildProgram::Flush(const LineHandler& onLine) {
    ReadStream(outFd_, outPending_, StdOut, onLine);
    ReadStream(errFd_, errPending_, StdErr, onLine);
    for (auto [pending, stream] : {std::pair{&outPending_, StdOut}, std::pair{&errPending_, StdErr}}) {
        if (!pending->empty()) onLine(stream, *pending, false);
        pending->clear();
    }
}

}  // namespace kv
