// The controller window on Qt's offscreen platform, over a real installation in a temporary
// folder, with the fake platform for processes and windows.
#include "OffscreenApp.h"
#include "app/ControlServer.h"
#include "app/ControllerWindow.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "FakePlatform.h"
#include "TempFolder.h"
#include "dialogs/ExceptionHandler.h"
#include "app/GlyphImages.h"
#include "dialogs/WindowPlacement.h"
#include "data/CorvelloSystem.h"
#include "data/Installation.h"
#include "platform/Process.h"
#include "util/Dialogs.h"
#include "util/ErrorFile.h"
#include "util/IniFile.h"
#include "util/MessagePump.h"
#include "util/SysInfo.h"
#include "util/DateText.h"
#include "data/CommLogTable.h"
#include "editors/AlertsEditor.h"
#include "editors/ProgramConfigEditor.h"
#include "editors/ServiceControlEditor.h"
#include "editors/VoiceImportEditor.h"

using namespace kv;

namespace {

// Returns the offscreen application object; it is called in each SetUp so that one exists before
// any widget is made.
QApplication& App() { return kv::test::OffscreenApp("form_tests"); }

// The temporary stream is flushed and closed at the end of the statement, so the file is complete
// when the next line reads it.
void WriteFile(const std::string& path, const std::string& content) { std::ofstream(path) << content; }

// Fixture that builds an installation rooted in a temporary folder. It adds one service record,
// KVA, in automatic mode for this server, then makes the data module and the controller window
// over the fake platform. The record is posted before TDM and TFormKVCtrl are made, so the grid
// starts with exactly one row.
class Form : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        // User settings go under the temporary folder, so the tests that read and write
        // UserSettingsFile touch no real settings.
        setenv("APPDATA", (dir.Path() + "appdata").c_str(), 1);
        std::filesystem::create_directories(dir / "root/bin");
        // RootPath points the installation at dir/root; the logs and shared folders the tests use
        // lie below it.
        dir.Write("root/bin/ads.ini", "[corvello]\nRootPath=" + dir.Path() + "root\n");
        SetProgramArguments({"/nostart"});
        StartInstallation({dir / "root/bin", "kvctrl", {}});
        // Set after StartInstallation, so this value replaces whatever the installation read.
        Installation().sourceMode = '1';
        JobCtrl_Table t;
        t.Open(0, Installation().sharedFolder);
        t.AppendRec();
        t.sStr("CODE", "KVA");
        t.sStr("MODE", "AUTOMATIC");
        t.sStr("SERVERNAME", CorvelloSystem().serverName);
        t.PostRec();
        dm = std::make_unique<TDM>();
        window = std::make_unique<TFormKVCtrl>(*dm, platform);
        window->FormCreate();
    }
    // The window is destroyed before the data module it was built over. The dialog hooks and
    // program arguments are cleared so no hook that captures a test's locals outlives the test.
    void TearDown() override {
        window.reset();
        dm.reset();
        SetOperatorDialogs({});
        SetProgramArguments({});
        unsetenv("APPDATA");
    }
    // Separators are written as "-" so that a whole menu's layout compares as one vector.
    std::vector<std::string> Captions(QMenu* menu) {
        std::vector<std::string> captions;
        for (QAction* a : menu->actions()) captions.push_back(a->isSeparator() ? "-" : a->text().toStdString());
        return captions;
    }
    kv::test::TempFolder dir;
    // The clock is declared before the platform because members are initialized in declaration
    // order and the platform is built from the clock.
    FakeClock clock{MakeLocalTime(2019, 11, 26, 9)};
    kv::test::FakePlatform platform{clock};
    std::unique_ptr<TDM> dm;
    std::unique_ptr<TFormKVCtrl> window;
};

}  // namespace

TEST_F(Form, MenusAndPopupInOrder) {
    const QList<QAction*> menus = window->menuBar()->actions();
    // The menu bar has File, the service actions and the logs menu, in that order.
    ASSERT_EQ(menus.size(), 3);
    EXPECT_EQ(menus[0]->text().toStdString(), "&File");
    EXPECT_EQ(Captions(menus[0]->menu()), (std::vector<std::string>{"Service Control File", "Program Configuration File",
                                                                     "Alerts Configuration File",
                                                                     "Voice Import Configuration File", "-", "E&xit"}));
    EXPECT_EQ(Captions(menus[1]->menu()),
              (std::vector<std::string>{"Start Service", "Start All Services", "-", "Close Service", "Close All Services",
                                        "-", "Show Service", "Show All Services", "-", "Hide Service", "Hide All Services",
                                        "-", "Kill Non-Responding Service"}));
    EXPECT_EQ(Captions(menus[2]->menu()), (std::vector<std::string>{"View Logs"}));
    auto* popup = window->findChild<QMenu*>("PopupMenu");
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(Captions(popup), (std::vector<std::string>{"Start", "Close", "Show", "Hide", "Edit", "Log"}));
    EXPECT_NE(window->findChild<QAction*>("mnuActsKillService"), nullptr);
    EXPECT_EQ(window->windowTitle().toStdString(),
              "Service Configuration 6.00-   (" + CorvelloSystem().serverName + ")");
    // The one row is the KVA record posted in SetUp.
    EXPECT_EQ(window->Grid().model()->rowCount(), 1);
}

TEST_F(Form, EveryMenuItemIsEnabled) {
    const char* const items[] = {"mnuFileServControl", "mnuFileProgramConfig", "mnuFileAlertsConfig",
                                 "mnuFileVoiceImportConfig", "mnuFileExit", "mnuActsStartService",
                                 "mnuActsStartAllServices", "mnuActsCloseService", "mnuActsCloseAllServices",
                                 "mnuActsShowService", "mnuActsShowAllServices", "mnuActsHideService",
                                 "mnuActsHideAllServices", "mnuActsKillService", "mnuLogsView", "popStart", "popClose",
                                 "popShow", "popHide", "popEdit", "popLog"};
    // ASSERT stops at the first action that cannot be found, naming it.
    for (const char* name : items) {
        auto* item = window->findChild<QAction*>(name);
        ASSERT_NE(item, nullptr) << name;
        EXPECT_TRUE(item->isEnabled()) << name;
    }
    for (QAction* menu : window->menuBar()->actions()) EXPECT_TRUE(menu->isEnabled()) << menu->text().toStdString();
}

// Runs `operate` on an editor once it is up as the modal window.
template <class Editor>
void OperateEditor(std::function<void(Editor&)> operate) {
    // The editor opens modally, so trigger() returns only once the editor closes. This timer polls
    // every 5 ms inside the editor's modal loop until the active modal widget is an Editor, and
    // then runs operate. operate has to close the editor, or trigger() never returns. deleteLater
    // frees the timer once control is back in the event loop.
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, operate] {
        auto* editor = qobject_cast<Editor*>(QApplication::activeModalWidget());
        if (!editor) return;
        // The timer is stopped before operate runs, so ticks during operate's own event processing
        // (clicks, key presses) do not run it again.
        timer->stop();
        timer->deleteLater();
        operate(*editor);
    });
    timer->start();
}

TEST_F(Form, TheServiceEditorOpensFromTheFileMenuAndFromEdit) {
    std::vector<std::string> shown;
    // Questions are answered no, and every message box text is collected, so an unexpected error
    // shows in the failure output.
    SetOperatorDialogs({[](const std::string&) { return false; }, [&](const std::string& m, int) { shown.push_back(m); }});
    window->show();
    std::string page, code;
    // Queued before the trigger, because the trigger blocks while the editor is open.
    OperateEditor<TFormJobCtrl>([&](TFormJobCtrl& editor) {
        page = editor.PageControl1->tabText(editor.PageControl1->currentIndex()).toStdString();
        QTest::mouseClick(editor.btnClose, Qt::LeftButton);
    });
    window->findChild<QAction*>("mnuFileServControl")->trigger();
    // Opened from the File menu, the editor starts on its Lookup page; opened through popEdit, it
    // starts on Main with the current record, KVA.
    EXPECT_EQ(page, "Lookup");
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    OperateEditor<TFormJobCtrl>([&](TFormJobCtrl& editor) {
        page = editor.PageControl1->tabText(editor.PageControl1->currentIndex()).toStdString();
        code = editor.Edit("code")->text().toStdString();
        QLineEdit* desc = editor.Edit("desc");
        desc->setFocus();
        QTest::keyClicks(desc, "Edited here");
        QLineEdit* program = editor.Edit("program");
        program->setFocus();
        QTest::keyClicks(program, "kva");
        QTest::mouseClick(editor.btnSave, Qt::LeftButton);
    });
    window->findChild<QAction*>("popEdit")->trigger();
    // The streamed message is evaluated only when the check fails, so front() is reached only when
    // something was shown.
    EXPECT_TRUE(shown.empty()) << shown.front();
    EXPECT_EQ(page, "Main");
    EXPECT_EQ(code, "KVA");
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // The controller shows the saved record at once.
    EXPECT_EQ(dm->JobCtrl().vStr("DESC"), "Edited here");
    const QModelIndex row = window->Grid().model()->index(0, 0);
    bool found = false;
    // Every column of row 0 is searched, so the check does not depend on which column holds the
    // description.
    for (int c = 0; c < window->Grid().model()->columnCount(); ++c)
        found = found || window->Grid().model()->index(0, c).data().toString() == "Edited here";
    EXPECT_TRUE(found) << row.data().toString().toStdString();
}

// Each opens modally on its Lookup page; the controller goes on once it is closed.
TEST_F(Form, TheProgramConfigurationAndAlertsEditorsOpenFromTheFileMenu) {
    std::vector<std::string> shown;
    SetOperatorDialogs({[](const std::string&) { return false; }, [&](const std::string& m, int) { shown.push_back(m); }});
    window->show();
    std::string page, caption;
    // Both editors derive from TFormFileMnt, so one lambda reads the page and caption and closes
    // either of them.
    const auto look = [&](TFormFileMnt& editor) {
        page = editor.PageControl1->tabText(editor.PageControl1->currentIndex()).toStdString();
        caption = editor.windowTitle().toStdString();
        QTest::mouseClick(editor.btnClose, Qt::LeftButton);
    };
    OperateEditor<TFormConfig1>([&](TFormConfig1& editor) { look(editor); });
    window->findChild<QAction*>("mnuFileProgramConfig")->trigger();
    EXPECT_EQ(page, "Lookup");
    EXPECT_EQ(caption, "Table: CONFIG");
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // The page is cleared so the second check cannot pass on the first editor's value; the
    // captions of the two editors differ anyway.
    page.clear();
    OperateEditor<TFormAlerts>([&](TFormAlerts& editor) { look(editor); });
    window->findChild<QAction*>("mnuFileAlertsConfig")->trigger();
    EXPECT_EQ(page, "Lookup");
    EXPECT_EQ(caption, "Alerts File Maintenance");
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(shown.empty()) << shown.front();
}

TEST_F(Form, TheVoiceImportEditorOpensModallyFromTheFileMenu) {
    std::vector<std::string> shown;
    SetOperatorDialogs({[](const std::string&) { return false; }, [&](const std::string& m, int) { shown.push_back(m); }});
    window->show();
    std::string page, title;
    bool modal = false;
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [&, timer] {
        auto* editor = qobject_cast<TFormVImport1*>(QApplication::activeModalWidget());
        if (!editor) return;
        timer->stop();
        timer->deleteLater();
        modal = editor->isModal();
        page = editor->PageControl1->tabText(editor->PageControl1->currentIndex()).toStdString();
        title = editor->windowTitle().toStdString();
        // A new record is filled field by field. The code typed as "p1" is looked up as "P1" at
        // the end, so it is stored in upper case.
        QTest::mouseClick(editor->btnNew, Qt::LeftButton);
        for (const auto& [field, text] : std::vector<std::pair<const char*, const char*>>{
                 {"Code", "p1"}, {"Desc", "first"}, {"Path", "/srv/in"}}) {
            editor->Edit(field)->setFocus();
            QTest::keyClicks(editor->Edit(field), text);
        }
        // The format is chosen as an operator would choose it: F4 opens the drop-down, scrollTo
        // brings MP3 into view so its visualRect lies on screen, and a click on the rectangle's
        // centre selects it.
        editor->cboFormat->setFocus();  // the operator opens the format list and clicks MP3
        QTest::keyClick(editor->cboFormat, Qt::Key_F4);
        QAbstractItemView* list = editor->cboFormat->view();
        const QModelIndex mp3 = editor->cboFormat->model()->index(editor->cboFormat->findText("MP3"), 0);
        list->scrollTo(mp3);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(mp3).center());
        QTest::mouseClick(editor->btnSave, Qt::LeftButton);
        // Closing the editor ends its modal loop, so the trigger below returns.
        QTest::mouseClick(editor->btnClose, Qt::LeftButton);
    });
    timer->start();
    window->findChild<QAction*>("mnuFileVoiceImportConfig")->trigger();
    EXPECT_TRUE(shown.empty()) << shown.front();
    EXPECT_TRUE(modal);
    EXPECT_EQ(page, "Lookup");
    EXPECT_EQ(title, "Voice Import Maintenance");
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    VoiceImport_Table profiles;
    profiles.Open(0, Installation().sharedFolder);
    // The record's key has two parts; the first is empty here.
    ASSERT_TRUE(profiles.FindKey({"", "P1"}));
    EXPECT_EQ(profiles.vStr("FORMAT"), "MP3");
}

TEST_F(Form, TheLogSaysStartedAndEnded) {
    // Reads today's log of this controller: folder kvctrl_<server> under the logs folder, file
    // named from today's date in YYMMDD form, one "LEVEL MSG" string per record.
    auto lines = [&] {
        CommLog_Table log;
        log.OpenLog(0, Installation().logsFolder + "kvctrl_" + CorvelloSystem().serverName, DateToYYMMDD(TodayText()), false);
        std::vector<std::string> result;
        for (log.First(); !log.Eof(); log.Next()) result.push_back(log.vStr("LEVEL") + " " + log.vStr("MSG"));
        return result;
    };
    // STARTED was logged by FormCreate in SetUp.
    EXPECT_EQ(lines(), (std::vector<std::string>{"0 STARTED KVCTRL 6.00"}));
    window->show();
    // The close question is answered yes, so the close goes through and logs ENDED.
    SetOperatorDialogs({[&](const std::string&) { return true; }, {}});
    window->close();
    EXPECT_EQ(lines(), (std::vector<std::string>{"0 STARTED KVCTRL 6.00", "0 ENDED"}));
    // A close without questions asks nothing and ends the same way.
    window = std::make_unique<TFormKVCtrl>(*dm, platform);
    window->FormCreate();
    window->show();
    int asked = 0;
    // The comma operator counts the call and answers no; asked staying at 0 shows that nothing was
    // asked.
    SetOperatorDialogs({[&](const std::string&) { return ++asked, false; }, {}});
    window->CloseWithoutQuestions();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(lines().back(), "0 ENDED");
}

// After Kill the grid's table rests on the last service and the grid highlights that row, so
// the next command acts on the row the operator sees.
TEST_F(Form, AfterKillTheGridShowsTheRowItsTableIsOn) {
    // A second service, KVB, is added. KVA gets PID 1000, which the fake platform reports as
    // running with a window titled "KVA - Idle".
    JobCtrl_Table t;
    t.Open(0, Installation().sharedFolder);
    t.AppendRec();
    t.sStr("CODE", "KVB");
    t.sStr("MODE", "MANUAL");
    t.sStr("SERVERNAME", CorvelloSystem().serverName);
    t.PostRec();
    ASSERT_TRUE(t.FindKey({"KVA"}));
    t.Edit();
    t.sStr("PID", "1000");
    t.PostRec();
    platform.processes[1000] = true;
    platform.windows["KVA - Idle"] = 5;
    // Once the controller has asked for a window to close, the process is reported gone, so the
    // controller's wait for it ends.
    platform.onWait = [&] {
        if (!platform.closeRequests.empty()) platform.processes[1000] = false;
    };
    window->show();
    // One clock tick loads KVB into the grid, giving two rows.
    window->TimerClockTimer();
    QTableView& grid = window->Grid();
    ASSERT_EQ(grid.model()->rowCount(), 2);
    // A click on row 0 moves the data module's table to KVA.
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.visualRect(grid.model()->index(0, 1)).center());
    ASSERT_EQ(dm->JobCtrl().vStr("CODE"), "KVA");
    // Only this exact question gets yes; any other question is answered no.
    SetOperatorDialogs({[](const std::string& q) { return q == "OK to kill Service KVA, which is not responding?"; }, {}});
    window->findChild<QAction*>("mnuActsKillService")->trigger();
    EXPECT_EQ(platform.closeRequests, (std::vector<std::string>{"KVA"}));
    // After the kill, the table rests on KVB, the last record, and the grid's current row, 1, is
    // that record.
    EXPECT_EQ(dm->JobCtrl().vStr("CODE"), "KVB");
    EXPECT_EQ(grid.currentIndex().row(), 1);
    EXPECT_EQ(grid.model()->index(grid.currentIndex().row(), 1).data().toString().toStdString(), "KVB");
}

// Another process changes the service table (kvctl, as an operator at a terminal would): each
// clock tick shows what it did, telling the view only of the rows that changed, and a tick after
// which nothing changed tells it nothing.
TEST_F(Form, TheGridShowsWhatAnotherProcessChangedRowByRow) {
    // kvctl is run from the installation's bin folder, next to its ads.ini.
    const std::string kvctl = dir / "root/bin/kvctl";
    std::filesystem::copy_file(KVCTL_PROGRAM, kvctl);
    // Spawns kvctl with the given arguments and waits for it to exit with code 0. argv points into
    // the strings of arguments, which live until the call returns.
    auto run = [&](std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), kvctl);
        std::vector<char*> argv;
        for (std::string& a : arguments) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        EXPECT_EQ(posix_spawn(&pid, kvctl.c_str(), nullptr, nullptr, argv.data(), environ), 0);
        int status = 0;
        EXPECT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << arguments[1] << " " << arguments[2];
    };
    window->show();
    QAbstractItemModel& model = *window->Grid().model();
    // Spies count how the grid is told of changes: whole resets, changed cells, inserted rows and
    // removed rows.
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    auto shown = [&] {
        std::vector<std::string> rows;
        for (int r = 0; r < model.rowCount(); ++r) {
            rows.push_back(model.index(r, 1).data().toString().toStdString() + "|" + model.index(r, 2).data().toString().toStdString());
        }
        return rows;
    };
    // Returns the counts since the last call and clears the spies, so each step sees only its own
    // signals.
    auto heard = [&] {
        const std::string text = std::to_string(resets.size()) + " resets, " + std::to_string(changed.size()) + " changed, " +
                                 std::to_string(inserted.size()) + " inserted, " + std::to_string(removed.size()) + " removed";
        for (QSignalSpy* spy : {&resets, &changed, &inserted, &removed}) spy->clear();
        return text;
    };
    // Whatever the first tick emits is discarded; the second tick, with nothing changed in
    // between, must emit nothing.
    window->TimerClockTimer();
    heard();
    window->TimerClockTimer();
    EXPECT_EQ(heard(), "0 resets, 0 changed, 0 inserted, 0 removed");

    run({"set", "KVA", "program=kvsample", "desc=Changed elsewhere"});
    window->TimerClockTimer();
    EXPECT_EQ(shown(), (std::vector<std::string>{"KVA|Changed elsewhere"}));
    EXPECT_EQ(heard(), "0 resets, 1 changed, 0 inserted, 0 removed");

    run({"add", "KVB", "program=kvsample", "desc=New"});
    window->TimerClockTimer();
    EXPECT_EQ(shown(), (std::vector<std::string>{"KVA|Changed elsewhere", "KVB|New"}));
    EXPECT_EQ(heard(), "0 resets, 0 changed, 1 inserted, 0 removed");

    // KVO belongs to another server, so it is neither shown nor signalled.
    run({"add", "KVO", "program=kvsample", "--server", "OTHERHOST"});
    window->TimerClockTimer();
    EXPECT_EQ(shown(), (std::vector<std::string>{"KVA|Changed elsewhere", "KVB|New"}));
    EXPECT_EQ(heard(), "0 resets, 0 changed, 0 inserted, 0 removed");

    // Removing KVA, the record the table was on, moves the table to KVB, now row 0.
    run({"remove", "KVA"});
    window->TimerClockTimer();
    EXPECT_EQ(shown(), (std::vector<std::string>{"KVB|New"}));
    EXPECT_EQ(heard(), "0 resets, 0 changed, 0 inserted, 1 removed");
    EXPECT_EQ(dm->JobCtrl().vStr("CODE"), "KVB");  // the table left the deleted record
    EXPECT_EQ(window->Grid().currentIndex().row(), 0);
}

// Another connection writes one field of a record at a time, as a service or a pass does; the
// grid and the detail page read again only what shows a change.
TEST_F(Form, TheGridAndTheDetailPageReadOnlyWhatShowsAChange) {
    {
        // The block closes this table before the window shows.
        JobCtrl_Table t;
        t.Open(0, Installation().sharedFolder);
        t.AppendRec();
        t.sStr("CODE", "KVB");
        t.sStr("MODE", "AUTOMATIC");
        t.sStr("SERVERNAME", CorvelloSystem().serverName);
        t.PostRec();
    }
    window->show();
    window->TimerClockTimer();
    QAbstractItemModel& model = *window->Grid().model();
    ASSERT_EQ(model.rowCount(), 2);
    ASSERT_EQ(dm->JobCtrl().vStr("CODE"), "KVA");  // the detail page shows KVA
    // A second connection writes the cases below while the window reads through its own.
    JobCtrl_Table writer;
    writer.Open(0, Installation().sharedFolder);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // Looks up the value shown next to a caption on the detail page; returns a marker text if no
    // label has the caption.
    auto detail = [&](const char* caption) {
        for (QLabel* label : window->findChildren<QLabel*>()) {
            if (label->text() != caption) continue;
            auto* layout = static_cast<QGridLayout*>(label->parentWidget()->layout());
            int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
            layout->getItemPosition(layout->indexOf(label), &row, &column, &rowSpan, &columnSpan);
            return static_cast<QLabel*>(layout->itemAtPosition(row, 1)->widget())->text().toStdString();
        }
        return std::string("(no line ") + caption + ")";
    };
    // One field written to one record, with the work the next clock tick is expected to do about
    // it.
    struct Case {
        const char* code;
        const char* field;
        const char* value;
        int rowsChanged;       // rows the grid repaints
        int rowsRead;          // rows read again
        int detailReads;       // reads of KVA's record by the detail page
        const char* gridText;  // Status column of KVA afterwards
    };
    const Case cases[] = {
        {"KVA", "ACTIVETIME", "09:00:03", 0, 0, 0, "Closed"},  // the activity stamp: not shown anywhere
        {"KVA", "ACTIVEDATE", "11/26/2019", 0, 0, 0, "Closed"},
        {"KVA", "STATUS", "Running", 1, 1, 1, "Running"},    // shown in the grid and the detail page
        {"KVA", "STATUS", "Running", 0, 0, 0, "Running"},    // the same value written again
        {"KVA", "TRANDESC", "Letter 7", 0, 1, 1, "Running"},  // shown on the detail page only
        {"KVB", "TRANDESC", "Letter 8", 0, 1, 0, "Running"},  // another record than the one shown in detail
        {"KVB", "STATUS", "Stopped", 1, 1, 0, "Running"},
        {"KVB", "ACTIVETIME", "09:00:06", 0, 0, 0, "Running"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.code) + " " + c.field + "=" + c.value);
        // The index is reset to PRIMARY before each search, so FindKey looks up by code.
        writer.SetIndexName("PRIMARY");
        ASSERT_TRUE(writer.FindKey({c.code}));
        writer.Edit();
        writer.sStr(c.field, c.value);
        writer.PostRec();
        // The counters are read before the tick, so the differences below count only that tick's
        // reads.
        const std::uint64_t rowsRead = window->Model().RowsRead(), detailReads = window->DetailReads();
        resets.clear();
        changed.clear();
        window->TimerClockTimer();
        EXPECT_EQ(resets.size(), 0);
        EXPECT_EQ(changed.size(), c.rowsChanged);
        EXPECT_EQ(window->Model().RowsRead() - rowsRead, static_cast<std::uint64_t>(c.rowsRead));
        EXPECT_EQ(window->DetailReads() - detailReads, static_cast<std::uint64_t>(c.detailReads));
        // Column 6 is the Status column; row 0 is KVA.
        EXPECT_EQ(model.index(0, 6).data().toString().toStdString(), c.gridText);
    }
    EXPECT_EQ(model.index(1, 6).data().toString().toStdString(), "Stopped");
    // detail finds the label with this caption and reads the label in column 1 of the same
    // grid-layout row.
    EXPECT_EQ(detail("Status:"), "Running");
    EXPECT_EQ(detail("Last transaction description:"), "Letter 7");
}

TEST_F(Form, TheCloseQuestion) {
    window->show();
    std::vector<std::string> asked;
    bool answer = false;
    SetOperatorDialogs({[&](const std::string& q) { asked.push_back(q); return answer; }, {}});
    window->close();
    // A refused close leaves the window up, and the service checks stay enabled.
    EXPECT_TRUE(window->isVisible());  // refused
    EXPECT_TRUE(window->Core().ChecksEnabled());
    answer = true;
    window->close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(asked, (std::vector<std::string>{"Are you sure you want close the Service Configuration?",
                                               "Are you sure you want close the Service Configuration?"}));
    // The accepted close saved the window's settings under the kvctrl section.
    const IniFile settings(UserSettingsFile());
    EXPECT_TRUE(settings.SectionExists("kvctrl"));
}

TEST_F(Form, TheClockTicksFasterOnTheDetailPage) {
    // The interval is set by the tick, so each page change is followed by a tick: 100 ms on the
    // detail page and 1000 ms on page 0.
    window->Pages().setCurrentIndex(1);
    window->TimerClockTimer();
    EXPECT_EQ(window->ClockTimer().interval(), 100);
    window->Pages().setCurrentIndex(0);
    window->TimerClockTimer();
    EXPECT_EQ(window->ClockTimer().interval(), 1000);
}

TEST_F(Form, PlacementStaysOnTheScreen) {
    // The saved values are extreme: top 5000 and width 100000 lie beyond the screen, and height
    // 100 is small.
    const QSize screen = window->screen()->size();
    IniFile settings(UserSettingsFile());
    settings.WriteInteger("kvctrl", "top", 5000);
    settings.WriteInteger("kvctrl", "left", 10);
    settings.WriteInteger("kvctrl", "height", 100);
    settings.WriteInteger("kvctrl", "width", 100000);
    QWidget plain;
    RestorePlacement(UserSettingsFile(), "kvctrl", plain);
    // Top comes back as 0, width is clamped to the screen's width, and height is raised to a sixth
    // of the screen's height; a 768-pixel screen gives 128.
    EXPECT_EQ(plain.geometry().top(), 0);
    EXPECT_EQ(plain.geometry().left(), 10);
    EXPECT_EQ(plain.height(), std::lround(screen.height() / 6.0));
    EXPECT_EQ(plain.width(), screen.width());
}

TEST_F(Form, PlacementRestoreTakesMaximizedAndMendsNegativeAndZeroValues) {
    const QSize screen = window->screen()->size();
    // The smallest width and height a restore accepts; on a 1024x768 screen these are 128 and 128.
    const int sixth = static_cast<int>(std::lround(screen.height() / 6.0)), eighth = static_cast<int>(std::lround(screen.width() / 8.0));
    struct Case {
        int top, left, width, height;
        bool maximized;
        QRect expected;  // the normal placement
    };
    const Case cases[] = {
        {30, 40, 300, 200, false, QRect(40, 30, 300, 200)},
        {30, 40, 300, 200, true, QRect(40, 30, 300, 200)},
        {-20, -5, 300, 200, false, QRect(0, 0, 300, 200)},    // off the top and left edge
        {0, 0, 0, 0, false, QRect(0, 0, 500, 400)},           // no size saved: the window's own
        {10, 10, -300, -1, false, QRect(10, 10, 500, 400)},   // a negative size neither
        {10, 10, 1, 1, false, QRect(10, 10, eighth, sixth)},  // too small to find
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.top) + "," + std::to_string(c.left) + "," + std::to_string(c.width) + "," +
                     std::to_string(c.height) + (c.maximized ? " maximized" : ""));
        IniFile settings(UserSettingsFile());
        settings.WriteInteger("kvctrl", "top", c.top);
        settings.WriteInteger("kvctrl", "left", c.left);
        settings.WriteInteger("kvctrl", "width", c.width);
        settings.WriteInteger("kvctrl", "height", c.height);
        settings.WriteBool("kvctrl", "maximized", c.maximized);
        QWidget plain;
        // This 500x400 size is what a zero or negative saved size leaves in place.
        plain.resize(500, 400);
        RestorePlacement(UserSettingsFile(), "kvctrl", plain);
        EXPECT_EQ(plain.geometry(), c.expected);
        // The maximized state is restored besides the normal geometry, which stays as saved.
        EXPECT_EQ(plain.windowState().testFlag(Qt::WindowMaximized), c.maximized);
    }
}

// The old settings file is copied to the new one only while the new one does not exist; afterwards
// the new file stands alone.
TEST_F(Form, TheSettingsFileIsCopiedFromTheOldOneOnce) {
    const std::string folder = AppDataFolder("corvello");
    // The new file is removed first, so the copy happens inside this test.
    std::filesystem::remove(folder + "corvello4.ini");
    WriteFile(folder + "corvello.ini", "[kvctrl]\ntop=17\n");
    EXPECT_EQ(UserSettingsFile(), folder + "corvello4.ini");
    EXPECT_EQ(IniFile(folder + "corvello4.ini").ReadInteger("kvctrl", "top", 0), 17);
    WriteFile(folder + "corvello.ini", "[kvctrl]\ntop=99\n");  // the old file changes later: no second copy
    EXPECT_EQ(UserSettingsFile(), folder + "corvello4.ini");
    EXPECT_EQ(IniFile(folder + "corvello4.ini").ReadInteger("kvctrl", "top", 0), 17);
}

// Service checks run every 5000 ms and the watchdog every 120000 ms; disabling the checks stops
// the check timer, and enabling them starts it again at the same period.
TEST_F(Form, TheSupervisionAndWatchdogTimersRunAtTheirPeriods) {
    EXPECT_TRUE(window->ServiceCheckTimer().isActive());
    EXPECT_EQ(window->ServiceCheckTimer().interval(), 5000);
    EXPECT_EQ(window->WatchdogTimer().interval(), 120000);
    window->Core().DisableChecks();
    EXPECT_FALSE(window->ServiceCheckTimer().isActive());
    window->Core().EnableChecks();
    EXPECT_TRUE(window->ServiceCheckTimer().isActive());
    EXPECT_EQ(window->ServiceCheckTimer().interval(), 5000);
}

TEST_F(Form, ViewLogsAndTheGridsLogRunTheLogViewerOnTheirFolders) {
    // The fake clock is made global, so the log file name below comes from its day.
    SetClock(&clock);
    window->TimerClockTimer();
    ASSERT_EQ(dm->JobCtrl().vStr("CODE"), "KVA");
    // The fake platform records each launch as program, '|', arguments.
    const std::string kvlogv = Installation().programFolder + "kvlogv|";
    platform.launches.clear();
    window->findChild<QAction*>("mnuLogsView")->trigger();
    // popLog adds the current service's folder, KVA, and the day's log file named in YYMMDD form.
    window->findChild<QAction*>("popLog")->trigger();
    SetClock(nullptr);
    EXPECT_EQ(platform.launches, (std::vector<std::string>{kvlogv + "/Path=" + Installation().logsFolder,
                                                           kvlogv + "/Path=" + Installation().logsFolder + "KVA /Filename=191126.adt"}));
}

// The system-down watch while a program runs, in source mode "1": a look every 10 seconds.
TEST(SystemDownWatch, WhatEachProgramDoesWhenTheMarkerAppears) {
    // Modes '0' and '2' stop the watch whether or not the marker is there; in mode '1', KVCTRL
    // gets a notice before it ends, while KVREQSVR ends without one.
    struct Case {
        char sourceMode;
        const char* program;
        bool down;
        SystemDownStep step;
    };
    const Case cases[] = {
        {'1', "KVCTRL", false, SystemDownStep::KeepWatching},   {'1', "KVCTRL", true, SystemDownStep::EndAfterNotice},
        {'1', "KVREQSVR", true, SystemDownStep::End},            {'0', "KVCTRL", true, SystemDownStep::StopWatching},
        {'2', "KVCTRL", false, SystemDownStep::StopWatching},
    };
    for (const Case& c : cases) {
        TInstallation g;
        g.sourceMode = c.sourceMode;
        g.programId = c.program;
        EXPECT_EQ(NextSystemDownStep(g, [&] { return c.down; }), c.step) << c.sourceMode << " " << c.program << " " << c.down;
    }
    // These programs keep watching in mode '1' without ever running the check.
    for (const char* exempt : {"KVPURGE", "KVUTILS", "KVSTRUCT", "KVSETUP", "KVBUILDUPDATE", "KVSTARTSTOP"}) {
        TInstallation g;
        g.sourceMode = '1';
        g.programId = exempt;
        bool looked = false;
        // The assignment returns true, so a check that was called would report the system down;
        // looked shows whether it was called.
        EXPECT_EQ(NextSystemDownStep(g, [&] { return looked = true; }), SystemDownStep::KeepWatching) << exempt;
        EXPECT_FALSE(looked) << exempt;
    }
}

// The real watch in a process of its own: its timer's period, then at its tick the notice and
// the end with code 0 (the notice's 10 seconds pass on a fake clock).
TEST_F(Form, TheSystemDownWatchShowsTheNoticeAndEndsTheProgram) {
    // With the threadsafe style, the child re-runs the test binary instead of forking a process
    // that already has Qt threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child exits with 3 if the watch's timer is not a single active 10000 ms timer, and with
    // 4 if it is still running after about 5 s of events. Only an exit with code 0, with the
    // notice on stderr, passes. The timer is set to interval 0 so it fires on the next
    // processEvents; the first round, before the marker file exists, must not end the program.
    EXPECT_EXIT(
        {
            QObject owner;
            StartSystemDownWatch(&owner, [](const std::string& notice) { std::fprintf(stderr, "notice: %s\n", notice.c_str()); });
            const QList<QTimer*> timers = owner.findChildren<QTimer*>();
            if (timers.size() != 1 || timers[0]->interval() != 10000 || !timers[0]->isActive()) std::_Exit(3);
            SetClock(&clock);
            QMetaObject::invokeMethod(timers[0], [&] { timers[0]->setInterval(0); });
            QCoreApplication::processEvents();  // no marker yet: the program goes on
            WriteFile(Installation().sharedFolder + "system.down", "");
            for (int i = 0; i < 100; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            std::_Exit(4);
        },
        ::testing::ExitedWithCode(0), "notice: Corvello will be shutting down in 10 seconds...");
}

// Five glyphs, each 16x16, with every pair compared so that no two images are alike.
TEST_F(Form, GlyphImagesAreDistinct) {
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(GlyphImage(i).size(), QSize(16, 16));
        for (int j = 0; j < i; ++j) EXPECT_NE(GlyphImage(i).toImage(), GlyphImage(j).toImage());
    }
}

TEST(ExceptionHandler, RefusalsAreShownDatabaseErrorsEndTheProgramALostServerIsReconnected) {
    Installation().programId = "KVCTRL";
    std::vector<std::string> shown, lines;
    int terminated = 0;
    bool answer = false;
    SetOperatorDialogs({[&](const std::string&) { return answer; }, [&](const std::string& m, int) { shown.push_back(m); }});
    SetErrorFileWriter([&](const std::string& routine, const std::string& site, const std::string& message, int kind, int,
                           bool) { lines.push_back(routine + "|" + site + "|" + message + "|" + std::to_string(kind)); });
    SetTerminateHandler([&] { ++terminated; });

    // A refusal is shown with a period added and ends nothing.
    HandleAppException(EVeltError("Service already running"));
    EXPECT_EQ(shown, (std::vector<std::string>{"Service already running."}));
    EXPECT_EQ(terminated, 0);

    // Answered yes, error 5066 is only written to the error file (site, message, kind 2); nothing
    // is shown and the program goes on.
    answer = true;  // 5066: the operator continues
    HandleAppException(EADSDatabaseError(5066, "Error 5066 waiting", "/srv/SAMPLE.ADT"));
    EXPECT_EQ(lines, (std::vector<std::string>{"KVCTRL|/srv/SAMPLE.ADT|Error 5066 waiting|2"}));
    EXPECT_EQ(terminated, 0);

    // A lost server of a server installation is reconnected (here it answers at once): nothing
    // is shown, the program goes on.
    Installation().serverType = 1;
    // serverType is set back at once, so only this error is handled as one of a server
    // installation.
    HandleAppException(EADSDatabaseError(ads::kConnectionLost, "server closed the connection unexpectedly", "/srv/JOBCTRL.ADT"));
    Installation().serverType = 0;
    EXPECT_EQ(shown.size(), 1u);
    EXPECT_EQ(terminated, 0);

    // Error 7016 is shown with its path and ends the program; in the error file, the site is empty
    // and the path is part of the message.
    HandleAppException(EADSDatabaseError(7016, "Table broken", "/srv/JOBCTRL.ADT"));
    EXPECT_EQ(shown.back(), "Table broken (/srv/JOBCTRL.ADT).  Program will be terminated.");
    EXPECT_EQ(lines.back(), "KVCTRL||Table broken (/srv/JOBCTRL.ADT).  Program will be terminated|2");
    EXPECT_EQ(terminated, 1);
    // Once terminating, the handler shows nothing more.
    HandleAppException(EVeltError("after the end"));  // terminating: nothing more
    EXPECT_EQ(shown.size(), 2u);
    SetTerminateHandler({});
    SetOperatorDialogs({});
    SetErrorFileWriter({});
}

// Database errors of every class, the general one ("Field 'X' not found") as the engine's, go by
// the handler's rules for database errors.
TEST(ExceptionHandler, EveryDatabaseErrorGoesByTheDatabaseRules) {
    // Each case sets its own hooks, so one case's answers and counts never reach another.
    Installation().programId = "KVCTRL";
    const struct {
        const char* name;
        std::function<void()> raise;
        bool answer;       // to "OK to continue?"
        std::string shown;  // empty: nothing shown
        int terminated;
    } cases[] = {
        {"general class", [] { throw EDatabaseError("Field 'X' not found"); }, false,
         "Field 'X' not found.  Program will be terminated.", 1},
        {"general class, 5066 continued", [] { throw EDatabaseError("Error 5066 waiting"); }, true, "", 0},
        {"general class, 5066 not continued", [] { throw EDatabaseError("Error 5066 waiting"); }, false,
         "Error 5066 waiting.  Program will be terminated.", 1},
        {"engine's", [] { throw EADSDatabaseError(7016, "Table broken", "/srv/JOBCTRL.ADT"); }, false,
         "Table broken (/srv/JOBCTRL.ADT).  Program will be terminated.", 1},
        {"not a database error", [] { throw EConvertError("'xx' is not a valid time"); }, false, "'xx' is not a valid time.", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> shown;
        int terminated = 0;
        SetOperatorDialogs({[&](const std::string&) { return c.answer; }, [&](const std::string& m, int) { shown.push_back(m); }});
        SetErrorFileWriter([](const std::string&, const std::string&, const std::string&, int, int, bool) {});
        SetTerminateHandler([&] { ++terminated; });
        try {
            // Raised and caught as std::exception, so the handler gets each error through a
            // base-class reference, as a real catch would give it.
            c.raise();
        } catch (const std::exception& e) {
            HandleAppException(e);
        }
        EXPECT_EQ(shown, c.shown.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.shown});
        EXPECT_EQ(terminated, c.terminated);
    }
    SetTerminateHandler({});
    SetOperatorDialogs({});
    SetErrorFileWriter({});
}

// Starts one controller and waits until it is up, then runs a second one from the same path. The
// second must exit with code 0 while the first keeps running.
TEST(Program, ASecondControllerFromTheSamePathEndsSilently) {
    kv::test::TempFolder dir;
    std::filesystem::create_directories(dir / "root/bin");
    std::filesystem::copy_file(KVCTRL_PROGRAM, dir / "root/bin/kvctrl");
    dir.Write("root/bin/ads.ini", "[corvello]\nRootPath=" + dir.Path() + "root\n");
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("APPDATA", (dir.Path() + "appdata").c_str(), 1);
    // The runtime folder is moved into the temporary folder, so anything the program keeps there
    // stays within this test.
    setenv("XDG_RUNTIME_DIR", dir.Path().c_str(), 1);
    pid_t first = 0;
    ASSERT_EQ(RunWinPgm(dir / "root/bin/kvctrl", "/nostart", false, &first), 0);
    // The first one is up once its log folder exists.
    bool up = false;
    // Up to 200 rounds of 50 ms, about 10 s, for the first controller's log folder to appear.
    for (int i = 0; i < 200 && !up; ++i) {
        up = std::filesystem::exists(dir / ("root/system/logs/kvctrl_" + ComputerName()));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(up);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The third argument waits for the second process, whose result must be 0.
    EXPECT_EQ(RunWinPgm(dir / "root/bin/kvctrl", "/nostart", true), 0);  // refused, silently
    EXPECT_TRUE(IsProcessRunning(first));
    ::kill(first, SIGKILL);
    WaitForProcess(first);
    unsetenv("XDG_RUNTIME_DIR");
    unsetenv("APPDATA");
}

// Exceptions raised while the handler's box is open (timers run in its modal loop) open no box
// on top of it: they go to the error file; one that ends the program still ends it.
TEST(ExceptionHandler, NoBoxOpensOnTopOfAnother) {
    Installation().programId = "KVCTRL";
    std::vector<std::string> shown, lines;
    int terminated = 0;
    // Runs once from inside the message box hook; std::exchange clears it first, so a box opened
    // by what it does would not run it again.
    std::function<void()> whileOpen;
    SetOperatorDialogs({[&](const std::string&) { return true; }, [&](const std::string& m, int) {
                            shown.push_back(m);
                            if (whileOpen) std::exchange(whileOpen, nullptr)();
                        }});
    SetErrorFileWriter([&](const std::string& routine, const std::string& site, const std::string& message, int kind, int,
                           bool) { lines.push_back(routine + "|" + site + "|" + message + "|" + std::to_string(kind)); });
    SetTerminateHandler([&] { ++terminated; });

    // Three conversion errors and a 5066 raised while the box is open write four error-file lines
    // and show nothing.
    whileOpen = [] {
        for (int i = 0; i < 3; ++i) HandleAppException(EConvertError("'xx' is not a valid time"));
        HandleAppException(EADSDatabaseError(5066, "Error 5066 waiting", "/srv/SAMPLE.ADT"));
    };
    HandleAppException(EVeltError("Service already running"));
    EXPECT_EQ(shown, (std::vector<std::string>{"Service already running."}));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines.front(), "KVCTRL||'xx' is not a valid time|2");
    EXPECT_EQ(lines.back(), "KVCTRL|/srv/SAMPLE.ADT|Error 5066 waiting|2");
    EXPECT_EQ(terminated, 0);

    // The first box has closed, so the next refusal is shown.
    HandleAppException(EVeltError("Service is not running"));  // the box closed: shown again
    EXPECT_EQ(shown.size(), 2u);
    // A 7016 raised while a box is open shows nothing more but still ends the program.
    whileOpen = [] { HandleAppException(EADSDatabaseError(7016, "Table broken", "/srv/JOBCTRL.ADT")); };
    HandleAppException(EVeltError("Service already running"));
    EXPECT_EQ(shown.size(), 3u);
    EXPECT_EQ(lines.back(), "KVCTRL||Table broken (/srv/JOBCTRL.ADT).  Program will be terminated|2");
    EXPECT_EQ(terminated, 1);
    SetTerminateHandler({});
    SetOperatorDialogs({});
    SetErrorFileWriter({});
}

namespace {

// Counts the paints of a widget.
class PaintCounter : public QObject {
public:
    // Counts paint events reaching the widget; eventFilter returns false, so the widget still
    // paints.
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
    int paints = 0;
};

}  // namespace

// A pass over many services repaints the status bar about once, not once per service; a text
// replaced at once is never painted, a text that stays while the pass waits is shown; the
// clock's work waits until the pass is over.
TEST_F(Form, APassShowsWhatAnOperatorCanSeeAndRunsNoClockWorkInside) {
    // The pump runs Qt's event loop, so the waits inside a pass process paints and timers.
    kv::SetMessagePump([] { QCoreApplication::processEvents(); });
    JobCtrl_Table t;
    t.Open(0, Installation().sharedFolder);
    // Forty more services, 41 with KVA, so one paint per service would be easy to see.
    for (int i = 0; i < 40; ++i) {
        t.AppendRec();
        t.sStr("CODE", "KVM" + std::to_string(10 + i));
        t.sStr("MODE", "MANUAL");
        t.sStr("SERVERNAME", CorvelloSystem().serverName);
        t.PostRec();
    }
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    const QList<QLabel*> panels = window->statusBar()->findChildren<QLabel*>();
    ASSERT_EQ(panels.size(), 2);
    const auto settle = [] { QTest::qWait(400); };  // longer than a status text takes to show
    // A first pass settles the initial paints before counting starts.
    window->Core().TimerServiceCheckTimer();
    settle();
    PaintCounter paints(panels[1]);
    window->Core().TimerServiceCheckTimer();
    settle();
    // A few paints a pass (the text, the grid's refresh at the end of the pass), never one per service.
    EXPECT_LE(paints.paints, 4) << "41 services";
    EXPECT_EQ(panels[0]->text().toStdString(), "Check services enabled");
    EXPECT_EQ(panels[1]->text().toStdString(), "");

    PaintCounter checksPaints(panels[0]);
    // Status panel 1 is panels[0], the first label of the status bar.
    window->ShowStatusText(1, "Check services disabled");
    window->ShowStatusText(1, "Check services enabled");
    settle();
    // A text replaced at once, before the display delay, causes no paint.
    EXPECT_EQ(checksPaints.paints, 0) << "a text replaced at once was painted";
    window->ShowStatusText(1, "Check services disabled");
    settle();
    EXPECT_EQ(panels[0]->text().toStdString(), "Check services disabled");
    EXPECT_GE(checksPaints.paints, 1);

    // KVA is due for its daily restart: the pass waits for its window to close.
    ASSERT_TRUE(t.FindKey({"KVA"}));
    // KVA is set up as due for its daily restart, and the fake platform lists a window "KVA x" for
    // it, so the pass waits for that window to close.
    t.sStr("MODE", "MANUAL");
    t.sBool("NOTSERVER", true);
    t.sBool("RESTART", true);
    t.sStr("STARTDATE", "01/01/2000");
    t.PostRec();
    platform.windows["KVA x"] = 1;
    window->Pages().setCurrentIndex(1);  // the clock's work would tick faster there
    std::vector<std::string> shownWhileWaiting;
    // On the first wait, the hook lets the status text stand for 400 ms. Each wait then records
    // the panel's text and asks for clock work, which has to be held until the pass ends.
    platform.onWait = [&] {
        if (shownWhileWaiting.empty()) settle();  // the text has stood long enough to be shown
        QCoreApplication::processEvents();
        shownWhileWaiting.push_back(panels[1]->text().toStdString());
        window->TimerClockTimer();
    };
    window->Core().TimerServiceCheckTimer();
    platform.onWait = {};
    ASSERT_FALSE(shownWhileWaiting.empty());
    EXPECT_EQ(shownWhileWaiting.front(), "Checking KVA");
    // Still 1000 ms shows the clock work was held; the tick after the pass sets the detail page's
    // 100 ms.
    EXPECT_EQ(window->ClockTimer().interval(), 1000) << "the clock's work ran inside the pass";
    window->TimerClockTimer();
    EXPECT_EQ(window->ClockTimer().interval(), 100);
    kv::SetMessagePump({});
}

// kvctl commands the running windowed controller: a start asked while a dialog is open on the
// controller's screen waits for it, is then done by the window's own Start, and the grid shows it.
TEST_F(Form, AKvctlCommandWaitsForAnOpenDialogAndShowsInTheGrid) {
    const std::string kvctl = dir / "root/bin/kvctl";
    std::filesystem::copy_file(KVCTL_PROGRAM, kvctl);
    // The channel counts the controller as busy while any modal widget is active; the dialog below
    // makes it busy.
    ControlServer channel(window->Core(), dm->JobCtrl(), {::getpid(), "12/17/2026 10:00:00", true},
                          [] { return QApplication::activeModalWidget() != nullptr; });
    // The started service comes up as a service does: its process, its window, its PID in its record.
    platform.nextLaunchPid = 2000;
    // After the first launch, the hook reports process 2000 running, gives it window 7 titled "KVA
    // - Idle" and writes its PID into KVA's record, once.
    platform.onWait = [&] {
        if (platform.launches.empty() || platform.processes[2000]) return;
        platform.processes[2000] = true;
        platform.windows["KVA - Idle"] = 7;
        platform.windowPids[7] = 2000;
        JobCtrl_Table service;
        service.Open(0, Installation().sharedFolder);
        ASSERT_TRUE(service.FindKey({"KVA"}));
        service.Edit();
        service.sStr("PID", "2000");
        service.PostRec();
    };
    window->show();
    QAbstractItemModel& model = *window->Grid().model();
    // Column 4 shows KVA as not running before the command.
    ASSERT_EQ(model.index(0, 4).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);

    QDialog dialog(window.get());
    dialog.setModal(true);
    dialog.show();
    const std::string out = dir / "kvctl.out", err = dir / "kvctl.err";
    std::vector<std::string> arguments = {kvctl, "start", "KVA"};
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    // kvctl's stdout and stderr go to files, read below.
    posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, kvctl.c_str(), &files, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&files);
    int status = -1;
    const auto ended = [&] { return ::waitpid(pid, &status, WNOHANG) == pid; };
    bool done = false;
    // For about 2 s kvctl must not finish, nothing must be launched, and stderr must say it is
    // waiting.
    for (int i = 0; i < 40 && !(done = ended()); ++i) QTest::qWait(50);
    EXPECT_FALSE(done) << "answered while the dialog was open";
    EXPECT_TRUE(platform.launches.empty());
    EXPECT_NE(kv::test::ReadAll(err).find("kvctl: Waiting for the controller's current work"), std::string::npos);

    dialog.close();
    // Up to 400 rounds of 50 ms, about 20 s, for kvctl to end once the dialog has closed.
    for (int i = 0; i < 400 && !done; ++i) {
        QTest::qWait(50);
        done = ended();
    }
    ASSERT_TRUE(done) << kv::test::ReadAll(err);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << kv::test::ReadAll(err);
    EXPECT_EQ(platform.launches.size(), 1u);
    // Column 4 now shows KVA as running.
    EXPECT_EQ(model.index(0, 4).data(Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_NE(kv::test::ReadAll(out).find("KVA"), std::string::npos);
}
