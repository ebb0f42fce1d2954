// The controller without a display, as a program: it supervises kvrun and a program that is
// not a server program, restarts a crashed service, leaves a stopped one alone and ends on
// SIGTERM with the services left running. Every process is ended by its PID.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "TempFolder.h"
#include "data/CommLogTable.h"
#include "data/Installation.h"
#include "data/TableClasses.h"
#include "platform/Process.h"
#include "util/DateText.h"
#include "util/StrUtil.h"
#include "util/SysInfo.h"

using namespace kv;

namespace {

bool WaitFor(const std::function<bool()>& condition, int seconds = 30) {
    for (int i = 0; i < seconds * 20; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// The exit status of a child, waited for up to 30 seconds; -1 when it did not end.
int ExitStatus(pid_t pid) {
    int status = 0;
    for (int i = 0; i < 600; ++i) {
        if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
}

class Headless : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(dir / "root/bin");
        std::filesystem::create_directories(dir / "root/system/shared");
        std::filesystem::create_directories(dir / "runtime");
        for (const char* program : {KVCTRL_PROGRAM, KVRUN_PROGRAM, KVSAMPLE_PROGRAM}) {
            std::filesystem::copy_file(program, dir / ("root/bin/" + std::filesystem::path(program).filename().string()));
        }
        dir.Write("root/bin/ads.ini", "[corvello]\nRootPath=" + dir.Path() + "root\n");
        setenv("APPDATA", (dir.Path() + "appdata").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (dir.Path() + "runtime").c_str(), 1);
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
        for (pid_t pid : started) {
            if (IsProcessRunning(pid)) {
                ::kill(pid, SIGKILL);
                WaitForProcess(pid);
            }
        }
        unsetenv("APPDATA");
        unsetenv("XDG_RUNTIME_DIR");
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
    // The controller without DISPLAY, its stderr in `err`.
    pid_t StartController(const std::string& switches, const std::string& err) {
        pid_t pid = 0;
        EXPECT_EQ(RunWinPgm("/bin/sh", "-c \"exec env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " +
                                           (dir / "root/bin/kvctrl") + " " + switches + " 2> " + err + "\"",
                            false, &pid),
                  0);
        started.push_back(pid);
        return pid;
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

    test::TempFolder dir;
    JobCtrl_Table table;
    std::vector<pid_t> started;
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
    EXPECT_NE(Log().find("WEB1 HAS CRASHED"), std::string::npos);
    EXPECT_FALSE(IsProcessRunning(firstRun));
    Set("WEB1", "ACTIVEDATE", "01/01/2000");
    ASSERT_TRUE(WaitFor([&] { return Runs() == 2 && Field("WEB1", "STATUS") == "IDLE"; }));
    EXPECT_NE(RecordedPid("WEB1"), firstRun);

    // A stop through STOPFLAG: kvrun stops the program and the controller leaves it stopped.
    const pid_t secondRun = RecordedPid("WEB1");
    table.FindKey({"WEB1"});
    table.Edit();
    table.sBool("STOPFLAG", true);
    table.PostRec();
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
