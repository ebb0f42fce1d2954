#include "platform/Platform.h"

#include "platform/Process.h"
#include "util/MessagePump.h"

namespace kv {

namespace {

class LinuxPlatform final : public Platform {
public:
    LinuxPlatform() : windows_(MakeXWindowSystem()) {}

    std::uint16_t RunWinPgm(const std::string& path, const std::string& parameters, bool wait, pid_t* pid) override {
        return kv::RunWinPgm(path, parameters, wait, pid);
    }
    std::uint16_t StartSystemService(const std::string& code) override { return kv::StartSystemService(code); }
    bool IsProcessRunning(pid_t pid) override { return kv::IsProcessRunning(pid); }
    void ReapChildren() override { kv::ReapChildren(); }
    bool EndProcessOfProgram(pid_t pid, const std::string& program) override {
        return kv::EndProcessOfProgram(pid, program);
    }
    int KillProcessByExeName(const std::string& name) override { return kv::KillProcessByExeName(name); }
    std::optional<WindowId> FindWindowByTitle(const std::string& text, pid_t owner) override {
        return kv::FindWindowByTitle(*windows_, text, owner);
    }
    void CloseWindowAndWait(const std::string& text, pid_t owner) override {
        kv::CloseWindowAndWait(*windows_, text, owner);
    }
    void PostClose(WindowId window) override { windows_->PostClose(window); }
    void ShowWindow(WindowId window) override { windows_->Show(window); }
    void HideWindow(WindowId window) override { windows_->Hide(window); }
    void BringToFront(WindowId window) override { windows_->BringToFront(window); }
    void WaitTicks(long long ticks) override { kv::WaitTicks(ticks); }

private:
    std::unique_ptr<WindowSystem> windows_;
};

}  // namespace

std::unique_ptr<Platform> MakeLinuxPlatform() { return std::make_unique<LinuxPlatform>(); }

}  // namespace kv
