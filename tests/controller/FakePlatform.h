#pragma once
// A fake of the platform for the controller's logic: processes and windows are entries of maps,
// launches are recorded, and waits advance a fake clock (letting a test play the service's part).
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "util/Clock.h"

namespace kv::test {

class FakePlatform final : public Platform {
public:
    explicit FakePlatform(FakeClock& clock) : clock_(clock) {}

    std::map<pid_t, bool> processes;            // pid -> alive
    std::map<std::string, WindowId> windows;    // title -> window, topmost order ignored
    std::vector<std::string> launches;          // "path|parameters"
    std::uint16_t launchResult = 0;
    std::function<void(const std::string& path, const std::string& parameters)> onLaunch;
    std::function<void()> onWait;               // runs at every wait: a service reacting
    std::vector<std::string> closeRequests;

    std::uint16_t RunWinPgm(const std::string& path, const std::string& parameters, bool) override {
        launches.push_back(path + "|" + parameters);
        if (launchResult == 0 && onLaunch) onLaunch(path, parameters);
        return launchResult;
    }
    std::uint16_t StartSystemService(const std::string& code) override { return RunWinPgm("systemctl", "start " + code, false); }
    bool IsProcessRunning(pid_t pid) override {
        const auto it = processes.find(pid);
        return it != processes.end() && it->second;
    }
    int KillProcessByExeName(const std::string&) override { return 0; }
    std::optional<WindowId> FindWindowByTitle(const std::string& text) override {
        for (const auto& [title, id] : windows) {
            if (title.rfind(text, 0) == 0) return id;
        }
        return std::nullopt;
    }
    void CloseWindowAndWait(const std::string& text) override {
        closeRequests.push_back(text);
        WaitTicks(18);
    }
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
