// The communication log is stored where the installation keeps its tables: the process's own log
// writer, made before the engine was chosen, writes its daily table through the chosen engine, and
// another process reads the line back there.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "EngineTest.h"
#include "TempFolder.h"
#include "data/CommLogTable.h"
#include "data/Installation.h"
#include "data/PgConnection.h"
#include "logging/ComLog.h"
#include "util/Clock.h"
#include "util/DateText.h"

using namespace kv;
using kv::test::EngineTest;

namespace {

class LogEngine : public EngineTest {
protected:
    void SetUp() override {
        ComLog();  // the writer exists before the installation chooses its engine, as in the programs
        EngineTest::SetUp();
    }
    void TearDown() override {
        ComLog().CloseLog();
        EngineTest::TearDown();
    }
};
KV_ON_EVERY_ENGINE(LogEngine);

}  // namespace

TEST_P(LogEngine, ALineWrittenByOneProcessIsReadByAnotherThroughTheEngine) {
    kv::test::TempFolder dir;
    FakeClock clock{MakeLocalTime(2019, 11, 26, 14, 5, 9)};
    ScopedClock scope{clock};
    const std::string folder = dir.Path() + "logs/kvctrl_HOST1";
    const pid_t writer = ::fork();
    if (writer == 0) {
        int status = 0;
        try {
            Installation().processIdText = std::to_string(::getpid());
            ComLog().LogTable().OpenLog(OnServer() ? 1 : 0, folder, DateToYYMMDD(TodayText()), false);
            ComLog().LogInfo("", "written by another process");
            ComLog().CloseLog();
        } catch (...) {
            status = 1;
        }
        ::_exit(status);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    CommLog_Table log;
    log.OpenLog(0, folder, "191126", false);
    log.First();
    ASSERT_EQ(log.RecordCount(), 1);
    EXPECT_EQ(log.vStr("MSG"), "WRITTEN BY ANOTHER PROCESS");
    EXPECT_EQ(log.vStr("ROUTINE"), std::to_string(writer));
    EXPECT_EQ(log.vStr("DATE"), "11/26/2019");
    EXPECT_EQ(&log.StorageEngine(), &TableEngine());
    // The daily table is a file of the folder only on the embedded engine; on the server it is the
    // table named for the day in the folder's schema.
    EXPECT_EQ(std::filesystem::exists(folder + "/191126.ADT"), !OnServer());
    if (OnServer()) {
        PgConnection db(kv::test::PgTestServer::Shared()->ConnInfo());
        EXPECT_EQ(db.Exec("SELECT count(*) FROM " + PgQuote(folder) + ".\"191126\"", "Test query").Text(0, 0), "1");
    }
}
