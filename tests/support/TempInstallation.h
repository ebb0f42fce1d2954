#pragma once
// A whole installation in a temporary folder for tests that run the real programs: root/bin with
// copies of the programs under test and its ads.ini, root/system/shared for the tables, and the
// per-user folders (APPDATA, XDG_RUNTIME_DIR) pointed inside it. Processes a test starts are
// ended at the end by their PID, never by name: an operator's real programs may run beside.
#include <signal.h>
#include <sys/wait.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "TempFolder.h"
#include "platform/Process.h"

namespace kv::test {

class TempInstallation {
public:
    // `programs`: paths of built programs, copied into root/bin under their own names.
    explicit TempInstallation(const std::vector<std::string>& programs = {}) {
        for (const char* folder : {"root/bin", "root/system/shared", "runtime"}) std::filesystem::create_directories(dir / folder);
        std::filesystem::permissions(dir / "runtime", std::filesystem::perms::owner_all);  // as XDG_RUNTIME_DIR must be
        for (const std::string& program : programs) {
            std::filesystem::copy_file(program, Bin(std::filesystem::path(program).filename().string()));
        }
        dir.Write("root/bin/ads.ini", "[corvello]\nRootPath=" + Root() + "\n");
    }
    ~TempInstallation() {
        EndStarted();
        if (userFolders_) {
            unsetenv("APPDATA");
            unsetenv("XDG_RUNTIME_DIR");
        }
    }
    TempInstallation(const TempInstallation&) = delete;
    TempInstallation& operator=(const TempInstallation&) = delete;

    // Points this process's (and so its children's) per-user folders into the installation.
    void UseUserFolders() {
        setenv("APPDATA", (dir.Path() + "appdata").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (dir.Path() + "runtime").c_str(), 1);
        userFolders_ = true;
    }

    std::string Root() const { return dir.Path() + "root"; }
    std::string Shared() const { return dir / "root/system/shared"; }
    std::string Bin(const std::string& program) const { return dir / ("root/bin/" + program); }

    // Notes a process this test started, to be ended at the end if it still runs.
    pid_t Started(pid_t pid) {
        started_.push_back(pid);
        return pid;
    }

    // Ends (SIGKILL) the processes noted by Started that still run.
    void EndStarted() {
        for (pid_t pid : started_) {
            if (IsProcessRunning(pid)) {
                ::kill(pid, SIGKILL);
                WaitForProcess(pid);
            }
        }
        started_.clear();
    }

    TempFolder dir;

private:
    std::vector<pid_t> started_;
    bool userFolders_ = false;
};

// Waits up to `seconds` for `condition`, looking every 50 ms.
inline bool WaitFor(const std::function<bool()>& condition, int seconds = 20) {
    for (int i = 0; i < seconds * 20; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return condition();
}

// The exit status of a child, waited for up to 30 seconds; -1 when it did not end.
inline int ExitStatus(pid_t pid) {
    int status = 0;
    for (int i = 0; i < 600; ++i) {
        if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
}

}  // namespace kv::test
