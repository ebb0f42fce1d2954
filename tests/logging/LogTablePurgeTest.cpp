// The daily purge of log tables: an old table goes with its hidden lock file and journals; a
// table in use and a recent one stay.
#include "logging/LogTablePurge.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "TempFolder.h"
#include "data/CommLogTable.h"
#include "util/Clock.h"
#include "util/DateText.h"
#include "util/FileUtil.h"

using namespace kv;

TEST(LogTablePurge, OldTablesGoWithTheirCompanionsAndATableInUseStays) {
    kv::test::TempFolder dir;
    FakeClock clock{MakeLocalTime(2019, 11, 26, 7, 0, 0)};
    ScopedClock scope{clock};
    const std::string folder = dir.Path() + "kvctrl_HOST1/";
    for (const char* day : {"190101", "190102", "191126"}) {
        CommLog_Table log;
        log.OpenLog(0, folder, day, false);
        WriteCtrlLog(log, 0, "a line");
    }
    for (const char* suffix : {"-wal", "-shm"}) dir.Write(std::string("kvctrl_HOST1/190101.ADT") + suffix, "");
    for (const char* day : {"190101", "190102"}) SetFileModified(folder + day + ".ADT", MakeLocalTime(2019, 1, 2, 12, 0, 0));
    CommLog_Table inUse;
    inUse.OpenLog(0, folder, "190102", false);

    EXPECT_EQ(PurgeOldLogTables(folder, 60), 1);

    auto exists = [&](const std::string& name) { return std::filesystem::exists(folder + name); };
    for (const char* gone : {"190101.ADT", "190101.ADT-wal", "190101.ADT-shm", ".190101.ADT.lock"}) {
        EXPECT_FALSE(exists(gone)) << gone;
    }
    for (const char* kept : {"190102.ADT", ".190102.ADT.lock", "191126.ADT", ".191126.ADT.lock"}) {
        EXPECT_TRUE(exists(kept)) << kept;
    }
    inUse.First();
    EXPECT_EQ(inUse.vStr("MSG"), "A LINE");  // the table in use is whole

    inUse.CloseTable();
    EXPECT_EQ(PurgeOldLogTables(folder, 60), 1);  // once free, it goes too
    EXPECT_FALSE(exists("190102.ADT"));
    EXPECT_FALSE(exists(".190102.ADT.lock"));
}
