#pragma once
// Whether a service's recorded PID is still that service's process. A PID is freed when its
// process ends and the system hands it to the next process that starts, so a living PID alone
// proves nothing after a crash. The process is recognised by its marker (ServiceMarker) where
// its environment can be read, otherwise by its start time against the start stamp the
// service wrote into its record (STARTDATE, STARTTIME).
#include <sys/types.h>

#include <optional>

#include "platform/ServiceMarker.h"
#include "util/Clock.h"

namespace kv {

enum class ServiceProcessState {
    Ended,    // no living process has the PID
    Service,  // the service's own process
    Other,    // a living process that is not the service's: another program has the PID now
};

// How far a process's start may lie from its record's start stamp and still be the service's:
// a service writes its stamp soon after it starts (within the controller's 15-second start
// wait), in whole seconds, and the start time is derived from the boot time, itself in whole
// seconds.
inline constexpr int kStampAfterStartSeconds = 30;  // the stamp at most this long after the start
inline constexpr int kStampBeforeStartSeconds = 2;  // and at most this long before it

// True when a process started at `started` (local wall-clock time) can be the one that wrote
// the start stamp `stamp`.
bool StartMatchesStamp(LocalTime started, LocalTime stamp);

// What `pid` is for the service `marker` started (none for a program the controller does not
// start itself, a systemd unit, which carries no marker):
// - a living child of this process: decided by the marker it was started with, without
//   reading /proc (the supervision pass asks this of every service every 5 seconds);
// - a process of this user whose environment can be read: it carries the marker, or it is
//   another program (also one that carries another service's marker, or none);
// - any other process (another user's, an unreadable environment, no marker expected): it
//   started within the tolerance above of `startStamp`, or it is another program (also when
//   there is no stamp to compare).
// A verdict is kept per process (PID and start time) and marker, so a later check of the same
// process reads /proc/PID/stat only.
ServiceProcessState IdentifyServiceProcess(pid_t pid, const ServiceMarker* marker, std::optional<LocalTime> startStamp);

}  // namespace kv
