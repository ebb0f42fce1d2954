// The rules of the alerts editor: its event types, the checks of a record on a real alerts
// table, and where the table is opened.
#include <gtest/gtest.h>

#include <map>

#include "TempFolder.h"
#include "data/Installation.h"
#include "data/TableClasses.h"
#include "editors/AlertTypes.h"
#include "editors/AlertValidation.h"
#include "editors/AlertsPlacement.h"
#include "util/Exceptions.h"

using namespace kv;

namespace {

using Values = std::map<std::string, std::string>;

// What a check did: the message it raised (empty when it accepted), the exception's class and
// the controls it showed.
struct Outcome {
    std::string message;
    bool fileError = false;
    // Each control the validator passed to its callback, in the order it passed them.
    std::vector<AlertControl> shown;
};

// Each test gets a fresh temporary folder holding an alerts table that is opened in SetUp and left
// open for every Check.
class AlertRecord : public ::testing::Test {
public:
    void SetUp() override {
        // Installation() is global state shared by all tests, so the source mode is saved here and
        // put back in TearDown.
        savedMode_ = Installation().sourceMode;
        Installation().sourceMode = '1';
        alerts.Open(0, folder.Path());
    }
    void TearDown() override {
        // The last Check leaves its appended record unposted; Cancel drops it before the fixture
        // ends.
        alerts.Cancel();
        Installation().sourceMode = savedMode_;
    }
    // A new record holding `values` (field -> text), checked.
    Outcome Check(const Values& values) {
        // Every Check starts from a new record: any earlier unposted one is cancelled first, and
        // InitLogicals runs before the values are written, so the given values take precedence.
        alerts.Cancel();
        alerts.AppendRec();
        alerts.InitLogicals();
        // Every value is written as text through sStr, whatever the field's type, for example
        // ALERTTYPE as "1".
        for (const auto& [field, text] : values) alerts.sStr(field, text);
        Outcome o;
        // Only EFileError sets fileError. The description check raises it and the later checks do
        // not (see CommonChecksInOrder), which lets the tests tell the two apart. Any other
        // exception escapes and fails the test.
        try {
            ValidateAlertRecord(alerts, [&](AlertControl c) { o.shown.push_back(c); });
        } catch (const EFileError& e) {
            o.message = e.what();
            o.fileError = true;
        } catch (const EVeltError& e) {
            o.message = e.what();
        }
        return o;
    }
    test::TempFolder folder;
    Alerts_Table alerts;
    char savedMode_ = '1';
};

// A record that passes the common checks for `type`: description, e-mail code and a schedule.
Values Base(const std::string& type) {
    // DESC, ALERTTYPE, EMAIL1 and SCHTIME1 are exactly the four fields the common checks ask for.
    return {{"DESC", "WATCH"}, {"ALERTTYPE", type}, {"EMAIL1", "OPS"}, {"SCHTIME1", "08:00"}};
}

// Later values replace earlier ones of the same field. With(Base("53"), {{"EMAIL1", ""}}), for
// example, blanks the e-mail code Base supplies.
Values With(Values v, const Values& more) {
    for (const auto& [field, text] : more) v[field] = text;
    return v;
}

}  // namespace

// Checks the list of event types: twenty codes in a fixed order, and each caption carrying its
// code in parentheses. needsEventValue and needsFolder must be true exactly when the matching
// message is non-empty.
TEST(AlertTypes, TwentyTypesInTheOrderOfTheGroup) {
    std::vector<int> codes;
    for (const AlertEventType& t : AlertEventTypes()) {
        codes.push_back(t.code);
        // For code 12 this looks for "(12)" in the caption.
        EXPECT_NE(t.caption.find("(" + std::to_string(t.code) + ")"), std::string::npos) << t.caption;
        EXPECT_EQ(t.needsEventValue, !t.eventValueMessage.empty()) << t.code;
        EXPECT_EQ(t.needsFolder, !t.folderMessage.empty()) << t.code;
    }
    EXPECT_EQ(codes, (std::vector<int>{1, 2, 3, 4, 5, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 50, 51, 52, 53, 54}));
    EXPECT_EQ(AlertEventTypeOf(12)->caption, "Check for new files in folder greater than a specific size (12)");
    // Code 7 is absent from the list, so the lookup returns a null pointer rather than a default
    // type.
    EXPECT_EQ(AlertEventTypeOf(7), nullptr);
}

// Each case supplies one more field than the one before it, so the first check still unmet is the
// one that fires. This shows the order: description, event type, e-mail code, schedule.
TEST_F(AlertRecord, CommonChecksInOrder) {
    using C = AlertControl;
    const struct {
        Values values;
        std::string message;
        C control;
    } cases[] = {
        {{}, "Description is required", C::Description},
        {{{"DESC", "X"}}, "Please select an Event Type", C::EventType},
        {{{"DESC", "X"}, {"ALERTTYPE", "1"}}, "Please specify at least one email code", C::Email1},
        {{{"DESC", "X"}, {"ALERTTYPE", "1"}, {"EMAIL1", "OPS"}}, "Please specify a schedule for running this alert",
         C::DayOfMonth},
        // Type 53 needs no e-mail code; its sites come after the schedule.
        {{{"DESC", "X"}, {"ALERTTYPE", "53"}}, "Please specify a schedule for running this alert", C::DayOfMonth},
    };
    for (const auto& c : cases) {
        const Outcome o = Check(c.values);
        EXPECT_EQ(o.message, c.message);
        // Only the missing description raises EFileError; every other check raises EVeltError.
        EXPECT_EQ(o.fileError, c.control == C::Description) << c.message;
        // Exactly one control is shown per refusal.
        EXPECT_EQ(o.shown, std::vector<C>{c.control}) << c.message;
    }
    // AlertPageOf names the tab that holds each control; the captions match the editor's tab
    // captions.
    EXPECT_EQ(AlertPageOf(C::Description), "Main");
    EXPECT_EQ(AlertPageOf(C::Email1), "Email");
    EXPECT_EQ(AlertPageOf(C::DayOfMonth), "Schedule");
    EXPECT_EQ(AlertPageOf(C::TablePath), "Table");
    EXPECT_EQ(AlertPageOf(C::Folder), "Folder/File");
    EXPECT_EQ(AlertPageOf(C::Sites), "Sites");
}

// A value in any single one of these fields counts as a schedule, SCHTIME6 included.
TEST_F(AlertRecord, AnyOneScheduleFieldIsASchedule) {
    const Values noSchedule = {{"DESC", "X"}, {"ALERTTYPE", "1"}, {"EMAIL1", "OPS"}};
    for (const char* field : {"SCHDOM", "SCHDOW", "SCHMINS", "SCHTIME1", "SCHTIME4", "SCHTIME6"}) {
        EXPECT_EQ(Check(With(noSchedule, {{field, "15"}})).message, "") << field;
    }
    EXPECT_EQ(Check(With(noSchedule, {{"SCHDOM", "0"}})).message, "");  // 0 is every day, not empty
}

// Base(type) already passes the common checks, so any message in these cases comes from the check
// for that event type.
TEST_F(AlertRecord, EachEventTypeAsksForWhatItNeeds) {
    using C = AlertControl;
    // Both table fields, for the type (4) whose case expects no message with them.
    const Values table = {{"TABLENAME", "ORDERS"}, {"TABLEPATH", "/DATA"}};
    // Type 5 shows the order within a type: hours first, then the event value, then sites.
    // ALERTHRS "0" is refused even when EVENTVAL is given, so the hours must be above zero, not
    // merely present.
    const struct {
        std::string type;
        Values more;
        std::string message;
        C control;
    } cases[] = {
        {"1", {}, "", C::Description},
        {"2", {}, "Please specify a table name", C::TableName},
        {"3", {{"TABLENAME", "ORDERS"}}, "Please specify a table path", C::TablePath},
        {"4", table, "", C::Description},
        {"5", {}, "Please specify the number of hours before the alert is raised", C::Hours},
        {"5", {{"ALERTHRS", "0"}, {"EVENTVAL", "KVMPI"}}, "Please specify the number of hours before the alert is raised", C::Hours},
        {"5", {{"ALERTHRS", "1.5"}}, "Please specify the program name in the Events value field. (e.g. KVMPI)", C::EventValue},
        {"5", {{"ALERTHRS", "1.5"}, {"EVENTVAL", "KVMPI"}}, "Please specify at least one Site code, or check \"All Sites\"", C::Sites},
        {"5", {{"ALERTHRS", "1.5"}, {"EVENTVAL", "KVMPI"}, {"SITES", "ABC ; 4"}}, "", C::Description},
        {"5", {{"ALERTHRS", "1.5"}, {"EVENTVAL", "KVMPI"}, {"ALLSITES", "T"}}, "", C::Description},
        {"10", {}, "Please specify a folder", C::Folder},
        {"11", {}, "Please specify a folder", C::Folder},
        {"12", {}, "Please specify the minimum file size", C::EventValue},
        {"12", {{"EVENTVAL", "100"}}, "Please specify a folder", C::Folder},
        {"13", {}, "Please specify the number of files in the folder before an alert is raised", C::EventValue},
        {"13", {{"EVENTVAL", "9"}}, "Please specify a folder", C::Folder},
        {"14", {}, "Please specify a folder", C::Folder},
        {"15", {}, "Please specify the full path and filename in the Folder field", C::Folder},
        {"16", {}, "Please specify the full path and filename in the Folder field", C::Folder},
        {"17", {}, "Please specify the full path and filename in the Folder field", C::Folder},
        {"18", {}, "Please specify the full path and filename in the Folder field", C::Folder},
        {"18", {{"FOLDER", "%ROOT%/X.TXT"}}, "", C::Description},
        {"19", {}, "Please specify the maximum file age in seconds before an alert is raised", C::EventValue},
        {"19", {{"EVENTVAL", "60"}}, "Please specify the full path in the Folder field", C::Folder},
        {"50", {}, "Please specify the minimum disk space to check for before an alert is raised", C::EventValue},
        {"50", {{"EVENTVAL", "500"}}, "Please specify the drive letter (e.g. \"D\") in the Folder field", C::Folder},
        {"51", {}, "Please specify the full path and filename of the file to email", C::Folder},
        {"52", {}, "Please specify the JobCode of the service to check", C::EventValue},
        {"53", {}, "Please specify at least one Site code, or check \"All Sites\"", C::Sites},
        {"53", {{"EMAIL1", ""}, {"ALLSITES", "T"}}, "", C::Description},
        {"54", {}, "Please specify the Status Code in the \"Other Event Value\"", C::EventValue},
        {"54", {{"EVENTVAL", "HOLD"}}, "", C::Description},
        {"7", {}, "", C::Description},  // a code of no known type needs nothing more
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("type " + c.type + ": " + c.message);
        const Outcome o = Check(With(Base(c.type), c.more));
        EXPECT_EQ(o.message, c.message);
        // Base always supplies DESC, so no case here can raise EFileError.
        EXPECT_FALSE(o.fileError);
        // When the expected message is empty, no control may be shown and the case's control is
        // not compared.
        EXPECT_EQ(o.shown, c.message.empty() ? std::vector<C>{} : std::vector<C>{c.control});
    }
}

// Only source mode '1' places the table in Installation().sharedFolder with server type 1. Modes
// '2' and '3' place it under hostRootPath in system/shared with server type 2, even though
// Installation().serverType is 1.
TEST(AlertsPlacement, OnlySourceModeOneOpensTheTableInTheSharedFolder) {
    test::TempFolder root;
    // The whole installation is copied and restored at the end. EXPECT failures do not stop the
    // test, so the restore always runs.
    const TInstallation saved = Installation();
    SetRootFolder(root.Path() + "root");
    Installation().hostRootPath = root.Path() + "host";
    Installation().serverType = 1;
    const struct {
        char mode;
        int serverType;
        std::string folder;
    } cases[] = {{'1', 1, Installation().sharedFolder},
                 {'2', 2, root.Path() + "host/system/shared/"},
                 {'3', 2, root.Path() + "host/system/shared/"}};
    for (const auto& c : cases) {
        Installation().sourceMode = c.mode;
        const TablePlace place = AlertsTablePlace();
        EXPECT_EQ(place.serverType, c.serverType) << c.mode;
        EXPECT_EQ(place.folder, c.folder) << c.mode;
    }
    // With server type 0 and mode '2', OpenAlertsTable must create the table file under the host
    // root. The check accepts either case of the file name.
    Installation().serverType = 0;
    Installation().sourceMode = '2';
    Alerts_Table alerts;
    OpenAlertsTable(alerts);
    EXPECT_TRUE(alerts.Active());
    EXPECT_TRUE(std::filesystem::exists(root.Path() + "host/system/shared/Alerts.ADT") ||
                std::filesystem::exists(root.Path() + "host/system/shared/ALERTS.ADT"));
    // The table is closed before the installation it was placed by is restored.
    alerts.CloseTable();
    Installation() = saved;
}
