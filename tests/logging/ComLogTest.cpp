/*
 * Tests of the communication log writer and the daily error files, each run with the installation
 * rooted in a temporary folder and the clock frozen at 2019-11-26 14:05:09. The fixture sets the
 * process-wide installation and log state that the writer stamps into each line, and TearDown
 * undoes it. The tests check stored fields and their upper-casing and cutting, one-shot site and
 * source values, the error-file hook, and how error files are named and purged.
 */
#include "logging/ComLog.h"

#include <gtest/gtest.h>

#include "TempFolder.h"
#include "data/DataModule.h"
#include "data/Installation.h"
#include "util/DateText.h"
#include "util/Dialogs.h"
#include "util/ErrorFile.h"
#include "util/FileUtil.h"
#include "util/StrUtil.h"

using namespace kv;

namespace {

class LogFixture : public ::testing::Test {
protected:
    void SetUp() override {
        SetRootFolder(dir.Path());
        Installation().programId = "KVCTRL";
        // The writer stores this text as ROUTINE, which the second test checks as "4242".
        Installation().processIdText = "4242";
        Installation().sourceMode = '1';
    }
    // ComLog() is process-wide, so closing, resetting and detaching here keeps one test's table,
    // data module or error-file hook from reaching the next.
    void TearDown() override {
        ComLog().CloseLog();
        ComLog().ResetLog();
        ComLog().SetDataModule(nullptr);
        SetErrorFileWriter({});
    }
    kv::test::TempFolder dir;
    FakeClock clock{MakeLocalTime(2019, 11, 26, 14, 5, 9)};
    // Declared after clock, so it is destroyed first and never outlives the clock it installs.
    ScopedClock scope{clock};
};

}  // namespace

TEST_F(LogFixture, TheControllerLineKeepsOnlyItsFourFields) {
    CommLog_Table log;
    log.OpenLog(0, dir.Path() + "logs/kvctrl_HOST", DateToYYMMDD(TodayText()), false);
    // The daily table is named YYMMDD from the frozen date, so 2019-11-26 gives 191126.
    EXPECT_EQ(log.TableName(), "191126.ADT");
    WriteCtrlLog(log, 0, "Service Controller started on host1");
    log.Last();
    EXPECT_EQ(log.vStr("MSG"), "SERVICE CONTROLLER STARTED ON HOST1");
    EXPECT_EQ(log.vStr("LEVEL"), "0");
    EXPECT_EQ(log.vStr("DATE"), "11/26/2019");
    EXPECT_EQ(log.vStr("TIME"), "14:05:09");
    for (const char* empty : {"SERVERNAME", "ROUTINE", "USER", "SITE", "SOURCE"}) EXPECT_EQ(log.vStr(empty), "") << empty;
    WriteCtrlLog(log, 2, std::string(300, 'x'));  // longer than MSG: cut to its 200 characters
    log.Last();
    EXPECT_EQ(log.vStr("MSG"), std::string(200, 'X'));
    CommLog_Table closed;
    EXPECT_THROW(WriteCtrlLog(closed, 0, "x"), EADSDatabaseError);
}

TEST_F(LogFixture, TheWriterStoresOneLineAndUsesOneShotValuesOnce) {
    TComLog& log = ComLog();
    // Logging before the table is open stores nothing and must not throw.
    log.LogInfo("", "not open: nothing");
    log.LogTable().OpenLog(0, dir.Path() + "logs/writer", "191126", false);
    log.SetSite("S0", false);
    // The true flag makes X1 apply to the next line only; the line after falls back to S0, which
    // was set without it.
    log.SetSite("X1", true);
    log.LogInfo("R", "first line\r\nsecond line");
    log.LogInfo("R", "next");
    CommLog_Table& t = log.LogTable();
    t.First();
    // The CR LF pair becomes a period and two spaces, and the text is upper-cased.
    EXPECT_EQ(t.vStr("MSG"), "FIRST LINE.  SECOND LINE");
    EXPECT_EQ(t.vStr("SITE"), "X1");
    EXPECT_EQ(t.vStr("ROUTINE"), "4242");
    EXPECT_FALSE(t.vStr("SERVERNAME").empty());
    t.Next();
    EXPECT_EQ(t.vStr("SITE"), "S0");

    std::vector<std::string> lines;
    // Capturing the hook shows LogError and LogMsg with true both reaching it as kind 2 with
    // keepDays -1; LogMsg passes an empty routine and site.
    SetErrorFileWriter([&](const std::string& routine, const std::string& site, const std::string& message, int kind,
                           int keepDays, bool) {
        lines.push_back(routine + "|" + site + "|" + message + "|" + std::to_string(kind) + "|" + std::to_string(keepDays));
    });
    log.LogError("ADS", "broken");
    LogMsg("Lost connection to Database server", 0, true);
    EXPECT_EQ(lines, (std::vector<std::string>{"ADS|S0|broken|2|-1", "||Lost connection to Database server|2|-1"}));
    t.Last();
    EXPECT_EQ(t.vStr("LEVEL"), "2");
}

TEST_F(LogFixture, SourceKindsCopyFromTheCurrentRecordOfTheirTable) {
    TDM dm;
    TComLog& log = ComLog();
    log.SetDataModule(&dm);
    log.LogTable().OpenLog(0, dir.Path() + "logs/writer", "191126", false);
    TSchemaTable& fax = dm.Table("FaxQ_Table");
    fax.OpenAs(0, dir.Path() + "shared", "FAXQ");
    fax.AppendRec();
    fax.sStr("NAME", "Dr. Smith");
    fax.sStr("ADDRCODE", "A100");
    fax.sStr("FAXAREA", "555");
    fax.sStr("FAXPHONE", "1234567");
    fax.PostRec();
    log.SetSource(lsFaxQ, true);
    log.LogInfo("", "faxed");
    log.LogInfo("", "plain");
    CommLog_Table& t = log.LogTable();
    t.First();
    EXPECT_EQ(t.vStr("SOURCE"), "FAXQ");
    EXPECT_EQ(t.vStr("NAME"), "DR. SMITH");
    EXPECT_EQ(t.vStr("OTHER1"), "A100");
    // Area and number are joined: 555 and 1234567 give 5551234567.
    EXPECT_EQ(t.vStr("OTHER2"), "5551234567");
    t.Next();
    EXPECT_EQ(t.vStr("SOURCE"), "");  // one shot
}

TEST_F(LogFixture, ErrorFilesHaveTheirDailyNamesLinesAndPurge) {
    const std::string errors = Installation().errorsFolder;
    // The kind picks the file suffix: kinds 1 and 5 go to 191126.1, kind 2 to 191126.2.
    WriteErrorFileLine("ads", "", "Reindexed", 1, 60, false);
    WriteErrorFileLine("kvctrl", "site9", "two\rlines", 5, -1, false);
    WriteErrorFileLine("x", "", "an error", 2, 0, false);
    const std::string exe = UpperCase(FileNameOf(std::filesystem::read_symlink("/proc/self/exe").string()));
    EXPECT_EQ(LoadTextFile(errors + "191126.1"),
              "11/26/2019^14:05:09^" + exe + "^ADS^^REINDEXED\r\n11/26/2019^14:05:09^" + exe + "^KVCTRL^SITE9^TWO LINES");
    EXPECT_EQ(LoadTextFile(errors + "191126.2"), "11/26/2019^14:05:09^" + exe + "^X^^AN ERROR");

    // The files are aged so the next write's purge keeps the one exactly 60 days old, removes the
    // 61-day one, and leaves notes.txt untouched despite its age.
    SetFileModified(errors + "191126.1", MakeLocalTime(2019, 11, 26));
    EXPECT_TRUE(CopyFileTo(errors + "191126.2", errors + "190927.2"));
    SetFileModified(errors + "190927.2", MakeLocalTime(2019, 9, 27, 12));  // exactly 60 days old
    EXPECT_TRUE(CopyFileTo(errors + "191126.2", errors + "190926.1"));
    SetFileModified(errors + "190926.1", MakeLocalTime(2019, 9, 26, 12));  // 61 days
    dir.Write("system/logs/errors/notes.txt", "");
    SetFileModified(errors + "notes.txt", MakeLocalTime(2010, 1, 1));
    std::string shown;
    // With the last argument true, the site and message are shown joined by a newline.
    SetOperatorDialogs({{}, [&](const std::string& m, int) { shown = m; }});
    WriteErrorFileLine("r", "SITE", "shown", 2, -1, true);
    SetOperatorDialogs({});
    EXPECT_EQ(shown, "SITE\nshown");
    EXPECT_TRUE(FileFound(errors + "190927.2"));
    EXPECT_FALSE(FileFound(errors + "190926.1"));
    EXPECT_TRUE(FileFound(errors + "notes.txt"));

    Installation().errorsFolder = "/proc/no/such/folder/";
    // An unwritable errors folder must not make the write throw.
    EXPECT_NO_THROW(WriteErrorFileLine("r", "", "nowhere", 1, -1, false));
    InstallErrorFileWriter();
    // Rooting again lets the line written through WriteErrorFile reach the folder read below.
    SetRootFolder(dir.Path());
    WriteErrorFile("ads", "", "through the seam", 1, 60, false);
    EXPECT_NE(LoadTextFile(errors + "191126.1").find("THROUGH THE SEAM"), std::string::npos);
}
