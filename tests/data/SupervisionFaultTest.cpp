// Supervision over service tables whose writes fail: a failed supervision write is dropped
// (edit cancelled, lock released), the pass goes on to the next service, and the write is made
// on a later tick. Real table files; the engine of the controller's two service tables refuses
// updates on demand.
#include <gtest/gtest.h>

#include "FakePlatform.h"
#include "FaultyEngine.h"
#include "TempFolder.h"
#include "controller/ControllerCore.h"
#include "data/Installation.h"
#include "util/DateText.h"
#include "util/Dialogs.h"
#include "util/SysInfo.h"

using namespace kv;
using kv::test::FakePlatform;
using kv::test::FaultyEngine;

namespace {

class QuietView final : public ControllerView {
public:
    void ShowStatusText(int, const std::string&) override {}
    void Repaint() override {}
    void Minimize() override {}
    void RefreshGrid() override {}
    void SetServiceCheckTimer(bool, int) override {}
    void SetWatchdogTimer(bool) override {}
};

}  // namespace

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
