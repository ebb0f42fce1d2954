#pragma once
// Everything the controller does to operating-system processes and windows, as one small
// interface: the controller's logic is tested against a fake of it, the program uses
// LinuxPlatform.
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/ServiceMarker.h"
#include "platform/ServiceProcess.h"
#include "platform/SystemUnits.h"
#include "platform/TopLevelWindows.h"

namespace kv {

class Platform {
public:
    virtual ~Platform() = default;
    // `pid`, when given, receives the started program's process id; a service gets the marker
    // `service` in its environment (ServiceMarker).
    virtual std::uint16_t RunWinPgm(const std::string& path, const std::string& parameters, bool wait, pid_t* pid = nullptr,
                                    const ServiceMarker* service = nullptr) = 0;
    // "systemctl ACTION -- UNIT" (RunSystemctl).
    virtual SystemctlResult ControlSystemService(const std::string& action, const std::string& unit) = 0;
    virtual bool IsProcessRunning(pid_t pid) = 0;
    // What the recorded PID `pid` of a service is now (IdentifyServiceProcess): `marker` is the
    // one the service was started with (none for a systemd unit), `startStamp` the start the
    // service recorded.
    virtual ServiceProcessState IdentifyServiceProcess(pid_t pid, const ServiceMarker* marker,
                                                       std::optional<LocalTime> startStamp) = 0;
    // Reaps the children of this process that have ended (each by its own PID).
    virtual void ReapChildren() = 0;
    // Ends `pid` by force while it runs `program` (see EndProcessOfProgram); true when it ended.
    virtual bool EndProcessOfProgram(pid_t pid, const std::string& program) = 0;
    // True when `pid` is a living process of this user carrying `marker` (CarriesMarker).
    virtual bool CarriesMarker(pid_t pid, const ServiceMarker& marker) = 0;
    // Sends `signal` to `pid` only while it carries `marker` (SignalMarkedProcess).
    virtual bool SignalMarkedProcess(pid_t pid, const ServiceMarker& marker, int signal) = 0;
    // Ends every process of this user carrying `marker` (EndMarkedProcesses); returns how many
    // there were.
    virtual int EndMarkedProcesses(const ServiceMarker& marker) = 0;
    virtual int KillProcessByExeName(const std::string& name) = 0;
    // `owner` 0: by title alone; otherwise the windows of that process first (FindWindowByTitle).
    virtual std::optional<WindowId> FindWindowByTitle(const std::string& text, pid_t owner) = 0;
    virtual void CloseWindowAndWait(const std::string& text, pid_t owner) = 0;
    // Holds the window lists while holds outnumber releases (WindowSystem::HoldLists): the
    // lookups between look at the display once, and again only after a wait or a request to a
    // window.
    virtual void HoldWindowLists(bool hold) = 0;
    virtual void PostClose(WindowId window) = 0;
    virtual void ShowWindow(WindowId window) = 0;
    virtual void HideWindow(WindowId window) = 0;
    virtual void BringToFront(WindowId window) = 0;
    virtual void WaitTicks(long long ticks) = 0;
};

// The window lists of `platform` held for the life of the object.
class WindowListsHeld {
public:
    explicit WindowListsHeld(Platform& platform) : platform_(platform) { platform_.HoldWindowLists(true); }
    ~WindowListsHeld() { platform_.HoldWindowLists(false); }
    WindowListsHeld(const WindowListsHeld&) = delete;
    WindowListsHeld& operator=(const WindowListsHeld&) = delete;

private:
    Platform& platform_;
};

// Real processes and the windows of $DISPLAY; without `withWindows` no X connection is made and
// no window is ever found (the controller without a display).
std::unique_ptr<Platform> MakeLinuxPlatform(bool withWindows = true);

}  // namespace kv
