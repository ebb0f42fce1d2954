// The sample service in a real installation tree, against its real service record.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "QuietView.h"
#include "TempInstallation.h"
#include "data/TableClasses.h"
#include "data/Installation.h"
#include "platform/Process.h"
#include "platform/TopLevelWindows.h"
#include "platform/Platform.h"
#include "controller/ControllerCore.h"

using namespace kv;
using kv::test::QuietView;
using kv::test::WaitFor;

namespace {

class SampleInstallation : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(dir / "work");
        Installation().sourceMode = '1';
        table.Open(0, dir / "root/system/shared");
        table.AppendRec();
        table.sStr("CODE", "KVS1");
        table.sStr("SOURCEPATH", dir / "work");
        table.sStr("SOURCEMASK", "*.txt");
        table.PostRec();
    }
    void TearDown() override { End(pid); }
    // Ends a process this test started, by its PID.
    static void End(pid_t started) {
        if (started > 0 && IsProcessRunning(started)) {
            ::kill(started, SIGKILL);
            WaitForProcess(started);
        }
    }
    pid_t Launch(const std::string& extra = "") {
        EXPECT_EQ(RunWinPgm(dir / "root/bin/kvsample", "/jobcode=KVS1 /stampsecs=1 " + extra, false, &pid), 0);
        return pid;
    }
    std::string Field(const char* name) {
        table.FindKey({"KVS1"});
        return table.vStr(name);
    }
    kv::test::TempInstallation install{{KVSAMPLE_PROGRAM}};
    kv::test::TempFolder& dir = install.dir;
    JobCtrl_Table table;
    pid_t pid = 0;
};

}  // namespace

TEST_F(SampleInstallation, KeepsItsRecordAndEndsOnStopFlag) {
    dir.Write("work/a.txt", "1");
    dir.Write("work/b.txt", "2");
    Launch();
    ASSERT_TRUE(WaitFor([&] { return Field("PID") == std::to_string(pid); }));
    ASSERT_TRUE(WaitFor([&] { return Field("STATUS") == "IDLE"; }));
    EXPECT_EQ(Field("TRANTOTAL"), "2");
    EXPECT_EQ(Field("SRCFILES"), "0");
    EXPECT_FALSE(Field("ACTIVEDATE").empty());
    const std::string stamp = Field("ACTIVETIME");
    EXPECT_TRUE(WaitFor([&] { return Field("ACTIVETIME") != stamp; }));  // renewed
    table.FindKey({"KVS1"});
    table.Edit();
    table.sBool("STOPFLAG", true);
    table.PostRec();
    EXPECT_TRUE(WaitFor([&] { return !IsProcessRunning(pid); }));
    EXPECT_EQ(Field("STATUS"), "STOPPED");
}

// With nothing to do yet it reports both counts as 0, not as nothing.
// Another program that keeps the service table's write lock past the engine's busy wait (an
// overloaded machine) ends no service: the stamp and the counts it could not write are written
// once the table is free again.
TEST_F(SampleInstallation, OutlivesATableKeptBusyPastTheBusyWait) {
    Launch();
    ASSERT_TRUE(WaitFor([&] { return Field("STATUS") == "IDLE"; }));
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir / "root/system/shared/JOBCTRL.ADT").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    dir.Write("work/a.txt", "1");
    std::this_thread::sleep_for(std::chrono::seconds(20));  // past the 15 s busy wait, with a stamp due every second
    EXPECT_TRUE(IsProcessRunning(pid)) << "ended while the table was busy";
    const std::string stamp = Field("ACTIVETIME");
    EXPECT_EQ(Field("TRANTOTAL"), "0");
    ASSERT_EQ(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    EXPECT_TRUE(WaitFor([&] { return Field("ACTIVETIME") != stamp; }));
    EXPECT_TRUE(WaitFor([&] { return Field("TRANTOTAL") == "1"; }));
    EXPECT_TRUE(IsProcessRunning(pid));
}

TEST_F(SampleInstallation, CountsNothingProcessedAsZero) {
    Launch();
    ASSERT_TRUE(WaitFor([&] { return Field("STATUS") == "IDLE"; }));
    EXPECT_EQ(Field("TRANTOTAL"), "0");
    EXPECT_EQ(Field("SRCFILES"), "0");
}

// Asked through switches or through the record's initialization parameters, as the editor writes them.
TEST_F(SampleInstallation, MisbehavesWhenAskedTo) {
    const struct {
        const char* switches;
        const char* iniParams;
    } cases[] = {{"/crashafter=1 /nopid /busy /nostamp", ""},
                 {"", "STAMPSECS=1\r\nBUSY=1\r\nNOSTAMP=1\r\nCRASHAFTER=1\r\nIGNORECLOSE=0\r\nNOPID=1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.iniParams);
        table.FindKey({"KVS1"});
        table.Edit();
        table.sStr("INIPARAMS", c.iniParams);
        table.sStr("STATUS", "");
        table.PostRec();
        Launch(c.switches);
        EXPECT_TRUE(WaitFor([&] { return Field("STATUS") == "BUSY"; }));
        EXPECT_TRUE(WaitFor([&] { return !IsProcessRunning(pid); }));
        EXPECT_EQ(Field("STATUS"), "BUSY");  // died without a word
        EXPECT_EQ(Field("PID"), "");
        EXPECT_EQ(Field("ACTIVEDATE"), "");
        WaitForProcess(pid);
    }
}

// A switch wins over the record: the record asks for no stamp and a crash, the switches for neither.
TEST_F(SampleInstallation, SwitchesWinOverTheRecord) {
    table.FindKey({"KVS1"});
    table.Edit();
    table.sStr("INIPARAMS", "NOSTAMP=1\r\nCRASHAFTER=1\r\nSTAMPSECS=30");
    table.PostRec();
    Launch("/crashafter=0 /nostamp=0");
    ASSERT_TRUE(WaitFor([&] { return Field("STATUS") == "IDLE"; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_TRUE(IsProcessRunning(pid));
}

TEST_F(SampleInstallation, ShowsAWindowTitledWithItsCodeAndEndsOnClose) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
    auto windows = MakeXWindowSystem();
    Launch("/ignoreclose");
    ASSERT_TRUE(WaitFor([&] { return FindWindowByTitle(*windows, "KVS1 - IDLE").has_value(); }));
    windows->PostClose(*FindWindowByTitle(*windows, "KVS1"));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(IsProcessRunning(pid));
    End(pid);
    Launch();
    ASSERT_TRUE(WaitFor([&] { return FindWindowByTitle(*windows, "KVS1").has_value(); }));
    CloseWindowAndWait(*windows, "KVS1");
    EXPECT_TRUE(WaitFor([&] { return !IsProcessRunning(pid); }));
    EXPECT_EQ(Field("STATUS"), "STOPPED");
}

// The controller's core with the real platform: it starts kvsample, sees it run, records its
// crash and stops it through its record.
TEST_F(SampleInstallation, TheControllerSupervisesARealService) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
    Installation().programFolder = dir.Path() + "root/bin/";
    Installation().sharedFolder = dir.Path() + "root/system/shared/";
    table.FindKey({"KVS1"});
    table.Edit();
    table.sStr("MODE", "AUTOMATIC");
    table.sStr("SERVERNAME", "HOST1");
    table.sStr("PARAMS", "/stampsecs=1");
    table.sStr("PROGRAM", "kvsample");
    table.PostRec();
    auto platform = MakeLinuxPlatform();
    QuietView view;
    JobCtrl_Table grid, mine;
    for (JobCtrl_Table* t : {&grid, &mine}) {
        t->Open(0, Installation().sharedFolder);
        t->ApplyFilter("((INACTIVE=.F.) OR (INACTIVE=NULL)) AND (SERVERNAME=\"HOST1\")");
    }
    CommLog_Table log;
    log.OpenLog(0, dir.Path() + "logs", "LOG", false);
    TCtrlCore core(*platform, view, grid, mine, log);
    core.ResetServiceRecords(mine);
    core.TimerServiceCheckTimer();  // the first tick starts it and waits until it runs
    EXPECT_EQ(Field("LOADED"), "True");
    const std::string pidText = Field("PID");
    ASSERT_FALSE(pidText.empty());
    pid = static_cast<pid_t>(std::stol(pidText));

    End(pid);  // it dies without a word
    core.TimerServiceCheckTimer();
    EXPECT_EQ(Field("STATUS"), "Crashed!");
    EXPECT_EQ(Field("LOADED"), "False");

    grid.FindKey({"KVS1"});
    core.StartServiceCommand();
    ASSERT_EQ(Field("LOADED"), "True");
    ASSERT_TRUE(WaitFor([&] { return Field("RESPONDING") == "True" || (core.CheckServices(mine), false); }));
    grid.FindKey({"KVS1"});
    core.CloseService();  // STOPFLAG, then the wait for it to end
    EXPECT_EQ(Field("STATUS"), "STOPPED");
    EXPECT_EQ(Field("LOADED"), "False");
    EXPECT_EQ(Field("STOPFLAG"), "True");

    // Started again after the close: the service clears the old stop request and keeps running.
    grid.FindKey({"KVS1"});
    core.StartServiceCommand();
    EXPECT_EQ(Field("LOADED"), "True");
    EXPECT_EQ(Field("STOPFLAG"), "False");
    pid = static_cast<pid_t>(std::stol(Field("PID")));
    std::this_thread::sleep_for(std::chrono::seconds(3));  // several of its work passes
    EXPECT_TRUE(IsProcessRunning(pid));

    // The daily restart: idle and started yesterday, it is stopped and started again and runs.
    table.FindKey({"KVS1"});
    table.Edit();
    table.sBool("RESTART", true);
    table.sStr("STARTDATE", "01/01/2000");
    table.PostRec();
    ASSERT_TRUE(WaitFor([&] {
        mine.FindKey({"KVS1"});
        mine.Refresh();
        core.CheckResponding(mine);
        return Field("STATUS") == "IDLE" && Field("RESPONDING") == "True";
    }));
    const pid_t before = pid;
    mine.FindKey({"KVS1"});
    core.CheckDailyRestart(mine);
    pid = static_cast<pid_t>(std::stol(Field("PID")));
    EXPECT_NE(pid, before);
    EXPECT_FALSE(IsProcessRunning(before));
    std::this_thread::sleep_for(std::chrono::seconds(3));
    EXPECT_TRUE(IsProcessRunning(pid));
    EXPECT_EQ(Field("STOPFLAG"), "False");
    std::vector<std::string> lines;
    for (log.First(); !log.Eof(); log.Next()) lines.push_back(log.vStr("MSG"));
    EXPECT_EQ(lines, (std::vector<std::string>{"KVS1 STARTED", "KVS1 HAS CRASHED", "KVS1 STARTED", "KVS1 STOPPED",
                                               "KVS1 STARTED", "KVS1 STOPPED", "KVS1 STARTED"}));
}

// A real service that starts a helper and crashes: before the controller starts it again, the
// helper left in the crashed run's session is ended and that is logged.
TEST_F(SampleInstallation, WhatACrashedServiceLeftIsEndedBeforeItsRestart) {
    Installation().programFolder = dir.Path() + "root/bin/";
    Installation().sharedFolder = dir.Path() + "root/system/shared/";
    const std::string helperFile = dir / "helper.txt";
    table.FindKey({"KVS1"});
    table.Edit();
    table.sStr("MODE", "AUTOMATIC");
    table.sStr("SERVERNAME", "HOST1");
    table.sStr("PARAMS", "/stampsecs=1 /crashafter=2 /helper=" + helperFile);
    table.sStr("PROGRAM", "kvsample");
    table.PostRec();
    auto platform = MakeLinuxPlatform(false);
    QuietView view;
    JobCtrl_Table grid, mine;
    for (JobCtrl_Table* t : {&grid, &mine}) t->Open(0, Installation().sharedFolder);
    CommLog_Table log;
    log.OpenLog(0, dir.Path() + "logs", "LOG", false);
    TCtrlCore core(*platform, view, grid, mine, log);
    core.SetWindowless(true);
    std::vector<pid_t> helpers;
    auto helper = [&] {
        std::ifstream file(helperFile);
        long long value = 0;
        return file >> value ? static_cast<pid_t>(value) : 0;
    };
    struct EndHelpers {
        std::vector<pid_t>& helpers;
        ~EndHelpers() {
            for (pid_t h : helpers) {
                if (IsProcessRunning(h)) ::kill(h, SIGKILL);
            }
        }
    } endHelpers{helpers};

    core.TimerServiceCheckTimer();  // the first tick starts it
    ASSERT_TRUE(WaitFor([&] { return helper() > 0; }));
    helpers.push_back(helper());
    pid = PidFromText(Field("PID"));
    ASSERT_GT(pid, 0);
    std::filesystem::remove(helperFile);
    ASSERT_TRUE(WaitFor([&] { return !IsProcessRunning(pid); }));  // crashed
    EXPECT_TRUE(IsProcessRunning(helpers[0]));                      // its helper lives on

    core.TimerServiceCheckTimer();
    ASSERT_EQ(Field("STATUS"), "Crashed!");
    // Three minutes pass: the crash stamp is moved back, as the clock would have.
    table.FindKey({"KVS1"});
    table.Edit();
    table.sStr("ACTIVEDATE", "01/01/2000");
    table.PostRec();
    core.TimerServiceCheckTimer();
    EXPECT_FALSE(IsProcessRunning(helpers[0]));
    ASSERT_TRUE(WaitFor([&] { return helper() > 0; }));  // the new run's helper
    helpers.push_back(helper());
    pid = PidFromText(Field("PID"));
    std::vector<std::string> lines;
    for (log.First(); !log.Eof(); log.Next()) lines.push_back(log.vStr("MSG"));
    EXPECT_EQ(lines, (std::vector<std::string>{"KVS1 STARTED", "KVS1 HAS CRASHED",
                                               "KVS1: 1 PROCESS LEFT FROM ITS LAST RUN ENDED", "KVS1 STARTED"}));
}
