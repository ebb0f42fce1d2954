// The service control editor as an operator uses it: keys and clicks on Qt's offscreen platform
// over real service control and parameter definitions tables in a temporary installation.
#include "OffscreenApp.h"
#include "editors/ServiceControlEditor.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>
#include <stdlib.h>

#include "TempFolder.h"
#include "data/Installation.h"
#include "editors/ParamsBox.h"
#include "maint/MaintLog.h"
#include "util/Dialogs.h"
#include "util/StrUtil.h"
#include "util/SysInfo.h"

using namespace kv;

namespace {

// Called first in SetUp so a QApplication on the offscreen platform exists before any widget of
// the editor is built.
QApplication& App() { return kv::test::OffscreenApp("service_editor_tests"); }

// Each test gets a fresh temporary installation, the service control and definitions tables opened
// on its shared folder, and operator dialogs routed into `shown` instead of real boxes.
class ServiceEditor : public ::testing::Test {
public:
    void SetUp() override {
        App();
        // Roots the installation inside this test's temporary folder, so every table the test
        // opens or fills lives there.
        SetRootFolder(dir.Path() + "root");
        // The same source mode that ServiceTables sets for the non-GUI tests.
        Installation().sourceMode = '1';
        Installation().serverType = 0;
        // The first hook answers no to every file wizard offer. The second records each message
        // the editor would show, dropping its int argument, so tests can check the exact text and
        // how many messages appeared.
        SetOperatorDialogs({[](const std::string&) { return false; },  // no file wizard
                            [this](const std::string& m, int) { shown.push_back(m); }});
        // Opened only after the root is set, on the installation's shared folder. Stored() reads
        // the same folder.
        jobCtrl.Open(0, Installation().sharedFolder);
        params.Open(0, Installation().sharedFolder);
    }
    void TearDown() override {
        // The editor is destroyed before the maint log closes and before the dialog hooks are
        // cleared.
        window.reset();
        CloseMaintLog();
        // Clearing the hooks matters because the second lambda captures `this`, which would dangle
        // once this fixture is gone.
        SetOperatorDialogs({});
    }
    // Posts through the fixture's own table with SERVERNAME always HOST1. INACTIVE is written only
    // when `inactive` is given: "T" stores true, and any other text stores false. With "" the
    // field is left unset, which is the NULL row in InactiveServicesAreHiddenUntilAsked.
    void AddService(const std::string& code, const std::string& program, const std::string& inactive = "") {
        jobCtrl.AppendRec();
        jobCtrl.sStr("CODE", code);
        jobCtrl.sStr("PROGRAM", program);
        jobCtrl.sStr("SERVERNAME", "HOST1");
        if (!inactive.empty()) jobCtrl.sBool("INACTIVE", inactive == "T");
        jobCtrl.PostRec();
    }
    // Builds a fresh editor, replacing any previous one. With `editKey` the editor opens on that
    // one record, and Save then hides it. Because ASSERT_TRUE sits in a void helper, a failure
    // returns only from Open, not from the test.
    void Open(const std::string& editKey = "") {
        window = std::make_unique<TFormJobCtrl>();
        window->FormCreate();
        if (!editKey.empty()) window->SetEditKey(editKey);
        window->show();
        // Activating the window lets its widgets take keyboard focus, which Focused() and the key
        // clicks depend on.
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        // Waits until the grid has loaded its rows and then briefly lets pending events run, so
        // row counts and focus are settled before the test acts.
        window->cxGridView->Cache().WaitUntilComplete();
        QTest::qWait(40);
    }
    // Replaces an edit's whole text the way an operator would: select all, Backspace, then a key
    // per character. The edit's own rules therefore apply. For example, "kvsample2" typed into the
    // code edit is stored as KVSAMPLE2. Empty `text` just clears the edit.
    void Type(const char* field, const std::string& text) {
        QLineEdit* edit = window->Edit(field);
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, QString::fromStdString(text));
    }
    // A click on the box of a check box (its row is wider than what it reacts to).
    void Tick(QCheckBox* box) { QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2)); }
    // Clicks the centre of each tab whose caption matches. An unknown caption clicks nothing and
    // leaves the page as it was.
    void ClickTab(const QString& caption) {
        QTabBar* bar = window->PageControl1->tabBar();
        for (int i = 0; i < bar->count(); ++i) {
            if (bar->tabText(i) == caption) QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(i).center());
        }
    }
    std::string Page() const {
        return window->PageControl1->tabText(window->PageControl1->currentIndex()).toStdString();
    }
    // Gives the focus widget's object name, such as "edtDesc", or "(none)" when nothing has focus.
    std::string Focused() const {
        QWidget* w = QApplication::focusWidget();
        return w ? w->objectName().toStdString() : "(none)";
    }
    // The stored value of a field of a service.
    std::string Stored(const std::string& code, const std::string& field) {
        // A separate table instance opened on each call reads only what was posted, never the
        // editor's unsaved buffer. An unknown code gives "(missing)".
        JobCtrl_Table t;
        t.Open(0, Installation().sharedFolder);
        return t.FindKey({code}) ? t.vStr(field) : "(missing)";
    }

    // Members are built in declaration order and destroyed in reverse. The folder therefore exists
    // before the tables open, and the window is destroyed first.
    kv::test::TempFolder dir;
    JobCtrl_Table jobCtrl;
    Params_Table params;
    std::unique_ptr<TFormJobCtrl> window;
    // Every message the dialog hook received, in order. Tests clear it before each case that
    // counts messages.
    std::vector<std::string> shown;
};

}  // namespace

TEST_F(ServiceEditor, PagesGridAndCaptions) {
    AddService("KVCOMM", "kvcomm.exe");
    Open();
    QTabWidget* pages = window->PageControl1;
    std::vector<std::string> tabs;
    for (int i = 0; i < pages->count(); ++i) tabs.push_back(pages->tabText(i).toStdString());
    EXPECT_EQ(tabs, (std::vector<std::string>{"Lookup", "Main", "Initialization", "Schedule"}));
    std::vector<std::string> columns;
    for (int c = 0; c < window->cxGridView->columnCount(); ++c)
        columns.push_back(window->cxGridView->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString().toStdString());
    EXPECT_EQ(columns, (std::vector<std::string>{"Code", "Description", "Program", "Server Name", "Inactive"}));
    // isVisibleTo checks the box would show with its window, whatever the window's own state.
    EXPECT_TRUE(window->chkShowInactive->isVisibleTo(window.get()));
    EXPECT_FALSE(window->findChild<QAction*>("Clonecurrentrecord1")->isVisible());
    EXPECT_FALSE(window->findChild<QAction*>("popClone")->isVisible());
    EXPECT_EQ(window->windowTitle().toStdString(), "Services File Maintenance");
    // Editing the selected row goes to the Main page with focus on the description, and the title
    // gains the service code.
    QTest::mouseClick(window->btnEdit, Qt::LeftButton);
    EXPECT_EQ(Page(), "Main");
    EXPECT_EQ(Focused(), "edtDesc");
    EXPECT_EQ(window->windowTitle().toStdString(), "Services File Maintenance    Service=KVCOMM");
    ClickTab("Schedule");
    EXPECT_EQ(Page(), "Schedule");
    EXPECT_EQ(Focused(), "edtSchDom");
    // These lengths match the table checked in ServiceFieldsTest.
    EXPECT_EQ(window->Edit("schtime1")->maxLength(), 5);
    EXPECT_EQ(window->Edit("schdom")->maxLength(), 2);
}

TEST_F(ServiceEditor, AnOperatorCreatesAService) {
    Open();
    QTest::mouseClick(window->btnNew, Qt::LeftButton);
    EXPECT_EQ(Page(), "Main");
    EXPECT_EQ(Focused(), "edtCode");  // a new record starts in its code
    // New fills in this machine's name.
    EXPECT_EQ(window->Edit("servername")->text().toStdString(), UpperCase(ComputerName()));
    // The code is typed in lower case. The upper-casing code edit is why the checks below look up
    // KVSAMPLE2.
    Type("code", "kvsample2");
    Type("desc", "Second sample");
    Type("program", "kvsample");
    window->cboMode->setFocus();
    QTest::keyClick(window->cboMode, Qt::Key_Down);  // (none) -> MANUAL
    QTest::keyClick(window->cboMode, Qt::Key_Down);  // -> AUTOMATIC
    Tick(window->chkRestart);
    QTest::mouseClick(window->btnSave, Qt::LeftButton);
    // The streamed message is evaluated only when the expectation fails, that is, when `shown` has
    // an entry to print.
    EXPECT_TRUE(shown.empty()) << shown.front();
    EXPECT_EQ(Stored("KVSAMPLE2", "DESC"), "Second sample");
    EXPECT_EQ(Stored("KVSAMPLE2", "PROGRAM"), "kvsample");
    EXPECT_EQ(Stored("KVSAMPLE2", "MODE"), "AUTOMATIC");
    // The check box is stored as the text "True".
    EXPECT_EQ(Stored("KVSAMPLE2", "RESTART"), "True");
    EXPECT_EQ(Stored("KVSAMPLE2", "SERVERNAME"), UpperCase(ComputerName()));
    EXPECT_EQ(Stored("KVSAMPLE2", "USERLASTMODIFIED"), "");
    // Only the length is checked because the stamp comes from the real clock. The pattern has the
    // 19 characters of the stored form.
    EXPECT_EQ(Stored("KVSAMPLE2", "DATELASTMODIFIED").size(), std::string("MM/DD/YYYY HH:MM:SS").size());
}

// Each check refuses the save with its message, on its page, focused on its edit.
TEST_F(ServiceEditor, ValidationRefusesInOrder) {
    // One save attempt per case: the texts to type, then the expected message, page and focused
    // edit, all empty for a case that saves.
    struct Case {
        std::string code, program, server, dom, dow, time1;
        std::string message, page, focus;
    };
    const std::string schedule = "If \"Day of Month\" or \"Days of Week\" is specified, please enter the \"Time of Day\"";
    // The cases follow the check order: code, program, server name, then the schedule rule. The
    // last two show that 0/0 with no time passes, and so does a day of month with a time.
    const std::vector<Case> cases = {
        {"", "p", "H", "", "", "", "Job Code is required", "Main", "edtCode"},
        {"S", "", "H", "", "", "", "Program is required", "Main", "edtProgram"},
        {"S", "p", "", "", "", "", "Server Name is required", "Main", "edtServerName"},
        {"S", "p", "H", "15", "", "", schedule, "Schedule", "edtSchTime1"},
        {"S", "p", "H", "", "1", "", schedule, "Schedule", "edtSchTime1"},
        {"S", "p", "H", "0", "0", "", "", "", ""},
        {"S", "p", "H", "15", "", "08:00", "", "", ""},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        // The case index is appended so each saved record has its own key, for example "S" in case
        // 5 becomes "S5". An empty code stays empty so the first check still fires.
        const std::string code = c.code.empty() ? "" : c.code + std::to_string(i);
        SCOPED_TRACE(c.message.empty() ? "accepted " + c.dom + "/" + c.dow : c.message);
        shown.clear();
        Open();
        QTest::mouseClick(window->btnNew, Qt::LeftButton);
        Type("code", code);
        Type("program", c.program);
        Type("servername", c.server);
        // The schedule fields are typed on their own page. Returning to Main afterwards means the
        // expected Schedule page proves the editor switched pages itself.
        ClickTab("Schedule");
        Type("schdom", c.dom);
        Type("schdow", c.dow);
        Type("schtime1", c.time1);
        ClickTab("Main");
        QTest::mouseClick(window->btnSave, Qt::LeftButton);
        if (c.message.empty()) {
            EXPECT_TRUE(shown.empty());
            // For the 0/0 case an empty time is stored as empty.
            EXPECT_EQ(Stored(code, "SCHTIME1"), c.time1);
        } else {
            // A fatal assertion here keeps shown[0] from being read when no message came.
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0], c.message + ".");  // as the error box shows it
            EXPECT_EQ(Page(), c.page);
            EXPECT_EQ(Focused(), c.focus);
        }
        // Each case starts over with a new editor and a new record.
        window.reset();
    }
}

TEST_F(ServiceEditor, InitializationPageShowsTheProgramsParameters) {
    // Definition data has one definition per CRLF-separated line with semicolon-separated parts.
    // The first part is the parameter name and the second part is its label.
    params.AppendRec();
    params.sStr("FIELD", "KVCOMM");
    params.sStr("DATA", "Timeout;Time out;c;3\r\nPath;Path;c;40");
    params.PostRec();
    params.AppendRec();
    // KVMPI is one of the programs without a parameter page, so its definitions must never appear.
    params.sStr("FIELD", "KVMPI");
    params.sStr("DATA", "Mpi;Never shown");
    params.PostRec();
    // The lower-case program with ".exe" still finds the KVCOMM definitions through ProgramCode.
    AddService("A", "kvcomm.exe");
    AddService("B", "KVMPI.EXE");
    Open("A");
    EXPECT_EQ(Page(), "Main");
    ClickTab("Initialization");
    // Slot 1 holds the first definition, Timeout, and its label is the definition's second part
    // with a colon added.
    auto* timeout = qobject_cast<QLineEdit*>(window->ParamsBox->Slot(1));
    ASSERT_NE(timeout, nullptr);
    EXPECT_EQ(window->ParamsBox->SlotLabel(1)->text().toStdString(), "Time out:");
    timeout->setFocus();
    QTest::keyClicks(timeout, "30");
    QTest::mouseClick(window->btnSave, Qt::LeftButton);
    EXPECT_TRUE(window->isHidden());  // Save ends the edit-one-record window
    // Parameters are saved one NAME=value per CRLF-separated line with upper-cased names. The
    // untouched Path is kept as an empty "PATH=".
    EXPECT_EQ(Stored("A", "INIPARAMS"), "TIMEOUT=30\r\nPATH=");
    // A program whose parameters are not edited here shows no fields though it has definitions.
    Open("B");
    ClickTab("Initialization");
    // Even with a KVMPI definitions record present, no slot is built.
    EXPECT_EQ(window->ParamsBox->Slot(1), nullptr);
    window.reset();
    // A new record shows its program's parameters once the program is entered.
    Open();
    QTest::mouseClick(window->btnNew, Qt::LeftButton);
    Type("code", "c");
    // Entering the program is enough for the page to load that program's definitions before the
    // record is saved.
    Type("program", "kvcomm.exe");
    ClickTab("Initialization");
    ASSERT_NE(window->ParamsBox->Slot(1), nullptr);
    EXPECT_EQ(window->ParamsBox->SlotLabel(1)->text().toStdString(), "Time out:");
}

TEST_F(ServiceEditor, SavingUnchangedLeavesTheStampAndThisMachineOnItsOwnNameChangesNothing) {
    AddService("A", "kvcomm.exe");
    jobCtrl.FindKey({"A"});
    jobCtrl.Edit();
    // The stored name differs from this machine's name only in case. ApplyThisMachine treats that
    // as the same name (see ServiceSaveTest), so the record stays unmodified.
    jobCtrl.sStr("SERVERNAME", LowerCase(ComputerName()));
    jobCtrl.sStr("DATELASTMODIFIED", "01/02/2020 10:00:00");
    jobCtrl.PostRec();
    Open("A");
    QTest::mouseClick(window->btnThisMachine, Qt::LeftButton);
    EXPECT_FALSE(window->Table1->Modified());
    QTest::mouseClick(window->btnSave, Qt::LeftButton);
    // An unmodified record is saved without a new stamp.
    EXPECT_EQ(Stored("A", "DATELASTMODIFIED"), "01/02/2020 10:00:00");
    EXPECT_EQ(Stored("A", "SERVERNAME"), LowerCase(ComputerName()));
}

TEST_F(ServiceEditor, InactiveServicesAreHiddenUntilAsked) {
    // Three records: inactive false, inactive unset, inactive true. Only the true one is hidden,
    // so an unset flag counts as active.
    AddService("ACTIVE", "a", "F");
    AddService("NULL", "b");
    AddService("OFF", "c", "T");
    Open();
    EXPECT_EQ(window->cxGridView->rowCount(), 2);
    Tick(window->chkShowInactive);
    // Toggling the box reloads the grid, so the count is read only after the cache finishes.
    window->cxGridView->Cache().WaitUntilComplete();
    EXPECT_EQ(window->cxGridView->rowCount(), 3);
    Tick(window->chkShowInactive);
    window->cxGridView->Cache().WaitUntilComplete();
    EXPECT_EQ(window->cxGridView->rowCount(), 2);
}

// A number edit holding text that is no number (or a day that is no date) is refused at the
// save with its message, on its page and focused; what was typed stays in every edit, the table
// keeps the record as it was, and the corrected record saves whole.
TEST_F(ServiceEditor, TextAFieldCannotHoldIsRefusedAtTheSaveLosingNothingTyped) {
    struct Case {
        std::string field, typed, message, page, focus;
    };
    // One case per edit whose text must parse. The edit's stored value lies outside the case,
    // because the record is set up once below.
    const std::vector<Case> cases = {
        {"runsecs", "3x", "\"Run Interval (seconds)\" must be a whole number of seconds", "Main", "edtRunSecs"},
        {"schdom", "ab", "\"Day of Month\" must be a day from 1 to 31, or 0 for none", "Schedule", "edtSchDom"},
        {"schdom", "45", "\"Day of Month\" must be a day from 1 to 31, or 0 for none", "Schedule", "edtSchDom"},
        {"schmins", "1 5", "\"Every\" must be a whole number of minutes", "Schedule", "edtSchMins"},
        {"schdow", "XYZ", "\"Days of the Week\" must be digits from 1 (Sun) to 7 (Sat), or 0 for none", "Schedule", "edtSchDow"},
        {"schtime1", "25:99", "\"Time of Day 1\" must be a time HH:MM on the 24-hour clock", "Schedule", "edtSchTime1"},
        {"schtime3", "7:05", "\"Time of Day 3\" must be a time HH:MM on the 24-hour clock", "Schedule", "edtSchTime3"},
        // Named by its caption, with the text as typed.
        {"startdate", "13/45/2019", "Last Run Date: '13/45/2019' is not a valid date", "Schedule", "edtStartDate"},
    };
    // Gives each tested field a valid stored value, so the test can check that a refused save
    // leaves it untouched.
    AddService("A", "kvcomm.exe");
    jobCtrl.FindKey({"A"});
    jobCtrl.Edit();
    jobCtrl.sStr("DESC", "Before");
    jobCtrl.sStr("RUNSECS", "30");
    jobCtrl.sStr("SCHDOM", "5");
    jobCtrl.sStr("SCHTIME1", "08:00");
    jobCtrl.sStr("SCHMINS", "15");
    jobCtrl.sStr("STARTDATE", "01/02/2020");
    jobCtrl.PostRec();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field + " " + c.typed);
        // Read from storage so the end of the loop can put the record back exactly.
        const std::string before = Stored("A", c.field);
        shown.clear();
        Open("A");
        // Description is changed too, to show that a refused save keeps every typed edit and not
        // just the faulty one.
        Type("desc", "Changed");
        if (c.page != "Main") ClickTab(QString::fromStdString(c.page));
        Type(c.field.c_str(), c.typed);
        // Leaving the field's page means the expected page proves the editor moved back to it.
        ClickTab(c.page == "Main" ? "Schedule" : "Main");
        QTest::mouseClick(window->btnSave, Qt::LeftButton);
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0], c.message + ".");  // as the error box shows it
        EXPECT_EQ(Page(), c.page);
        EXPECT_EQ(Focused(), c.focus);
        EXPECT_FALSE(window->isHidden());
        EXPECT_EQ(window->Edit(c.field)->text().toStdString(), c.typed);
        EXPECT_EQ(window->Edit("desc")->text().toStdString(), "Changed");
        // The table still holds the record as it was before this save attempt.
        EXPECT_EQ(Stored("A", "DESC"), "Before");
        EXPECT_EQ(Stored("A", c.field), before);

        // A valid replacement for each kind of field: a date for startdate, HH:MM for the times,
        // and 7 for the rest. For schdom 7 is a day, and for schdow it is Saturday.
        const std::string fixed = c.field == "startdate" ? "03/04/2021" : c.field.rfind("schtime", 0) == 0 ? "07:05" : "7";
        Type(c.field.c_str(), fixed);
        QTest::mouseClick(window->btnSave, Qt::LeftButton);
        // Still one message, so the corrected save raised no new one.
        EXPECT_EQ(shown.size(), 1u);
        EXPECT_TRUE(window->isHidden());  // saved: the edit-one-record window ends
        EXPECT_EQ(Stored("A", "DESC"), "Changed");
        EXPECT_EQ(Stored("A", c.field), fixed);
        window.reset();
        // Restores the record through the fixture's table so the next case starts from the same
        // stored values.
        jobCtrl.FindKey({"A"});
        jobCtrl.Edit();
        jobCtrl.sStr("DESC", "Before");
        jobCtrl.sStr(c.field, before);
        jobCtrl.PostRec();
    }
}
