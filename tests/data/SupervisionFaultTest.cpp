// Supervision over service tables and a log whose writes fail: a failed supervision write is
// dropped (edit cancelled, lock released), the pass goes on to the next service, and the write
// is made on a later tick; a log that cannot be written ends nothing. Real table files; the engine of the controller's two service tables refuses
// updates on demand.
#include <gtest/gtest.h>

#include <filesystem>

#include "FakePlatform.h"
#include "FaultyEngine.h"
#include "QuietView.h"
#include "TempFolder.h"
#include "controller/ControllerCore.h"
#include "data/Installation.h"
#include "logging/ComLog.h"
#include "util/ErrorFile.h"
#include "util/DateText.h"
#include "util/Dialogs.h"
#include "util/SysInfo.h"

using namespace kv;
using kv::test::FakePlatform;
using kv::test::FaultyEngine;
using kv::test::QuietView;

TEST(SupervisionFaults, FailedWritesAreDroppedAndTheControllerKeepsSupervising) {
    kv::test::TempFolder dir;
    FakeClock clock{MakeLocalTime(2019, 11, 26, 7, 0, 0)};
    ScopedClock scope{clock};
    FakePlatform platform{clock};
    QuietView view;
    FaultyEngine engine;
    SetProgramArguments({"/nostart"});
    Installation().sourceMode = '1';
    Installation().sharedFolder = dir.Path() + "shared/";
    const TableClassDef& def = TableClassDefOf("JobCtrl_Table");
    TSchemaTable grid(def, engine), mine(def, engine), service(def), other(def);
    for (TSchemaTable* t : {&grid, &mine, &service, &other}) t->Open(0, Installation().sharedFolder);
    CommLog_Table log;
    log.OpenLog(0, dir.Path() + "logs", "191126", false);
    TCtrlCore core{platform, view, grid, mine, log};

    // Two automatic services whose programs have just died (their records still say IDLE).
    for (const char* code : {"KVA", "KVB"}) {
        service.AppendRec();
        service.sStr("CODE", code);
        service.sStr("MODE", "AUTOMATIC");
        service.sStr("SERVERNAME", "HOST1");
        service.sStr("PROGRAM", "kvsample");
        service.sStr("STATUS", "IDLE");
        service.sStr("PID", "4242");
        service.sStr("ACTIVEDATE", TodayText());
        service.sStr("ACTIVETIME", NowTimeText());
        service.PostRec();
    }
    auto status = [&](const std::string& code) {
        EXPECT_TRUE(other.FindKey({code}));
        other.Refresh();
        return other.vStr("STATUS");
    };
    auto crashLines = [&] {
        int lines = 0;
        for (log.First(); !log.Eof(); log.Next()) lines += log.vStr("MSG").find("HAS CRASHED") != std::string::npos;
        return lines;
    };

    engine.faults.failedUpdates = -1;
    clock.Advance(std::chrono::seconds(5));
    ASSERT_NO_THROW(core.TimerServiceCheckTimer());
    EXPECT_EQ(crashLines(), 2);  // the pass reached both services
    for (const char* code : {"KVA", "KVB"}) {
        EXPECT_EQ(status(code), "IDLE");
        EXPECT_FALSE(other.RecordIsLocked()) << code;
    }
    EXPECT_EQ(mine.State(), TDataSetState::dsBrowse);

    engine.faults.failedUpdates = 0;
    clock.Advance(std::chrono::seconds(5));
    ASSERT_NO_THROW(core.TimerServiceCheckTimer());
    EXPECT_EQ(status("KVA"), "Crashed!");
    EXPECT_EQ(status("KVB"), "Crashed!");
    SetProgramArguments({});
}

namespace {

int Occurrences(const std::string& text, const std::string& part) {
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

std::vector<std::string> Messages(CommLog_Table& log) {
    std::vector<std::string> lines;
    log.Refresh();
    for (log.First(); !log.Eof(); log.Next()) lines.push_back(log.vStr("MSG"));
    return lines;
}

}  // namespace

// A log the engine refuses to write (a full disk) ends nothing: supervision goes on, the failure
// is reported once on stderr and in the error file, and the log is written again once it can be.
TEST(SupervisionFaults, ALogThatCannotBeWrittenIsReportedOnceAndWritingResumes) {
    kv::test::TempFolder dir;
    FakeClock clock{MakeLocalTime(2019, 11, 26, 7, 0, 0)};
    ScopedClock scope{clock};
    FakePlatform platform{clock};
    QuietView view;
    FaultyEngine logEngine;
    SetProgramArguments({"/nostart"});
    Installation().sourceMode = '1';
    Installation().sharedFolder = dir.Path() + "shared/";
    Installation().errorsFolder = dir.Path() + "errors/";
    InstallErrorFileWriter();
    JobCtrl_Table grid, mine, service;
    for (JobCtrl_Table* t : {&grid, &mine, &service}) t->Open(0, Installation().sharedFolder);
    service.AppendRec();
    service.sStr("CODE", "KVA");
    service.sStr("MODE", "AUTOMATIC");
    service.sStr("STATUS", "IDLE");
    service.sStr("PID", "4242");  // its program has died
    service.PostRec();
    CommLog_Table log(logEngine);
    TCtrlCore core{platform, view, grid, mine, log};
    core.OpenCtrlLog(dir.Path() + "logs/");
    core.WriteCtrlLog(0, "started");

    logEngine.faults.failedInserts = -1;
    testing::internal::CaptureStderr();
    for (int i = 0; i < 3; ++i) {
        clock.Advance(std::chrono::seconds(5));
        ASSERT_NO_THROW(core.TimerServiceCheckTimer());
        ASSERT_NO_THROW(core.WriteCtrlLog(0, "dropped"));
    }
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Occurrences(err, "Cannot write the controller's log"), 1) << err;
    EXPECT_NE(err.find("insert failed"), std::string::npos) << err;
    ASSERT_TRUE(service.FindKey({"KVA"}));
    service.Refresh();
    EXPECT_EQ(service.vStr("STATUS"), "Crashed!");  // supervised all the same
    const std::string errors = kv::test::ReadAll(dir.Path() + "errors/191126.2");
    EXPECT_EQ(Occurrences(errors, "CANNOT WRITE THE CONTROLLER'S LOG"), 1) << errors;

    logEngine.faults.failedInserts = 0;
    core.WriteCtrlLog(0, "written again");
    EXPECT_EQ(Messages(log), (std::vector<std::string>{"STARTED", "WRITTEN AGAIN"}));
    logEngine.faults.failedInserts = -1;  // a new failure after a success is reported again
    testing::internal::CaptureStderr();
    core.WriteCtrlLog(0, "dropped");
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Occurrences(err, "Cannot write the controller's log"), 1) << err;
    SetErrorFileWriter({});
    SetProgramArguments({});
}

// A log folder that cannot be made (its name is taken by a file) keeps nobody from starting:
// the lines are dropped until the folder can be made, then the log is opened and written.
TEST(SupervisionFaults, ALogFolderThatCannotBeMadeIsOpenedOnceItCanBe) {
    kv::test::TempFolder dir;
    FakeClock clock{MakeLocalTime(2019, 11, 26, 7, 0, 0)};
    ScopedClock scope{clock};
    FakePlatform platform{clock};
    QuietView view;
    Installation().errorsFolder = dir.Path() + "errors/";
    const std::string folder = dir.Path() + "logs/kvctrl_HOST1/";
    std::filesystem::create_directories(dir.Path() + "logs");
    dir.Write("logs/kvctrl_HOST1", "in the way");
    JobCtrl_Table grid, mine;
    CommLog_Table log;
    TCtrlCore core{platform, view, grid, mine, log};
    testing::internal::CaptureStderr();
    ASSERT_NO_THROW(core.OpenCtrlLog(folder));
    ASSERT_NO_THROW(core.WriteCtrlLog(0, "lost"));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Occurrences(err, "Cannot write the controller's log"), 1) << err;
    EXPECT_FALSE(log.Active());

    std::filesystem::remove(dir.Path() + "logs/kvctrl_HOST1");
    core.WriteCtrlLog(0, "kept");
    ASSERT_TRUE(log.Active());
    EXPECT_EQ(Messages(log), std::vector<std::string>{"KEPT"});
}
