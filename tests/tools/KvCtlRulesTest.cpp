// What kvctl decides without a process: field=value arguments, the values a service record
// takes, the editor's checks before a save, the status lines, and the log lines as text.
#include <gtest/gtest.h>

#include <sstream>

#include "ServiceEditing.h"
#include "ServiceStatus.h"
#include "TempFolder.h"
#include "TestHelpers.h"
#include "data/CommLogTable.h"
#include "data/Installation.h"
#include "data/TableClasses.h"
#include "logtext/LogLines.h"
#include "util/StrUtil.h"

using namespace kv;
using kv::test::MessageOf;
using kv::test::TempFolder;

namespace {

// Fixture with a job control table in a fresh temporary folder holding one saved service record,
// so edits and saves act on a stored record. PROGRAM is filled because a save with an empty
// program is refused, as the last step of SavingRunsTheEditorsChecksAndStampsTheChange shows.
class ServiceRecord : public ::testing::Test {
protected:
    void SetUp() override {
        Installation().sourceMode = '1';  // tables by folder, not through the data dictionary
        jobCtrl.Open(0, folder.Path());
        jobCtrl.AppendRec();
        ApplyAssignments(jobCtrl, {{"CODE", "KVCOMM"}, {"PROGRAM", "kvsample"}, {"SERVERNAME", "HOST1"}});
        jobCtrl.PostRec();
    }
    TempFolder folder;
    JobCtrl_Table jobCtrl;
};

// Only the first '=' splits, so "params=/a=b" keeps "/a=b" as the value. An empty value is
// allowed. A missing '=', an empty field or an empty argument is refused, with the argument quoted
// back.
TEST(Assignment, SplitsAtTheFirstEqualsSignAndUpperCasesTheField) {
    const FieldAssignment a = ParseAssignment("params=/a=b");
    EXPECT_EQ(a.field, "PARAMS");
    EXPECT_EQ(a.value, "/a=b");
    EXPECT_EQ(ParseAssignment("desc=").value, "");
    for (const char* bad : {"desc", "=x", ""}) {
        EXPECT_EQ(MessageOf([&] { ParseAssignment(bad); }), "Expected FIELD=value, got \"" + std::string(bad) + "\"");
    }
}

// Accepted cases show the stored form: CODE, SERVERNAME and MODE are upper-cased, while PROGRAM
// keeps "kvSample" and RESTART keeps "yes". Edge values pass too: the leap day 02/29/2024, 23:59,
// SCHDOW "0" and an empty DESC.
TEST_F(ServiceRecord, ValuesAreCheckedAgainstTheFieldAndUpperCasedAsTheEditorDoes) {
    struct Case {
        std::string field, value, stored;
    };
    const std::vector<Case> accepted = {
        {"CODE", "kvfax", "KVFAX"},          {"SERVERNAME", "host2", "HOST2"}, {"SCHDOW", "246", "246"},
        {"MODE", "automatic", "AUTOMATIC"},  {"PROGRAM", "kvSample", "kvSample"},
        {"STARTDATE", "01/05/2024", "01/05/2024"}, {"RUNSECS", "60", "60"}, {"RESTART", "yes", "yes"},
        {"DESC", "", ""},                    {"STARTDATE", "02/29/2024", "02/29/2024"}, {"SCHTIME1", "23:59", "23:59"},
        {"SCHDOW", "0", "0"},
    };
    // The field name is streamed on failure so a broken case can be told apart.
    for (const Case& c : accepted) EXPECT_EQ(CheckedValue(jobCtrl, {c.field, c.value}), c.stored) << c.field;
    struct Refusal {
        std::string field, value, message;
    };
    // Refusals cover the length limits (DESC 30 characters, SCHTIME1 5 characters, RUNSECS 3
    // digits) and dates that are well formed but don't exist (02/30, and 02/29 in 2021, not a leap
    // year). Times need a two-digit hour. The SCHDOW message quotes "MON" for the input "mon", so
    // that value is upper-cased before it is checked. USERLASTMODIFIED is refused as a field kvctl
    // never sets.
    const std::vector<Refusal> refused = {
        {"BOGUS", "1", "Unknown field BOGUS"},
        {"DESC", std::string(31, 'x'), "Value of DESC too long: at most 30 characters"},
        {"SCHTIME1", "10:00:00", "Value of SCHTIME1 too long: at most 5 characters"},
        {"RUNSECS", "1234", "Value of RUNSECS too long: at most 3 digits"},
        {"RUNSECS", "ten", "Value of RUNSECS is not a number: \"ten\""},
        {"STARTDATE", "2024-01-05", "Value of STARTDATE is not a date MM/DD/YYYY: \"2024-01-05\""},
        {"STARTDATE", "13/01/2024", "Value of STARTDATE is not a date MM/DD/YYYY: \"13/01/2024\""},
        {"STARTDATE", "02/30/2020", "Value of STARTDATE is not a date MM/DD/YYYY: \"02/30/2020\""},
        {"STARTDATE", "02/29/2021", "Value of STARTDATE is not a date MM/DD/YYYY: \"02/29/2021\""},
        {"SCHTIME1", "25:99", "Value of SCHTIME1 is not a time HH:MM on the 24-hour clock: \"25:99\""},
        {"SCHTIME2", "12:60", "Value of SCHTIME2 is not a time HH:MM on the 24-hour clock: \"12:60\""},
        {"SCHTIME3", "9:30", "Value of SCHTIME3 is not a time HH:MM on the 24-hour clock: \"9:30\""},
        {"SCHDOW", "mon", "Value of SCHDOW is not days of the week 1 (Sun) to 7 (Sat), or 0: \"MON\""},
        {"SCHDOW", "0 1", "Value of SCHDOW is not days of the week 1 (Sun) to 7 (Sat), or 0: \"0 1\""},
        {"RESTART", "maybe", "Value of RESTART is not true or false: \"maybe\""},
        {"MODE", "sometimes", "MODE must be MANUAL, AUTOMATIC or SCHEDULED"},
        {"USERLASTMODIFIED", "ME", "Field USERLASTMODIFIED is not set by kvctl"},
    };
    // Each refusal is compared by its full message text, not just by the fact that it throws.
    for (const Refusal& r : refused) EXPECT_EQ(MessageOf([&] { CheckedValue(jobCtrl, {r.field, r.value}); }), r.message);
}

// The message names the field and quotes both values in the order given; distinct fields pass
// without a throw.
TEST(Assignments, AFieldGivenTwiceIsRefused) {
    EXPECT_EQ(MessageOf([] { RefuseRepeatedFields({{"DESC", "a"}, {"MODE", "MANUAL"}, {"DESC", "b"}}); }),
              "Field DESC is given twice (\"a\" and \"b\")");
    EXPECT_NO_THROW(RefuseRepeatedFields({{"DESC", "a"}, {"MODE", "MANUAL"}}));
}

// Every assignment is checked before any is written. So the valid DESC change, though listed
// first, is not applied when STARTDATE fails.
TEST_F(ServiceRecord, OneBadValueLeavesEveryFieldAsItWas) {
    jobCtrl.First();
    jobCtrl.Edit();
    EXPECT_EQ(MessageOf([&] { ApplyAssignments(jobCtrl, {{"DESC", "changed"}, {"STARTDATE", "1/5/24"}}); }),
              "Value of STARTDATE is not a date MM/DD/YYYY: \"1/5/24\"");
    // DESC keeps the empty value it had before the call.
    EXPECT_EQ(jobCtrl.vStr("DESC"), "");
    // Cancel drops the pending edit so the record is left unchanged.
    jobCtrl.Cancel();
}

// Three saves: a day of week with no time of day is refused by the editor's check; the same with
// SCHTIME1 is written and stamped with the user and a date; and an empty PROGRAM is refused.
TEST_F(ServiceRecord, SavingRunsTheEditorsChecksAndStampsTheChange) {
    jobCtrl.First();
    jobCtrl.Edit();
    ApplyAssignments(jobCtrl, {{"SCHDOW", "2"}});
    EXPECT_EQ(MessageOf([&] { SaveServiceRecord(jobCtrl, "OPERATOR"); }),
              "If \"Day of Month\" or \"Days of Week\" is specified, please enter the \"Time of Day\"");
    // Refresh and First reread the stored record, so the checks below see the table and not the
    // edit buffer.
    jobCtrl.Refresh();
    jobCtrl.First();
    EXPECT_EQ(Trim(jobCtrl.vStr("SCHDOW")), "");  // nothing written
    // The user stamp is absent as well, so a refused save writes neither the fields nor the stamp.
    EXPECT_EQ(Trim(jobCtrl.vStr("USERLASTMODIFIED")), "");

    jobCtrl.Edit();
    ApplyAssignments(jobCtrl, {{"SCHDOW", "2"}, {"SCHTIME1", "06:30"}});
    SaveServiceRecord(jobCtrl, "OPERATOR");
    jobCtrl.Refresh();
    jobCtrl.First();
    EXPECT_EQ(Trim(jobCtrl.vStr("SCHTIME1")), "06:30");
    EXPECT_EQ(Trim(jobCtrl.vStr("USERLASTMODIFIED")), "OPERATOR");
    // Only presence is checked, since the stored date depends on when the test runs.
    EXPECT_FALSE(Trim(jobCtrl.vStr("DATELASTMODIFIED")).empty());

    jobCtrl.Edit();
    ApplyAssignments(jobCtrl, {{"PROGRAM", ""}});
    EXPECT_EQ(MessageOf([&] { SaveServiceRecord(jobCtrl, "OPERATOR"); }), "Program is required");
}

// Each case gives the pid, the loaded flag, whether the record belongs to this machine, what the
// liveness callback answers, and the expected result. Here, a record runs only with a positive
// numeric pid whose process lives, and loaded alone is not enough. Elsewhere, loaded decides and
// the pid is ignored: "4242" unloaded counts as not running.
TEST(Status, ARunningServiceIsOneWhoseProcessLivesOrWhoseRecordSaysSoElsewhere) {
    struct Case {
        std::string pid;
        bool loaded, here, lives, runs;
    };
    const std::vector<Case> cases = {
        {"4242", false, true, true, true},  {"4242", true, true, false, false},  // a crash left it loaded
        {"", true, true, true, false},      {"42x", false, true, true, false},    {"0", false, true, true, false},
        {"", true, false, false, true},     {"4242", false, false, true, false},  // another machine: the record
    };
    for (const Case& c : cases) {
        ServiceStatusRow row;
        row.pid = c.pid;
        row.loaded = c.loaded;
        // Holds the pid handed to the callback. It is checked to be the parsed 4242 when a run was
        // decided on this machine.
        long long asked = 0;
        const bool runs = RunsByRecord(row, c.here, [&](long long pid) {
            asked = pid;
            return c.lives;
        });
        EXPECT_EQ(runs, c.runs) << c.pid << " " << c.loaded << " " << c.here;
        if (runs && c.here) {
            EXPECT_EQ(asked, 4242);
        }
    }
}

// Columns are padded to their widest entry plus one space; for example CODE is 6 wide from
// "KVCOMM", so the header is "CODE" plus three spaces. Trailing empty columns and their padding
// are dropped, as the second row ending at "no" shows. Booleans are yes/no in text but true/false
// in JSON, and quotes stay raw in text but are escaped in JSON.
TEST(Status, TextInColumnsAndJson) {
    const std::vector<ServiceStatusRow> rows = {
        {"KVCOMM", "AUTOMATIC", true, false, "IDLE", "4242", "12/16/2026 08:00:00"},
        {"A\"B", "MANUAL", false, false, "", "", ""},
    };
    EXPECT_EQ(StatusText(rows),
              "CODE   MODE      LOADED RESPONDING STATUS PID  SINCE\n"
              "KVCOMM AUTOMATIC yes    no         IDLE   4242 12/16/2026 08:00:00\n"
              "A\"B    MANUAL    no     no\n");
    EXPECT_EQ(StatusJson(rows),
              "[{\"code\":\"KVCOMM\",\"mode\":\"AUTOMATIC\",\"loaded\":true,\"responding\":false,\"status\":\"IDLE\","
              "\"pid\":\"4242\",\"since\":\"12/16/2026 08:00:00\"},\n"
              " {\"code\":\"A\\\"B\",\"mode\":\"MANUAL\",\"loaded\":false,\"responding\":false,\"status\":\"\","
              "\"pid\":\"\",\"since\":\"\"}]\n");
}

// WriteCtrlLog writes levels 0 to 2, then a fourth line is written field by field with a routine
// and a site, all into the table "261216".
TEST(LogText, TableFoundInAnyCaseAndLinesFilteredByLevel) {
    TempFolder folder;
    CommLog_Table log;
    log.OpenLog(0, folder.Path(), "261216", false);
    for (int level = 0; level < 3; ++level) WriteCtrlLog(log, level, "message " + std::to_string(level));
    log.AppendRec();
    log.sStr("DATE", "12/16/2026");
    log.sStr("TIME", "08:00:00");
    log.sStr("LEVEL", "1");
    log.sStr("ROUTINE", "Import");
    log.sStr("MSG", "with more");
    log.sStr("SITE", "S1");
    log.PostRec();
    log.CloseTable();

    // The name is found with or without ".adt" and comes back without it; a missing table gives a
    // message naming the folder.
    EXPECT_EQ(FindLogTable(folder.Path(), "261216.adt"), "261216");
    EXPECT_EQ(FindLogTable(folder.Path(), "261216"), "261216");
    EXPECT_EQ(MessageOf([&] { FindLogTable(folder.Path(), "261215.adt"); }),
              "No log table 261215.adt in " + folder.Path());

    std::ostringstream all, errors;
    PrintLog(folder.Path(), "261216", {}, all);
    LogPrintOptions onlyWarnings;
    onlyWarnings.minimumLevel = 1;
    PrintLog(folder.Path(), "261216", onlyWarnings, errors);
    std::vector<std::string> lines;
    std::istringstream in(all.str());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 4u);
    // The line written as "message 0" is read back as "MESSAGE 0".
    EXPECT_NE(lines[0].find(" 0 MESSAGE 0"), std::string::npos) << lines[0];
    // The text is date, time, level, then "routine: message", then the other non-empty fields as
    // FIELD=value.
    EXPECT_EQ(lines[3], "12/16/2026 08:00:00 1 Import: with more SITE=S1");
    // With minimumLevel 1, the level-0 line is dropped and the level-2 line kept.
    EXPECT_EQ(errors.str().find("MESSAGE 0"), std::string::npos);
    EXPECT_NE(errors.str().find("MESSAGE 2"), std::string::npos);
}

}  // namespace
