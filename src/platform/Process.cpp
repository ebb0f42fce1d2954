#include "platform/Process.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "platform/ChildEnvironment.h"
#include "util/Clock.h"
#include "util/FileUtil.h"
#include "util/MessagePump.h"
#include "util/StrUtil.h"

namespace kv {

namespace {

std::mutex childrenMutex;
// The children not yet reaped, each with the marker it was started with (none for a program
// that is not a service).
std::map<pid_t, std::optional<ServiceMarker>>& Children() {
    static std::map<pid_t, std::optional<ServiceMarker>> children;
    return children;
}

void Forget(pid_t pid) {
    std::lock_guard lock(childrenMutex);
    Children().erase(pid);
}

bool IsChild(pid_t pid) {
    std::lock_guard lock(childrenMutex);
    return Children().count(pid) != 0;
}

// The fields of /proc/PID/stat after the program's name, from the state letter on; empty when
// the process does not exist.
std::string StatFields(pid_t pid) {
    // Read with one system call: the supervision pass asks this of every service.
    char path[32], buffer[1024];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    const ssize_t length = ::read(fd, buffer, sizeof buffer - 1);
    ::close(fd);
    if (length <= 0) return {};
    const std::string text(buffer, static_cast<size_t>(buffer[length - 1] == '\n' ? length - 1 : length));
    const size_t close = text.rfind(')');  // the name may hold blanks and parentheses
    return close != std::string::npos && close + 2 < text.size() ? text.substr(close + 2) : std::string();
}

// The state letter of /proc/PID/stat; '\0' when the process does not exist.
char ProcessState(pid_t pid) {
    const std::string fields = StatFields(pid);
    return fields.empty() ? '\0' : fields[0];
}

}  // namespace

std::optional<ProcessStat> ReadProcessStat(pid_t pid) {
    std::istringstream fields(StatFields(pid));
    ProcessStat stat;
    if (!(fields >> stat.state)) return std::nullopt;
    // Fields 4 to 21 (parent .. itrealvalue), then field 22, the start time.
    std::string skipped;
    for (int i = 0; i < 18 && fields >> skipped; ++i) {
    }
    if (!(fields >> stat.startTicks)) return std::nullopt;
    return stat;
}

namespace {

// The session of a living process (not a zombie); 0 when it does not exist or has ended.
pid_t SessionOf(pid_t pid) {
    std::istringstream fields(StatFields(pid));
    char state = '\0';
    long long parent = 0, group = 0, session = 0;
    if (!(fields >> state >> parent >> group >> session) || state == 'Z' || state == 'X') return 0;
    return static_cast<pid_t>(session);
}

long long HighestPid() {
    std::ifstream file("/proc/sys/kernel/pid_max");
    long long highest = 0;
    if (file >> highest && highest > 1) return std::min<long long>(highest, std::numeric_limits<pid_t>::max());
    return std::numeric_limits<pid_t>::max();
}

// The exit status as a launch code: the exit code, or 128 + the signal that ended it.
std::uint16_t ExitCode(int status) {
    if (WIFEXITED(status)) return static_cast<std::uint16_t>(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return static_cast<std::uint16_t>(128 + WTERMSIG(status));
    return 65535;
}

std::string Unquoted(const std::string& path) {
    std::string p = Trim(path);
    p.erase(std::remove(p.begin(), p.end(), '"'), p.end());
    return p;
}

// Spawns `path` with `args` in a session of its own in `folder`, `extraEnvironment` added to
// the environment; 0 or the errno.
int Spawn(const std::string& path, const std::vector<std::string>& args, const std::string& folder, pid_t& pid,
          const ServiceMarker* service = nullptr) {
    const std::vector<std::string> extraEnvironment = service ? service->Entries() : std::vector<std::string>();
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);   // a child starts with no signal blocked
    posix_spawnattr_setsigdefault(&attributes, &all);  // and every signal at its default action
    if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    std::vector<char*> argv;
    std::string program = path;
    argv.push_back(program.data());
    std::vector<std::string> copy = args;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    ChildEnvironment environment(extraEnvironment);
    // A path without a folder is looked up on PATH, as a command line would.
    const int rc = path.find('/') == std::string::npos
                       ? posix_spawnp(&pid, path.c_str(), &actions, &attributes, argv.data(), environment.Entries())
                       : posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), environment.Entries());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (rc == 0) {
        std::lock_guard lock(childrenMutex);
        Children()[pid] = service ? std::optional<ServiceMarker>(*service) : std::nullopt;
    }
    return rc;
}

}  // namespace

std::vector<pid_t> ProcessesInSession(pid_t session) {
    std::vector<pid_t> members;
    DIR* proc = ::opendir("/proc");
    if (!proc) return members;
    while (dirent* entry = ::readdir(proc)) {
        const pid_t pid = PidFromText(entry->d_name);
        if (pid > 0 && pid != ::getpid() && SessionOf(pid) == session) members.push_back(pid);
    }
    ::closedir(proc);
    return members;
}

std::vector<std::string> SplitParameters(const std::string& parameters) {
    std::vector<std::string> args;
    std::string current;
    bool inArg = false;
    char quote = 0;
    for (size_t i = 0; i < parameters.size(); ++i) {
        const char c = parameters[i];
        if (quote) {
            if (c == quote) {
                quote = 0;
            } else if (quote == '"' && c == '\\' && i + 1 < parameters.size() &&
                       (parameters[i + 1] == '"' || parameters[i + 1] == '\\')) {
                current += parameters[++i];
            } else {
                current += c;
            }
        } else if (c == '"' || c == '\'') {
            quote = c;
            inArg = true;
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            if (inArg) args.push_back(std::move(current));
            current.clear();
            inArg = false;
        } else {
            current += c;
            inArg = true;
        }
    }
    if (inArg) args.push_back(std::move(current));
    return args;
}

std::uint16_t RunWinPgm(const std::string& path, const std::string& parameters, bool wait, pid_t* pidOut,
                        const ServiceMarker* service) {
    const std::string program = Unquoted(path);
    pid_t pid = 0;
    const int rc = Spawn(program, SplitParameters(parameters), RemoveBackslash(FolderOf(program)), pid, service);
    if (rc != 0) return static_cast<std::uint16_t>(rc & 0xFFFF);
    if (pidOut) *pidOut = pid;
    if (!wait) return 0;
    Clock& clock = CurrentClock();
    while (true) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            Forget(pid);
            return ExitCode(status);
        }
        if (done < 0 && errno != EINTR) {
            Forget(pid);
            return 65535;
        }
        clock.Sleep(std::chrono::milliseconds(50));
        ProcessMessages();
    }
}

int StartProgram(const std::string& program, const std::vector<std::string>& args) {
    pid_t pid = 0;
    return Spawn(program, args, "", pid);
}

bool RunAndWait(const std::string& program, const std::string& parameter, int /*showState*/) {
    pid_t pid = 0;
    if (Spawn(program, {parameter}, RemoveBackslash(FolderOf(program)), pid) != 0) return false;
    WaitForProcess(pid);
    return true;
}

void WaitForProcess(pid_t pid) {
    while (true) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR)) break;
        CurrentClock().Sleep(std::chrono::milliseconds(50));
        ProcessMessages();
    }
    Forget(pid);
}

pid_t PidFromText(const std::string& text) {
    const std::string digits = Trim(text);
    if (digits.empty() || digits.size() > 19 || !IsAllDigits(digits)) return 0;
    static const long long highest = HighestPid();
    const long long pid = std::stoll(digits);
    return pid >= 1 && pid <= highest ? static_cast<pid_t>(pid) : 0;
}

ChildState PollChild(pid_t pid, std::optional<ServiceMarker>* marker) {
    if (pid <= 0) return ChildState::NotChild;
    {
        std::lock_guard lock(childrenMutex);
        const auto child = Children().find(pid);
        if (child == Children().end()) return ChildState::NotChild;
        if (marker) *marker = child->second;
    }
    int status = 0;
    const pid_t ended = ::waitpid(pid, &status, WNOHANG);
    if (ended == 0) return ChildState::Living;
    Forget(pid);
    return ended == pid ? ChildState::Ended : ChildState::NotChild;
}

bool IsProcessRunning(pid_t pid) {
    if (pid <= 0) return false;
    switch (PollChild(pid)) {
        case ChildState::Living: return true;  // no need to read /proc
        case ChildState::Ended: return false;
        case ChildState::NotChild: break;
    }
    const char state = ProcessState(pid);
    return state != '\0' && state != 'Z' && state != 'X';
}

void ReapChildren() {
    // One look for any ended child first (left waitable): on most calls none has ended, and
    // asking for each child by PID would cost a system call per child.
    siginfo_t ended{};
    if (::waitid(P_ALL, 0, &ended, WEXITED | WNOHANG | WNOWAIT) == 0 && ended.si_pid == 0) return;
    std::vector<pid_t> children;
    {
        std::lock_guard lock(childrenMutex);
        for (const auto& child : Children()) children.push_back(child.first);
    }
    for (pid_t pid : children) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) Forget(pid);
    }
}

int KillProcessByExeName(const std::string& name) {
    std::string wanted = UpperCase(FileNameOf(Trim(name)));
    if (wanted.size() > 4 && wanted.compare(wanted.size() - 4, 4, ".EXE") == 0) wanted.resize(wanted.size() - 4);
    int count = 0;
    DIR* proc = ::opendir("/proc");
    if (!proc) return 0;
    while (dirent* entry = ::readdir(proc)) {
        if (!IsAllDigits(entry->d_name) || entry->d_name[0] == '\0') continue;
        const pid_t pid = static_cast<pid_t>(std::stol(entry->d_name));
        if (pid == ::getpid()) continue;
        char target[4096];
        const ssize_t n = ::readlink(("/proc/" + std::string(entry->d_name) + "/exe").c_str(), target, sizeof target - 1);
        std::string exe;
        if (n > 0) {
            exe = FileNameOf(std::string(target, static_cast<size_t>(n)));
            const size_t deleted = exe.find(" (deleted)");
            if (deleted != std::string::npos) exe.resize(deleted);
        } else {
            std::ifstream comm("/proc/" + std::string(entry->d_name) + "/comm");
            std::getline(comm, exe);
        }
        if (UpperCase(exe) != wanted && UpperCase(RemoveExtension(exe)) != wanted) continue;
        if (ProcessState(pid) == 'Z') continue;
        ::kill(pid, SIGKILL);
        ++count;
        if (IsChild(pid)) WaitForProcess(pid);
    }
    ::closedir(proc);
    return count;
}

bool ProcessRunsProgram(pid_t pid, const std::string& program) {
    if (pid <= 0 || Trim(program).empty()) return false;
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
    if (error) return false;
    const auto wanted = std::filesystem::weakly_canonical(Unquoted(program), error);
    return !error && std::filesystem::equivalent(exe, wanted, error) && !error;
}

bool EndProcessOfProgram(pid_t pid, const std::string& program, long long graceTicks) {
    if (!ProcessRunsProgram(pid, program)) return false;
    // A service runs in a session of its own: its helpers are in its process group, and the
    // programs it runs in groups of their own (kvrun) are still in its session.
    const bool leadsGroup = ::getpgid(pid) == pid;
    const bool leadsSession = ::getsid(pid) == pid && ::getsid(0) != pid;
    auto send = [&](int signal) {
        if (leadsGroup) ::kill(-pid, signal);
        ::kill(pid, signal);
    };
    auto ended = [&] { return !IsProcessRunning(pid); };
    send(SIGTERM);
    for (long long tick = 0; tick < graceTicks && !ended(); tick += 5) WaitTicks(5);
    if (ended()) return true;
    // Still the same program? A PID freed and taken again meanwhile is left alone.
    if (!ProcessRunsProgram(pid, program)) return ended();
    send(SIGKILL);
    // Again while any is left: a process may have forked while the session was read.
    for (int round = 0; round < 3 && leadsSession; ++round) {
        const std::vector<pid_t> members = ProcessesInSession(pid);
        if (members.empty()) break;
        for (pid_t member : members) ::kill(member, SIGKILL);
        WaitTicks(1);
    }
    for (int i = 0; i < 36 && !ended(); ++i) WaitTicks(1);
    return ended();
}

}  // namespace kv
