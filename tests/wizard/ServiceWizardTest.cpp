// From New in the service control editor through the file wizard to the new service record, on
// the demo installation's wizard script as the real kvdemo writes it.
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>
#include <stdlib.h>

#include "OffscreenApp.h"
#include "ModalAnswers.h"
#include "TempFolder.h"
#include "data/DataModule.h"
#include "data/Installation.h"
#include "editors/ServiceControlEditor.h"
#include "maint/MaintEntryPoints.h"
#include "maint/MaintLog.h"
#include "platform/Process.h"
#include "util/Dialogs.h"
#include "util/FileUtil.h"
#include "util/SysInfo.h"
#include "wizard/FileWizard.h"

using namespace kv;

namespace {

// Each test calls this before it builds any widget, so a QApplication exists first.
QApplication& App() { return kv::test::OffscreenApp("service_wizard_tests"); }

}  // namespace

TEST(ServiceWizard, NewInTheServiceEditorCreatesTheServiceOfTheDemoScript) {
    App();
    test::TempFolder dir;
    SetRootFolder(dir.Path() + "root");
    // Source mode '1' makes the wizard list only scripts marked HOST (see the WizardScripts test),
    // and the demo's KVSAMPLE script has to be among them.
    Installation().sourceMode = '1';
    Installation().serverType = 0;
    ForceDirectoryEx(Installation().sharedFolder);
    // A nonzero exit stops the test here, because every later step reads the tables this program
    // leaves in the shared folder.
    ASSERT_EQ(RunWinPgm(KVDEMO_PROGRAM, Installation().sharedFolder, true), 0);

    std::vector<std::string> asked, shown;
    // Each operator question is recorded and answered yes, and each message is recorded with its
    // int argument ignored; the order of both lists is checked after the click.
    SetOperatorDialogs({[&](const std::string& q) {
                            asked.push_back(q);
                            return true;
                        },
                        [&](const std::string& m, int) { shown.push_back(m); }});
    TDM dm;
    // The entry captures dm by reference; dm is declared outside the editor's block, so it
    // outlives every wizard the editor can open.
    SetFileWizardEntry([&dm](TKstAdsTable& table, const std::string& script, const std::string& site, QWidget* parent) {
        return ShowFileWizard(dm, table, script, site, parent);
    });
    {
        // The editor lives in its own block so it is destroyed before the maint log is closed and
        // the hooks are cleared.
        TFormJobCtrl editor;
        editor.FormCreate();
        editor.show();
        QApplication::setActiveWindow(&editor);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&editor));
        editor.cxGridView->Cache().WaitUntilComplete();

        // The answers are queued before the click because mouseClick only returns once the modal
        // dialogs it opens have closed; the polling timer answers them from inside their event
        // loops.
        test::ModalAnswers answers;
        // The first modal must be the wizard, listing exactly one script with KVSAMPLE in column
        // 1; OK accepts it.
        answers.Add([](QWidget* modal) {
            auto* wizard = dynamic_cast<TFormKVWiz*>(modal);
            ASSERT_NE(wizard, nullptr);
            ASSERT_EQ(wizard->grdWizard->model()->rowCount(), 1);
            EXPECT_EQ(wizard->grdWizard->model()->index(0, 1).data().toString().toStdString(), "KVSAMPLE");
            QTest::mouseClick(wizard->btnOK, Qt::LeftButton);
        });
        // The second modal is the wizard's prompt; "kvnew" is typed in lower case, yet the
        // record's code reads KVNEW below.
        answers.Add([](QWidget* prompt) {
            auto* edit = prompt->findChild<QLineEdit*>("edtPrompt");
            ASSERT_NE(edit, nullptr);
            QTest::keyClicks(edit, "kvnew");
            QTest::keyClick(edit, Qt::Key_Return);
        });
        QTest::mouseClick(editor.btnNew, Qt::LeftButton);
        // Zero left means both queued answers found a dialog before the click returned.
        EXPECT_EQ(answers.Left(), 0u);
        EXPECT_EQ(asked, (std::vector<std::string>{"Use \"File Wizard\" to help create a new record?",
                                                   "OK to add record to JOBCTRL?"}));
        EXPECT_EQ(shown, (std::vector<std::string>{
                             "Reminder!|Set the mode to AUTOMATIC to have the controller start the service."}));
        // The editor goes on with the record the wizard added.
        EXPECT_EQ(editor.PageControl1->tabText(editor.PageControl1->currentIndex()).toStdString(), "Main");
        EXPECT_EQ(editor.Table1->vStr("CODE"), "KVNEW");
        // Cancel ends the editor's edit state before it is destroyed; the wizard's record is
        // already stored, as the reopened table shows.
        editor.Table1->Cancel();
    }
    // The empty hooks restore the defaults for any later test in the same process.
    CloseMaintLog();
    SetFileWizardEntry({});
    SetOperatorDialogs({});

    // The table is opened afresh, so these checks see what was written to disk rather than what
    // the editor holds.
    JobCtrl_Table jobCtrl;
    jobCtrl.Open(0, Installation().sharedFolder);
    ASSERT_TRUE(jobCtrl.FindKey({"KVNEW"}));
    EXPECT_EQ(jobCtrl.vStr("DESC"), "Sample service KVNEW");
    EXPECT_EQ(jobCtrl.vStr("PROGRAM"), "kvsample");
    EXPECT_EQ(jobCtrl.vStr("MODE"), "MANUAL");
    // SERVERNAME is filled with this machine's name, so the expected value is taken from
    // ComputerName().
    EXPECT_EQ(jobCtrl.vStr("SERVERNAME"), ComputerName());
    EXPECT_EQ(jobCtrl.vStr("INIPARAMS"), "STAMPSECS=2");
}
