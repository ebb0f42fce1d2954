#pragma once
// Process operations: launching programs, waiting for them, telling whether a process lives,
// ending processes by executable name. Every child is reaped by its own PID, so a finished
// service never lingers as a zombie and never counts as running.
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/ServiceMarker.h"

namespace kv {

// Splits a parameters text into arguments: blanks separate; double or single quotes group and
// are removed; inside double quotes \" is a quote and \\ a backslash; nothing is expanded.
std::vector<std::string> SplitParameters(const std::string& parameters);

// Starts `path` (trimmed, quotes around it removed) with `parameters` in a session of its own,
// the folder of the program as working folder. Returns 0 when started, or the launch's error
// code (low 16 bits; 2 for a missing program). With `wait`, waits (processing messages every
// 500 ms at most) and returns the low 16 bits of the exit code (128 + signal when killed),
// 65535 when the wait failed. `pid`, when given, receives the child's process id. A program
// started as a service gets `service`'s marker in its environment.
std::uint16_t RunWinPgm(const std::string& path, const std::string& parameters, bool wait, pid_t* pid = nullptr,
                        const ServiceMarker* service = nullptr);

// Starts `program` (looked up on PATH when it has no slash) with `args` as they stand, in a session
// of its own with the environment every started program gets (ChildEnvironment), and does not
// wait; ReapChildren reaps it once it has ended. Returns 0 when started, else the launch's error.
int StartProgram(const std::string& program, const std::vector<std::string>& args);

// Starts `program` with the one argument `parameter` and waits for it; false when it could not
// be started.
bool RunAndWait(const std::string& program, const std::string& parameter, int showState);

// Waits for a child of this process to end, processing messages while it waits.
void WaitForProcess(pid_t pid);

// The process a PID text names: a whole number (blanks around it allowed) from 1 to the system's
// highest PID (/proc/sys/kernel/pid_max, else the limit of pid_t); 0 ("no process") for any
// other text, also for one that would wrap around to a valid number.
pid_t PidFromText(const std::string& text);

// True while the process exists and is not a zombie (a child of ours that ended is reaped here).
bool IsProcessRunning(pid_t pid);

// What waitpid tells of `pid` without reading /proc: no child of ours (never started here, or
// reaped already), a child that has ended (reaped now), or a living child; `marker` then
// receives the marker it was started with (none: not started as a service). A living child's
// PID cannot have been taken by another process.
enum class ChildState { NotChild, Ended, Living };
ChildState PollChild(pid_t pid, std::optional<ServiceMarker>* marker = nullptr);

// The state letter and the start time (clock ticks after boot) of `pid`, from one read of
// /proc/PID/stat; none when the process does not exist.
struct ProcessStat {
    char state = '\0';
    unsigned long long startTicks = 0;
};
std::optional<ProcessStat> ReadProcessStat(pid_t pid);

// Reaps every child of ours that has ended.
void ReapChildren();

// Ends (SIGKILL) every process whose executable name equals `name` without regard to case (a
// trailing ".exe" of `name` is ignored); returns how many matched, also those that could not
// be ended. Never this process.
int KillProcessByExeName(const std::string& name);

// True when the process `pid` runs the executable file `program` (same file after following
// links): the check that a recorded PID still belongs to a service and was not reused by
// another program.
bool ProcessRunsProgram(pid_t pid, const std::string& program);

// The live processes (not zombies) of the session `session`, this process never among them.
std::vector<pid_t> ProcessesInSession(pid_t session);

// Ends the process `pid` by force, but only while it runs `program`: SIGTERM to it (and to its
// process group when it leads one), SIGKILL after `graceTicks` ticks when it still lives, then
// to every process of its session when it leads one (a service's session holds what it
// started, also the process group of a program kvrun runs). Messages are processed while it
// waits. True when the process has ended; false when it does not run `program` (nothing is
// sent) or would not end.
bool EndProcessOfProgram(pid_t pid, const std::string& program, long long graceTicks = 180);

}  // namespace kv
