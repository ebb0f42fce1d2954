// The controller without a display, as a program: it supervises kvrun and a program that is
// not a server program, restarts a crashed service, leaves a stopped one alone and ends on
// SIGTERM with the services left running. Every process is ended by its PID.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "SystemctlStub.h"
#include "TempInstallation.h"
#include "data/CommLogTable.h"
#include "data/Installation.h"
#include "data/TableClasses.h"
#include "platform/Process.h"
#include "util/DateText.h"
#include "util/StrUtil.h"
#include "util/SysInfo.h"

using namespace kv;

namespace {

bool WaitFor(const std::function<bool()>& condition, int seconds = 30) { return kv::test::WaitFor(condition, seconds); }

using kv::test::ExitStatus;

// The device and inode of `path` as JOURNAL_STREAM names a stream ("device:inode").
std::string StreamId(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0);
    return std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
}

// A datagram socket at `path`, as a service manager listens for notifications.
class NotifySocket {
public:
    explicit NotifySocket(const std::string& path) : fd_(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }
    ~NotifySocket() { ::close(fd_); }
    // The next message, waited for up to `seconds`; empty when none came.
    std::string Next(int seconds = 30) {
        pollfd ready{fd_, POLLIN, 0};
        if (::poll(&ready, 1, seconds * 1000) != 1) return {};
        char buffer[4096];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
    }

private:
    int fd_;
};

class Headless : public ::testing::Test {
protected:
    void SetUp() override {
        install.UseUserFolders();
        Installation().sourceMode = '1';
        table.Open(0, dir / "root/system/shared");
    }
    void TearDown() override {
        // The services first (by their recorded PIDs, while they run the programs started
        // here), then the controllers this test started.
        for (const char* code : {"WEB1", "NS1"}) {
            if (!table.FindKey({code})) continue;
            const pid_t pid = static_cast<pid_t>(StrToIntDef0(Trim(table.vStr("PID"))));
            if (pid > 0 && (ProcessRunsProgram(pid, dir / "root/bin/kvrun") || ProcessRunsProgram(pid, dir / "root/bin/kvsample"))) {
                ::kill(pid, SIGTERM);
                WaitFor([&] { return ::kill(pid, 0) != 0; });
            }
        }
        install.EndStarted();
        for (const char* name : {"NOTIFY_SOCKET", "WATCHDOG_USEC", "JOURNAL_STREAM",
                                 "STUB_ARGS", "STUB_FAIL"}) {
            unsetenv(name);
        }
        setenv("PATH", path.c_str(), 1);
    }
    void AddService(const std::string& code, const std::string& program, const std::string& params, bool notServer) {
        table.AppendRec();
        table.sStr("CODE", code);
        table.sStr("MODE", "AUTOMATIC");
        table.sStr("SERVERNAME", ComputerName());
        table.sStr("PROGRAM", program);
        table.sStr("PARAMS", params);
        table.sBool("NOTSERVER", notServer);
        table.PostRec();
    }
    // The controller without DISPLAY, its stderr in `err`; of the installation `root` when given.
    pid_t StartController(const std::string& switches, const std::string& err, const std::string& root = {}) {
        pid_t pid = 0;
        EXPECT_EQ(RunWinPgm("/bin/sh", "-c \"exec env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " +
                                           (root.empty() ? dir / "root" : root) + "/bin/kvctrl " + switches + " 2> " + err + "\"",
                            false, &pid),
                  0);
        return install.Started(pid);
    }
    std::string Field(const std::string& code, const char* name) {
        table.FindKey({code});
        return table.vStr(name);
    }
    void Set(const std::string& code, const char* name, const std::string& value) {
        table.FindKey({code});
        table.Edit();
        table.sStr(name, value);
        table.PostRec();
    }
    pid_t RecordedPid(const std::string& code) { return static_cast<pid_t>(StrToIntDef0(Trim(Field(code, "PID")))); }
    std::string Log() {
        CommLog_Table log;
        log.OpenLog(0, dir.Path() + "root/system/logs/kvctrl_" + ComputerName(), DateToYYMMDD(TodayText()), false);
        std::string lines;
        for (log.First(); !log.Eof(); log.Next()) lines += log.vStr("MSG") + "\n";
        return lines;
    }
    std::size_t Runs() {
        const std::string text = test::ReadAll(dir / "runs");
        return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    }

    test::TempInstallation install{{KVCTRL_PROGRAM, KVRUN_PROGRAM, KVSAMPLE_PROGRAM, KVCTL_PROGRAM}};
    test::TempFolder& dir = install.dir;
    JobCtrl_Table table;
    const std::string path = std::getenv("PATH");
};

}  // namespace

TEST_F(Headless, WithoutADisplayTheSwitchIsRequired) {
    const pid_t pid = StartController("", dir / "err.txt");
    EXPECT_EQ(ExitStatus(pid), 1);
    EXPECT_NE(test::ReadAll(dir / "err.txt").find("/headless"), std::string::npos);
}

TEST_F(Headless, SupervisesRestartsAndEndsOnSigterm) {
    AddService("WEB1", "kvrun", "/grace=1 -- sh -c 'echo $$ >> " + (dir / "runs") + "; exec sleep 300'", false);
    AddService("NS1", "kvsample", "/stampsecs=1", true);
    const pid_t controller = StartController("/headless", dir / "err.txt");

    // Started and seen running without any window.
    ASSERT_TRUE(WaitFor([&] { return Field("WEB1", "LOADED") == "True" && Field("NS1", "LOADED") == "True"; }));
    const pid_t firstRun = RecordedPid("WEB1");
    ASSERT_TRUE(WaitFor([&] { return Runs() == 1; }));
    const pid_t sampleService = RecordedPid("NS1");
    ASSERT_GT(sampleService, 0);

    // A second controller from the same path ends at once: the instance guard holds.
    const pid_t second = StartController("/headless", dir / "err2.txt");
    EXPECT_EQ(ExitStatus(second), 0);
    EXPECT_NE(test::ReadAll(dir / "err2.txt").find("already runs"), std::string::npos);
    // So it does when started with another runtime folder in its environment, or none.
    for (const std::string runtime : {"", "/nonexistent-runtime"}) {
        runtime.empty() ? unsetenv("XDG_RUNTIME_DIR") : setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        const pid_t other = StartController("/headless", dir / "err3.txt");
        EXPECT_EQ(ExitStatus(other), 0) << runtime;
        EXPECT_NE(test::ReadAll(dir / "err3.txt").find("already runs"), std::string::npos) << runtime;
    }
    setenv("XDG_RUNTIME_DIR", (dir.Path() + "runtime").c_str(), 1);

    // The program dies: kvrun records it, the controller sees the crash; once the restart
    // delay has passed (the crash stamp is aged here instead of waiting) it starts it again.
    ::kill(static_cast<pid_t>(StrToIntDef0(Trim(test::ReadAll(dir / "runs")))), SIGKILL);
    ASSERT_TRUE(WaitFor([&] { return Field("WEB1", "STATUS") == "Crashed!"; }));
    EXPECT_TRUE(WaitFor([&] { return Log().find("WEB1 HAS CRASHED") != std::string::npos; }));  // written after
    EXPECT_FALSE(IsProcessRunning(firstRun));
    Set("WEB1", "ACTIVEDATE", "01/01/2000");
    ASSERT_TRUE(WaitFor([&] { return Runs() == 2 && Field("WEB1", "STATUS") == "IDLE"; }));
    EXPECT_NE(RecordedPid("WEB1"), firstRun);

    // A stop through STOPFLAG, with SIGUSR1 for kvrun to read it at once: kvrun stops the program
    // and the controller leaves it stopped.
    const pid_t secondRun = RecordedPid("WEB1");
    table.FindKey({"WEB1"});
    table.Edit();
    table.sBool("STOPFLAG", true);
    table.PostRec();
    ::kill(secondRun, SIGUSR1);
    ASSERT_TRUE(WaitFor([&] { return Field("WEB1", "STATUS") == "STOPPED"; }));
    ASSERT_TRUE(WaitFor([&] { return Field("WEB1", "LOADED") == "False"; }));
    EXPECT_TRUE(WaitFor([&] { return ::kill(secondRun, 0) != 0; }));
    EXPECT_EQ(Runs(), 2u);

    // SIGTERM: "ENDED" logged, exit code 0, the other service still runs.
    ::kill(controller, SIGTERM);
    EXPECT_EQ(ExitStatus(controller), 0);
    EXPECT_NE(Log().find("ENDED"), std::string::npos);
    EXPECT_EQ(::kill(sampleService, 0), 0);
    EXPECT_NE(Field("NS1", "STATUS"), "STOPPED");
}

// A controller killed outright leaves its services running. When a service's program dies
// too, the next controller ends what that run left (a grandchild that left the session, carrying
// the service's marker; the program itself dies with kvrun) before it starts the service again; a process
// of the same code in another installation, one of another service and an unrelated one run on.
TEST_F(Headless, WhatARunLeftIsEndedAfterTheControllerItselfWasKilled) {
    // The program runs in the program folder (root/bin), where it notes its PID and the grandchild's.
    AddService("WEB1", "kvrun", "/grace=1 -- sh -c 'echo $$ > p; setsid sleep 300 & echo $! > g; exec sleep 300'", false);
    const ServiceMarker marker{"WEB1", std::filesystem::canonical(dir / "root").string() + "/"};
    const auto start = [&](const std::string& variables) {
        pid_t pid = 0;
        EXPECT_EQ(RunWinPgm("/usr/bin/env", variables + " sleep 300", false, &pid), 0);
        return install.Started(pid);
    };
    const pid_t bystanders[] = {
        start("KV_SERVICE=WEB1 KV_INSTALLATION=" + dir.Path() + "other/"),
        start("KV_SERVICE=WEB2 KV_INSTALLATION=" + marker.installation),
        start(""),
    };
    const pid_t first = StartController("/headless", dir / "err.txt");
    ASSERT_TRUE(WaitFor([&] { return Field("WEB1", "LOADED") == "True"; }));
    const pid_t firstRun = RecordedPid("WEB1");
    EXPECT_TRUE(CarriesMarker(firstRun, marker));
    pid_t program = 0, grandchild = 0;
    ASSERT_TRUE(WaitFor([&] {
        program = PidFromText(test::ReadAll(dir / "root/bin/p"));
        grandchild = PidFromText(test::ReadAll(dir / "root/bin/g"));
        return program > 0 && grandchild > 0;
    }));
    install.Started(program);
    install.Started(grandchild);

    ::kill(first, SIGKILL);
    EXPECT_EQ(ExitStatus(first), 128 + SIGKILL);
    ::kill(firstRun, SIGKILL);
    ASSERT_TRUE(WaitFor([&] { return !IsProcessRunning(firstRun); }));
    // The program dies with kvrun (its parent-death signal); the grandchild that left it runs on.
    EXPECT_TRUE(WaitFor([&] { return !IsProcessRunning(program); }));
    ASSERT_TRUE(IsProcessRunning(grandchild));

    const pid_t second = StartController("/headless", dir / "err2.txt");
    EXPECT_TRUE(WaitFor([&] { return Log().find("WEB1: 1 PROCESS LEFT FROM ITS LAST RUN ENDED") != std::string::npos; }))
        << Log();
    EXPECT_TRUE(WaitFor([&] { return !IsProcessRunning(program) && !IsProcessRunning(grandchild); }));
    ASSERT_TRUE(WaitFor([&] { return Field("WEB1", "LOADED") == "True" && RecordedPid("WEB1") != firstRun; }));
    EXPECT_TRUE(CarriesMarker(RecordedPid("WEB1"), marker));
    // The new run's grandchild leaves the session too: ended here by its PID.
    pid_t newGrandchild = 0;
    EXPECT_TRUE(WaitFor([&] {
        newGrandchild = PidFromText(test::ReadAll(dir / "root/bin/g"));
        return newGrandchild > 0 && newGrandchild != grandchild;
    }));
    install.Started(newGrandchild);
    for (const pid_t bystander : bystanders) EXPECT_TRUE(IsProcessRunning(bystander)) << bystander;
    ::kill(second, SIGTERM);
    EXPECT_EQ(ExitStatus(second), 0);
}

// A machine crash: the controller and its service are killed outright, and the service's PID
// goes to another program of the same user before the controller starts again. That program is
// not the service: the controller says why, starts the service again and leaves the program be.
TEST_F(Headless, APidTakenByAnotherProgramIsNotTheServiceAfterARestart) {
    AddService("WEB1", "kvrun", "/grace=1 -- sh -c 'echo $$ >> " + (dir / "runs") + "; exec sleep 300'", false);
    const pid_t first = StartController("/headless", dir / "err.txt");
    ASSERT_TRUE(WaitFor([&] { return Field("WEB1", "LOADED") == "True" && Runs() == 1; }));
    const pid_t firstRun = RecordedPid("WEB1");
    install.Started(PidFromText(test::ReadAll(dir / "runs")));
    ::kill(first, SIGKILL);
    EXPECT_EQ(ExitStatus(first), 128 + SIGKILL);
    ::kill(firstRun, SIGKILL);
    ASSERT_TRUE(WaitFor([&] { return !IsProcessRunning(firstRun); }));

    // The PID's new holder: a program of the same user, its PID written where the service's was.
    pid_t other = 0;
    ASSERT_EQ(RunWinPgm("/bin/sleep", "300", false, &other), 0);
    install.Started(other);
    Set("WEB1", "PID", std::to_string(other));

    const pid_t second = StartController("/headless", dir / "err2.txt");
    const std::string why = "WEB1: PID " + std::to_string(other) + " IS ANOTHER PROGRAM NOW";
    EXPECT_TRUE(WaitFor([&] { return Log().find(why) != std::string::npos; })) << Log();
    ASSERT_TRUE(WaitFor([&] { return Field("WEB1", "LOADED") == "True" && Runs() == 2; })) << Log();
    EXPECT_NE(RecordedPid("WEB1"), other);
    EXPECT_TRUE(ProcessRunsProgram(RecordedPid("WEB1"), dir / "root/bin/kvrun"));
    EXPECT_TRUE(IsProcessRunning(other));
    ::kill(second, SIGTERM);
    EXPECT_EQ(ExitStatus(second), 0);
}

// Service records exported from a running installation and imported into a new one bring their
// configuration, not their run: the new installation's controller starts them.
TEST_F(Headless, ImportedRecordsStartAsClosedServicesInAnotherInstallation) {
    AddService("WEB1", "kvrun", "/grace=1 -- sh -c 'echo $$ >> " + (dir / "runs") + "; exec sleep 300'", false);
    const pid_t first = StartController("/headless", dir / "err.txt");
    ASSERT_TRUE(WaitFor([&] { return Field("WEB1", "LOADED") == "True" && Field("WEB1", "STATUS") == "IDLE"; }));
    const pid_t firstRun = RecordedPid("WEB1");
    ASSERT_EQ(RunWinPgm(dir / "root/bin/kvctl", "export " + (dir / "web.exp"), true), 0);
    EXPECT_NE(test::ReadAll(dir / "web.exp").find("PID                       " + std::to_string(firstRun)), std::string::npos);

    test::TempInstallation second{{KVCTRL_PROGRAM, KVRUN_PROGRAM, KVCTL_PROGRAM}};
    ASSERT_EQ(RunWinPgm(second.Bin("kvctl"), "import " + (dir / "web.exp"), true), 0);
    JobCtrl_Table imported;
    imported.Open(0, second.Shared());
    ASSERT_TRUE(imported.FindKey({"WEB1"}));
    EXPECT_EQ(imported.vStr("PARAMS"), Field("WEB1", "PARAMS"));
    for (const auto& [field, value] : std::vector<std::pair<const char*, std::string>>{
             {"LOADED", "False"}, {"RESPONDING", "False"}, {"PID", ""}, {"STATUS", "Closed"}, {"ACTIVEDATE", ""}, {"ACTIVETIME", ""}}) {
        EXPECT_EQ(imported.vStr(field), value) << field;
    }

    const pid_t there = second.Started(StartController("/headless", second.dir / "err.txt", second.Root()));
    ASSERT_TRUE(WaitFor([&] {
        imported.Refresh();
        return imported.vStr("LOADED") == "True" && Runs() == 2;
    })) << test::ReadAll(second.dir / "err.txt");
    const pid_t secondRun = static_cast<pid_t>(StrToIntDef0(Trim(imported.vStr("PID"))));
    EXPECT_TRUE(ProcessRunsProgram(secondRun, second.Bin("kvrun")));
    EXPECT_TRUE(ProcessRunsProgram(firstRun, dir / "root/bin/kvrun"));  // the first one runs on
    ::kill(there, SIGTERM);
    EXPECT_EQ(ExitStatus(there), 0);
    ::kill(secondRun, SIGTERM);
    EXPECT_TRUE(WaitFor([&] { return !IsProcessRunning(secondRun); }));
    ::kill(first, SIGTERM);
    EXPECT_EQ(ExitStatus(first), 0);
}

// Lines on stderr carry their journal priority only when stderr is the journal stream.
TEST_F(Headless, StderrLinesCarryTheirPriorityOnlyInTheJournal) {
    const std::string err = dir.Write("err.txt", "");
    const std::string other = dir.Write("other.txt", "");
    const std::string line = "kvctrl: no display; start kvctrl with /headless to supervise without windows\n";
    const struct {
        std::string journalStream;
        std::string expected;
    } cases[] = {
        {"", line},
        {StreamId(other), line},
        {StreamId(err), "<3>" + line},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.journalStream);
        c.journalStream.empty() ? unsetenv("JOURNAL_STREAM") : setenv("JOURNAL_STREAM", c.journalStream.c_str(), 1);
        EXPECT_EQ(ExitStatus(StartController("", err)), 1);
        EXPECT_EQ(test::ReadAll(err), c.expected);
    }
}

// Under a unit of Type=notify: ready once supervision runs, the watchdog renewed by the
// supervision ticks, stopping on SIGTERM.
TEST_F(Headless, NotifiesTheServiceManager) {
#ifndef KV_WITH_SYSTEMD
    GTEST_SKIP() << "built without libsystemd: the controller sends no notifications";
#endif
    AddService("NS1", "kvsample", "/stampsecs=1", true);
    NotifySocket manager(dir / "notify");
    setenv("NOTIFY_SOCKET", (dir / "notify").c_str(), 1);
    setenv("WATCHDOG_USEC", "60000000", 1);
    const pid_t controller = StartController("/headless", dir / "err.txt");

    EXPECT_EQ(manager.Next(), "READY=1");
    // The first pass starts the automatic service; the ticks renew the watchdog throughout.
    EXPECT_EQ(manager.Next(), "WATCHDOG=1");
    ASSERT_TRUE(WaitFor([&] { return Field("NS1", "LOADED") == "True"; }));
    EXPECT_EQ(manager.Next(), "WATCHDOG=1");

    // A second controller from the same path is turned away with a notice in the journal.
    const std::string err2 = dir.Write("err2.txt", "");
    setenv("JOURNAL_STREAM", StreamId(err2).c_str(), 1);
    EXPECT_EQ(ExitStatus(StartController("/headless", err2)), 0);
    EXPECT_EQ(test::ReadAll(err2), "<5>kvctrl: a controller already runs from this program folder\n");

    ::kill(controller, SIGTERM);
    std::string message;
    while ((message = manager.Next()) == "WATCHDOG=1") {
    }
    EXPECT_EQ(message, "STOPPING=1");
    EXPECT_EQ(ExitStatus(controller), 0);
}

// System services go through systemctl (a stand-in first on PATH): its failure is logged with
// its own message, which does not reach the controller's stderr, and a code that cannot name a
// unit is refused without running it.
TEST_F(Headless, SystemServicesGoThroughSystemctl) {
    test::WriteSystemctlStub(dir / "stub");
    setenv("PATH", (dir.Path() + "stub:" + path).c_str(), 1);
    setenv("STUB_ARGS", (dir / "args").c_str(), 1);
    setenv("STUB_FAIL", "Unit KVW.service not found.", 1);
    for (const char* code : {"KVW", "x reboot.target"}) {
        AddService(code, "", "", false);
        table.FindKey({code});
        table.Edit();
        table.sBool("WINSERVICE", true);
        table.PostRec();
    }
    const pid_t controller = StartController("/headless", dir / "err.txt");
    EXPECT_TRUE(WaitFor([&] {
        const std::string log = Log();
        return log.find("COULD NOT START THE KVW SERVICE. SYSTEMCTL ENDED WITH CODE 5: FAILED TO START KVW.SERVICE: "
                        "UNIT KVW.SERVICE NOT FOUND.") != std::string::npos &&
               log.find("COULD NOT START THE X REBOOT.TARGET SERVICE. \"X REBOOT.TARGET\" IS NOT A VALID UNIT NAME") !=
                   std::string::npos;
    })) << Log();
    EXPECT_EQ(test::ReadAll(dir / "args"), "--no-ask-password\nstart\n--\nKVW\n.\n");
    ::kill(controller, SIGTERM);
    EXPECT_EQ(ExitStatus(controller), 0);
    EXPECT_EQ(test::ReadAll(dir / "err.txt").find("not found"), std::string::npos);
}
