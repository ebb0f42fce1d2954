#pragma once
// ChildProgram: a program started in a process group of its own, its standard input on
// /dev/null and every line it prints on standard output and standard error handed back as it
// comes. This process becomes the reaper of the program's orphans, so a grandchild left behind
// is ended with the group and never lingers as a zombie.
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace kv {

class ChildProgram {
public:
    enum Stream { StdOut = 1, StdErr = 2 };
    using LineHandler = std::function<void(Stream, const std::string&)>;

    // Starts argv[0] (looked up in PATH when it has no slash) with the other arguments, the
    // working folder and environment of this process (credential settings left out:
    // ChildEnvironment). Raises Exception with the system's
    // message when it cannot be started.
    explicit ChildProgram(const std::vector<std::string>& argv);
    ~ChildProgram();
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    pid_t Pid() const { return pid_; }
    // Waits up to `timeoutMs` for output and hands every complete line to `onLine`.
    void ReadLines(int timeoutMs, const LineHandler& onLine);
    // True once the program itself has ended (it is reaped here).
    bool Ended();
    // The exit code, or 128 + the signal that ended it; valid once Ended.
    int ExitCode() const { return exitCode_; }
    // Text for the way it ended: "EXIT CODE n" or "KILLED BY SIGNAL n".
    std::string EndText() const;
    // The same in at most ten characters (a service's STATUS): "EXIT n" or "SIGNAL n".
    std::string EndStatus() const;
    // Sends `signal` to every process left in the program's group.
    void SignalGroup(int signal) const;
    // True while any process of the program's group lives (orphans of ours are reaped here).
    bool GroupAlive() const;
    // Ends the group: SIGTERM, then SIGKILL when some process still lives after `graceSeconds`
    // (lines printed meanwhile go to `onLine`); returns when the program has ended.
    void EndGroup(int graceSeconds, const LineHandler& onLine);
    // Hands the lines still buffered (also an unfinished last line) to `onLine`.
    void Flush(const LineHandler& onLine);

private:
    bool ReadStream(int& fd, std::string& pending, Stream stream, const LineHandler& onLine);

    pid_t pid_ = -1;
    int outFd_ = -1, errFd_ = -1;
    std::string outPending_, errPending_;
    bool ended_ = false;
    int exitCode_ = 0, signal_ = 0;
};

}  // namespace kv
