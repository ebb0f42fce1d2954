// The marker a service is started with, read back from real processes, the end of every process
// that carries it, and the running test built on it. Every process a test starts is ended by its
// PID.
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
#include "platform/ServiceProcess.h"
#include "util/Clock.h"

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

// A recorded PID counts as the service's only while it is the service's own process: by the
// marker where its environment can be read, else by its start against the record's start stamp.
TEST(ServiceProcess, ARecordedPidIsTheServicesOnlyWhileItIsItsOwnProcess) {
    using S = ServiceProcessState;
    kv::test::TempFolder dir;
    const ServiceMarker marker{"KVA", dir.Path()};
    const std::string own = "KV_SERVICE=KVA KV_INSTALLATION=" + dir.Path();
    Started started;
    const pid_t ended = started.Sleeper(own);
    ::kill(ended, SIGKILL);
    WaitForProcess(ended);
    struct Case {
        const char* what;
        pid_t pid;
        const ServiceMarker* marker;
        int stampSecondsAfterNow;  // the record's start stamp; 9999: none
        S state;
    };
    std::vector<Case> cases = {
        {"started here as the service", started.Sleeper("", &marker), &marker, 0, S::Service},
        {"started as the service by an earlier run", started.Sleeper(own), &marker, 0, S::Service},
        {"exec'd another program, the marker kept", started.Sleeper(own + " sh -c 'exec \"$0\" \"$@\"'"), &marker, 0, S::Service},
        {"exec'd another program without the marker", started.Sleeper(own + " env -i PATH=/usr/bin"), &marker, 0, S::Other},
        {"taken by a program of the same user", started.Sleeper(""), &marker, 0, S::Other},
        {"taken by another service", started.Sleeper("KV_SERVICE=KVB KV_INSTALLATION=" + dir.Path()), &marker, 0, S::Other},
        {"an ended process", ended, &marker, 0, S::Ended},
        {"no process", 0, &marker, 0, S::Ended},
    };
    // No marker expected (a systemd unit): the start time decides.
    const pid_t unit = started.Sleeper("");
    cases.push_back({"unit, started when its stamp says", unit, nullptr, 0, S::Service});
    cases.push_back({"unit, its stamp a minute after its start", unit, nullptr, 60, S::Other});
    cases.push_back({"unit, its stamp ten minutes before its start", unit, nullptr, -600, S::Other});
    cases.push_back({"unit, no stamp", unit, nullptr, 9999, S::Other});
    if (::geteuid() == 0) {
        // Another user's process: its marker is not read (not ours to read), its start time decides.
        const pid_t nobody = started.Sleeper("/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups /usr/bin/env " + own);
        cases.push_back({"another user's, started when the stamp says", nobody, &marker, 0, S::Service});
        cases.push_back({"another user's, started after the stamp", nobody, &marker, -300, S::Other});
    }
    const LocalTime now = std::chrono::floor<std::chrono::seconds>(SystemClock().LocalNow());
    for (const Case& c : cases) {
        const std::optional<LocalTime> stamp =
            c.stampSecondsAfterNow == 9999 ? std::nullopt : std::optional<LocalTime>(now + std::chrono::seconds(c.stampSecondsAfterNow));
        EXPECT_EQ(IdentifyServiceProcess(c.pid, c.marker, stamp), c.state) << c.what;
    }
}

// The tolerance between a process's start and its record's stamp, at its edges.
TEST(ServiceProcess, AStartMatchesAStampWrittenSoonAfterIt) {
    const LocalTime start = MakeLocalTime(2026, 3, 29, 1, 59, 58, 700);
    const struct {
        int stampMillisecondsAfter;
        bool matches;
    } cases[] = {
        {0, true},     {-300, true}, {-kStampBeforeStartSeconds * 1000, true}, {-kStampBeforeStartSeconds * 1000 - 1, false},
        {15000, true}, {kStampAfterStartSeconds * 1000, true}, {kStampAfterStartSeconds * 1000 + 1, false}, {-3600000, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StartMatchesStamp(start, start + std::chrono::milliseconds(c.stampMillisecondsAfter)), c.matches)
            << c.stampMillisecondsAfter;
    }
}
