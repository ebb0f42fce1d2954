// The alerts editor as an operator uses it: keys and clicks on Qt's offscreen platform over a
// real alerts table in a temporary installation.
#include "OffscreenApp.h"
#include "editors/AlertsEditor.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <stdlib.h>

#include "TempFolder.h"
#include "data/Installation.h"
#include "maint/MaintLog.h"
#include "util/Dialogs.h"

using namespace kv;

namespace {

// All the tests share one offscreen QApplication, created on first use.
QApplication& App() { return kv::test::OffscreenApp("alerts_editor_tests"); }

// What the operator enters: field -> text for the edits and memos, "ALERTTYPE" -> the code
// whose radio button is clicked, "ALLSITES" -> "T" to tick "Scan ALL sites".
using Entries = std::vector<std::pair<std::string, std::string>>;

class AlertsEditor : public ::testing::Test {
public:
    // SetUp creates the application before any widget exists. It then points the root folder into
    // the temporary directory and replaces the operator dialogs. Each message is recorded in shown
    // instead of opening a modal box.
    void SetUp() override {
        App();
        saved_ = Installation();
        SetRootFolder(dir.Path() + "root");
        Installation().sourceMode = '1';
        Installation().serverType = 0;
        SetOperatorDialogs({[](const std::string&) { return false; },  // no file wizard
                            [this](const std::string& m, int) { shown.push_back(m); }});
    }
    // The window is destroyed first, so its tables are released before the maintenance log is
    // closed and the installation restored.
    void TearDown() override {
        window.reset();
        CloseMaintLog();
        SetOperatorDialogs({});
        Installation() = saved_;
    }
    // FormCreate runs before show. The window is made active so focus and key clicks reach it. The
    // wait for the grid cache, plus 40 ms for pending events, lets the grid finish loading before
    // a test acts.
    void Open() {
        window = std::make_unique<TFormAlerts>();
        window->FormCreate();
        window->show();
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        window->cxGridView->Cache().WaitUntilComplete();
        QTest::qWait(40);
    }
    // Clicks the centre of the tab with that caption, as a mouse would; nothing happens if no tab
    // has that caption.
    void ClickTab(const QString& caption) {
        QTabBar* bar = window->PageControl1->tabBar();
        for (int i = 0; i < bar->count(); ++i) {
            if (bar->tabText(i) == caption) QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(i).center());
        }
    }
    std::string Page() const { return window->PageControl1->tabText(window->PageControl1->currentIndex()).toStdString(); }
    // Returns the object name of the widget holding keyboard focus, or "(none)" when no widget has
    // it.
    std::string Focused() const {
        QWidget* w = QApplication::focusWidget();
        return w ? w->objectName().toStdString() : "(none)";
    }
    // The click lands 6 px from the left edge at half height, on the indicator of the check box or
    // radio button.
    void Tick(QAbstractButton* box) { QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2)); }
    // Enters each value on its page as an operator does.
    void Enter(const Entries& entries) {
        // pages.at throws for a field missing from this map, so every field a test enters must be
        // listed here.
        const std::map<std::string, QString> pages = {
            {"ALERTID", "Main"},      {"DESC", "Main"},          {"ALERTHRS", "Main"},     {"EVENTVAL", "Main"},
            {"ALERTTYPE", "Main"},    {"SITES", "Sites"},        {"ALLSITES", "Sites"},    {"SCHDOM", "Schedule"},
            {"SCHDOW", "Schedule"},   {"SCHMINS", "Schedule"},   {"SCHTIME1", "Schedule"}, {"SCHTIME6", "Schedule"},
            {"TABLENAME", "Table"},   {"TABLEPATH", "Table"},    {"FOLDER", "Folder/File"}, {"FILEMASK", "Folder/File"},
            {"EMAIL1", "Email"},      {"EMAIL5", "Email"}};
        for (const auto& [field, text] : entries) {
            // Each entry switches to its page first, so the control is on the visible page before
            // it is clicked or typed into.
            ClickTab(pages.at(field));
            if (field == "ALERTTYPE") {
                // The text is the button's id in the group, for example "13" selects the button
                // with id 13.
                Tick(window->AlertTypeButtons->button(std::stoi(text)));
            } else if (field == "ALLSITES") {
                Tick(window->chkAllSites);
            } else if (field == "SITES") {
                window->memSites->setFocus();
                QTest::keyClicks(window->memSites, QString::fromStdString(text));
            } else {
                QLineEdit* edit = window->Edit(field);
                edit->setFocus();
                // keyClicks types one key at a time, so the editor's own key handling applies.
                // DESC and EMAIL1 are later stored upper-case while FOLDER keeps its case.
                QTest::keyClicks(edit, QString::fromStdString(text));
            }
        }
    }
    // The stored value of a field of an alert.
    std::string Stored(const std::string& id, const std::string& field) {
        Alerts_Table t;
        t.Open(0, Installation().sharedFolder);
        return t.FindKey({id}) ? t.vStr(field) : "(missing)";
    }

    test::TempFolder dir;
    std::unique_ptr<TFormAlerts> window;
    // Every message the operator would have been shown, in order.
    std::vector<std::string> shown;

private:
    TInstallation saved_;
};

}  // namespace

TEST_F(AlertsEditor, PagesGridCaptionsAndFocus) {
    Open();
    std::vector<std::string> tabs;
    for (int i = 0; i < window->PageControl1->count(); ++i) tabs.push_back(window->PageControl1->tabText(i).toStdString());
    EXPECT_EQ(tabs, (std::vector<std::string>{"Lookup", "Main", "Sites", "Schedule", "Table", "Folder/File", "Email"}));
    std::vector<std::string> columns;
    for (int c = 0; c < window->cxGridView->columnCount(); ++c)
        columns.push_back(window->cxGridView->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString().toStdString());
    EXPECT_EQ(columns, (std::vector<std::string>{"ID", "Alert Type", "Description", "Inactive"}));
    EXPECT_TRUE(window->chkShowInactive->isVisibleTo(window.get()));
    EXPECT_EQ(window->windowTitle().toStdString(), "Alerts File Maintenance");
    EXPECT_EQ(window->KeyFieldName, "alertid");
    EXPECT_EQ(window->ClonePrompt, "Please enter a unique Alert ID:");
    EXPECT_EQ(window->WizardScript, "alerts");
    EXPECT_EQ(window->rgAlertType->title().toStdString(), " Event Type ");
    EXPECT_EQ(window->AlertTypeButtons->buttons().size(), 20);

    QTest::mouseClick(window->btnNew, Qt::LeftButton);
    EXPECT_EQ(Page(), "Main");
    EXPECT_EQ(Focused(), "edtALERTID");  // a new record starts in its code (an existing one in DESC)
    Enter({{"ALERTID", "disk1"}});
    ClickTab("Sites");
    // Once the code is entered and the page left, the title shows the ID upper-cased after four
    // spaces.
    EXPECT_EQ(window->windowTitle().toStdString(), "Alerts File Maintenance    ID=DISK1");
    const std::pair<QString, std::string> focus[] = {{"Sites", "memSites"},          {"Schedule", "edtSCHDOM"},
                                                     {"Table", "edtTABLENAME"},      {"Folder/File", "edtFOLDER"},
                                                     {"Email", "edtEMAIL1"},         {"Main", "edtALERTID"}};
    // Each tab click moves focus to that page's first control; Main goes back to edtALERTID
    // because the record is still new.
    for (const auto& [page, control] : focus) {
        ClickTab(page);
        EXPECT_EQ(Focused(), control) << page.toStdString();
    }
}

TEST_F(AlertsEditor, AnOperatorCreatesAnAlert) {
    Open();
    QTest::mouseClick(window->btnNew, Qt::LeftButton);
    Enter({{"ALERTID", "faxq"}, {"DESC", "fax queue"}, {"ALERTTYPE", "13"}, {"EVENTVAL", "25"}, {"ALERTHRS", "1.5"},
           {"FOLDER", "/srv/Fax"}, {"FILEMASK", "*.Request"}, {"SCHMINS", "15"}, {"EMAIL1", "ops"}, {"SITES", "ABC ; 4"}});
    ClickTab("Main");
    // REPEAT is ticked and CLEAR is left alone, so they are stored as "True" and "False".
    Tick(window->chkRepeat);
    QTest::mouseClick(window->btnSave, Qt::LeftButton);
    // The streamed shown.front() is evaluated only when the expectation fails, that is, when shown
    // is non-empty.
    EXPECT_TRUE(shown.empty()) << shown.front();
    // A successful save returns the editor to the Lookup page.
    EXPECT_EQ(Page(), "Lookup");
    const std::pair<std::string, std::string> stored[] = {
        {"DESC", "FAX QUEUE"}, {"ALERTTYPE", "13"},     {"EVENTVAL", "25"},     {"ALERTHRS", "1.5"},
        {"FOLDER", "/srv/Fax"}, {"FILEMASK", "*.Request"}, {"SCHMINS", "15"}, {"EMAIL1", "OPS"},
        {"SITES", "ABC ; 4"},  {"REPEAT", "True"},      {"CLEAR", "False"},     {"USERLASTMODIFIED", ""}};
    // DESC and EMAIL1 come back upper-cased, FOLDER and FILEMASK as typed, and USERLASTMODIFIED
    // empty.
    for (const auto& [field, value] : stored) EXPECT_EQ(Stored("FAXQ", field), value) << field;
    // Only the length of the stamp is checked: 19 characters, the length of the pattern.
    EXPECT_EQ(Stored("FAXQ", "DATELASTMODIFIED").size(), std::string("MM/DD/YYYY HH:MM:SS").size());
    // Opened again, the group shows the stored type.
    QTest::mouseClick(window->btnEdit, Qt::LeftButton);
    ASSERT_NE(window->AlertTypeButtons->checkedButton(), nullptr);
    // The radio group is set from the stored ALERTTYPE, 13 here.
    EXPECT_EQ(window->AlertTypeButtons->checkedId(), 13);
}

// Each refusal switches to its page and focuses its control; nothing is written.
TEST_F(AlertsEditor, EachEventTypeIsRefusedOnThePageItNeeds) {
    struct Case {
        Entries entries;
        std::string message, page, focus;
    };
    // Passes the common checks, so with() cases are refused only by their type's check.
    const Entries common = {{"DESC", "x"}, {"EMAIL1", "ops"}, {"SCHTIME1", "08:00"}};
    const auto with = [&](Entries more) {
        Entries all = common;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    const std::vector<Case> cases = {
        {{{"EMAIL1", "ops"}}, "Description is required", "Main", "edtDESC"},
        {{{"DESC", "x"}}, "Please select an Event Type", "Main", "rbAlertType1"},
        {{{"DESC", "x"}, {"ALERTTYPE", "1"}, {"SCHMINS", "5"}}, "Please specify at least one email code", "Email", "edtEMAIL1"},
        {{{"DESC", "x"}, {"ALERTTYPE", "1"}, {"EMAIL1", "ops"}}, "Please specify a schedule for running this alert",
         "Schedule", "edtSCHDOM"},
        {with({{"ALERTTYPE", "5"}, {"ALERTHRS", "0"}}), "Please specify the number of hours before the alert is raised",
         "Main", "edtALERTHRS"},
        {with({{"ALERTTYPE", "50"}}), "Please specify the minimum disk space to check for before an alert is raised",
         "Main", "edtEVENTVAL"},
        {with({{"ALERTTYPE", "50"}, {"EVENTVAL", "900"}}), "Please specify the drive letter (e.g. \"D\") in the Folder field",
         "Folder/File", "edtFOLDER"},
        {with({{"ALERTTYPE", "2"}, {"TABLENAME", "orders"}}), "Please specify a table path", "Table", "edtTABLEPATH"},
        {with({{"ALERTTYPE", "3"}}), "Please specify a table name", "Table", "edtTABLENAME"},
        {with({{"ALERTTYPE", "53"}}), "Please specify at least one Site code, or check \"All Sites\"", "Sites", "memSites"},
        {with({{"ALERTTYPE", "51"}}), "Please specify the full path and filename of the file to email", "Folder/File",
         "edtFOLDER"},
        {with({{"ALERTTYPE", "54"}}), "Please specify the Status Code in the \"Other Event Value\"", "Main", "edtEVENTVAL"},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.message);
        shown.clear();
        Open();
        QTest::mouseClick(window->btnNew, Qt::LeftButton);
        Entries entries = c.entries;
        // The ALERTID goes first, and it differs per case ("A0", "A1", ...), so an earlier case
        // can never make a duplicate key.
        entries.insert(entries.begin(), {"ALERTID", "A" + std::to_string(i)});
        Enter(entries);
        // Saving from the Email page means a page change can only come from the editor moving to
        // the refused control.
        ClickTab("Email");
        QTest::mouseClick(window->btnSave, Qt::LeftButton);
        ASSERT_EQ(shown.size(), 1u);
        // The error box adds a full stop after the validator's message.
        EXPECT_EQ(shown[0], c.message + ".");  // as the error box shows it
        EXPECT_EQ(Page(), c.page);
        EXPECT_EQ(Focused(), c.focus);
        EXPECT_EQ(Stored("A" + std::to_string(i), "ALERTID"), "(missing)");
        // Each case gets a fresh window; the old one is destroyed before the next Open.
        window.reset();
    }
}

TEST_F(AlertsEditor, AlertsThatHaveWhatTheirTypeNeedsAreSaved) {
    const std::vector<Entries> cases = {
        // Type 53 with no e-mail code, a schedule and "Scan ALL sites" ticked.
        {{"DESC", "faxes"}, {"ALERTTYPE", "53"}, {"SCHTIME1", "07:30"}, {"ALLSITES", "T"}},
        // A schedule of only Every 15 Minutes; type 1 needs nothing more.
        {{"DESC", "esign"}, {"ALERTTYPE", "1"}, {"EMAIL1", "ops"}, {"SCHMINS", "15"}},
        // Day of Month 0 is a schedule.
        {{"DESC", "table"}, {"ALERTTYPE", "2"}, {"EMAIL1", "ops"}, {"SCHDOM", "0"}, {"TABLENAME", "orders"},
         {"TABLEPATH", "/data"}},
        {{"DESC", "events"}, {"ALERTTYPE", "5"}, {"EMAIL1", "ops"}, {"SCHDOW", "2"}, {"ALERTHRS", "2"},
         {"EVENTVAL", "KVMPI"}, {"SITES", "MAIN"}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        shown.clear();
        Open();
        QTest::mouseClick(window->btnNew, Qt::LeftButton);
        Entries entries = cases[i];
        entries.insert(entries.begin(), {"ALERTID", "OK" + std::to_string(i)});
        Enter(entries);
        QTest::mouseClick(window->btnSave, Qt::LeftButton);
        EXPECT_TRUE(shown.empty()) << shown.front();
        // entries[1] is DESC because ALERTID was inserted before it. It is compared upper-cased,
        // as the editor stores it.
        EXPECT_EQ(Stored("OK" + std::to_string(i), "DESC"), QString::fromStdString(entries[1].second).toUpper().toStdString());
        window.reset();
    }
}

// The second save of "same" is refused with one message, which also shows the first save produced
// none. The first record's DESC is kept.
TEST_F(AlertsEditor, ADuplicateAlertIdIsReportedByTheSave) {
    Open();
    for (const char* desc : {"first", "second"}) {
        QTest::mouseClick(window->btnNew, Qt::LeftButton);
        Enter({{"ALERTID", "same"}, {"DESC", desc}, {"ALERTTYPE", "1"}, {"EMAIL1", "ops"}, {"SCHMINS", "5"}});
        QTest::mouseClick(window->btnSave, Qt::LeftButton);
    }
    EXPECT_EQ(shown, std::vector<std::string>{"A record with this key already exists"});
    EXPECT_EQ(Stored("SAME", "DESC"), "FIRST");
}

TEST_F(AlertsEditor, TheFolderButtonPutsTheChosenFolderIntoTheRecord) {
    std::filesystem::create_directories(dir.Path() + "Watch/In");
    Open();
    QTest::mouseClick(window->btnNew, Qt::LeftButton);
    Enter({{"ALERTID", "w"}, {"DESC", "watch"}, {"ALERTTYPE", "10"}, {"EMAIL1", "ops"}, {"SCHMINS", "5"},
           {"FOLDER", dir.Path() + "Watch"}});
    std::string start, title;
    // mouseClick does not return while the modal file dialog runs. A zero-delay timer fires inside
    // the dialog's own event loop, so the dialog is read and accepted from there. The ASSERT
    // leaves only this lambda.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        title = dialog->windowTitle().toStdString();
        // The dialog should open on the folder already in the FOLDER edit.
        start = dialog->directory().absolutePath().toStdString();
        dialog->selectFile(QString::fromStdString(dir.Path() + "Watch/In"));
        static_cast<QDialog*>(dialog)->accept();
    });
    QTest::mouseClick(window->btnFolderBrowse, Qt::LeftButton);
    // absolutePath carries no trailing slash, so one is added before comparing with dir.Path() +
    // "Watch/".
    EXPECT_EQ(start + "/", dir.Path() + "Watch/");
    // The edit is looked up by the lower-case name here, and the test expects that lookup to find
    // the same FOLDER edit.
    EXPECT_EQ(window->Edit("folder")->text().toStdString(), dir.Path() + "Watch/In");
    QTest::mouseClick(window->btnSave, Qt::LeftButton);
    EXPECT_TRUE(shown.empty()) << shown.front();
    EXPECT_EQ(Stored("W", "FOLDER"), dir.Path() + "Watch/In");
}

TEST_F(AlertsEditor, OutsideSourceModeOneTheTableLivesUnderTheRoot) {
    // Mode '2' with a host root: the table must be created under host/system/shared and the shared
    // folder must not be created.
    Installation().sourceMode = '2';
    Installation().hostRootPath = dir.Path() + "host";
    std::filesystem::create_directories(dir.Path() + "host/system/logs/kvfile");
    Open();
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path() + "host/system/shared"))
        files.push_back(QString::fromStdString(entry.path().filename().string()).toUpper().toStdString());
    EXPECT_NE(std::find(files.begin(), files.end(), "ALERTS.ADT"), files.end());
    EXPECT_FALSE(std::filesystem::exists(Installation().sharedFolder));
}

// Set Filter and Clear Filter change the operator's filter; inactive records stay hidden while
// "Show inactive records" is unchecked.
TEST_F(AlertsEditor, TheFilterCommandsKeepInactiveRecordsHidden) {
    {
        // The block scope closes this table before the editor opens the same file. A and B get
        // explicit INACTIVE values; C gets none.
        Alerts_Table t;
        t.Open(0, Installation().sharedFolder);
        for (const auto& [id, inactive] : std::vector<std::pair<std::string, bool>>{{"A", false}, {"B", true}, {"C", false}}) {
            t.AppendRec();
            t.sStr("ALERTID", id);
            if (id != "C") t.sBool("INACTIVE", inactive);  // C's stays null
            t.PostRec();
        }
    }
    Open();
    const auto shownIds = [&] {
        window->cxGridView->Cache().WaitUntilComplete();
        QTest::qWait(40);
        std::vector<std::string> ids;
        for (int r = 0; r < window->cxGridView->rowCount(); ++r) {
            ids.push_back(window->cxGridView->index(r, 0).data().toString().toStdString());
        }
        return ids;
    };
    // B is hidden as inactive, while C, whose INACTIVE is null, counts as active.
    EXPECT_EQ(shownIds(), (std::vector<std::string>{"A", "C"}));
    std::string prefilled = "(not asked)";
    // SetFilter's prompt is modal and trigger() does not return until it closes. This timer checks
    // every 5 ms for a modal widget, reads the prefilled text, types the expression and presses
    // Return, then stops.
    QTimer poll;  // answers the prompt once it is up
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* prompt = QApplication::activeModalWidget();
        if (!prompt) return;
        poll.stop();
        auto* edit = prompt->findChild<QLineEdit*>("edtExpression");
        prefilled = edit->text().toStdString();
        QTest::keyClicks(edit, "ALERTID <> \"C\"");
        QTest::keyClick(edit, Qt::Key_Return);
    });
    poll.start();
    window->findChild<QAction*>("SetFilter1")->trigger();
    EXPECT_EQ(prefilled, "");  // the operator's own filter, without the inactive part
    // The operator's expression is combined with the inactive rule: C is excluded by the
    // expression and B stays hidden.
    EXPECT_EQ(shownIds(), (std::vector<std::string>{"A"}));
    window->findChild<QAction*>("ClearFilter1")->trigger();
    // Clear Filter removes only the operator's expression; B stays hidden.
    EXPECT_EQ(shownIds(), (std::vector<std::string>{"A", "C"}));
    Tick(window->chkShowInactive);
    // Ticking "Show inactive records" brings B back.
    EXPECT_EQ(shownIds(), (std::vector<std::string>{"A", "B", "C"}));
    // Every column title is shown whole.
    const QHeaderView* header = window->cxGrid->horizontalHeader();
    for (int c = 0; c < window->cxGridView->columnCount(); ++c) {
        const QString title = window->cxGridView->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        // Each column must be strictly wider than its title's text.
        EXPECT_GT(window->cxGrid->columnWidth(c), header->fontMetrics().horizontalAdvance(title)) << title.toStdString();
    }
    // The Inactive column is a check box, ticked for B only, and shows no text.
    for (int r = 0; r < 3; ++r) {
        const QModelIndex cell = window->cxGridView->index(r, 3);
        // The rows are A, B, C in that order, so only row 1 (B) is checked.
        EXPECT_EQ(cell.data(Qt::CheckStateRole).toInt(), r == 1 ? Qt::Checked : Qt::Unchecked) << r;
        EXPECT_EQ(cell.data(Qt::DisplayRole).toString().toStdString(), "") << r;
    }
}
