#pragma once
// Notifications to the service manager that started this process (systemd's sd_notify): ready,
// alive, stopping. Outside a unit of Type=notify (no NOTIFY_SOCKET) and in a build without
// libsystemd they do nothing.
namespace kv {

// Supervision runs: "READY=1".
void NotifyReady();
// A sign of life, "WATCHDOG=1", sent only when the manager keeps a watchdog on this process
// (WatchdogSec=, seen through WATCHDOG_USEC).
void NotifyWatchdog();
// The process is on its way out: "STOPPING=1".
void NotifyStopping();

}  // namespace kv
