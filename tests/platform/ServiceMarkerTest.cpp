// The marker a service is started with, read back from real processes, and the end of every
// process that carries it. Every process a test starts is ended by its PID.
#include "platform/ServiceMarker.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "TempFolder.h"
#include "TempInstallation.h"
#include "platform/Process.h"

using namespace kv;

namespace {

std::string CommandOf(pid_t pid) {
    std::string name;
    std::getline(std::ifstream("/proc/" + std::to_string(pid) + "/comm"), name);
    return name;
}

// The processes a test started, ended (SIGKILL) by their PID at the end when they still run.
class Started {
public:
    ~Started() {
        for (pid_t pid : pids_) {
            if (IsProcessRunning(pid)) ::kill(pid, SIGKILL);
        }
        for (pid_t pid : pids_) WaitForProcess(pid);
    }
    // "env PARAMETERS sleep 300", waited for until it has become sleep: its environment is
    // then the one it keeps.
    pid_t Sleeper(const std::string& parameters, const ServiceMarker* marker = nullptr) {
        pid_t pid = 0;
        EXPECT_EQ(RunWinPgm("/usr/bin/env", parameters + " sleep 300", false, &pid, marker), 0);
        pids_.push_back(pid);
        EXPECT_TRUE(test::WaitFor([&] { return CommandOf(pid) == "sleep"; })) << parameters;
        return pid;
    }
    void Add(pid_t pid) { pids_.push_back(pid); }

private:
    std::vector<pid_t> pids_;
};

}  // namespace

// Each test names an installation of its own (a fresh folder), so tests running side by side
// never match each other's processes.
TEST(ServiceMarker, AProcessCarriesTheMarkerItWasStartedWith) {
    kv::test::TempFolder dir;
    const ServiceMarker marker{"KVA", dir.Path()};
    const std::string own = " KV_INSTALLATION=" + dir.Path();
    Started started;
    // An inherited marker is replaced by the one the service is started with.
    ::setenv(kServiceVariable, "OUTER", 1);
    const pid_t launched = started.Sleeper("", &marker);
    ::unsetenv(kServiceVariable);
    const pid_t ended = started.Sleeper("KV_SERVICE=KVA" + own);
    ::kill(ended, SIGKILL);
    ASSERT_TRUE(test::WaitFor([&] { return CommandOf(ended).empty() || !IsProcessRunning(ended); }));
    struct Case {
        const char* what;
        pid_t pid;
        bool carries;
    };
    std::vector<Case> cases = {
        {"started with it", launched, true},
        {"the code in another case", started.Sleeper("KV_SERVICE=kva" + own), true},
        {"another installation", started.Sleeper("KV_SERVICE=KVA KV_INSTALLATION=" + dir.Path() + "other/"), false},
        {"another code", started.Sleeper("KV_SERVICE=KVB" + own), false},
        {"the code alone", started.Sleeper("KV_SERVICE=KVA"), false},
        {"no marker", started.Sleeper(""), false},
        {"an ended process", ended, false},
        {"no process", 0, false},
    };
    if (::geteuid() == 0) {
        // A process of another user is never ours, even when its environment can be read.
        const std::string asNobody = "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups /usr/bin/env ";
        cases.push_back({"another user's process", started.Sleeper(asNobody + "KV_SERVICE=KVA" + own), false});
    } else {
        cases.push_back({"an unreadable process", 1, false});
    }
    for (const Case& c : cases) EXPECT_EQ(CarriesMarker(c.pid, marker), c.carries) << c.what;
    EXPECT_TRUE(CarriesMarker(launched, {" kva ", marker.installation}));  // the code's blanks do not count
}

// What a service left when it died (a helper that ignores SIGTERM, one in a session of its own)
// is ended; processes of another installation or another service and unmarked ones are not.
TEST(ServiceMarker, EveryProcessCarryingTheMarkerIsEndedAndNoOther) {
    kv::test::TempFolder dir;
    const std::string program = dir.Write("service",
                                          "#!/bin/sh\nsh -c 'trap \"\" TERM; exec sleep 300' &\necho $! > helpers.txt\n"
                                          "setsid sleep 300 &\necho $! >> helpers.txt\nexit 3\n");
    ::chmod(program.c_str(), 0755);
    const ServiceMarker marker{"KVA", dir.Path()};
    Started started;
    const pid_t bystanders[] = {
        started.Sleeper("KV_SERVICE=KVA KV_INSTALLATION=" + dir.Path() + "other/"),
        started.Sleeper("KV_SERVICE=KVB KV_INSTALLATION=" + dir.Path()),
        started.Sleeper(""),
    };
    EXPECT_EQ(RunWinPgm(program, "", true, nullptr, &marker), 3);
    std::vector<pid_t> helpers;
    ASSERT_TRUE(test::WaitFor([&] {
        std::ifstream file(dir / "helpers.txt");
        helpers.clear();
        for (std::string line; std::getline(file, line);) helpers.push_back(PidFromText(line));
        return helpers.size() == 2 && helpers[0] > 0 && helpers[1] > 0 && CommandOf(helpers[0]) == "sleep" &&
               CommandOf(helpers[1]) == "sleep";
    }));
    for (pid_t helper : helpers) started.Add(helper);

    EXPECT_EQ(EndMarkedProcesses(marker, 18), 2);
    for (pid_t helper : helpers) EXPECT_FALSE(CarriesMarker(helper, marker)) << helper;
    for (pid_t helper : helpers) EXPECT_TRUE(test::WaitFor([&] { return !IsProcessRunning(helper); })) << helper;
    for (pid_t bystander : bystanders) EXPECT_TRUE(IsProcessRunning(bystander)) << bystander;
    EXPECT_EQ(EndMarkedProcesses(marker, 18), 0);  // nothing left
}
