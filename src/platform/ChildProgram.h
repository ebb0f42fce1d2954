#pragma once
// ChildProgram: a program started in a process group of its own, its standard input on
// /dev/null and every line it prints on standard output and standard error handed back as it
// comes. This process is made a child subreaper, so whatever the program starts stays below
// it, a daemon that forked twice and left the program's session too: the tree is ended as one
// and never lingers as a zombie. The program gets SIGKILL when this process dies.
#include <sys/resource.h>
#include <sys/types.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace kv {

// How the program is started, beyond this process's own folder, environment and user.
struct ChildSettings {
    std::string folder;                    // working folder; empty: this process's
    std::vector<std::string> environment;  // NAME=value entries set (ChildEnvironment)
    std::vector<std::string> unset;        // names left out of the environment
    std::string user, group;               // names or numbers; empty: this process's
    std::vector<std::pair<int, rlim_t>> limits;  // setrlimit resources, soft and hard limit
};

class ChildProgram {
public:
    enum Stream { StdOut = 1, StdErr = 2 };
    // A line, or a piece of a very long one: `continued` when the line goes on in the next piece.
    using LineHandler = std::function<void(Stream, const std::string& text, bool continued)>;

    // Starts argv[0] (looked up in PATH, the program's own when the settings give one, when it
    // has no slash) with the other arguments, this process's working folder and environment
    // (credential settings left out: ChildEnvironment) as changed by `settings`. Another user or
    // group needs root. Raises Exception with the reason when it cannot be started.
    explicit ChildProgram(const std::vector<std::string>& argv, const ChildSettings& settings = {});
    ~ChildProgram();
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    pid_t Pid() const { return pid_; }
    // The user the program runs as.
    uid_t Uid() const { return uid_; }
    // Waits up to `timeoutMs` for output and hands every complete line to `onLine`; returns
    // early when a signal arrives or one of `also` (those not -1) turns readable.
    void ReadLines(int timeoutMs, const LineHandler& onLine, std::initializer_list<int> also = {});
    // Waits up to `timeoutMs` for `fd` (when given) to turn readable or a signal to arrive.
    static void Wait(int timeoutMs, int fd);
    // True once the program itself has ended (it is reaped here, with every orphan of ours).
    bool Ended();
    // The exit code, or 128 + the signal that ended it; valid once Ended.
    int ExitCode() const { return exitCode_; }
    // Text for the way it ended: "EXIT CODE n" or "KILLED BY SIGNAL n".
    std::string EndText() const;
    // The same in at most ten characters (a service's STATUS): "EXIT n" or "SIGNAL n".
    std::string EndStatus() const;
    // True for the program and every process below it (a sender to be believed).
    bool InTree(pid_t pid) const;
    // Sends `signal` to the program's group and to every process below this one.
    void SignalTree(int signal);
    // True while the program or any process it started lives.
    bool TreeAlive();
    // Ends the tree: SIGTERM, then SIGKILL when some process still lives after `graceSeconds`
    // (lines printed meanwhile go to `onLine`); returns when every process of it has ended.
    void EndTree(int graceSeconds, const LineHandler& onLine);
    // Hands the lines still buffered (also an unfinished last line) to `onLine`.
    void Flush(const LineHandler& onLine);

private:
    bool ReadStream(int& fd, std::string& pending, Stream stream, const LineHandler& onLine);

    pid_t pid_ = -1;
    uid_t uid_ = 0;
    int outFd_ = -1, errFd_ = -1;
    std::string outPending_, errPending_;
    bool ended_ = false, orphansLeft_ = true;
    int exitCode_ = 0, signal_ = 0;
};

}  // namespace kv
