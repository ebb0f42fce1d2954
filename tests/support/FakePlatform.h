#pragma once
// A fake of the platform for the controller's logic: processes and windows are entries of maps,
// launches are recorded, and waits advance a fake clock (letting a test play the service's part).
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "util/Clock.h"
#include "util/StrUtil.h"

namespace kv::test {

class FakePlatform final : public Platform {
public:
    explicit FakePlatform(FakeClock& clock) : clock_(clock) {}

    std::map<pid_t, bool> processes;            // pid -> alive
    std::map<std::string, WindowId> windows;    // title -> window, topmost order ignored
    std::map<WindowId, pid_t> windowPids;       // the process a window names (none: names none)
    std::map<pid_t, std::string> programs;      // pid -> the program file it runs
    std::vector<pid_t> forced;                  // processes ended by force
    int reaps = 0;
    std::vector<std::string> launches;          // "path|parameters"
    std::uint16_t launchResult = 0;
    std::function<void(const std::string& path, const std::string& parameters)> onLaunch;
    std::function<void()> onWait;               // runs at every wait: a service reacting
    std::vector<std::string> closeRequests;

    std::uint16_t RunWinPgm(const std::string& path, const std::string& parameters, bool, pid_t* pid = nullptr,
                            const ServiceMarker* service = nullptr) override {
        launches.push_back(path + "|" + parameters);
        if (service) launchMarkers.push_back(*service);
        if (launchResult != 0) return launchResult;
        if (pid) *pid = nextLaunchPid;
        if (service && nextLaunchPid > 0) markers[nextLaunchPid] = *service;
        if (onLaunch) onLaunch(path, parameters);
        return launchResult;
    }
    pid_t nextLaunchPid = 0;  // the PID a launch reports (0: none)
    std::vector<ServiceMarker> launchMarkers;  // the marker of every launch that gave one
    SystemctlResult systemctlResult;  // what every systemctl request returns
    SystemctlResult ControlSystemService(const std::string& action, const std::string& unit) override {
        launches.push_back("systemctl|" + action + " " + unit);
        if (systemctlResult.Ok() && onLaunch) onLaunch("systemctl", action + " " + unit);
        return systemctlResult;
    }
    bool IsProcessRunning(pid_t pid) override {
        const auto it = processes.find(pid);
        return it != processes.end() && it->second;
    }
    // Living processes that another program holds now (a PID taken after the service died).
    std::set<pid_t> others;
    // The start stamp each identification was given, by PID.
    std::map<pid_t, std::optional<LocalTime>> stampsGiven;
    int identifications = 0;  // processes identified, all told
    ServiceProcessState IdentifyServiceProcess(pid_t pid, const ServiceMarker* marker,
                                               std::optional<LocalTime> startStamp) override {
        stampsGiven[pid] = startStamp;
        ++identifications;
        if (!IsProcessRunning(pid)) return ServiceProcessState::Ended;
        if (others.count(pid)) return ServiceProcessState::Other;
        const auto carried = markers.find(pid);
        if (marker && carried != markers.end() &&
            (UpperCase(carried->second.code) != UpperCase(marker->code) || carried->second.installation != marker->installation)) {
            return ServiceProcessState::Other;
        }
        return ServiceProcessState::Service;
    }
    void ReapChildren() override { ++reaps; }
    bool EndProcessOfProgram(pid_t pid, const std::string& program) override {
        const auto it = programs.find(pid);
        if (it == programs.end() || it->second != program || !IsProcessRunning(pid)) return false;
        processes[pid] = false;
        forced.push_back(pid);
        return true;
    }
    // The marker each process carries (a launch marks the PID it reports); the processes ended
    // as marked ones.
    std::map<pid_t, ServiceMarker> markers;
    std::vector<pid_t> endedMarked;
    bool CarriesMarker(pid_t pid, const ServiceMarker& marker) override {
        const auto it = markers.find(pid);
        return IsProcessRunning(pid) && it != markers.end() && UpperCase(it->second.code) == UpperCase(marker.code) &&
               it->second.installation == marker.installation;
    }
    // The signals sent to marked processes, as "PID:SIGNAL".
    std::vector<std::string> signalled;
    bool SignalMarkedProcess(pid_t pid, const ServiceMarker& marker, int signal) override {
        if (!CarriesMarker(pid, marker)) return false;
        signalled.push_back(std::to_string(pid) + ":" + std::to_string(signal));
        return true;
    }
    int EndMarkedProcesses(const ServiceMarker& marker) override {
        int count = 0;
        for (const auto& [pid, carried] : markers) {
            if (!CarriesMarker(pid, marker)) continue;
            processes[pid] = false;
            endedMarked.push_back(pid);
            ++count;
        }
        return count;
    }
    int KillProcessByExeName(const std::string&) override { return 0; }
    // The rule of the real one: with a known owner, its windows first, then windows naming no
    // process; never a window of another process.
    std::optional<WindowId> FindWindowByTitle(const std::string& text, pid_t owner) override {
        ++(windowListHolds > 0 ? heldLookups : lookups);
        std::optional<WindowId> unnamed;
        for (const auto& [title, id] : windows) {
            if (title.rfind(text, 0) != 0) continue;
            const auto named = windowPids.find(id);
            if (owner <= 0 || (named != windowPids.end() && named->second == owner)) return id;
            if (named == windowPids.end() && !unnamed) unnamed = id;
        }
        return unnamed;
    }
    void CloseWindowAndWait(const std::string& text, pid_t owner) override {
        closeRequests.push_back(text);
        if (const auto window = FindWindowByTitle(text, owner)) closedWindows.push_back(*window);
        WaitTicks(18);
    }
    std::vector<WindowId> closedWindows;
    // Holds outnumbering releases; the lookups made while held and while not.
    int windowListHolds = 0, heldLookups = 0, lookups = 0;
    void HoldWindowLists(bool hold) override { windowListHolds += hold ? 1 : -1; }
    void PostClose(WindowId) override {}
    void ShowWindow(WindowId window) override { shown.push_back(window); }
    void HideWindow(WindowId window) override { hidden.push_back(window); }
    void BringToFront(WindowId window) override { fronted.push_back(window); }
    void WaitTicks(long long ticks) override {
        clock_.Advance(std::chrono::milliseconds(ticks * 1000 / 18));
        if (onWait) onWait();
    }

    std::vector<WindowId> shown, hidden, fronted;

private:
    FakeClock& clock_;
};

}  // namespace kv::test
