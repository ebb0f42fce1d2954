/*
 * Decides whether a PID still belongs to a service. IdentifyServiceProcess first asks PollChild,
 * so a living child launched with the same marker is the service without touching /proc. Otherwise
 * it reads /proc/PID/stat and treats a missing, zombie or dead process as Ended. The remaining
 * cases go to Decide. Its answer is cached in a mutex-guarded map keyed by PID, together with the
 * start ticks, marker and stamp it was made for, so a repeated check of an unchanged process only
 * rereads the stat file.
 */
#include "platform/ServiceProcess.h"

#include <unistd.h>

#include <ctime>
#include <fstream>
#include <map>
#include <mutex>
#include <string>

#include "platform/Process.h"
#include "util/StrUtil.h"

namespace kv {

namespace {

// Codes are trimmed and upper-cased on both sides, so " abc " and "ABC" are one service;
// installations must match exactly.
bool SameService(const ServiceMarker& a, const ServiceMarker& b) {
    return UpperCase(Trim(a.code)) == UpperCase(Trim(b.code)) && a.installation == b.installation;
}

// The moment the system booted, in seconds since the epoch (/proc/stat "btime").
long long BootTime() {
    // Read once for the life of the process; 0 when /proc/stat has no btime line.
    static const long long boot = [] {
        std::ifstream stat("/proc/stat");
        std::string line;
        while (std::getline(stat, line)) {
            if (line.rfind("btime ", 0) == 0) return std::stoll(line.substr(6));
        }
        return 0LL;
    }();
    return boot;
}

// The local wall-clock time a process started `startTicks` clock ticks after boot.
LocalTime LocalStart(unsigned long long startTicks) {
    static const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    // Example: a boot time of 1000 s and startTicks 250 at 100 ticks per second give 1,002,500 ms,
    // so 1002 s and 500 ms. A nonpositive sysconf answer falls back to 100 ticks per second.
    const long long milliseconds =
        BootTime() * 1000 + static_cast<long long>(startTicks) * 1000 / (ticksPerSecond > 0 ? ticksPerSecond : 100);
    const std::time_t seconds = static_cast<std::time_t>(milliseconds / 1000);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    return MakeLocalTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                         static_cast<int>(milliseconds % 1000));
}

// A verdict on one process (its PID and start time) for one service marker and stamp.
struct Verdict {
    unsigned long long startTicks = 0;
    std::optional<ServiceMarker> marker;
    std::optional<LocalTime> stamp;
    ServiceProcessState state = ServiceProcessState::Other;
};

std::mutex verdictsMutex;
std::map<pid_t, Verdict>& Verdicts() {
    static std::map<pid_t, Verdict> verdicts;
    return verdicts;
}

// A different start time means the PID was reused. Marker fields are compared exactly here, unlike
// in SameService.
bool Matches(const Verdict& v, unsigned long long startTicks, const ServiceMarker* marker, std::optional<LocalTime> stamp) {
    if (v.startTicks != startTicks || v.marker.has_value() != (marker != nullptr) || v.stamp != stamp) return false;
    return !marker || (v.marker->code == marker->code && v.marker->installation == marker->installation);
}

ServiceProcessState Decide(pid_t pid, const ServiceMarker* marker, std::optional<LocalTime> stamp,
                           unsigned long long startTicks) {
    // A readable environment decides. Only when MarkerMatches gives none does the start time
    // against the stamp decide, and no stamp means Other.
    if (marker) {
        if (const std::optional<bool> carries = MarkerMatches(pid, *marker)) {
            return *carries ? ServiceProcessState::Service : ServiceProcessState::Other;
        }
    }
    return stamp && StartMatchesStamp(LocalStart(startTicks), *stamp) ? ServiceProcessState::Service
                                                                       : ServiceProcessState::Other;
}

}  // namespace

// The stamp must lie from 2 s before to 30 s after the start: a start at 10:00:00.5 accepts a
// stamp of 10:00:05 but not one of 09:59:58.
bool StartMatchesStamp(LocalTime started, LocalTime stamp) {
    return started <= stamp + std::chrono::seconds(kStampBeforeStartSeconds) &&
           stamp <= started + std::chrono::seconds(kStampAfterStartSeconds);
}

ServiceProcessState IdentifyServiceProcess(pid_t pid, const ServiceMarker* marker, std::optional<LocalTime> startStamp) {
    if (pid <= 0) return ServiceProcessState::Ended;
    std::optional<ServiceMarker> launched;
    switch (PollChild(pid, &launched)) {
        case ChildState::Ended: return ServiceProcessState::Ended;
        case ChildState::Living:
            if (marker && launched && SameService(*launched, *marker)) return ServiceProcessState::Service;
            break;  // started here as something else: decided as any process
        case ChildState::NotChild: break;
    }
    const std::optional<ProcessStat> stat = ReadProcessStat(pid);
    std::lock_guard lock(verdictsMutex);
    // The entry is dropped so a later process on this PID is judged afresh.
    if (!stat || stat->state == 'Z' || stat->state == 'X') {
        Verdicts().erase(pid);
        return ServiceProcessState::Ended;
    }
    // Verdicts on processes that ended unseen (their PID cleared from the record) are let go
    // now and then.
    if (Verdicts().size() > 4096) Verdicts().clear();
    Verdict& verdict = Verdicts()[pid];
    if (!Matches(verdict, stat->startTicks, marker, startStamp)) {
        verdict.startTicks = stat->startTicks;
        verdict.marker = marker ? std::optional<ServiceMarker>(*marker) : std::nullopt;
        verdict.stamp = startStamp;
        verdict.state = Decide(pid, marker, startStamp, stat->startTicks);
    }
    return verdict.state;
}

}  // namespace kv
