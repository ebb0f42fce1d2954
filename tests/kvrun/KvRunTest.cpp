// kvrun in a real installation tree: real programs as services, their real service record and
// daily log table, and a check that nothing they started is left running.
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "../apps/kvrun/RunOptions.h"
#include "TempInstallation.h"
#include "data/CommLogTable.h"
#include "data/TableClasses.h"
#include "data/Installation.h"
#include "platform/Process.h"
#include "util/DateText.h"
#include "util/Exceptions.h"
#include "util/StrUtil.h"

using namespace kv;
using kv::test::WaitFor;

namespace {

struct LogLine {
    std::string level, msg;
};

class KvRunInstallation : public ::testing::Test {
protected:
    void SetUp() override {
        ::unsetenv("DISPLAY");  // no window: the record and the log are what is checked
        Installation().sourceMode = '1';
        table.Open(0, dir / "root/system/shared");
        table.AppendRec();
        table.sStr("CODE", "WEB1");
        table.sBool("STOPFLAG", true);  // left from an earlier stop: kvrun clears it
        table.PostRec();
    }
    void TearDown() override {
        // kvrun ends the program's group on SIGTERM; it is the process this test started.
        if (pid > 0 && IsProcessRunning(pid)) {
            ::kill(pid, SIGTERM);
            WaitForProcess(pid);
        }
    }
    std::string Params(const std::string& program) { return "/jobcode=web1 /grace=1 -- " + program; }
    pid_t Launch(const std::string& program) {
        EXPECT_EQ(RunWinPgm(dir / "root/bin/kvrun", Params(program), false, &pid), 0);
        return pid;
    }
    int RunToEnd(const std::string& parameters) { return RunWinPgm(dir / "root/bin/kvrun", parameters, true); }
    std::string Field(const char* name) {
        table.FindKey({"WEB1"});
        return table.vStr(name);
    }
    void SetStopFlag() {
        table.FindKey({"WEB1"});
        table.Edit();
        table.sBool("STOPFLAG", true);
        table.PostRec();
    }
    std::vector<LogLine> Log() {
        std::vector<LogLine> lines;
        const std::string folder = dir / "root/system/logs/WEB1";
        if (!std::filesystem::exists(folder)) return lines;
        CommLog_Table log;
        log.OpenLog(0, folder, DateToYYMMDD(TodayText()), false);
        for (log.First(); !log.Eof(); log.Next()) lines.push_back({log.vStr("LEVEL"), log.vStr("MSG")});
        return lines;
    }
    bool Logged(const std::string& level, const std::string& text) {
        for (const LogLine& l : Log()) {
            if (l.level == level && l.msg.find(text) != std::string::npos) return true;
        }
        return false;
    }
    // The PID a test program wrote into `name`.
    pid_t PidFrom(const std::string& name) {
        pid_t written = 0;
        WaitFor([&] { return (written = static_cast<pid_t>(StrToIntDef0(Trim(test::ReadAll(dir / name))))) > 0; });
        return written;
    }
    static bool Gone(pid_t p) { return ::kill(p, 0) != 0 && errno == ESRCH; }

    test::TempInstallation install{{KVRUN_PROGRAM}};
    test::TempFolder& dir = install.dir;
    JobCtrl_Table table;
    pid_t pid = 0;
};

}  // namespace

TEST_F(KvRunInstallation, KeepsTheRecordLogsBothStreamsAndStopsOnStopFlag) {
    Launch("sh -c 'echo $$ > " + (dir / "prog.pid") + "; echo Serving on port 8731; echo warning: no index >&2; "
           "exec sleep 300'");
    const pid_t program = PidFrom("prog.pid");
    ASSERT_TRUE(WaitFor([&] { return Field("STATUS") == "IDLE"; }));
    EXPECT_EQ(Field("PID"), std::to_string(pid));
    EXPECT_EQ(Field("STOPFLAG"), "False");
    EXPECT_FALSE(Field("ACTIVEDATE").empty());
    EXPECT_FALSE(Field("STARTTIME").empty());
    ASSERT_TRUE(WaitFor([&] { return Logged("0", "Serving on port 8731") && Logged("2", "warning: no index"); }));
    EXPECT_FALSE(Logged("2", "Serving on port 8731"));
    EXPECT_TRUE(Logged("0", "(PID " + std::to_string(program) + ")"));
    const std::string stamp = Field("ACTIVETIME");
    EXPECT_TRUE(WaitFor([&] { return Field("ACTIVETIME") != stamp; }, 70));  // renewed (every minute) while it lives

    SetStopFlag();
    ASSERT_TRUE(WaitFor([&] { return !IsProcessRunning(pid); }));
    EXPECT_EQ(Field("STATUS"), "STOPPED");
    EXPECT_FALSE(Field("STOPTIME").empty());
    EXPECT_TRUE(Logged("0", "stopped (KILLED BY SIGNAL 15)"));
    EXPECT_TRUE(Gone(program));
}

TEST_F(KvRunInstallation, KillsAProgramThatIgnoresSigtermAfterTheGracePeriod) {
    Launch("sh -c 'trap \"\" TERM; echo $$ > " + (dir / "prog.pid") + "; while :; do sleep 1; done'");
    const pid_t program = PidFrom("prog.pid");
    ASSERT_TRUE(WaitFor([&] { return Field("STATUS") == "IDLE"; }));
    ::kill(pid, SIGTERM);  // kvrun itself asked to end: the same as a stop request
    ASSERT_TRUE(WaitFor([&] { return !IsProcessRunning(pid); }));
    EXPECT_EQ(Field("STATUS"), "STOPPED");
    EXPECT_TRUE(Logged("0", "stopped (KILLED BY SIGNAL 9)"));
    EXPECT_TRUE(Gone(program));
}

// Lines reach the table as kvrun reads them, and whatever is still in the pipes when kvrun is
// told to end (an unfinished last line too) is written before it ends.
TEST_F(KvRunInstallation, LinesPrintedJustBeforeKvrunEndsReachTheLog) {
    Launch("sh -c 'trap \"printf last-words; exit 0\" TERM; echo first line; echo $$ > " + (dir / "prog.pid") +
           "; while :; do sleep 1; done'");
    PidFrom("prog.pid");
    ::kill(pid, SIGTERM);  // at once, before the first stop check is due
    ASSERT_TRUE(WaitFor([&] { return !IsProcessRunning(pid); }));
    EXPECT_TRUE(Logged("0", "first line"));
    EXPECT_TRUE(Logged("0", "last-words"));
    EXPECT_EQ(Field("STATUS"), "STOPPED");
}

// A program that ends without being asked is a crash for the controller: STATUS is not STOPPED
// and kvrun ends with it; whatever the program left in its group ends too.
TEST_F(KvRunInstallation, RecordsHowAProgramEndedOnItsOwn) {
    struct Case {
        std::string program, status, logged;
        int exitCode;
        bool leavesChild;
    };
    const std::vector<Case> cases = {
        {"sh -c 'sleep 300 & echo $! > " + (dir / "child.pid") + "; exit 0'", "EXIT 0", "ended on its own (EXIT CODE 0)", 0, true},
        {"sh -c 'echo dying >&2; kill -SEGV $$'", "SIGNAL 11", "dying", 139, false},
        {"no-such-program-kvrun", "NO START", "Cannot start no-such-program-kvrun", 127, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        std::filesystem::remove(dir / "child.pid");
        EXPECT_EQ(RunToEnd(Params(c.program)), c.exitCode);
        EXPECT_EQ(Field("STATUS"), c.status);
        EXPECT_NE(Field("STATUS"), "STOPPED");
        EXPECT_TRUE(Logged("2", c.logged));
        if (c.leavesChild) {
            EXPECT_TRUE(Gone(PidFrom("child.pid")));
        }
    }
}

// The controller's Kill of a hung kvrun reaches the program kvrun runs in a group of its own,
// though the program ignores SIGTERM and kvrun's grace period is longer than the controller's.
TEST_F(KvRunInstallation, AKillOfKvrunLeavesNoProcessOfTheService) {
    EXPECT_EQ(RunWinPgm(dir / "root/bin/kvrun",
                        "/jobcode=web1 /grace=300 -- sh -c 'trap \"\" TERM; sleep 300 & echo $! > " + (dir / "child.pid") +
                            "; echo $$ > " + (dir / "prog.pid") + "; while :; do sleep 1; done'",
                        false, &pid),
              0);
    const pid_t program = PidFrom("prog.pid");
    const pid_t child = PidFrom("child.pid");
    ASSERT_TRUE(WaitFor([&] { return Field("STATUS") == "IDLE"; }));
    ASSERT_NE(::getpgid(program), pid);  // the program's own group, in kvrun's session
    ASSERT_EQ(::getsid(program), pid);
    EXPECT_TRUE(EndProcessOfProgram(pid, dir / "root/bin/kvrun", 18));
    EXPECT_TRUE(WaitFor([&] { return !IsProcessRunning(program) && !IsProcessRunning(child); }));
    EXPECT_EQ(ProcessesInSession(pid), std::vector<pid_t>{});
}

TEST_F(KvRunInstallation, AScheduledJobNeverRunsTwiceAtOnce) {
    const std::string scheduled = Params("sh -c 'echo $$ >> " + (dir / "runs") + "; exec sleep 300'") +
                                  " \"/JobCtrlPath=" + (dir / "root/system/shared") + "\"";
    EXPECT_EQ(RunWinPgm(dir / "root/bin/kvrun", scheduled, false, &pid), 0);
    ASSERT_TRUE(WaitFor([&] { return Field("STATUS") == "IDLE"; }));
    EXPECT_EQ(RunToEnd(scheduled), 0);  // the second launch logs and ends
    EXPECT_TRUE(Logged("0", "WEB1 is already running; this launch ends"));
    EXPECT_EQ(Field("PID"), std::to_string(pid));
    EXPECT_EQ(Field("STATUS"), "IDLE");
    EXPECT_EQ(Trim(test::ReadAll(dir / "runs")).find('\n'), std::string::npos);  // one program started
    SetStopFlag();
    ASSERT_TRUE(WaitFor([&] { return !IsProcessRunning(pid); }));
    EXPECT_TRUE(Gone(PidFrom("runs")));
}

TEST(RunOptions, SplitsItsOwnSwitchesFromTheProgram) {
    const RunOptions o = ParseRunOptions({"/JOBCODE=web1", "/grace=3", "--", "python3", "-m", "http.server",
                                          "/grace=9", "/JobCtrlPath=/srv/shared"});
    EXPECT_EQ(o.code, "WEB1");
    EXPECT_EQ(o.graceSeconds, 3);
    EXPECT_EQ(o.jobCtrlPath, "/srv/shared");
    EXPECT_EQ(o.program, (std::vector<std::string>{"python3", "-m", "http.server", "/grace=9"}));
    for (const auto& bad : std::vector<std::vector<std::string>>{{"/jobcode=A"}, {"--", "x"}, {"/jobcode=A", "/x", "--", "y"}}) {
        EXPECT_THROW(ParseRunOptions(bad), Exception);
    }
}
