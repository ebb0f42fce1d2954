#pragma once
// The marker every service the controller starts carries in its environment: the service's
// code and the installation it belongs to. Every process of the service's tree inherits it,
// also one that leaves the service's session or process group, so what a run left behind is
// found again, even by a later controller. A process counts as carrying a marker only when
// it belongs to this user and its environment, as it was started, can be read from
// /proc/PID/environ: another user's process, a zombie or an unreadable process never does.
#include <signal.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace kv {

inline constexpr char kServiceVariable[] = "KV_SERVICE";
inline constexpr char kInstallationVariable[] = "KV_INSTALLATION";

// kvrun, the runtime of any program run as a service, reads its record at once on this signal,
// so a stop flag written for it takes effect without waiting for its next look (docs/services.md).
inline constexpr char kRuntimeProgram[] = "kvrun";
inline constexpr int kRuntimeRecordSignal = SIGUSR1;

struct ServiceMarker {
    std::string code;          // the service's CODE without the blanks around it; compared without regard to case
    std::string installation;  // the installation's identity; compared exactly
    // "KV_SERVICE=CODE" and "KV_INSTALLATION=INSTALLATION", as an environment holds them.
    std::vector<std::string> Entries() const;
};

// True when `pid` is a living process of this user whose environment carries `marker`.
bool CarriesMarker(pid_t pid, const ServiceMarker& marker);
// Whether `pid` carries `marker`, where that can be read: a living process of this user whose
// environment is readable (one that carries no marker, or another one, does not); none
// otherwise (another user's process, a zombie, an unreadable environment).
std::optional<bool> MarkerMatches(pid_t pid, const ServiceMarker& marker);

// Sends `signal` to `pid` while it carries `marker`, through a handle on the very process whose
// marker was read, so a PID freed and taken by another program is never signalled. True when sent.
bool SignalMarkedProcess(pid_t pid, const ServiceMarker& marker, int signal);

// Ends every process of this user that carries `marker`, this process never among them:
// SIGTERM to each, SIGKILL after `graceTicks` ticks to those still living and to any marked
// process that came up meanwhile. Each process is signalled through a handle on the very
// process whose marker was read (a pidfd), so a PID that is freed and taken by another
// program in between is never signalled. Messages are processed while it waits. Returns how
// many marked processes were found.
int EndMarkedProcesses(const ServiceMarker& marker, long long graceTicks = 90);

}  // namespace kv
