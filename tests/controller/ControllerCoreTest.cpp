// The supervision cycle, the service actions and the schedules, driven directly with the fake
// platform and a fake clock over real service control and log tables.
#include "controller/ControllerCore.h"

#include <gtest/gtest.h>

#include "FakePlatform.h"
#include "TempFolder.h"
#include "data/Installation.h"
#include "util/DateText.h"
#include "util/Dialogs.h"
#include "util/StrUtil.h"
#include "util/SysInfo.h"

using namespace kv;
using kv::test::FakePlatform;

namespace {

class RecordingView final : public ControllerView {
public:
    void ShowStatusText(int panel, const std::string& text) override { panels[panel] = text; }
    void Repaint() override {}
    void Minimize() override { ++minimized; }
    void RefreshGrid() override {}
    void SetServiceCheckTimer(bool enabled, int) override { timer = enabled; }
    void SetWatchdogTimer(bool enabled) override { watchdog = enabled; }
    std::map<int, std::string> panels;
    bool timer = false, watchdog = false;
    int minimized = 0;
};

const char* const kFilter = "((INACTIVE=.F.) OR (INACTIVE=NULL)) AND (SERVERNAME=\"HOST1\")";

class Core : public ::testing::Test {
protected:
    void SetUp() override {
        SetProgramArguments({});
        Installation().sourceMode = '1';
        Installation().programFolder = dir.Path() + "bin/";
        Installation().sharedFolder = dir.Path() + "shared/";
        for (JobCtrl_Table* t : {&grid, &mine, &service}) {
            t->Open(0, Installation().sharedFolder);
            if (t != &service) t->ApplyFilter(kFilter);
        }
        log.OpenLog(0, dir.Path() + "logs", "191126", false);
        // A started program comes up: a process, its window, its PID in the record.
        platform.onLaunch = [this](const std::string& path, const std::string& parameters) {
            const std::string code = UpperCase(GetToken(GetToken(parameters, 1, ' '), 2, '='));
            if (code.empty() || path.find("missing") != std::string::npos) return;
            Up(TrimRight(StripChar('A', '"', code)));
        };
    }

    // A service record of this machine.
    void Add(const std::string& code, const std::string& mode, std::function<void(JobCtrl_Table&)> more = {}) {
        service.AppendRec();
        service.sStr("CODE", code);
        service.sStr("MODE", mode);
        service.sStr("SERVERNAME", "HOST1");
        service.sStr("PROGRAM", "kvsample");
        service.sStr("STATUS", "Closed");
        if (more) more(service);
        service.PostRec();
    }
    void Set(const std::string& code, const std::function<void(JobCtrl_Table&)>& change) {
        ASSERT_TRUE(service.FindKey({code}));
        service.Edit();
        change(service);
        service.PostRec();
    }
    std::string Field(const std::string& code, const char* name) {
        service.FindKey({code});
        service.Refresh();
        return service.vStr(name);
    }
    // The service's program runs: a process, a window, the PID and a fresh stamp in its record.
    void Up(const std::string& code) {
        const pid_t pid = nextPid++;
        platform.processes[pid] = true;
        platform.windows[code + " - Idle"] = static_cast<WindowId>(pid);
        Set(code, [&](JobCtrl_Table& t) {
            t.sStr("PID", std::to_string(pid));
            t.sStr("STATUS", "IDLE");
            t.sStr("ACTIVEDATE", TodayText());
            t.sStr("ACTIVETIME", NowTimeText());
        });
    }
    // The program dies without a word.
    void Down(const std::string& code) {
        platform.processes[static_cast<pid_t>(StrToIntDef0(Field(code, "PID")))] = false;
        platform.windows.erase(code + " - Idle");
    }
    std::vector<std::string> LogLines() {
        std::vector<std::string> lines;
        for (log.First(); !log.Eof(); log.Next()) lines.push_back(log.vStr("LEVEL") + " " + log.vStr("MSG"));
        return lines;
    }
    void Tick(std::chrono::seconds after = std::chrono::seconds(5)) {
        clock.Advance(after);
        core.TimerServiceCheckTimer();
    }

    kv::test::TempFolder dir;
    FakeClock clock{MakeLocalTime(2019, 11, 26, 7, 0, 0)};
    ScopedClock scope{clock};
    FakePlatform platform{clock};
    RecordingView view;
    JobCtrl_Table grid, mine, service;
    CommLog_Table log;
    TCtrlCore core{platform, view, grid, mine, log};
    pid_t nextPid = 1000;
};

}  // namespace

TEST_F(Core, FirstTickStartsAutomaticServicesOnly) {
    Add("KVA", "AUTOMATIC");
    Add("KVB", "Automatic");  // mixed case is not automatic
    Add("KVM", "MANUAL");
    Add("KVX", "AUTOMATIC", [](JobCtrl_Table& t) { t.sStr("SERVERNAME", "HOST2"); });
    core.ResetServiceRecords(mine);
    Tick();
    EXPECT_EQ(platform.launches, (std::vector<std::string>{dir.Path() + "bin/kvsample|/jobcode=KVA "}));
    EXPECT_EQ(Field("KVA", "LOADED"), "True");
    EXPECT_EQ(Field("KVA", "RESPONDING"), "True");
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"0 KVA STARTED"}));
    EXPECT_FALSE(core.FirstCheck());
    EXPECT_TRUE(view.timer);
    EXPECT_FALSE(view.watchdog);
    EXPECT_EQ(view.minimized, 1);
    Tick();
    EXPECT_EQ(platform.launches.size(), 1u);
}

TEST_F(Core, NoStartSwitchLeavesAutomaticServicesDown) {
    Add("KVA", "AUTOMATIC");
    SetProgramArguments({"/NOSTART"});
    Tick();
    EXPECT_TRUE(platform.launches.empty());
    EXPECT_EQ(Field("KVA", "STATUS"), "Closed");
}

TEST_F(Core, ACrashIsRecordedOnceAndRestartedAfterTwoMinutes) {
    Add("KVA", "AUTOMATIC");
    Tick();
    ASSERT_EQ(platform.launches.size(), 1u);
    Down("KVA");
    Tick();
    EXPECT_EQ(Field("KVA", "STATUS"), "Crashed!");
    EXPECT_EQ(Field("KVA", "LOADED"), "False");
    EXPECT_EQ(Field("KVA", "PID"), "");
    Tick();
    Tick(std::chrono::seconds(100));  // 1 min 50 s after the crash: not yet
    EXPECT_EQ(platform.launches.size(), 1u);
    Tick(std::chrono::seconds(15));  // past 0.0333 hours
    EXPECT_EQ(platform.launches.size(), 2u);
    const std::vector<std::string> lines = LogLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "2 KVA HAS CRASHED"), 1);
    EXPECT_EQ(lines.back(), "0 KVA STARTED");
}

TEST_F(Core, AServiceThatWasShutDownIsNotRestarted) {
    for (const char* status : {"STOPPED", "Closed"}) {
        Add(std::string("KV") + status, "AUTOMATIC", [&](JobCtrl_Table& t) { t.sStr("STATUS", status); });
    }
    SetProgramArguments({"/nostart"});
    Tick();
    Tick(std::chrono::seconds(300));
    EXPECT_TRUE(platform.launches.empty());
    EXPECT_TRUE(LogLines().empty());
}

TEST_F(Core, NotRespondingIsLoggedOncePerOutage) {
    Add("KVA", "AUTOMATIC");
    Tick();
    Tick(std::chrono::seconds(280));
    EXPECT_EQ(Field("KVA", "RESPONDING"), "True");
    Tick(std::chrono::seconds(20));  // the stamp is 5 minutes old
    EXPECT_EQ(Field("KVA", "RESPONDING"), "False");
    Tick();
    Tick();
    Set("KVA", [&](JobCtrl_Table& t) { t.sStr("ACTIVETIME", NowTimeText()); });
    Tick();
    EXPECT_EQ(Field("KVA", "RESPONDING"), "True");
    const std::vector<std::string> lines = LogLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "2 KVA NOT RESPONDING"), 1);
}

TEST_F(Core, DailyRestartOnlyWhenIdle) {
    Add("KVA", "AUTOMATIC", [](JobCtrl_Table& t) {
        t.sBool("RESTART", true);
        t.sStr("STARTDATE", "11/25/2019");
    });
    SetProgramArguments({"/nostart"});
    Up("KVA");
    Set("KVA", [](JobCtrl_Table& t) { t.sStr("STATUS", "Busy"); });
    Tick();
    EXPECT_TRUE(platform.launches.empty());  // busy: left alone
    EXPECT_EQ(Field("KVA", "RESPONDING"), "True");
    // Idle and responding: asked to stop; the service ends when it sees STOPFLAG.
    platform.onWait = [this] {
        if (Field("KVA", "STOPFLAG") == "True" && Field("KVA", "PID") != "") {
            Down("KVA");
            Set("KVA", [](JobCtrl_Table& t) {
                t.sStr("STATUS", "STOPPED");
                t.sBool("STOPFLAG", false);
                t.sStr("STARTDATE", TodayText());
            });
        }
    };
    Set("KVA", [](JobCtrl_Table& t) { t.sStr("STATUS", "IDLE"); });
    Tick();
    EXPECT_EQ(platform.launches.size(), 1u);
    const std::vector<std::string> lines = LogLines();
    EXPECT_EQ(lines, (std::vector<std::string>{"0 KVA STOPPED", "0 KVA STARTED"}));
    Tick();
    EXPECT_EQ(platform.launches.size(), 1u);  // started today now
}

TEST_F(Core, ScheduledServicesAreNeverJudgedCrashed) {
    Add("KVS", "SCHEDULED", [](JobCtrl_Table& t) { t.sStr("STATUS", "Busy"); t.sStr("SCHTIME1", "23:00"); });
    Tick();
    Tick(std::chrono::seconds(300));
    EXPECT_EQ(Field("KVS", "STATUS"), "Busy");
    EXPECT_TRUE(platform.launches.empty());
}

TEST_F(Core, StartFailuresAndTimeoutsAreLogged) {
    Add("KVA", "MANUAL", [](JobCtrl_Table& t) { t.sStr("PROGRAM", "missing"); });
    platform.launchResult = 2;
    ASSERT_TRUE(grid.FindKey({"KVA"}));
    core.StartServiceCommand();
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"2 COULD NOT START THE KVA SERVICE. RUNWINPGM ERRORCODE=2"}));
    platform.launchResult = 0;
    platform.onLaunch = {};  // starts, but never writes its PID
    core.StartServiceCommand();
    EXPECT_EQ(LogLines().back(), "2 KVA FAILED STARTUP (NOT LOADED AFTER 15 SECONDS)");
    EXPECT_TRUE(core.ChecksEnabled());
}

TEST_F(Core, AProgramThatIsNotAServerIsJudgedByItsWindow) {
    Add("KVN", "MANUAL", [](JobCtrl_Table& t) { t.sBool("NOTSERVER", true); });
    platform.onLaunch = [this](const std::string&, const std::string&) { platform.windows["KVN main"] = 7; };
    ASSERT_TRUE(grid.FindKey({"KVN"}));
    core.StartServiceCommand();
    EXPECT_EQ(Field("KVN", "STATUS"), "Running");
    EXPECT_EQ(Field("KVN", "STARTDATE"), "11/26/2019");
    EXPECT_EQ(Field("KVN", "LOADED"), "True");
    platform.onWait = [this] { platform.windows.erase("KVN main"); };
    grid.FindKey({"KVN"});
    core.CloseService();
    EXPECT_EQ(Field("KVN", "STATUS"), "Stopped");
    EXPECT_EQ(platform.closeRequests, (std::vector<std::string>{"KVN"}));
}

TEST_F(Core, OperatorCommandsRefuseWhatCannotBeDone) {
    Add("KVA", "MANUAL");
    ASSERT_TRUE(grid.FindKey({"KVA"}));
    auto message = [](const std::function<void()>& command) {
        try {
            command();
        } catch (const EVeltError& e) {
            return std::string(e.what());
        }
        return std::string("(done)");
    };
    EXPECT_EQ(message([&] { core.CloseService(); }), "Service is not running");
    EXPECT_EQ(message([&] { core.KillNonRespondingService(); }), "Service is not running");
    Up("KVA");
    grid.Refresh();
    EXPECT_EQ(message([&] { core.StartServiceCommand(); }), "Service already running");
    EXPECT_TRUE(core.ChecksEnabled());  // the command's finally switched them on again
    Set("KVA", [](JobCtrl_Table& t) { t.sBool("RESPONDING", true); });
    grid.Refresh();
    EXPECT_EQ(message([&] { core.KillNonRespondingService(); }), "Service is responding normally. Use STOP instead.");
    // Idle and not responding: Close does nothing at all.
    Set("KVA", [](JobCtrl_Table& t) { t.sBool("RESPONDING", false); });
    grid.Refresh();
    const size_t lines = LogLines().size();
    EXPECT_EQ(message([&] { core.CloseService(); }), "(done)");
    EXPECT_NE(Field("KVA", "STOPFLAG"), "True");
    EXPECT_EQ(LogLines().size(), lines);
}

TEST_F(Core, KillWaitsAtMostOneMinute) {
    Add("KVA", "MANUAL");
    Up("KVA");
    ASSERT_TRUE(grid.FindKey({"KVA"}));
    SetOperatorDialogs({[](const std::string& q) { return q == "OK to kill Service KVA, which is not responding?"; }, {}});
    const auto before = clock.TickMilliseconds();
    core.KillNonRespondingService();
    SetOperatorDialogs({});
    EXPECT_EQ(LogLines().back(), "2 KVA DID NOT END AFTER 60 SECONDS");
    EXPECT_LT(clock.TickMilliseconds() - before, 62000);
    EXPECT_GE(clock.TickMilliseconds() - before, 60000);
}

namespace {
struct ScheduleCase {
    const char* what;
    std::function<void(JobCtrl_Table&)> schedule;
    LocalTime first;                 // the clock at the first pass
    std::vector<int> minutesLater;   // further passes, minutes after the first
    int launches;
};
}  // namespace

TEST_F(Core, ScheduleRules) {
    const ScheduleCase cases[] = {
        {"08:00 and 12:00 from 07:59", [](JobCtrl_Table& t) { t.sStr("SCHTIME1", "08:00"); t.sStr("SCHTIME2", "12:00"); t.sStr("STARTDATE", "11/25/2019"); },
         MakeLocalTime(2019, 11, 26, 7, 59), {1, 2, 241, 242, 300}, 2},
        {"08:00 and 12:00 started at 13:00", [](JobCtrl_Table& t) { t.sStr("SCHTIME1", "08:00"); t.sStr("SCHTIME2", "12:00"); t.sStr("STARTDATE", "11/25/2019"); },
         MakeLocalTime(2019, 11, 26, 13, 0), {1, 60, 300}, 1},
        {"18:00 before 06:00", [](JobCtrl_Table& t) { t.sStr("SCHTIME1", "18:00"); t.sStr("SCHTIME2", "06:00"); },
         MakeLocalTime(2019, 11, 26, 6, 30), {60, 600}, 0},
        {"8:00 after 12:00 as text", [](JobCtrl_Table& t) { t.sStr("SCHTIME1", "8:00"); t.sStr("STARTDATE", "11/25/2019"); },
         MakeLocalTime(2019, 11, 26, 12, 0), {60}, 0},
        {"SCHDOW 17 on a Sunday", [](JobCtrl_Table& t) { t.sStr("SCHDOW", "17"); t.sStr("SCHTIME1", "09:00"); },
         MakeLocalTime(2019, 11, 24, 9, 0), {1, 60}, 1},
        {"SCHDOW 17 on a Monday", [](JobCtrl_Table& t) { t.sStr("SCHDOW", "17"); t.sStr("SCHTIME1", "09:00"); },
         MakeLocalTime(2019, 11, 25, 9, 0), {60}, 0},
        {"SCHDOM 31 in November", [](JobCtrl_Table& t) { t.sInt("SCHDOM", 31); t.sStr("SCHTIME1", "00:00"); },
         MakeLocalTime(2019, 11, 30, 23, 0), {59, 120}, 0},
        {"SCHDOM wins over SCHDOW", [](JobCtrl_Table& t) { t.sInt("SCHDOM", 26); t.sStr("SCHDOW", "1"); t.sStr("SCHTIME1", "09:00"); },
         MakeLocalTime(2019, 11, 26, 9, 0), {5}, 1},
        {"SCHMINS 15 at 14 and 15 minutes", [](JobCtrl_Table& t) { t.sInt("SCHMINS", 15); t.sStr("STARTDATE", "11/26/2019"); t.sStr("STARTTIME", "09:00:00"); },
         MakeLocalTime(2019, 11, 26, 9, 14), {1}, 1},
        {"SCHMINS without a last launch", [](JobCtrl_Table& t) { t.sInt("SCHMINS", 1); },
         MakeLocalTime(2019, 11, 26, 9, 0), {30}, 0},
    };
    int n = 0;
    for (const ScheduleCase& c : cases) {
        const std::string code = "KVS" + std::to_string(n++);
        Add(code, "SCHEDULED", [&](JobCtrl_Table& t) { t.sStr("PROGPATH", "%ROOT%sched/"); c.schedule(t); });
        Set(code, [](JobCtrl_Table&) {});
        platform.launches.clear();
        platform.onLaunch = {};  // a launched program ends at once
        clock.Set(c.first);
        ASSERT_TRUE(mine.FindKey({code}));
        core.CheckSchedule(mine);
        for (int minutes : c.minutesLater) {
            clock.Set(c.first + std::chrono::minutes(minutes));
            mine.FindKey({code});
            core.CheckSchedule(mine);
        }
        EXPECT_EQ(static_cast<int>(platform.launches.size()), c.launches) << c.what;
        Set(code, [](JobCtrl_Table& t) { t.sBool("INACTIVE", true); });
    }
}

TEST_F(Core, AScheduledLaunchPassesItsFoldersAndAFailureIsLoggedOnEveryPass) {
    Installation().rootFolder = dir.Path();
    Add("KVS", "SCHEDULED", [](JobCtrl_Table& t) {
        t.sStr("SCHTIME1", "06:00");
        t.sStr("PROGPATH", "%ROOT%sched");
        t.sStr("PARAMS", "-x");
    });
    platform.launchResult = 2;
    Tick();
    Tick();
    const std::string expected = "0 COULD NOT LAUNCH SCHEDULED PROGRAM " + UpperCase(dir.Path()) + "SCHED/KVSAMPLE. ERRORCODE=2";
    EXPECT_EQ(LogLines(), (std::vector<std::string>{expected, expected}));
    platform.launchResult = 0;
    platform.onLaunch = {};
    Tick();
    EXPECT_EQ(platform.launches.back(),
              dir.Path() + "sched/kvsample|\"/jobcode=KVS\" -x \"/JobCtrlPath=" + dir.Path() + "shared/\"");
    EXPECT_FALSE(Field("KVS", "STARTTIME").empty());
    EXPECT_EQ(LogLines().back(), "0 SCHEDULED PROGRAM LAUNCHED: KVS KVSAMPLE -X");
}

TEST_F(Core, ATickInsideAPassIsDropped) {
    Add("KVA", "MANUAL", [](JobCtrl_Table& t) { t.sBool("NOTSERVER", true); });
    int nested = 0;
    platform.onWait = [&] {
        ++nested;
        core.TimerServiceCheckTimer();  // arrives during a wait of the pass
    };
    platform.onLaunch = {};
    platform.windows["KVA x"] = 1;
    Set("KVA", [](JobCtrl_Table& t) { t.sBool("RESTART", true); t.sStr("STARTDATE", "11/25/2019"); });
    Tick();
    EXPECT_GT(nested, 0);
    EXPECT_EQ(platform.closeRequests.size(), 1u);  // one pass, one stop
}

TEST_F(Core, TheWatchdogSwitchesChecksOnAgain) {
    core.DisableChecks();
    EXPECT_TRUE(view.watchdog);
    EXPECT_FALSE(view.timer);
    EXPECT_EQ(view.panels[1], "Check services disabled");
    core.TimerCheckTimerTimer();
    EXPECT_TRUE(view.timer);
    EXPECT_FALSE(view.watchdog);
    EXPECT_EQ(view.panels[1], "Check services enabled");
}

TEST_F(Core, ASystemServiceIsStartedBySystemctlAndJudgedByItsPidAlone) {
    Add("KVW", "MANUAL", [](JobCtrl_Table& t) { t.sBool("WINSERVICE", true); });
    platform.onLaunch = {};  // started, but it never writes a PID
    ASSERT_TRUE(grid.FindKey({"KVW"}));
    core.StartServiceCommand();
    EXPECT_EQ(platform.launches, (std::vector<std::string>{"systemctl|start KVW"}));
    EXPECT_EQ(LogLines().back(), "2 KVW FAILED STARTUP (NOT LOADED AFTER 15 SECONDS)");
    // A PID that belongs to a live process counts, with no window needed.
    platform.processes[4242] = true;
    Set("KVW", [](JobCtrl_Table& t) { t.sStr("PID", "4242"); });
    mine.FindKey({"KVW"});
    EXPECT_TRUE(core.ServiceIsRunning(mine));
    Set("KVW", [](JobCtrl_Table& t) { t.sStr("PID", "42x"); });  // not a number: no process
    mine.FindKey({"KVW"});
    mine.Refresh();
    EXPECT_FALSE(core.ServiceIsRunning(mine));
}
