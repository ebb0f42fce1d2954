// The file wizard as an operator uses it, on Qt's offscreen platform: real Scripts, sites and
// service tables in a temporary installation, the lookups and prompts answered by keys.
#include "OffscreenApp.h"
#include "wizard/FileWizard.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <stdlib.h>

#include "ModalAnswers.h"
#include "TempFolder.h"
#include "dialogs/StatusWindow.h"
#include "data/DataModule.h"
#include "data/Installation.h"
#include "lookup/SiteLookup.h"
#include "util/Dialogs.h"
#include "util/StrUtil.h"
#include "wizard/WizardVariables.h"

using namespace kv;

namespace {

// Each fixture setup calls this, so a QApplication exists before any widget is built.
QApplication& App() { return kv::test::OffscreenApp("file_wizard_tests"); }

// An export-format line: the tag in columns 1-26, the value from column 27.
std::string Line(const std::string& tag, const std::string& value = {}) { return PadRight(tag, 26) + value; }

// A service record template with these field lines.
std::string Template(const std::vector<std::pair<std::string, std::string>>& fields) {
    // The .FIELDS line carries the number of field lines that follow, and every line ends in CRLF.
    std::string text = Line(".STARTREC") + "\r\n" + Line(".FILE", "JOBCTRL.ADT") + "\r\n" +
                       Line(".FIELDS", std::to_string(fields.size())) + "\r\n";
    for (const auto& [name, value] : fields) text += Line(name, value) + "\r\n";
    return text + Line(".ENDREC") + "\r\n";
}

// Types into a prompt and presses Enter.
void TypeIntoPrompt(QWidget* prompt, const std::string& text) {
    // A prompt without an 'edtPrompt' child fails the test here, and the helper returns.
    auto* edit = prompt->findChild<QLineEdit*>("edtPrompt");
    ASSERT_NE(edit, nullptr);
    QTest::keyClicks(edit, QString::fromStdString(text));
    QTest::keyClick(edit, Qt::Key_Return);
}

// Tests build Script positionally, so the member order is key, import, promptSite, misc, host,
// remote, confirm, reminder, longDesc; host is on unless a test turns it off.
struct Script {
    std::string key = {}, import = {};
    bool promptSite = false;
    std::string misc = {};
    bool host = true, remote = false, confirm = false;
    std::string reminder = {}, longDesc = {};
};

class FileWizard : public ::testing::Test {
public:
    // Each test gets a new root in its temporary folder, an installation in source mode '1', and
    // operator dialogs that record their text in asked and shown.
    void SetUp() override {
        App();
        SetRootFolder(dir.Path() + "root");
        Installation().sourceMode = '1';
        Installation().serverType = 0;
        // Every question is answered with confirmAnswer, so a test can set it to false before
        // pressing OK.
        SetOperatorDialogs({[this](const std::string& q) {
                                asked.push_back(q);
                                return confirmAnswer;
                            },
                            [this](const std::string& m, int) { shown.push_back(m); }});
        // The fixture opens JobCtrl itself, so tests can check RecordCount and the current record
        // after the wizard has run.
        jobCtrl.Open(0, Installation().sharedFolder);
        TSchemaTable& sites = dm.Table("Sites_Table");
        sites.Open(0, Installation().sharedFolder);
        // Three sites are stored so the site lookup and site-code checks have rows to match.
        for (const auto& [site, name] : std::vector<std::pair<std::string, std::string>>{
                 {"EAST", "EAST CLINIC"}, {"MAIN", "MAIN HOSPITAL"}, {"WEST", "WEST CLINIC"}}) {
            sites.AppendRec();
            sites.sStr("SITE", site);
            sites.sStr("SITENAME", name);
            sites.PostRec();
        }
    }
    void TearDown() override {
        // The wizard is destroyed first, then the dialog hooks and the status window are cleared,
        // so nothing carries over into the next test.
        wizard.reset();
        SetOperatorDialogs({});
        CloseStatus();
    }
    void AddScript(const Script& s) {
        // Each script row is written through its own table and posted, and the wizard opened later
        // reads it from the shared folder.
        Scripts_Table scripts;
        scripts.Open(0, Installation().sharedFolder);
        scripts.AppendRec();
        scripts.sStr("TABLENAME", "JOBCTRL");
        scripts.sStr("KEY", s.key);
        scripts.sStr("DESC", "Script " + s.key);
        scripts.sStr("IMPORT", s.import);
        scripts.sBool("PROMPTSITE", s.promptSite);
        scripts.sStr("PROMPTMISC", s.misc);
        scripts.sBool("HOST", s.host);
        scripts.sBool("REMOTE", s.remote);
        scripts.sBool("CONFIRM", s.confirm);
        scripts.sStr("REMINDER", s.reminder);
        scripts.sStr("LONGDESC", s.longDesc);
        scripts.PostRec();
    }
    void Open(const std::string& site = "") {
        // The wizard needs Table, Script_Table and SiteCode before FormShow, which checks them,
        // and only then is the window shown.
        wizard = std::make_unique<TFormKVWiz>(dm);
        wizard->Table = &jobCtrl;
        wizard->Script_Table = "jobctrl";
        wizard->SiteCode = site;
        wizard->FormShow();
        wizard->show();
        QApplication::setActiveWindow(wizard.get());
        // The window must be active so the key and mouse clicks reach it.
        ASSERT_TRUE(QTest::qWaitForWindowActive(wizard.get()));
        // Waiting for the grid's data to finish loading makes Listed and the current row include
        // every stored script.
        wizard->grdWizard->Model()->Cache().WaitUntilComplete();
        QTest::qWait(20);
    }
    std::vector<std::string> Listed() {
        std::vector<std::string> keys;
        auto* model = wizard->grdWizard->model();
        // Column 1 holds the script key, going by the headers Table, Key and Description.
        for (int r = 0; r < model->rowCount(); ++r) keys.push_back(model->index(r, 1).data().toString().toStdString());
        return keys;
    }
    void Select(const std::string& key) {
        // Selecting moves the wizard's Scripts cursor to the row with this table name and key, and
        // OK then uses that row.
        ASSERT_TRUE(wizard->Scripts().FindKey({"JOBCTRL", key}));
    }
    std::string Stored(const std::string& code, const std::string& field) {
        JobCtrl_Table t;
        t.Open(0, Installation().sharedFolder);
        // A separate table reads what the wizard stored, and '(missing)' marks a code that is not
        // there.
        return t.FindKey({code}) ? t.vStr(field) : "(missing)";
    }

    test::TempFolder dir;
    TDM dm;
    JobCtrl_Table jobCtrl;
    std::unique_ptr<TFormKVWiz> wizard;
    test::ModalAnswers answers;
    std::vector<std::string> asked, shown;
    bool confirmAnswer = true;
};

}  // namespace

TEST_F(FileWizard, ListsTheWindowsScriptsOfferedToThisInstallation) {
    AddScript({"HOSTONE", Template({{"CODE", "H1"}})});
    // By position: no site prompt, no free prompt, host off and remote on.
    AddScript({"REMOTEONLY", Template({{"CODE", "R1"}}), false, "", false, true});
    AddScript({"BOTH", Template({{"CODE", "B1"}}), false, "", true, true});
    Open();
    EXPECT_EQ(wizard->windowTitle().toStdString(), "Corvello File Wizard");
    // Source mode '1' lists the host scripts sorted by key, since HOSTONE was added before BOTH,
    // and leaves out the remote-only one.
    EXPECT_EQ(Listed(), (std::vector<std::string>{"BOTH", "HOSTONE"}));
    std::vector<std::string> columns;
    for (int c = 0; c < wizard->grdWizard->model()->columnCount(); ++c)
        columns.push_back(wizard->grdWizard->model()->headerData(c, Qt::Horizontal).toString().toStdString());
    EXPECT_EQ(columns, (std::vector<std::string>{"Table", "Key", "Description"}));
    wizard.reset();
    // Source mode '2' lists the remote scripts instead, so the host-only one is left out.
    Installation().sourceMode = '2';
    Open();
    EXPECT_EQ(Listed(), (std::vector<std::string>{"BOTH", "REMOTEONLY"}));
}

TEST_F(FileWizard, RefusalsOnShowing) {
    // Each call builds its own wizard and returns the FormShow error text, or an empty string when
    // FormShow succeeds.
    const auto refusal = [&](TKstAdsTable* table, const std::string& scriptTable, const std::string& site) {
        TFormKVWiz w(dm);
        w.Table = table;
        w.Script_Table = scriptTable;
        w.SiteCode = site;
        try {
            w.FormShow();
        } catch (const EVeltError& e) {
            return std::string(e.what());
        }
        return std::string();
    };
    EXPECT_EQ(refusal(nullptr, "jobctrl", ""), "Table not set in FormKVWiz");
    // The blank name is trimmed, so nothing follows the colon in the error.
    EXPECT_EQ(refusal(&jobCtrl, " ", ""), "Invalid Script_Table: ");
    // The site code is upper-cased before the check, as the error text shows.
    EXPECT_EQ(refusal(&jobCtrl, "jobctrl", "nope"), "Invalid site code: NOPE");
    EXPECT_EQ(refusal(&jobCtrl, "jobctrl", "main"), "");
    // An accepted site is stored, upper-cased, as the %SITE% wizard value.
    EXPECT_EQ(WizardValue("%SITE%"), "MAIN");
}

TEST_F(FileWizard, AScriptWithoutImportTextCannotBeUsed) {
    Open();
    // OK on an empty list gives the same message as a script with blank import text, which is why
    // the message is expected twice.
    QTest::mouseClick(wizard->btnOK, Qt::LeftButton);  // an empty list
    AddScript({"EMPTY", "  \r\n"});
    // The grid is reloaded so the script added after opening appears.
    wizard->grdWizard->Model()->Reload();
    wizard->Scripts().First();
    // Enter on the grid acts like OK.
    QTest::keyClick(wizard->grdWizard, Qt::Key_Return);
    EXPECT_EQ(shown, (std::vector<std::string>{"Selected script has no import data defined.",
                                               "Selected script has no import data defined."}));
    EXPECT_TRUE(wizard->isVisible());
}

TEST_F(FileWizard, ACancelledSitesLookupEndsWithMissingSiteCode) {
    AddScript({"SITE", Template({{"CODE", "S-%site%"}}), true});
    Open();
    // An earlier run's site does not stand in for the one not chosen now.
    SetWizardValue("%site%", "EAST");
    // The queued answer handles the next modal window, which must be the site lookup.
    answers.Add([](QWidget* modal) {
        EXPECT_NE(dynamic_cast<TFormSiteLookup*>(modal), nullptr);
        EXPECT_EQ(modal->windowTitle().toStdString(), "Sites Lookup");
        QTest::keyClick(modal->focusWidget(), Qt::Key_Escape);
    });
    QTest::mouseClick(wizard->btnOK, Qt::LeftButton);
    // No answers are left, which shows the lookup really was shown.
    EXPECT_EQ(answers.Left(), 0u);
    EXPECT_EQ(shown, (std::vector<std::string>{"Missing Site code."}));
    EXPECT_EQ(jobCtrl.RecordCount(), 0);
    EXPECT_TRUE(wizard->isVisible());
}

TEST_F(FileWizard, SiteFromTheLookupAndBackslashPairs) {
    // The template's backslash pairs become single backslashes in the stored value, and %site% is
    // replaced in both fields.
    AddScript({"PATH", Template({{"CODE", "SVC-%site%"}, {"PROGPATH", "C:\\\\DATA\\\\%site%"}}), true});
    Open();
    answers.Add([](QWidget* lookup) {
        // Typing part of a site name and pressing Enter picks that site, and its code MAIN is
        // substituted.
        QTest::keyClicks(lookup->focusWidget(), "MAIN H");
        QTest::keyClick(lookup->focusWidget(), Qt::Key_Return);
    });
    QTest::mouseClick(wizard->btnOK, Qt::LeftButton);
    // gtest evaluates the streamed shown.front() only when the check fails, that is when shown is
    // not empty.
    EXPECT_TRUE(shown.empty()) << shown.front();
    EXPECT_EQ(wizard->result(), QDialog::Accepted);
    EXPECT_EQ(Stored("SVC-MAIN", "PROGPATH"), "C:\\DATA\\MAIN");
    EXPECT_EQ(jobCtrl.vStr("CODE"), "SVC-MAIN");  // the table stands on the new record
}

TEST_F(FileWizard, FreePromptAskedUntilAnsweredThenSubstituted) {
    // The free prompt line gives the label, a maximum length of 4, a 'Y' for upper-casing and the
    // variable name EXT; confirm is on and a reminder is set.
    AddScript({"EXT", Template({{"CODE", "EXT%EXT%"}, {"DESC", "Extension %ext%"}}), false, "Extension;4;Y;EXT",
               true, false, true, "Restart the service.", ""});
    Open();
    answers.Add([](QWidget* prompt) {
        EXPECT_NE(prompt->findChild<QLabel*>()->text().indexOf("Extension"), -1);
        // An empty answer is refused with a message and the prompt is shown again.
        TypeIntoPrompt(prompt, "");
    });
    answers.Add([](QWidget* prompt) {
        EXPECT_EQ(prompt->findChild<QLineEdit*>("edtPrompt")->maxLength(), 4);
        // The length limit drops the fifth character and the answer is upper-cased, which gives
        // AB12.
        TypeIntoPrompt(prompt, "ab12x");
    });
    QTest::mouseClick(wizard->btnOK, Qt::LeftButton);
    EXPECT_EQ(answers.Left(), 0u);
    EXPECT_EQ(shown, (std::vector<std::string>{"Please enter a value", "Reminder!|Restart the service."}));
    EXPECT_EQ(asked, (std::vector<std::string>{"OK to add record to JOBCTRL?"}));
    // Both %EXT% and %ext% take the answer, so variable names match without case.
    EXPECT_EQ(Stored("EXTAB12", "DESC"), "Extension AB12");
    EXPECT_EQ(wizard->result(), QDialog::Accepted);
}

// The Device Location prompt takes what is typed into its one slot.
TEST_F(FileWizard, TheDeviceLocationPromptTakesTyping) {
    AddScript({"LOC", Template({{"CODE", "LOC%loc%"}}), false, "", true});
    {
        Scripts_Table scripts;
        scripts.Open(0, Installation().sharedFolder);
        ASSERT_TRUE(scripts.FindKey({"JOBCTRL", "LOC"}));
        scripts.Edit();
        // PROMPTLOC is not part of Script, so it is set on the stored row directly.
        scripts.sBool("PROMPTLOC", true);
        scripts.PostRec();
    }
    Open();
    Select("LOC");
    answers.Add([](QWidget* prompt) {
        EXPECT_NE(prompt->findChild<QLabel*>()->text().indexOf("Device Location"), -1);
        // The typed '2' ends up as 'R' in %loc%, as the stored code LOCR shows.
        TypeIntoPrompt(prompt, "2");
    });
    QTest::mouseClick(wizard->btnOK, Qt::LeftButton);
    EXPECT_EQ(answers.Left(), 0u);
    EXPECT_TRUE(shown.empty()) << shown.front();
    EXPECT_EQ(Stored("LOCR", "CODE"), "LOCR");
}

// Cancel on a free prompt gives up this try: nothing added, the wizard stays for another choice.
TEST_F(FileWizard, CancelOnAFreePromptEndsTheTry) {
    AddScript({"EXT", Template({{"CODE", "EXT%EXT%"}}), false, "Extension;4;Y;EXT", true});
    Open();
    answers.Add([](QWidget* prompt) {
        // The first empty answer brings the refusal message and a second prompt.
        TypeIntoPrompt(prompt, "");
    });
    answers.Add([](QWidget* prompt) {
        QTest::keyClick(prompt->findChild<QLineEdit*>("edtPrompt"), Qt::Key_Escape);
    });
    QTest::mouseClick(wizard->btnOK, Qt::LeftButton);
    EXPECT_EQ(answers.Left(), 0u);
    EXPECT_EQ(shown, (std::vector<std::string>{"Please enter a value"}));
    // No confirmation is asked, since the try ends at the prompt.
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(jobCtrl.RecordCount(), 0);
    EXPECT_TRUE(wizard->isVisible());
}

TEST_F(FileWizard, ConfirmNoAddsNothingAndTheWizardStays) {
    AddScript({"C", Template({{"CODE", "C1"}}), false, "", true, false, true});
    // The recorded dialog hook answers No to the confirm question.
    confirmAnswer = false;
    Open();
    QTest::mouseClick(wizard->btnOK, Qt::LeftButton);
    EXPECT_EQ(asked, (std::vector<std::string>{"OK to add record to JOBCTRL?"}));
    EXPECT_EQ(jobCtrl.RecordCount(), 0);
    EXPECT_TRUE(wizard->isVisible());
    // A faulty free prompt line is reported before anything is asked.
    AddScript({"D", Template({{"CODE", "D1"}}), false, "Extension;4;X;EXT"});
    Select("D");
    QTest::mouseClick(wizard->btnOK, Qt::LeftButton);
    // The 'X' in the third field of the free prompt line is reported before any prompt or
    // confirmation.
    EXPECT_EQ(shown, (std::vector<std::string>{"Invalid \"UPPERCASE\" in misc prompt."}));
}

TEST_F(FileWizard, DetailDescription) {
    AddScript({"A", Template({{"CODE", "A1"}}), false, "", true, false, false, "", "Creates a sample service."});
    AddScript({"B", Template({{"CODE", "B1"}})});
    Open();
    Select("A");
    // The action shows the selected script's long description in the status window.
    wizard->DetailDescription1->trigger();
    ASSERT_NE(StatusWindow(), nullptr);
    EXPECT_NE(StatusWindow()->Text().indexOf("Creates a sample service."), -1);
    Select("B");
    wizard->DetailDescription1->trigger();
    // A script with no long description gets a fixed text, leading blank included.
    EXPECT_EQ(StatusWindow()->Text().toStdString(), " Sorry, no detailed description available");
    EXPECT_EQ(StatusWindow()->windowTitle().toStdString(), "Detail Description");
    // Escape on the grid closes the status window, which then no longer exists at all, not just
    // hidden.
    QTest::keyClick(wizard->grdWizard, Qt::Key_Escape);
    EXPECT_EQ(StatusWindow(), nullptr);
}
