/*
 * Carries out Platform on this machine. Process calls go to the free functions of the same names,
 * and window calls go to a WindowSystem that exists only when windows were asked for. Without that
 * WindowSystem, lookups find no window and window requests do nothing. Hold and release calls are
 * counted, so nested WindowListsHeld scopes keep the lists held until the outermost one ends.
 */
#include "platform/Platform.h"

#include "platform/Process.h"
#include "util/MessagePump.h"

namespace kv {

namespace {

class LinuxPlatform final : public Platform {
public:
    explicit LinuxPlatform(bool withWindows) {
        // Otherwise windows_ stays null, and every window member below checks it before use.
        if (withWindows) windows_ = MakeXWindowSystem();
    }

    std::uint16_t RunWinPgm(const std::string& path, const std::string& parameters, bool wait, pid_t* pid,
                            const ServiceMarker* service) override {
        // The kv:: prefix is needed here: an unqualified name would find this member itself
        // instead of the free function.
        return kv::RunWinPgm(path, parameters, wait, pid, service);
    }
    SystemctlResult ControlSystemService(const std::string& action, const std::string& unit) override {
        return RunSystemctl(action, unit);
    }
    bool IsProcessRunning(pid_t pid) override { return kv::IsProcessRunning(pid); }
    ServiceProcessState IdentifyServiceProcess(pid_t pid, const ServiceMarker* marker,
                                               std::optional<LocalTime> startStamp) override {
        return kv::IdentifyServiceProcess(pid, marker, startStamp);
    }
    void ReapChildren() override { kv::ReapChildren(); }
    bool EndProcessOfProgram(pid_t pid, const std::string& program) override {
        return kv::EndProcessOfProgram(pid, program);
    }
    bool CarriesMarker(pid_t pid, const ServiceMarker& marker) override { return kv::CarriesMarker(pid, marker); }
    bool SignalMarkedProcess(pid_t pid, const ServiceMarker& marker, int signal) override {
        return kv::SignalMarkedProcess(pid, marker, signal);
    }
    int EndMarkedProcesses(const ServiceMarker& marker) override { return kv::EndMarkedProcesses(marker); }
    int KillProcessByExeName(const std::string& name) override { return kv::KillProcessByExeName(name); }
    std::optional<WindowId> FindWindowByTitle(const std::string& text, pid_t owner) override {
        // Without a display no window can match, so the lookup ends here.
        if (!windows_) return std::nullopt;
        return kv::FindWindowByTitle(*windows_, text, owner);
    }
    void CloseWindowAndWait(const std::string& text, pid_t owner) override {
        if (windows_) kv::CloseWindowAndWait(*windows_, text, owner);
    }
    void HoldWindowLists(bool hold) override {
        // Counted even without windows, so holds and releases still pair up. For example, hold,
        // hold, release leaves holds_ at 1 and the lists still held; the last release brings it to
        // 0 and frees them.
        holds_ += hold ? 1 : -1;
        if (windows_) windows_->HoldLists(holds_ > 0);
    }
    void PostClose(WindowId window) override {
        if (windows_) windows_->PostClose(window);
    }
    void ShowWindow(WindowId window) override {
        if (windows_) windows_->Show(window);
    }
    void HideWindow(WindowId window) override {
        if (windows_) windows_->Hide(window);
    }
    void BringToFront(WindowId window) override {
        if (windows_) windows_->BringToFront(window);
    }
    void WaitTicks(long long ticks) override { kv::WaitTicks(ticks); }

private:
    std::unique_ptr<WindowSystem> windows_;
    // Holds minus releases so far; the lists stay held while this is above 0.
    int holds_ = 0;
};

}  // namespace

std::unique_ptr<Platform> MakeLinuxPlatform(bool withWindows) { return std::make_unique<LinuxPlatform>(withWindows); }

}  // namespace kv
