// An operator defines a service in the service control editor of a running controller and the
// controller runs it: the controller window and the editor on Qt's offscreen platform, the real
// platform (processes, the X display of scripts/with-x for the service's window), the real
// kvsample in a temporary installation.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>

#include "OffscreenApp.h"
#include "TempInstallation.h"
#include "app/ControllerWindow.h"
#include "data/CommLogTable.h"
#include "data/CorvelloSystem.h"
#include "data/Installation.h"
#include "editors/ServiceControlEditor.h"
#include "maint/MaintLog.h"
#include "platform/Platform.h"
#include "platform/Process.h"
#include "util/DateText.h"
#include "util/Dialogs.h"
#include "util/SysInfo.h"

using namespace kv;

namespace {

QApplication& App() { return kv::test::OffscreenApp("service_editor_end_to_end"); }

// Runs `operate` on the service editor once it is up as the modal window.
void WhenEditorIsUp(std::function<void(TFormJobCtrl&)> operate) {
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, operate] {
        auto* editor = qobject_cast<TFormJobCtrl*>(QApplication::activeModalWidget());
        if (!editor) return;
        timer->stop();
        timer->deleteLater();
        operate(*editor);
    });
    timer->start();
}

void Type(QLineEdit* edit, const std::string& text) {
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, QString::fromStdString(text));
}

// LEVEL + " " + MSG of each line of a daily log table, or STATUSDESC + " " + MSG for the
// maintenance log.
std::vector<std::string> LogLines(const std::string& folder, const char* textField) {
    CommLog_Table log;
    log.OpenLog(0, folder, DateToYYMMDD(TodayText()), false);
    std::vector<std::string> lines;
    for (log.First(); !log.Eof(); log.Next()) lines.push_back(log.vStr(textField) + " " + log.vStr("MSG"));
    return lines;
}

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

}  // namespace

TEST(ServiceEditorEndToEnd, AnOperatorDefinesAServiceTheControllerRunsIt) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
    App();
    // The service this test makes the controller start is ended by its PID however the test ends.
    kv::test::TempInstallation install{{KVSAMPLE_PROGRAM}};
    kv::test::TempFolder& dir = install.dir;
    install.UseUserFolders();
    // Started with /nostart, so the first tick starts nothing and the new record meets the crash
    // rule whenever that tick comes; without it the first tick might start it.
    SetProgramArguments({"/nostart"});
    StartInstallation({dir / "root/bin", "kvctrl", {}});
    Installation().sourceMode = '1';
    std::vector<std::string> shown;
    SetOperatorDialogs({[](const std::string&) { return true; }, [&](const std::string& m, int) { shown.push_back(m); }});

    auto platform = MakeLinuxPlatform();
    auto dm = std::make_unique<TDM>();
    auto window = std::make_unique<TFormKVCtrl>(*dm, *platform);
    window->FormCreate();
    window->show();

    // File menu -> Service Control File -> New: the operator types the service and saves it.
    WhenEditorIsUp([&](TFormJobCtrl& editor) {
        QTest::mouseClick(editor.btnNew, Qt::LeftButton);
        Type(editor.Edit("code"), "e2e1");
        Type(editor.Edit("desc"), "Made by the operator");
        Type(editor.Edit("program"), "kvsample");
        Type(editor.Edit("params"), "/stampsecs=1");
        editor.cboMode->setFocus();
        QTest::keyClick(editor.cboMode, Qt::Key_Down);  // (none) -> MANUAL
        QTest::keyClick(editor.cboMode, Qt::Key_Down);  // -> AUTOMATIC
        QTest::mouseClick(editor.btnSave, Qt::LeftButton);
        QTest::mouseClick(editor.btnClose, Qt::LeftButton);
    });
    window->findChild<QAction*>("mnuFileServControl")->trigger();
    ASSERT_TRUE(shown.empty()) << shown.front();
    ASSERT_EQ(QApplication::activeModalWidget(), nullptr);

    // The controller shows the new row at once and supervises it from its next tick on: an
    // automatic service that never ran is started then, not taken for a crash.
    QTableView& grid = window->Grid();
    ASSERT_EQ(grid.model()->rowCount(), 1);
    const std::string ctrlLogs = Installation().logsFolder + "kvctrl_" + CorvelloSystem().serverName + "/";
    for (int i = 0; i < 400 && !Contains(LogLines(ctrlLogs, "LEVEL"), "0 E2E1 STARTED"); ++i) QTest::qWait(50);
    ASSERT_TRUE(Contains(LogLines(ctrlLogs, "LEVEL"), "0 E2E1 STARTED")) << ::testing::PrintToString(LogLines(ctrlLogs, "LEVEL"));
    EXPECT_FALSE(Contains(LogLines(ctrlLogs, "LEVEL"), "2 E2E1 HAS CRASHED"));
    ASSERT_TRUE(shown.empty()) << shown.front();
    JobCtrl_Table record;
    record.Open(0, Installation().sharedFolder);
    ASSERT_TRUE(record.FindKey({"E2E1"}));
    const pid_t pid = static_cast<pid_t>(std::stol("0" + record.vStr("PID")));
    install.Started(pid);
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(IsProcessRunning(pid));
    EXPECT_TRUE(record.vBool("LOADED"));

    // Popup Edit opens the editor on that record alone; the operator changes it and saves.
    std::string page;
    WhenEditorIsUp([&](TFormJobCtrl& editor) {
        page = editor.PageControl1->tabText(editor.PageControl1->currentIndex()).toStdString();
        Type(editor.Edit("desc"), "Changed by the operator");
        QTest::mouseClick(editor.btnSave, Qt::LeftButton);
    });
    window->findChild<QAction*>("popEdit")->trigger();
    EXPECT_TRUE(shown.empty()) << shown.front();
    EXPECT_EQ(page, "Main");
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    record.Refresh();
    ASSERT_TRUE(record.FindKey({"E2E1"}));
    EXPECT_EQ(record.vStr("DESC"), "Changed by the operator");
    EXPECT_EQ(record.vStr("PROGRAM"), "kvsample");
    EXPECT_EQ(record.vStr("MODE"), "AUTOMATIC");
    EXPECT_EQ(record.vStr("SERVERNAME"), CorvelloSystem().serverName);
    EXPECT_EQ(record.vStr("PID"), std::to_string(pid));  // the edit kept what the service wrote
    EXPECT_TRUE(IsProcessRunning(pid));
    const auto maintLines = LogLines(Installation().rootFolder + "system/logs/kvfile/", "STATUSDESC");
    EXPECT_EQ(maintLines, (std::vector<std::string>{"NEW JOBCTRL.ADT   KEY=\"E2E1\"", "EDIT JOBCTRL.ADT   KEY=\"E2E1\""}));

    window->CloseWithoutQuestions();
    window.reset();
    dm.reset();
    CloseMaintLog();
    SetOperatorDialogs({});
    SetProgramArguments({});
    unsetenv("APPDATA");
}
