// The daily purge of log tables, on each engine: an old table goes (on files with its hidden lock
// file and journals), a table in use and a recent one stay.
#include "logging/LogTablePurge.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "EngineTest.h"
#include "TempFolder.h"
#include "data/CommLogTable.h"
#include "util/Clock.h"
#include "util/DateText.h"
#include "util/FileUtil.h"

using namespace kv;
using kv::test::EngineTest;

namespace {
class LogTablePurge : public EngineTest {};
KV_ON_EVERY_ENGINE(LogTablePurge);
}  // namespace

TEST_P(LogTablePurge, OldTablesGoWithTheirCompanionsAndATableInUseStays) {
    kv::test::TempFolder dir;
    FakeClock clock{MakeLocalTime(2019, 1, 2, 12, 0, 0)};  // the old tables are made and written on 2 January
    ScopedClock scope{clock};
    const std::string folder = dir.Path() + "kvctrl_HOST1/";
    auto writeLog = [&](const char* day) {
        CommLog_Table log(TableEngine());
        log.OpenLog(0, folder, day, false);
        WriteCtrlLog(log, 0, "a line");
    };
    for (const char* day : {"190101", "190102"}) writeLog(day);
    clock.Set(MakeLocalTime(2019, 11, 26, 7, 0, 0));
    writeLog("191126");
    if (!OnServer()) {
        for (const char* suffix : {"-wal", "-shm"}) dir.Write(std::string("kvctrl_HOST1/190101.ADT") + suffix, "");
        for (const char* day : {"190101", "190102"}) SetFileModified(folder + day + ".ADT", MakeLocalTime(2019, 1, 2, 12, 0, 0));
    }
    CommLog_Table inUse(TableEngine());
    inUse.OpenLog(0, folder, "190102", false);

    EXPECT_EQ(PurgeOldLogTables(folder, 60, TableEngine()), 1);

    auto table = [&](const char* day) { return TableEngine().Exists(folder + day + ".ADT"); };
    auto exists = [&](const std::string& name) { return std::filesystem::exists(folder + name); };
    EXPECT_FALSE(table("190101"));
    EXPECT_TRUE(table("190102"));
    EXPECT_TRUE(table("191126"));
    if (!OnServer()) {
        for (const char* gone : {"190101.ADT-wal", "190101.ADT-shm", ".190101.ADT.lock"}) EXPECT_FALSE(exists(gone)) << gone;
        for (const char* kept : {".190102.ADT.lock", ".191126.ADT.lock"}) EXPECT_TRUE(exists(kept)) << kept;
    }
    inUse.First();
    EXPECT_EQ(inUse.vStr("MSG"), "A LINE");  // the table in use is whole

    inUse.CloseTable();
    EXPECT_EQ(PurgeOldLogTables(folder, 60, TableEngine()), 1);  // once free, it goes too
    EXPECT_FALSE(table("190102"));
    EXPECT_TRUE(table("191126"));
    if (!OnServer()) {
        EXPECT_FALSE(exists(".190102.ADT.lock"));
    }
    EXPECT_EQ(PurgeOldLogTables(dir.Path() + "missing/", 60, TableEngine()), 0);
}
