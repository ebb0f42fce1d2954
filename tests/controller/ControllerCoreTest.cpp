// The supervision cycle, the service actions and the schedules, driven directly with the fake
// platform and a fake clock over real service control and log tables.
#include "controller/ControllerCore.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>

#include "FakePlatform.h"
#include "TempFolder.h"
#include "data/Installation.h"
#include "data/RecordLock.h"
#include "logging/ComLog.h"
#include "util/ErrorFile.h"
#include "util/DateText.h"
#include "util/Dialogs.h"
#include "util/MessagePump.h"
#include "util/StrUtil.h"
#include "util/SysInfo.h"
#include "util/Trace.h"

using namespace kv;
using kv::test::FakePlatform;

namespace {

class RecordingView final : public ControllerView {
public:
    void ShowStatusText(int panel, const std::string& text) override {
        panels[panel] = text;
        if (!text.empty()) shown.push_back(std::to_string(panel) + ":" + text);
    }
    void Minimize() override { ++minimized; }
    void RefreshGrid() override {}
    void SetServiceCheckTimer(bool enabled, int) override { timer = enabled; }
    void SetWatchdogTimer(bool enabled) override { watchdog = enabled; }
    std::map<int, std::string> panels;
    std::vector<std::string> shown;  // every text shown, "panel:text"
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

// A recorded PID that another program holds now (the service died, the system gave its PID
// away) is no run of the service: the log says why once, start-up resets the record, and an
// automatic service is recorded crashed and started again. The record's start stamp goes with
// every question.
TEST_F(Core, APidHeldByAnotherProgramIsNoRunOfTheService) {
    Add("KVA", "AUTOMATIC", [](JobCtrl_Table& t) {
        t.sStr("STARTDATE", "11/26/2019");
        t.sStr("STARTTIME", "06:59:30");
    });
    Add("KVM", "MANUAL", [](JobCtrl_Table& t) {
        t.sStr("PID", "777");
        t.sStr("STATUS", "IDLE");
        t.sBool("LOADED", true);
    });
    platform.processes[777] = true;
    platform.others.insert(777);
    core.ResetServiceRecords(mine);
    EXPECT_EQ(Field("KVM", "STATUS"), "Closed");
    EXPECT_EQ(Field("KVM", "PID"), "");
    EXPECT_EQ(Field("KVM", "LOADED"), "False");

    Tick();
    ASSERT_EQ(platform.launches.size(), 1u);
    const pid_t pid = static_cast<pid_t>(StrToIntDef0(Field("KVA", "PID")));
    ASSERT_GT(pid, 0);
    EXPECT_EQ(platform.stampsGiven[pid], MakeLocalTime(2019, 11, 26, 6, 59, 30));
    platform.others.insert(pid);
    Tick();
    Tick();
    EXPECT_EQ(Field("KVA", "STATUS"), "Crashed!");
    EXPECT_EQ(Field("KVA", "PID"), "");
    EXPECT_EQ(Field("KVA", "LOADED"), "False");
    Tick(std::chrono::seconds(150));
    EXPECT_EQ(platform.launches.size(), 2u);
    EXPECT_EQ(LogLines(), (std::vector<std::string>{"2 KVM: PID 777 IS ANOTHER PROGRAM NOW", "0 KVA STARTED",
                                                     "2 KVA: PID " + std::to_string(pid) + " IS ANOTHER PROGRAM NOW",
                                                     "2 KVA HAS CRASHED", "0 KVA STARTED"}));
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

// A start waits at most 15 seconds (on the clock) for its program to come up; one that came up
// is given a second more before its record is read again.
TEST_F(Core, AStartWaitsFifteenSecondsAtMostForItsProgram) {
    struct Case {
        int upAfterMs;  // when the program writes its PID; -1: never
        const char* logged;
        long long minMs, maxMs;  // how long the start took
    };
    const Case cases[] = {
        {0, "0 KVA STARTED", 1000, 1000},
        {14000, "0 KVA STARTED", 15000, 15600},
        {-1, "2 KVA FAILED STARTUP (NOT LOADED AFTER 15 SECONDS)", 14900, 15000},
        {15500, "2 KVA FAILED STARTUP (NOT LOADED AFTER 15 SECONDS)", 14900, 15000},
    };
    Add("KVA", "MANUAL");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.upAfterMs);
        Set("KVA", [](JobCtrl_Table& t) {
            t.sStr("PID", "");
            t.sStr("STATUS", "Closed");
        });
        const LocalTime start = clock.LocalNow();
        platform.onLaunch = [&](const std::string&, const std::string&) {
            if (c.upAfterMs == 0) Up("KVA");
        };
        platform.onWait = [&] {
            if (c.upAfterMs > 0 && Field("KVA", "PID").empty() && clock.LocalNow() - start >= std::chrono::milliseconds(c.upAfterMs)) Up("KVA");
        };
        ASSERT_TRUE(grid.FindKey({"KVA"}));
        core.StartServiceCommand();
        platform.onWait = {};
        const long long took = (clock.LocalNow() - start).count();
        EXPECT_EQ(LogLines().back(), c.logged);
        EXPECT_GE(took, c.minMs);
        EXPECT_LE(took, c.maxMs);
        if (const std::string pid = Field("KVA", "PID"); !pid.empty()) platform.processes[static_cast<pid_t>(StrToIntDef0(pid))] = false;
    }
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

namespace {
struct KillCase {
    const char* what;
    bool answer;                  // to "OK to kill Service KVA, which is not responding?"
    bool endsOnClose;             // the program honours the close request
    const char* program;          // what its PID runs now
    std::vector<std::string> log;
    size_t forced;
    bool alive;                   // afterwards
};
}  // namespace

TEST_F(Core, KillPaths) {
    const std::string own = dir.Path() + "bin/kvsample";
    const KillCase cases[] = {
        {"no", false, false, "", {}, 0, true},
        {"yes, it ends on the close request", true, true, "", {"0 KVA KILLED"}, 0, false},
        {"yes, hung: ended by force", true, false, "own", {"0 KVA KILLED"}, 1, false},
        {"yes, hung, its PID now runs another program", true, false, "/usr/bin/other", {"2 KVA COULD NOT BE KILLED"}, 0, true},
    };
    Add("KVA", "MANUAL");
    Add("KVZ", "MANUAL");
    for (const KillCase& c : cases) {
        Up("KVA");
        const pid_t pid = static_cast<pid_t>(StrToIntDef0(Field("KVA", "PID")));
        platform.programs[pid] = std::string(c.program) == "own" ? own : c.program;
        platform.forced.clear();
        platform.onWait = [&] {
            if (c.endsOnClose && !platform.closeRequests.empty()) Down("KVA");
        };
        platform.closeRequests.clear();
        ASSERT_TRUE(grid.FindKey({"KVA"}));
        grid.Refresh();
        std::vector<std::string> asked;
        SetOperatorDialogs({[&](const std::string& q) { asked.push_back(q); return c.answer; }, {}});
        const size_t before = LogLines().size();
        core.DisableChecks();  // as the popup menu leaves them
        core.KillNonRespondingService();
        SetOperatorDialogs({});
        const std::vector<std::string> lines = LogLines();
        EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<long>(before), lines.end()), c.log) << c.what;
        EXPECT_EQ(asked, (std::vector<std::string>{"OK to kill Service KVA, which is not responding?"})) << c.what;
        EXPECT_EQ(platform.forced.size(), c.forced) << c.what;
        EXPECT_EQ(platform.IsProcessRunning(pid), c.alive) << c.what;
        EXPECT_EQ(core.ChecksEnabled(), c.answer) << c.what;  // a "no" leaves them as they were
        if (c.answer) {
            EXPECT_EQ(platform.closeRequests, (std::vector<std::string>{"KVA"})) << c.what;
            // The walk over the grid's table ends on the last service, where the grid shows it.
            ASSERT_FALSE(grid.Eof()) << c.what;
            EXPECT_EQ(grid.vStr("CODE"), "KVZ") << c.what;
            EXPECT_TRUE(std::count(view.shown.begin(), view.shown.end(), "2:Waiting for Service KVA to terminate...")) << c.what;
        }
        platform.onWait = {};
        Down("KVA");
    }
    // The next Start acts on the row the grid shows.
    platform.launches.clear();
    core.StartServiceCommand();
    EXPECT_EQ(platform.launches, (std::vector<std::string>{dir.Path() + "bin/kvsample|/jobcode=KVZ "}));
}

TEST_F(Core, StopPaths) {
    Add("KVA", "MANUAL");
    Up("KVA");
    Set("KVA", [](JobCtrl_Table& t) { t.sBool("RESPONDING", true); });
    // Another program holds the record: the stop request cannot be written.
    JobCtrl_Table other;
    other.Open(0, Installation().sharedFolder);
    ASSERT_TRUE(other.FindKey({"KVA"}));
    other.RLock(false);
    ASSERT_TRUE(grid.FindKey({"KVA"}));
    try {
        core.CloseService();
        ADD_FAILURE() << "the close went ahead";
    } catch (const EVeltError& e) {
        EXPECT_STREQ(e.what(), "Job Control record currently locked");
    }
    EXPECT_TRUE(core.ChecksEnabled());
    other.CloseTable();
    // A service that never reacts: five minutes of waiting, then the log says so.
    const auto before = clock.TickMilliseconds();
    grid.FindKey({"KVA"});
    grid.Refresh();
    core.CloseService();
    EXPECT_GE(clock.TickMilliseconds() - before, 299000);  // 1080 waits of 5 ticks
    const std::vector<std::string> lines = LogLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "2 KVA WOULD NOT STOP AFTER 5 MINUTES"), 1);
    EXPECT_EQ(Field("KVA", "STOPFLAG"), "True");
    EXPECT_TRUE(std::count(view.shown.begin(), view.shown.end(), "2:Waiting for job KVA to stop..."));
    EXPECT_EQ(view.panels[2], "");
}

TEST_F(Core, StatusBarTexts) {
    Add("KVA", "AUTOMATIC", [](JobCtrl_Table& t) { t.sStr("PARAMS", "-v"); });
    Tick();
    EXPECT_EQ(view.shown, (std::vector<std::string>{"1:Check services disabled", "2:Starting KVA -v",
                                                    "2:Checking KVA", "1:Check services enabled"}));
    Add("KVB", "MANUAL");
    Up("KVB");
    Set("KVB", [](JobCtrl_Table& t) { t.sBool("RESPONDING", true); });
    platform.onWait = [this] {
        if (Field("KVB", "STOPFLAG") == "True") Down("KVB");
    };
    view.shown.clear();
    ASSERT_TRUE(grid.FindKey({"KVB"}));
    core.CloseService();
    EXPECT_EQ(view.shown, (std::vector<std::string>{"1:Check services disabled", "2:Waiting for job KVB to stop...",
                                                    "2:Checking KVA", "2:Checking KVB", "1:Check services enabled"}));
    EXPECT_EQ(view.panels[2], "");
}

TEST_F(Core, ServicesEndedAreReapedOnEveryTick) {
    Tick();  // no service at all
    Add("KVA", "MANUAL");
    Tick();
    Tick();
    EXPECT_EQ(platform.reaps, 3);
}

// A program that is not a server is known by the process it was started under: another
// program's window with a title of the same beginning neither makes it look running nor is
// closed in its place.
TEST_F(Core, AServiceIsKnownByItsOwnProcessBeforeItsTitle) {
    Add("XCLOCK", "MANUAL", [](JobCtrl_Table& t) { t.sBool("NOTSERVER", true); });
    platform.windows["XCLOCK - a tip"] = 90;  // an xterm titled alike
    platform.windowPids[90] = 900;
    platform.processes[900] = true;
    mine.FindKey({"XCLOCK"});
    EXPECT_TRUE(core.ServiceIsRunning(mine));  // nothing known of the service yet: the title rule
    platform.nextLaunchPid = 500;
    platform.onLaunch = [this](const std::string&, const std::string&) {
        platform.processes[500] = true;
        platform.windows["XCLOCK main"] = 50;
        platform.windowPids[50] = 500;
    };
    platform.windows.erase("XCLOCK - a tip");
    ASSERT_TRUE(grid.FindKey({"XCLOCK"}));
    core.StartServiceCommand();
    platform.windows["XCLOCK - a tip"] = 90;
    platform.onWait = [this] { platform.windows.erase("XCLOCK main"); };
    grid.FindKey({"XCLOCK"});
    core.CloseService();
    EXPECT_EQ(platform.closedWindows, (std::vector<WindowId>{50}));
    mine.FindKey({"XCLOCK"});
    EXPECT_FALSE(core.ServiceIsRunning(mine));
    // Show acts on the service's own window only.
    platform.windows["XCLOCK main"] = 50;
    grid.FindKey({"XCLOCK"});
    core.ShowService(true);
    core.RowDoubleClick();
    EXPECT_EQ(platform.shown, (std::vector<WindowId>{50, 50}));
}

namespace {
struct WindowCommandCase {
    const char* what;
    std::function<void(TCtrlCore&)> command;
    std::vector<WindowId> shown, hidden, fronted;
};
}  // namespace

TEST_F(Core, ShowAndHideCommands) {
    Add("KVA", "MANUAL");
    Add("KVB", "MANUAL");
    Add("KVC", "MANUAL");  // not running: left alone by the All commands
    Up("KVA");
    Up("KVB");
    platform.windows["KVC - leftover"] = 77;
    const WindowId a = platform.windows["KVA - Idle"], b = platform.windows["KVB - Idle"];
    const WindowCommandCase cases[] = {
        {"Show", [](TCtrlCore& c) { c.ShowService(true); }, {b}, {}, {}},
        {"Hide", [](TCtrlCore& c) { c.ShowService(false); }, {}, {b}, {}},
        {"double click", [](TCtrlCore& c) { c.RowDoubleClick(); }, {b}, {}, {}},
        {"Show All", [](TCtrlCore& c) { c.ShowAllServices(true); }, {a, b}, {}, {a, b}},
        {"Hide All", [](TCtrlCore& c) { c.ShowAllServices(false); }, {}, {a, b}, {}},
    };
    for (const WindowCommandCase& c : cases) {
        platform.shown.clear();
        platform.hidden.clear();
        platform.fronted.clear();
        ASSERT_TRUE(grid.FindKey({"KVB"}));
        grid.Refresh();
        core.DisableChecks();
        c.command(core);
        EXPECT_EQ(platform.shown, c.shown) << c.what;
        EXPECT_EQ(platform.hidden, c.hidden) << c.what;
        EXPECT_EQ(platform.fronted, c.fronted) << c.what;
        EXPECT_EQ(core.ChecksEnabled(), std::string(c.what) != "double click") << c.what;
    }
}

TEST_F(Core, StartAllAndCloseAll) {
    Add("KVA", "AUTOMATIC");
    Add("KVB", "AUTOMATIC");
    Add("KVM", "MANUAL");
    Up("KVA");
    grid.First();
    core.StartAllServices();
    EXPECT_EQ(platform.launches, (std::vector<std::string>{dir.Path() + "bin/kvsample|/jobcode=KVB "}));
    EXPECT_FALSE(core.StartingAll());
    EXPECT_TRUE(core.ChecksEnabled());
    Up("KVM");
    for (const char* code : {"KVA", "KVB", "KVM"}) Set(code, [](JobCtrl_Table& t) { t.sBool("RESPONDING", true); });
    // Each service ends when it sees its stop request.
    platform.onWait = [this] {
        for (const char* code : {"KVA", "KVB", "KVM"}) {
            if (Field(code, "STOPFLAG") == "True" && Field(code, "PID") != "") {
                Down(code);
                Set(code, [](JobCtrl_Table& t) { t.sStr("STATUS", "STOPPED"); t.sStr("PID", ""); });
                return;  // one at a time
            }
        }
    };
    grid.Refresh();
    core.CloseAllServices();
    for (const char* code : {"KVA", "KVB", "KVM"}) EXPECT_EQ(Field(code, "STATUS"), "STOPPED") << code;
    const std::vector<std::string> lines = LogLines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.find(" STOPPED") != std::string::npos; }), 3);
    EXPECT_TRUE(core.ChecksEnabled());
    EXPECT_EQ(grid.vStr("CODE"), "KVA");  // back on the first record
}

TEST_F(Core, TheCloseQuestion) {
    Add("KVA", "MANUAL");
    Up("KVA");
    Set("KVA", [](JobCtrl_Table& t) { t.sBool("RESPONDING", true); });
    std::vector<std::string> asked;
    std::vector<bool> answers;
    SetOperatorDialogs({[&](const std::string& q) {
                            asked.push_back(q);
                            const bool a = answers.front();
                            answers.erase(answers.begin());
                            return a;
                        },
                        {}});
    answers = {false};
    EXPECT_FALSE(core.FormCloseQuery());
    EXPECT_TRUE(core.ChecksEnabled());
    answers = {true, false};  // close, services keep running
    EXPECT_TRUE(core.FormCloseQuery());
    EXPECT_FALSE(core.ChecksEnabled());
    EXPECT_TRUE(platform.IsProcessRunning(static_cast<pid_t>(StrToIntDef0(Field("KVA", "PID")))));
    EXPECT_EQ(asked, (std::vector<std::string>{"Are you sure you want close the Service Configuration?",
                                               "Are you sure you want close the Service Configuration?",
                                               "Do you want to close all running services too?"}));
    platform.onWait = [this] {
        if (Field("KVA", "STOPFLAG") == "True") Down("KVA");
    };
    answers = {true, true};  // close them too
    EXPECT_TRUE(core.FormCloseQuery());
    EXPECT_FALSE(core.ChecksEnabled());
    EXPECT_EQ(LogLines().back(), "0 KVA STOPPED");
    core.FormClose();
    EXPECT_EQ(LogLines().back(), "0 ENDED");
    SetOperatorDialogs({});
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
        {"SCHMINS 123 at 123 minutes", [](JobCtrl_Table& t) { t.sInt("SCHMINS", 123); t.sStr("STARTDATE", "11/26/2019"); t.sStr("STARTTIME", "07:00:00"); },
         MakeLocalTime(2019, 11, 26, 9, 3), {}, 1},
        {"SCHMINS 965 at 965 minutes", [](JobCtrl_Table& t) { t.sInt("SCHMINS", 965); t.sStr("STARTDATE", "11/25/2019"); t.sStr("STARTTIME", "20:00:00"); },
         MakeLocalTime(2019, 11, 26, 12, 5), {}, 1},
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
    // How long a pass took on the clock, beyond the 5 seconds before it.
    auto timedTick = [&] {
        const LocalTime before = clock.LocalNow();
        Tick();
        return clock.LocalNow() - before - std::chrono::seconds(5);
    };
    Tick();
    const auto failedPass = timedTick();
    const std::string expected = "0 COULD NOT LAUNCH SCHEDULED PROGRAM " + UpperCase(dir.Path()) + "SCHED/KVSAMPLE. ERRORCODE=2";
    EXPECT_EQ(LogLines(), (std::vector<std::string>{expected, expected}));
    platform.launchResult = 0;
    platform.onLaunch = {};
    EXPECT_EQ(timedTick() - failedPass, std::chrono::seconds(2));  // a launch is given 2 seconds before the pass goes on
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

// The unit is the code itself, one argument for systemctl: a code that cannot name a unit is
// refused before systemctl runs, systemctl's own message is logged when it fails, and a stopped
// service's unit is stopped too.
TEST_F(Core, ASystemServiceIsOneUnitStartedAndStoppedWithSystemctl) {
    const auto winService = [](JobCtrl_Table& t) { t.sBool("WINSERVICE", true); };
    for (const std::string code : {"x reboot.target", "-H evil", "KVW;halt", "KV$(id)"}) {
        SCOPED_TRACE(code);
        Add(code, "MANUAL", winService);
        grid.Refresh();
        ASSERT_TRUE(grid.FindKey({code}));
        core.StartServiceCommand();
        EXPECT_EQ(LogLines().back(), "2 COULD NOT START THE " + UpperCase(code) + " SERVICE. \"" + UpperCase(code) +
                                         "\" IS NOT A VALID UNIT NAME");
    }
    EXPECT_TRUE(platform.launches.empty());

    Add("KVW", "MANUAL", winService);
    grid.Refresh();
    ASSERT_TRUE(grid.FindKey({"KVW"}));
    platform.systemctlResult = {5, "systemctl ended with code 5: Unit KVW.service not found."};
    const auto before = clock.TickMilliseconds();
    core.StartServiceCommand();
    EXPECT_LT(clock.TickMilliseconds() - before, 1000);  // no wait for a start that failed
    EXPECT_EQ(LogLines().back(), "2 COULD NOT START THE KVW SERVICE. SYSTEMCTL ENDED WITH CODE 5: UNIT KVW.SERVICE NOT FOUND.");

    // Started: the unit's program writes its PID. Asked to stop, it ends; then its unit is stopped.
    platform.systemctlResult = {};
    platform.onLaunch = [this](const std::string&, const std::string& parameters) {
        if (parameters == "start KVW") Up("KVW");
    };
    platform.onWait = [this] {
        if (Field("KVW", "STOPFLAG") != "True" || Field("KVW", "PID").empty()) return;
        Down("KVW");
        Set("KVW", [](JobCtrl_Table& t) { t.sStr("STATUS", "STOPPED"); t.sStr("PID", ""); });
    };
    grid.Refresh();
    core.StartServiceCommand();
    EXPECT_EQ(LogLines().back(), "0 KVW STARTED");
    Set("KVW", [](JobCtrl_Table& t) { t.sBool("RESPONDING", true); });
    grid.Refresh();
    platform.systemctlResult = {1, "systemctl ended with code 1: Failed to stop KVW.service: Access denied"};
    core.CloseService();
    EXPECT_EQ(platform.launches, (std::vector<std::string>{"systemctl|start KVW", "systemctl|start KVW", "systemctl|stop KVW"}));
    const std::vector<std::string> lines = LogLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "0 KVW STOPPED");
    EXPECT_EQ(lines.back(), "2 COULD NOT STOP THE KVW UNIT. SYSTEMCTL ENDED WITH CODE 1: FAILED TO STOP KVW.SERVICE: ACCESS DENIED");
}

// Without a display no window is looked for: a server program by its recorded PID alone, a
// program that is not a server program by the process this controller started it under.
TEST_F(Core, WithoutADisplayServicesAreJudgedByTheirProcesses) {
    core.SetWindowless(true);
    Add("KVS", "MANUAL", [](JobCtrl_Table& t) { t.sStr("PID", "4242"); });
    Add("KVN", "MANUAL", [](JobCtrl_Table& t) { t.sBool("NOTSERVER", true); });
    platform.processes[4242] = true;
    mine.FindKey({"KVS"});
    EXPECT_TRUE(core.ServiceIsRunning(mine));
    platform.processes[4242] = false;
    EXPECT_FALSE(core.ServiceIsRunning(mine));

    platform.nextLaunchPid = 5151;
    platform.onLaunch = [this](const std::string&, const std::string&) { platform.processes[5151] = true; };
    mine.FindKey({"KVN"});
    EXPECT_FALSE(core.ServiceIsRunning(mine));  // not started by this controller
    grid.FindKey({"KVN"});
    core.StartServiceCommand();
    EXPECT_EQ(Field("KVN", "LOADED"), "True");
    mine.FindKey({"KVN"});
    EXPECT_TRUE(core.ServiceIsRunning(mine));
    platform.processes[5151] = false;
    EXPECT_FALSE(core.ServiceIsRunning(mine));
}

namespace {
struct LogDayCase {
    const char* file;
    int daysOld;  // its modification date, days before the new day
    bool kept;
};
}  // namespace

// The first check on a new day moves the log to that day's table and deletes the controller's
// log tables older than 60 days.
TEST_F(Core, TheLogFollowsTheDayAndOldTablesArePurged) {
    const std::string folder = dir.Path() + "logs/kvctrl_HOST1/";
    clock.Set(MakeLocalTime(2019, 11, 26, 23, 59, 58));
    log.CloseTable();
    core.OpenCtrlLog(folder);
    core.WriteCtrlLog(0, "before midnight");
    const LogDayCase cases[] = {
        {"190801.ADT", 118, false}, {"190926.ADT", 61, false}, {"190928.ADT", 60, true},
        {"191120.ADT", 7, true},    {"notes.txt", 200, true},
    };
    for (const LogDayCase& c : cases) {
        const std::string path = folder + c.file;
        if (!std::filesystem::exists(path)) std::ofstream(path) << "x";
        const auto day = std::chrono::sys_days{std::chrono::year{2019} / 11 / 27} - std::chrono::days{c.daysOld};
        const std::chrono::sys_seconds noon = day + std::chrono::hours{12};
        std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::from_sys(noon));
    }
    core.FollowLogDay();  // still the same day: nothing
    EXPECT_EQ(core.LogDate(), "11/26/2019");
    EXPECT_TRUE(std::filesystem::exists(folder + "190801.ADT"));
    clock.Set(MakeLocalTime(2019, 11, 27, 0, 0, 1));
    core.FollowLogDay();
    EXPECT_EQ(core.LogDate(), "11/27/2019");
    core.WriteCtrlLog(0, "after midnight");
    for (const LogDayCase& c : cases) EXPECT_EQ(std::filesystem::exists(folder + c.file), c.kept) << c.file;
    for (const auto& [day, line] : {std::pair{"191126", "BEFORE MIDNIGHT"}, std::pair{"191127", "AFTER MIDNIGHT"}}) {
        CommLog_Table t;
        t.OpenLog(0, folder, day, false);
        t.First();
        ASSERT_FALSE(t.Eof()) << day;
        EXPECT_EQ(t.vStr("MSG"), line) << day;
        t.Next();
        EXPECT_TRUE(t.Eof()) << day;
    }
}

// A pass that spans midnight writes its lines to the day it began; the next clock tick moves the
// log to the new day.
TEST_F(Core, TheLinesOfAPassThatSpansMidnightStayInTheDayItBegan) {
    const std::string folder = dir.Path() + "logs/kvctrl_HOST1/";
    clock.Set(MakeLocalTime(2019, 11, 26, 23, 59, 55));
    log.CloseTable();
    core.OpenCtrlLog(folder);
    Add("KVA", "MANUAL");
    platform.onLaunch = {};
    platform.onWait = [&] {
        if (Field("KVA", "PID").empty() && clock.LocalNow() >= MakeLocalTime(2019, 11, 27, 0, 0, 3)) Up("KVA");
    };
    ASSERT_TRUE(grid.FindKey({"KVA"}));
    core.StartServiceCommand();  // up after midnight
    core.FollowLogDay();
    core.WriteCtrlLog(0, "next day");
    for (const auto& [day, line] : {std::pair{"191126", "KVA STARTED"}, std::pair{"191127", "NEXT DAY"}}) {
        CommLog_Table t;
        t.OpenLog(0, folder, day, false);
        std::vector<std::string> lines;
        for (t.First(); !t.Eof(); t.Next()) lines.push_back(t.vStr("MSG"));
        EXPECT_EQ(lines, std::vector<std::string>{line}) << day;
    }
}

namespace {

// Another program writes a value into a service record as plain SQLite allows.
void WriteRaw(const std::string& folder, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((folder + "JOBCTRL.ADT").c_str(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 5000);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
}

int CountContaining(const std::vector<std::string>& lines, const std::string& text) {
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; }));
}

}  // namespace

// A value no program of this system writes (a time that is no time, a date no calendar has) in
// one record stops neither the pass nor the services after it: the record is reported once per
// value, in the log and the error file, and no message box is opened.
TEST_F(Core, ABadValueInOneRecordIsReportedOnceAndThePassGoesOn) {
    Installation().errorsFolder = dir.Path() + "errors/";
    InstallErrorFileWriter();
    int boxes = 0;
    SetOperatorDialogs({.error = [&](const std::string&, int) { ++boxes; }});
    SetProgramArguments({"/nostart"});
    Add("KVA", "SCHEDULED", [](JobCtrl_Table& t) { t.sInt("SCHMINS", 5); });
    Add("KVB", "AUTOMATIC", [](JobCtrl_Table& t) { t.sBool("RESTART", true); });
    Add("KVC", "AUTOMATIC");
    Up("KVB");
    Up("KVC");
    Tick();
    Down("KVC");
    const std::string folder = Installation().sharedFolder;
    WriteRaw(folder, "UPDATE JOBCTRL SET STARTDATE='2019-11-26', STARTTIME='xx' WHERE CODE='KVA'");
    WriteRaw(folder, "UPDATE JOBCTRL SET STARTDATE='2019-99-99' WHERE CODE='KVB'");
    for (int i = 0; i < 4; ++i) ASSERT_NO_THROW(Tick());
    std::vector<std::string> lines = LogLines();
    for (const char* code : {"KVA", "KVB"}) {
        EXPECT_EQ(CountContaining(lines, std::string(code) + " NOT SUPERVISED THIS TIME"), 1) << code;
    }
    EXPECT_EQ(CountContaining(lines, "'11/26/2019 XX:00:00' IS NOT A VALID DATE AND TIME"), 1);
    EXPECT_EQ(CountContaining(lines, "DATE=99/99/2019"), 1);
    EXPECT_EQ(CountContaining(lines, "KVC HAS CRASHED"), 1);  // the pass went on past them
    const std::string errors = kv::test::ReadAll(dir.Path() + "errors/191126.2");
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 2) << errors;
    EXPECT_NE(errors.find("KVA NOT SUPERVISED THIS TIME"), std::string::npos) << errors;
    EXPECT_NE(errors.find("KVB NOT SUPERVISED THIS TIME"), std::string::npos) << errors;
    EXPECT_EQ(boxes, 0);

    Tick(std::chrono::seconds(150));  // the crashed service after it is started again
    EXPECT_EQ(CountContaining(platform.launches, "/jobcode=KVC"), 1);
    // Mended, then broken again: reported again.
    Set("KVA", [](JobCtrl_Table& t) { t.sStr("STARTTIME", "07:00:00"); });
    Tick();
    WriteRaw(folder, "UPDATE JOBCTRL SET STARTTIME='xx' WHERE CODE='KVA'");
    Tick();
    EXPECT_EQ(CountContaining(LogLines(), "KVA NOT SUPERVISED THIS TIME"), 2);
    SetOperatorDialogs({});
    SetErrorFileWriter({});
}

// A record another program holds locked (an operator editing the service) is left alone for
// this tick, without waiting for its lock, and supervised on the next tick after it is free.
TEST_F(Core, ARecordLockedByAnotherProgramIsSkippedWithoutWaiting) {
    SetProgramArguments({"/nostart"});
    Add("KVA", "AUTOMATIC");
    Add("KVB", "AUTOMATIC");
    Up("KVA");
    Up("KVB");
    Tick();
    ASSERT_EQ(Field("KVA", "RESPONDING"), "True");
    Down("KVA");
    Down("KVB");
    JobCtrl_Table editor;  // the other program
    editor.Open(0, Installation().sharedFolder);
    ASSERT_TRUE(editor.FindKey({"KVA"}));
    std::optional<RecordLock> held;
    held.emplace(editor.RLockScoped(false));
    const LocalTime before = clock.LocalNow();
    Tick(std::chrono::seconds(0));
    EXPECT_LT(std::chrono::duration_cast<std::chrono::seconds>(clock.LocalNow() - before).count(), 1) << "waited on the lock";
    EXPECT_EQ(Field("KVA", "STATUS"), "IDLE");
    EXPECT_EQ(Field("KVB", "STATUS"), "Crashed!");
    held.reset();
    Tick();
    EXPECT_EQ(Field("KVA", "STATUS"), "Crashed!");
    EXPECT_EQ(CountContaining(LogLines(), "NOT SUPERVISED"), 0);
}

// Start, Close and Kill on a record another program holds say so at once and change nothing,
// instead of waiting up to a minute for the lock.
TEST_F(Core, OperatorCommandsOnALockedRecordSaySoAtOnceAndChangeNothing) {
    std::vector<std::string> asked;
    SetOperatorDialogs({[&](const std::string& q) { asked.push_back(q); return true; }, {}});
    Add("KVS", "MANUAL");
    Add("KVC", "MANUAL");
    Up("KVC");
    Set("KVC", [](JobCtrl_Table& t) { t.sBool("RESPONDING", true); });
    Add("KVK", "MANUAL");
    Up("KVK");
    Set("KVK", [](JobCtrl_Table& t) { t.sBool("RESPONDING", false); });
    const std::pair<const char*, std::function<void()>> commands[] = {
        {"KVS", [&] { core.StartServiceCommand(); }},
        {"KVC", [&] { core.CloseService(); }},
        {"KVK", [&] { core.KillNonRespondingService(); }},
    };
    auto record = [&](const std::string& code) {
        std::string values;
        for (const char* name : {"STATUS", "STOPFLAG", "PID", "STARTDATE", "STARTTIME", "RESPONDING"}) {
            values += Field(code, name) + "|";
        }
        return values;
    };
    for (const auto& [code, command] : commands) {
        JobCtrl_Table editor;  // the other program
        editor.Open(0, Installation().sharedFolder);
        ASSERT_TRUE(editor.FindKey({code}));
        std::optional<RecordLock> held;
        held.emplace(editor.RLockScoped(false));
        const std::string before = record(code);
        ASSERT_TRUE(grid.FindKey({code}));
        grid.Refresh();
        const auto started = clock.TickMilliseconds();
        try {
            command();
            ADD_FAILURE() << code << ": the command went ahead";
        } catch (const EVeltError& e) {
            EXPECT_STREQ(e.what(), "Job Control record currently locked") << code;
        }
        EXPECT_LT(clock.TickMilliseconds() - started, 1000) << code << ": waited on the lock";
        EXPECT_EQ(record(code), before) << code;
        EXPECT_TRUE(core.ChecksEnabled()) << code;
    }
    EXPECT_TRUE(platform.launches.empty());
    EXPECT_TRUE(platform.closeRequests.empty());
    EXPECT_TRUE(platform.forced.empty());
    EXPECT_TRUE(asked.empty());
    SetOperatorDialogs({});
}

// A PID text is a process only as a whole number within the system's PID range; 4294967297
// would otherwise wrap around to PID 1, which always runs.
TEST_F(Core, APidOutsideTheSystemsRangeIsNoProcess) {
    Add("KVA", "MANUAL");
    platform.processes[1] = true;
    platform.windows["KVA - Idle"] = 77;
    platform.windowPids[77] = 1;
    const std::pair<const char*, bool> cases[] = {
        {"1", true}, {" 1", true}, {"4294967297", false}, {"-4294967295", false}, {"1e3", false}, {"0x1", false},
    };
    for (const auto& [text, running] : cases) {
        WriteRaw(Installation().sharedFolder, std::string("UPDATE JOBCTRL SET PID='") + text + "' WHERE CODE='KVA'");
        ASSERT_TRUE(service.FindKey({"KVA"}));
        service.Refresh();
        EXPECT_EQ(core.ServiceIsRunning(service), running) << text;
    }
}

// Every service is started with its marker. Before a service is started again, the processes
// that carry its marker are ended, whoever started them; nothing while the process the service
// is known by still runs; never a process of another service or installation.
TEST_F(Core, WhatEarlierRunsLeftIsEndedBeforeTheServiceStartsAgain) {
    const std::string root = Installation().rootFolder;
    Installation().rootFolder = dir.Path();
    Add("KVA", "AUTOMATIC");
    Add("KVB", "MANUAL");
    platform.nextLaunchPid = nextPid;  // the program writes the PID it was started under
    Tick();
    ASSERT_EQ(platform.launchMarkers.size(), 1u);
    const ServiceMarker marker = platform.launchMarkers[0];
    EXPECT_EQ(marker.code, "KVA");
    EXPECT_EQ(marker.installation, std::filesystem::canonical(dir.Path()).string() + "/");
    const pid_t firstRun = static_cast<pid_t>(StrToIntDef0(Field("KVA", "PID")));
    ASSERT_EQ(platform.markers.count(firstRun), 1u);
    // Helpers of that run, a process of another service and one of another installation.
    const std::map<pid_t, ServiceMarker> others = {
        {501, marker}, {502, {"kva", marker.installation}}, {503, {"KVB", marker.installation}}, {504, {"KVA", "/elsewhere/"}}};
    for (const auto& [pid, carried] : others) {
        platform.processes[pid] = true;
        platform.markers[pid] = carried;
    }
    platform.processes[505] = true;  // carries no marker

    // Its window is gone but its program runs: judged crashed and started again beside it, its
    // run has not ended, so nothing is ended.
    platform.windows.erase("KVA - Idle");
    Tick();
    platform.nextLaunchPid = nextPid;
    Tick(std::chrono::seconds(150));
    ASSERT_EQ(platform.launches.size(), 2u);
    EXPECT_TRUE(platform.endedMarked.empty());

    // The new run dies: before the next start the first run and its helpers are ended.
    std::vector<std::size_t> endedAtLaunch;
    platform.onLaunch = [&, previous = platform.onLaunch](const std::string& path, const std::string& parameters) {
        endedAtLaunch.push_back(platform.endedMarked.size());
        previous(path, parameters);
    };
    Down("KVA");
    Tick();
    EXPECT_TRUE(platform.endedMarked.empty());  // not before it is started again
    Tick(std::chrono::seconds(150));
    ASSERT_EQ(platform.launches.size(), 3u);
    EXPECT_EQ(endedAtLaunch, std::vector<std::size_t>{3});
    EXPECT_EQ(platform.endedMarked, (std::vector<pid_t>{501, 502, firstRun}));
    for (const pid_t pid : {503, 504, 505}) EXPECT_TRUE(platform.IsProcessRunning(pid)) << pid;
    EXPECT_EQ(CountContaining(LogLines(), "KVA: 3 PROCESSES LEFT FROM ITS LAST RUN ENDED"), 1);
    Installation().rootFolder = root;
}

// A pass over services that run and respond writes nothing to their records (the services'
// own writes go on meanwhile); whatever changes is still written and logged.
TEST_F(Core, ASteadyPassWritesNothingAndEveryChangeIsStillWritten) {
    Add("KVA", "AUTOMATIC");
    Add("KVB", "MANUAL");
    Up("KVB");
    Tick();  // KVA started; both records now say what is true
    Tick();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((Installation().sharedFolder + "JOBCTRL.ADT").c_str(), &db), SQLITE_OK);
    const auto version = [db] {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, "PRAGMA data_version", -1, &s, nullptr);
        sqlite3_step(s);
        const long long v = sqlite3_column_int64(s, 0);
        sqlite3_finalize(s);
        return v;
    };
    const long long steady = version();
    const std::vector<std::string> linesBefore = LogLines();
    for (int i = 0; i < 3; ++i) Tick();
    EXPECT_EQ(version(), steady) << "a pass that changes nothing wrote to the table";
    EXPECT_EQ(LogLines(), linesBefore);
    for (const char* code : {"KVA", "KVB"}) {
        EXPECT_EQ(Field(code, "LOADED"), "True") << code;
        EXPECT_EQ(Field(code, "RESPONDING"), "True") << code;
    }
    Down("KVA");
    Tick();
    EXPECT_NE(version(), steady);
    EXPECT_EQ(Field("KVA", "STATUS"), "Crashed!");
    EXPECT_EQ(Field("KVA", "LOADED"), "False");
    EXPECT_EQ(CountContaining(LogLines(), "KVA HAS CRASHED"), 1);
    sqlite3_close(db);
}

// A pass finds its services' windows in one look at the display (the lists held from its
// start to its end); an operator command looks anew.
TEST_F(Core, APassLooksAtTheWindowsOnceForAllItsServices) {
    for (const char* code : {"KVA", "KVB", "KVC"}) {
        Add(code, "MANUAL");
        Up(code);
    }
    Tick();
    EXPECT_GE(platform.heldLookups, 3);
    EXPECT_EQ(platform.lookups, 0);
    EXPECT_EQ(platform.windowListHolds, 0);
    ASSERT_TRUE(grid.FindKey({"KVA"}));
    EXPECT_THROW(core.StartServiceCommand(), EVeltError);  // already running: seen without a hold
    EXPECT_EQ(platform.lookups, 1);
    EXPECT_EQ(platform.windowListHolds, 0);
}

TEST_F(Core, StartUpResetsEveryStoppedServiceOfThisMachineInBatches) {
    // More records than one batch holds, a running one and one of another machine.
    constexpr int kStopped = 613;
    for (int i = 0; i < kStopped; ++i) {
        Add("KV" + std::to_string(10000 + i), "MANUAL", [](JobCtrl_Table& t) {
            t.sBool("LOADED", true);
            t.sStr("STATUS", "IDLE");
            t.sStr("PID", "77");
            t.sStr("ACTIVEDATE", "11/25/2019");
        });
    }
    Add("KVRUN", "AUTOMATIC");
    Up("KVRUN");
    Add("KVX", "MANUAL", [](JobCtrl_Table& t) {
        t.sStr("SERVERNAME", "HOST2");
        t.sStr("STATUS", "IDLE");
    });
    core.ResetServiceRecords(mine);
    EXPECT_EQ(mine.vStr("CODE"), "KV10000");  // back on the first record
    int reset = 0;
    for (service.First(); !service.Eof(); service.Next()) {
        const std::string code = service.vStr("CODE");
        if (code == "KVRUN" || code == "KVX") {
            EXPECT_EQ(service.vStr("STATUS"), "IDLE") << code;
            continue;
        }
        EXPECT_EQ(service.vStr("STATUS") + "|" + service.vStr("LOADED") + "|" + service.vStr("RESPONDING") + "|" +
                      service.vStr("PID") + "|" + service.vStr("ACTIVEDATE"),
                  "Closed|False|False||")
            << code;
        ++reset;
    }
    EXPECT_EQ(reset, kStopped);
}

// A stop flag written for a kvrun service is followed by the signal that has kvrun read its record
// at once; a program of another kind is never sent it (it would end most programs), nor is a PID
// whose marker cannot be read (another user's process, known by its start time alone).
TEST_F(Core, AStopTellsKvrunAtOnceAndNoOtherProgram) {
    for (const char* code : {"KVA", "KVB", "KVC"}) {
        Add(code, "MANUAL", [&](JobCtrl_Table& t) { t.sStr("PROGRAM", std::string(code) == "KVB" ? "kvsample" : "kvrun"); });
        Up(code);
        Set(code, [](JobCtrl_Table& t) { t.sBool("RESPONDING", true); });
    }
    const pid_t kva = static_cast<pid_t>(StrToIntDef0(Field("KVA", "PID")));
    const pid_t kvb = static_cast<pid_t>(StrToIntDef0(Field("KVB", "PID")));
    for (const pid_t pid : {kva, kvb}) platform.markers[pid] = ServiceMarkerOf(pid == kva ? "KVA" : "KVB");
    platform.onWait = [&] {
        for (const char* code : {"KVA", "KVB", "KVC"}) {
            if (Field(code, "STOPFLAG") == "True" && Field(code, "PID") != "") Down(code);
        }
    };
    for (const char* code : {"KVA", "KVB", "KVC"}) {
        ASSERT_TRUE(grid.FindKey({code}));
        core.CloseService();
    }
    EXPECT_EQ(platform.signalled, (std::vector<std::string>{std::to_string(kva) + ":" + std::to_string(SIGUSR1)}));
}

// A pass tests each service's process once, however many of its steps ask, and again on every
// pass: records that did not change since the last pass are still judged by their processes
// and by the clock (a crash, a stamp gone stale, a schedule's time).
TEST_F(Core, EachPassTestsEveryProcessOnceAndUnchangedRecordsAreStillJudged) {
    SetProgramArguments({"/nostart"});
    Add("KVA", "AUTOMATIC");
    Add("KVB", "AUTOMATIC");
    Add("KVS", "SCHEDULED", [](JobCtrl_Table& t) { t.sStr("SCHTIME1", "07:10"); });
    Up("KVA");
    Up("KVB");
    Tick();
    Tick();
    const int before = platform.identifications;
    Tick();
    EXPECT_EQ(platform.identifications - before, 2) << "one test per running service and pass";

    Down("KVB");  // its record says nothing of it
    Tick();
    EXPECT_EQ(Field("KVB", "STATUS"), "Crashed!");
    EXPECT_EQ(Field("KVA", "RESPONDING"), "True");

    Tick(std::chrono::minutes(6));  // KVA's stamp, unchanged, is now older than 5 minutes
    EXPECT_EQ(Field("KVA", "RESPONDING"), "False");
    EXPECT_EQ(CountContaining(LogLines(), "KVA NOT RESPONDING"), 1);
    EXPECT_EQ(CountContaining(platform.launches, "KVS"), 0);

    Tick(std::chrono::minutes(5));  // 07:11: KVS's time has come
    EXPECT_EQ(CountContaining(platform.launches, "/jobcode=KVS"), 1);
}

// Whenever the controller waits (for a service to come up or stop, after a scheduled launch,
// letting the window's events in during a pass), the service table has no write transaction of
// its open: a service may write its record at once.
TEST_F(Core, NoWriteTransactionIsHeldAcrossAWait) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((Installation().sharedFolder + "JOBCTRL.ADT").c_str(), &db), SQLITE_OK);
    int probes = 0;
    std::vector<std::string> refused;
    const auto probe = [&] {
        ++probes;
        if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
            refused.push_back(view.panels[2]);
            return;
        }
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    };
    platform.onWait = probe;
    SetMessagePump(probe);
    Add("KVA", "AUTOMATIC");
    Add("KVM", "MANUAL");
    Add("KVS", "SCHEDULED", [](JobCtrl_Table& t) { t.sStr("SCHTIME1", "07:00"); });
    Up("KVM");
    Tick();  // starts KVA, launches KVS
    Tick();
    Set("KVM", [](JobCtrl_Table& t) { t.sBool("RESPONDING", true); });
    platform.onWait = [&] {
        probe();
        Down("KVM");  // ends on the stop request
    };
    ASSERT_TRUE(grid.FindKey({"KVM"}));
    core.CloseService();
    SetMessagePump({});
    sqlite3_close(db);
    EXPECT_EQ(CountContaining(platform.launches, "/jobcode=KVS"), 1);
    EXPECT_EQ(CountContaining(LogLines(), "KVM STOPPED"), 1);
    EXPECT_GT(probes, 10);
    EXPECT_TRUE(refused.empty()) << "held while: " << refused.front();
}

// A write the controller drops (to be made again later) leaves a trace: it is counted, and with
// KV_DEBUG set it is a line on stderr.
TEST_F(Core, ADroppedWriteIsTraced) {
    Add("KVA", "MANUAL");
    Up("KVA");
    Set("KVA", [](JobCtrl_Table& t) { t.sBool("RESPONDING", true); });
    JobCtrl_Table editor;  // the other program
    editor.Open(0, Installation().sharedFolder);
    ASSERT_TRUE(editor.FindKey({"KVA"}));
    const RecordLock held = editor.RLockScoped(false);
    grid.SetRetryLimit(-1);
    grid.Refresh();
    ::setenv("KV_DEBUG", "1", 1);
    const auto before = IgnoredFailures();
    testing::internal::CaptureStderr();
    EXPECT_THROW(core.CloseAllServices(), EVeltError);  // the stop itself says the record is locked
    const std::string traced = testing::internal::GetCapturedStderr();
    ::unsetenv("KV_DEBUG");
    EXPECT_EQ(IgnoredFailures(), before + 1);
    EXPECT_NE(traced.find("supervision write dropped: "), std::string::npos) << traced;
    EXPECT_NE(Field("KVA", "STOPFLAG"), "True");
}
