// The voice import editor as an operator uses it: keys and clicks on Qt's offscreen platform over
// a real voice import table in a temporary installation.
#include "OffscreenApp.h"
#include "editors/VoiceImportEditor.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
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

using namespace kv;

namespace {

// Returns the offscreen QApplication from the shared test helper, under this program's name. Each
// fixture calls it before it builds any widget, because Qt widgets need an application object.
QApplication& App() { return kv::test::OffscreenApp("voice_import_editor_tests"); }

// Each test gets a fresh temporary installation, the profile table opened in its shared folder,
// and operator dialogs replaced by recorders. No window exists until the test calls Open(), and
// TearDown destroys whatever window is left.
class VoiceImportEditor : public ::testing::Test {
public:
    // The application is created first. The root folder is set before the table opens, because the
    // table is opened in Installation().sharedFolder, which the first test expects to be
    // root/system/shared/ inside the temporary folder.
    void SetUp() override {
        App();
        SetRootFolder(dir.Path() + "root");
        Installation().sourceMode = '1';
        Installation().serverType = 0;
        // Every question is appended to asked and answered with answer, and every message is
        // appended to shown. Tests can then read the exact text the operator would see and choose
        // the reply to each question.
        SetOperatorDialogs({[this](const std::string& q) {
                                asked.push_back(q);
                                return answer;
                            },
                            [this](const std::string& m, int) { shown.push_back(m); }});
        // AddProfile writes through this handle. Records posted here exist before Open(), so the
        // window loads them into its grid.
        profiles.Open(0, Installation().sharedFolder);
    }
    // The window is destroyed before the maintenance log is closed and before the dialog hooks are
    // cleared with an empty set.
    void TearDown() override {
        window.reset();
        CloseMaintLog();
        SetOperatorDialogs({});
    }
    // Appends and posts a profile; `fields` are (field, value) pairs.
    void AddProfile(const std::vector<std::pair<std::string, std::string>>& fields) {
        // A value of exactly "T" or "F" is written as a boolean and anything else as a string. For
        // example, {"INACTIVE", "T"} sets the flag to true, while fields that are not listed stay
        // unset.
        profiles.AppendRec();
        for (const auto& [field, value] : fields) {
            if (value == "T" || value == "F") profiles.sBool(field, value == "T");
            else profiles.sStr(field, value);
        }
        profiles.PostRec();
    }
    // The window is built in its own order: construct, FormCreate, show, then activate. The test
    // stops if activation never arrives. It then waits for the grid's cache to finish loading, and
    // a short qWait lets queued events run before the first key or click.
    void Open() {
        window = std::make_unique<TFormVImport1>();
        window->FormCreate();
        window->show();
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        window->cxGridView->Cache().WaitUntilComplete();
        QTest::qWait(40);
    }
    // Replaces the whole text as an operator does: Ctrl+A selects it, Backspace deletes it, then
    // each character arrives as a key click, so the edit's own filtering and casing apply. Typing
    // "5x000" into MinBytes stores 5000, and typing "" just clears the field.
    void Type(QWidget* edit, const std::string& text) {
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, QString::fromStdString(text));
    }
    // Resolves a field name to the window's edit for that name, so "Code" reaches the code edit.
    void Type(const char* field, const std::string& text) { Type(window->Edit(field), text); }
    // Picks an item of a drop-down list: opens the list and clicks the item.
    void Pick(QComboBox* box, const std::string& text) {
        // F4 opens the drop-down. findText gives -1 for an absent text, which makes the index
        // invalid, so the assertion fails and names the text. scrollTo brings the item into view
        // so that the centre of its visualRect lies inside the viewport being clicked.
        box->setFocus();
        QTest::keyClick(box, Qt::Key_F4);
        QAbstractItemView* list = box->view();
        const QModelIndex item = box->model()->index(box->findText(QString::fromStdString(text)), 0);
        ASSERT_TRUE(item.isValid()) << text;
        list->scrollTo(item);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(item).center());
        ASSERT_EQ(box->currentText().toStdString(), text);
    }
    // A click on the box of a check box (its row is wider than what it reacts to).
    void Tick(QCheckBox* box) { QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2)); }
    // Clicks the centre of each tab whose caption equals caption exactly. A caption that matches
    // no tab clicks nothing, so the current page stays and a later Page() check reports it.
    void ClickTab(const QString& caption) {
        QTabBar* bar = window->PageControl1->tabBar();
        for (int i = 0; i < bar->count(); ++i) {
            if (bar->tabText(i) == caption) QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(i).center());
        }
    }
    void Save() { QTest::mouseClick(window->btnSave, Qt::LeftButton); }
    // The caption of the page shown, comparable with the same caption strings that ClickTab takes.
    std::string Page() const {
        return window->PageControl1->tabText(window->PageControl1->currentIndex()).toStdString();
    }
    // The object name of the widget holding focus, or "(none)" when no widget has it. A lost focus
    // then shows in the failure text instead of dereferencing null.
    std::string Focused() const {
        QWidget* w = QApplication::focusWidget();
        return w ? w->objectName().toStdString() : "(none)";
    }
    // The stored value of a field of a profile (domain empty).
    std::string Stored(const std::string& code, const std::string& field) {
        // A separate table handle reads what was posted rather than the window's edit buffer. The
        // key is an empty domain plus the code. "(missing)" lets tests prove that a refused save
        // stored nothing.
        VoiceImport_Table t;
        t.Open(0, Installation().sharedFolder);
        return t.FindKey({"", code}) ? t.vStr(field) : "(missing)";
    }
    // A new profile with what every profile needs.
    void NewProfile(const std::string& code) {
        // Fills the four values the save checks need: code, description, path and a format. Cases
        // that start from here then fail only on what they change. The description is stored in
        // upper case, for example "PROFILE P1" for code P1.
        QTest::mouseClick(window->btnNew, Qt::LeftButton);
        Type("Code", code);
        Type("Desc", "Profile " + code);
        Type("Path", "/srv/in/" + code);
        Pick(window->cboFormat, "GENERIC_WAV");
    }

    // Owns the temporary installation root for the fixture's lifetime.
    kv::test::TempFolder dir;
    VoiceImport_Table profiles;
    // Null until Open() creates the window; reset by a test between cases and by TearDown.
    std::unique_ptr<TFormVImport1> window;
    std::vector<std::string> shown, asked;
    // The reply every recorded question gets; false unless a test sets it.
    bool answer = false;
};

}  // namespace

TEST_F(VoiceImportEditor, PagesGridListsAndCaptions) {
    // The export profiles come from the section headers of this file, in file order. "Clinic B"
    // keeps its space, and the key line under the first section is not an entry.
    dir.Write("root/system/shared/voice_export.ini", "[HOSPITAL_A]\r\nPath=x\r\n[Clinic B]\r\n");
    AddProfile({{"CODE", "DVI1"}, {"DESC", "FIRST"}, {"FORMAT", "DVI_WAV"}});
    // Confirms that the shared folder was derived from the root set in SetUp, so the file above
    // and the table sit where the window looks.
    ASSERT_EQ(Installation().sharedFolder, dir.Path() + "root/system/shared/");
    Open();
    QTabWidget* pages = window->PageControl1;
    std::vector<std::string> tabs;
    for (int i = 0; i < pages->count(); ++i) tabs.push_back(pages->tabText(i).toStdString());
    // The nine tab captions in order. ClickTab and Page() in the other tests rely on these exact
    // strings.
    EXPECT_EQ(tabs, (std::vector<std::string>{"Lookup", "Main", "DVI", "Mapping", "Export", "Time Zones",
                                               "Voice Rec Training", "Voice Filename", "Misc"}));
    std::vector<std::string> columns;
    for (int c = 0; c < window->cxGridView->columnCount(); ++c)
        columns.push_back(window->cxGridView->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString().toStdString());
    // The grid's header captions, including the trailing space in "Format ".
    EXPECT_EQ(columns, (std::vector<std::string>{"Code", "Description", "Format ", "Def Site", "Path", "Inactive"}));
    EXPECT_TRUE(window->chkShowInactive->isVisibleTo(window.get()));
    EXPECT_TRUE(window->findChild<QAction*>("Clonecurrentrecord1")->isVisible());
    EXPECT_EQ(window->ClonePrompt, "Please enter a unique Import Profile code:");
    EXPECT_EQ(window->WizardScript, "VIMPORT");
    EXPECT_EQ(window->windowTitle().toStdString(), "Voice Import Maintenance");

    // Thirty formats, each strictly less than the next, so the list is sorted with no duplicate.
    // The box is not editable, so only a listed format can be chosen.
    ASSERT_EQ(window->cboFormat->count(), 30);
    for (int i = 1; i < 30; ++i) EXPECT_LT(window->cboFormat->itemText(i - 1), window->cboFormat->itemText(i));
    EXPECT_FALSE(window->cboFormat->isEditable());
    // Exactly the two section names written above, in file order.
    ASSERT_EQ(window->cboExpProfile->count(), 2);
    EXPECT_EQ(window->cboExpProfile->itemText(0).toStdString(), "HOSPITAL_A");
    EXPECT_EQ(window->cboExpProfile->itemText(1).toStdString(), "Clinic B");
    // The DVI site field box accepts typed names beyond its eight listed ones. The site map box
    // lists eleven, the last being USER6.
    EXPECT_TRUE(window->cboDVISiteFld->isEditable());
    EXPECT_EQ(window->cboDVISiteFld->count(), 8);
    EXPECT_EQ(window->cboSiteMapFld->count(), 11);
    EXPECT_EQ(window->cboSiteMapFld->itemText(10).toStdString(), "USER6");
    // The time-zone pop-up holds 29 actions. The time-zone test triggers the PST one to insert it
    // into the memo.
    QList<QAction*> zones = window->PopupMenuTZ->actions();
    ASSERT_EQ(zones.size(), 29);
    EXPECT_EQ(zones[4]->text().toStdString(), "PST");
    EXPECT_EQ(zones[28]->text().toStdString(), "+1200");

    // Edit on the only profile switches to Main and focuses the code edit. It also adds
    // "Profile=<code>" after four spaces in the title and shows the stored format in the format
    // box.
    QTest::mouseClick(window->btnEdit, Qt::LeftButton);
    EXPECT_EQ(Page(), "Main");
    EXPECT_EQ(Focused(), "edtCode");
    EXPECT_EQ(window->windowTitle().toStdString(), "Voice Import Maintenance    Profile=DVI1");
    EXPECT_EQ(window->cboFormat->currentText().toStdString(), "DVI_WAV");
    // Each tab and where focus must land after a click on it. The list ends on Main, so the loop
    // also checks that returning to Main puts focus back on the code edit.
    const struct {
        const char* tab;
        std::string focus;  // "": the window leaves the focus alone
    } focus[] = {{"DVI", "cboDVISiteFld"}, {"Mapping", ""},   {"Export", "chkExport"}, {"Time Zones", ""},
                 {"Misc", "ParamsBox"},    {"Main", "edtCode"}};
    for (const auto& f : focus) {
        SCOPED_TRACE(f.tab);
        ClickTab(f.tab);
        EXPECT_EQ(Page(), f.tab);
        // On Misc the focus belongs on the first slot of ParamsBox. It is compared by pointer
        // rather than by the name given in the table.
        if (f.tab == std::string("Misc")) {
            ASSERT_NE(window->ParamsBox->Slot(1), nullptr);
            EXPECT_EQ(QApplication::focusWidget(), window->ParamsBox->Slot(1));
        } else if (f.focus.empty()) {  // where the tab's own change put it: on the page shown
            EXPECT_TRUE(window->PageControl1->currentWidget()->isAncestorOf(QApplication::focusWidget())) << Focused();
        } else {
            EXPECT_EQ(Focused(), f.focus);
        }
    }
}

TEST_F(VoiceImportEditor, AnOperatorCreatesAProfile) {
    Open();
    QTest::mouseClick(window->btnNew, Qt::LeftButton);
    EXPECT_EQ(Page(), "Main");
    Type("Code", "olympus1");
    Type("Desc", "handhelds");
    Pick(window->cboFormat, "OLYMPUS_DSS");
    Type("DefSite", "100");
    Type("VStatus", "UH");
    Type("MinBytes", "5x000");  // digits only
    Tick(window->CheckBox("Zip"));
    // Cleared so that the check after Build Path sees only the questions that button asked.
    asked.clear();
    QTest::mouseClick(window->btnBuildPath, Qt::LeftButton);
    EXPECT_TRUE(asked.empty());  // an empty path is filled without asking
    // Built from DefSite 100 and the format in lower case:
    // %root%/public/sites/100/olympus_dss/prod.
    EXPECT_EQ(window->Edit("Path")->text().toStdString(), "%root%/public/sites/100/olympus_dss/prod");
    // Code and description were typed in lower case and read back in upper case, since those edits
    // upper-case as they are typed.
    EXPECT_EQ(window->Edit("Code")->text().toStdString(), "OLYMPUS1");
    EXPECT_EQ(window->Edit("Desc")->text().toStdString(), "HANDHELDS");
    // F10 in an edit saves the record. An empty shown list means no check refused it; otherwise
    // the first message is printed.
    QTest::keyClick(window->Edit("Desc"), Qt::Key_F10);
    EXPECT_TRUE(shown.empty()) << shown.front();
    EXPECT_EQ(Stored("OLYMPUS1", "DESC"), "HANDHELDS");
    EXPECT_EQ(Stored("OLYMPUS1", "FORMAT"), "OLYMPUS_DSS");
    EXPECT_EQ(Stored("OLYMPUS1", "PATH"), "%root%/public/sites/100/olympus_dss/prod");
    EXPECT_EQ(Stored("OLYMPUS1", "DEFSITE"), "100");
    EXPECT_EQ(Stored("OLYMPUS1", "VSTATUS"), "UH");
    // MinBytes holds 5000 because the x was refused while typing.
    EXPECT_EQ(Stored("OLYMPUS1", "MINBYTES"), "5000");
    EXPECT_EQ(Stored("OLYMPUS1", "ZIP"), "True");
    // NoImport stays False because voice training was never ticked.
    EXPECT_EQ(Stored("OLYMPUS1", "NOIMPORT"), "False");
    EXPECT_EQ(Stored("OLYMPUS1", "DOMAIN"), "");  // not filled by this window
    // The editor leaves the user stamp empty but sets the date stamp. Only the date's length is
    // compared, because its value comes from the clock.
    EXPECT_EQ(Stored("OLYMPUS1", "USERLASTMODIFIED"), "");
    EXPECT_EQ(Stored("OLYMPUS1", "DATELASTMODIFIED").size(), std::string("MM/DD/YYYY HH:MM:SS").size());
    // The Misc page was never visited: its ten keys are written with their defaults.
    EXPECT_EQ(Stored("OLYMPUS1", "MISC"),
              "DICTAPHONEWORKTYPEFIELD=1\r\nDICTAPHONESUBJECTFIELD=2\r\nSUBJECTFIELDTESTEXPR=\r\n"
              "SUBJECTFIELDSTRINGEXPR=\r\nOVERRIDEVOICEEXT=\r\nOVERRIDEHEADEREXT=\r\nCONVERTWAVFROM11TO8=0\r\n"
              "CONVERTDSSTOWAV=0\r\nSPECIALHANDLINGCODE=\r\nCONVERTCUSTOMTODOCTOR=");
}

// Each check refuses the save with its message, on its page, focused on its control; nothing is written.
TEST_F(VoiceImportEditor, ValidationRefusesOnThePageOfTheControl) {
    // The site-field message, expected both with a DVI format and with a site map line.
    const std::string dvi = "Please specify a DVI field that contains or represents the site code";
    // A case's enter runs after NewProfile has built a complete profile. An empty message means
    // the save must succeed and store the record.
    const struct {
        const char* name;
        std::function<void(VoiceImportEditor&)> enter;
        std::string message, page, focus;
    } cases[] = {
        {"no code", [](VoiceImportEditor& t) { t.Type("Code", ""); }, "Code is required", "Main", "edtCode"},
        {"no path", [](VoiceImportEditor& t) { t.Type("Path", ""); }, "Import path is required", "Main", "edtPath"},
        {"status un", [](VoiceImportEditor& t) { t.Type("VStatus", "un"); },
         "Voice Status must be [blank], UN, TR, or UH", "Main", "edtVStatus"},
        {"OLYMPUS_DS2 without site", [](VoiceImportEditor& t) { t.Pick(t.window->cboFormat, "OLYMPUS_DS2"); },
         "Please specify a site code (required for Olympus DSS/DS2 files)", "Main", "edtDefSite"},
        {"OLYMPUS_DS2 with site",
         [](VoiceImportEditor& t) {
             t.Pick(t.window->cboFormat, "OLYMPUS_DS2");
             t.Type("DefSite", "100");
         },
         "", "", ""},
        {"DVI_VOX with site", [](VoiceImportEditor& t) {
             // DVI_VOX with a site saves without any site field.
             t.Pick(t.window->cboFormat, "DVI_VOX");
             t.Type("DefSite", "100");
         }, "", "", ""},
        {"DVI_VOX with site and a site map line",
         [](VoiceImportEditor& t) {
             t.Pick(t.window->cboFormat, "DVI_VOX");
             t.Type("DefSite", "100");
             // The site map line is typed on the DVI page and then Main is shown again, so the
             // refusal itself must switch back to DVI.
             t.ClickTab("DVI");
             t.Type(t.window->memDVISiteMap, "2=0200");
             t.ClickTab("Main");
         },
         dvi, "DVI", "cboDVISiteFld"},
        {"training without extension",
         [](VoiceImportEditor& t) {
             // Training is ticked on its own page before Main is shown again, so the refusal must
             // bring the training page back.
             t.ClickTab("Voice Rec Training");
             t.Tick(t.window->chkVRTraining);
             t.ClickTab("Main");
         },
         "Please specify the document file extension", "Voice Rec Training", "edtVRDocExt"},
    };
    // n gives each case its own code (P1, P2 and so on), so a record stored by an earlier case
    // that saved cannot satisfy a later lookup. Each case gets a fresh window, which is reset at
    // the end of the loop.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string code = "P" + std::to_string(++n);
        shown.clear();
        Open();
        NewProfile(code);
        c.enter(*this);
        Save();
        if (c.message.empty()) {
            EXPECT_TRUE(shown.empty()) << shown.front();
            EXPECT_EQ(Stored(code, "DESC"), "PROFILE " + code);
        } else {
            // A refused save shows exactly one message. The window moves to the page of the
            // offending control, focuses that control, and the code lookup finds nothing.
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0], c.message + ".");  // as the error box shows it
            EXPECT_EQ(Page(), c.page);
            EXPECT_EQ(Focused(), c.focus);
            EXPECT_EQ(Stored(code, "DESC"), "(missing)");
        }
        window.reset();
    }
}

TEST_F(VoiceImportEditor, ALegacyFormatNameIsShownAndSavedUnderItsCurrentName) {
    // Stored under the legacy name DVI WAV with a date stamp that the save must replace.
    AddProfile({{"CODE", "OLD"}, {"DESC", "OLD ONE"}, {"PATH", "/in"}, {"FORMAT", "DVI WAV"}, {"DEFSITE", "1"},
                {"DATELASTMODIFIED", "01/02/2020 10:00:00"}});
    Open();
    QTest::mouseClick(window->btnEdit, Qt::LeftButton);
    // The legacy name is shown under its current name.
    EXPECT_EQ(window->cboFormat->currentText().toStdString(), "DVI_WAV");
    // The conversion alone marks the record modified, so the save writes the new name and a new
    // stamp. The save test shows that the stamp is only set for a modified record.
    EXPECT_TRUE(window->Table1->Modified());
    Save();
    EXPECT_TRUE(shown.empty()) << shown.front();
    EXPECT_EQ(Stored("OLD", "FORMAT"), "DVI_WAV");
    EXPECT_NE(Stored("OLD", "DATELASTMODIFIED"), "01/02/2020 10:00:00");
}

TEST_F(VoiceImportEditor, TrainingJobsAreNeverImported) {
    Open();
    NewProfile("VR1");
    // NoImport starts unticked for a new profile; the save sets it once training is ticked.
    EXPECT_FALSE(window->CheckBox("NoImport")->isChecked());
    ClickTab("Voice Rec Training");
    Tick(window->chkVRTraining);
    Type("VRDocExt", "rtf");
    Save();
    EXPECT_TRUE(shown.empty()) << shown.front();
    EXPECT_EQ(Stored("VR1", "VRTRAINING"), "True");
    // "rtf" is stored as RTF, since that edit upper-cases.
    EXPECT_EQ(Stored("VR1", "VRDOCEXT"), "RTF");
    EXPECT_EQ(Stored("VR1", "NOIMPORT"), "True");
}

TEST_F(VoiceImportEditor, TheMiscPageEditsTheMemoWithItsDefaults) {
    // The memo names its keys in mixed case and adds a key the page does not know.
    AddProfile({{"CODE", "M1"}, {"DESC", "M"}, {"PATH", "/in"}, {"FORMAT", "MP3"},
                {"MISC", "DictaphoneSubjectField=4\r\nConvertDSStoWav=1\r\nStale=x"}});
    // Moves the fixture's handle onto the record so its typed view reads this memo. The worktype
    // key is absent, yet it reads as 1.
    profiles.First();
    EXPECT_EQ(profiles.Misc().dictaphoneWorkTypeField, 1);  // the typed view reads the default too
    Open();
    QTest::mouseClick(window->btnEdit, Qt::LeftButton);
    ClickTab("Misc");
    auto field = [&](int slot) { return qobject_cast<QLineEdit*>(window->ParamsBox->Slot(slot)); };
    // A tenth slot must exist, one for each of the ten keys listed in the creation test.
    ASSERT_NE(field(10), nullptr);
    EXPECT_EQ(window->ParamsBox->SlotLabel(1)->text().toStdString(), "Dictaphone Worktype Field #:");
    EXPECT_EQ(field(1)->text().toStdString(), "1");  // absent: its default
    EXPECT_EQ(field(2)->text().toStdString(), "4");
    // Slots 7 and 8 are the two conversion flags in key order: the stored 1 shows as Y, and the
    // absent key as N.
    EXPECT_EQ(field(8)->text().toStdString(), "Y");
    EXPECT_EQ(field(7)->text().toStdString(), "N");
    QTest::keyClicks(field(1), "");  // the focus is on the first field
    // Only the fifth slot, the voice extension override, gets text.
    field(5)->setFocus();
    QTest::keyClicks(field(5), "wav");
    Save();
    EXPECT_TRUE(shown.empty()) << shown.front();
    const std::string misc = Stored("M1", "MISC");
    // The saved memo uses upper-case keys in the fixed order. It keeps the values read, adds the
    // new one and drops the unknown key.
    EXPECT_NE(misc.find("DICTAPHONEWORKTYPEFIELD=1\r\nDICTAPHONESUBJECTFIELD=4\r\n"), std::string::npos) << misc;
    EXPECT_NE(misc.find("OVERRIDEVOICEEXT=wav\r\n"), std::string::npos) << misc;
    EXPECT_NE(misc.find("CONVERTDSSTOWAV=1\r\n"), std::string::npos) << misc;
    EXPECT_EQ(misc.find("STALE"), std::string::npos) << misc;
    // A fresh handle checks that the typed view parses the saved memo back.
    VoiceImport_Table t;
    t.Open(0, Installation().sharedFolder);
    ASSERT_TRUE(t.FindKey({"", "M1"}));
    EXPECT_EQ(t.Misc().overrideVoiceExt, "wav");
    EXPECT_EQ(t.Misc().dictaphoneSubjectField, 4);
}

TEST_F(VoiceImportEditor, TimeZonesArePickedFromTheMenuAndLettersTypedInUpperCase) {
    Open();
    NewProfile("TZ");
    ClickTab("Time Zones");
    QPlainTextEdit* memo = window->memSiteTZList;
    memo->setFocus();
    // The memo line starts with a site and "="; triggering the PST action then inserts the zone at
    // the cursor.
    QTest::keyClicks(memo, "100=");
    QAction* pst = nullptr;
    for (QAction* a : window->PopupMenuTZ->actions()) pst = a->text() == "PST" ? a : pst;
    ASSERT_NE(pst, nullptr);
    pst->trigger();
    QTest::keyClick(memo, Qt::Key_Return);
    QTest::keyClicks(memo, "200=est");
    // Lower-case letters typed into the memo come out in upper case. The widget separates lines
    // with \n, while the stored SITETZLIST uses \r\n.
    EXPECT_EQ(memo->toPlainText().toStdString(), "100=PST\n200=EST");
    ClickTab("Voice Filename");
    // The group expression is also upper-cased as it is typed.
    Type(window->memGroupExpr, "left(x,2)");
    EXPECT_EQ(window->memGroupExpr->toPlainText().toStdString(), "LEFT(X,2)");
    Type("SubjectField", "m");
    Type("SitePiece", "3");
    Save();
    EXPECT_TRUE(shown.empty()) << shown.front();
    EXPECT_EQ(Stored("TZ", "SITETZLIST"), "100=PST\r\n200=EST");
    EXPECT_EQ(Stored("TZ", "GROUPEXPR"), "LEFT(X,2)");
    EXPECT_EQ(Stored("TZ", "SUBJECTFIELD"), "M");
    EXPECT_EQ(Stored("TZ", "SITEPIECE"), "3");
}

TEST_F(VoiceImportEditor, BuildInputPathAsksBeforeReplacingAPath) {
    Open();
    QTest::mouseClick(window->btnNew, Qt::LeftButton);
    QTest::mouseClick(window->btnBuildPath, Qt::LeftButton);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], "Please specify the Audio format first.");
    Pick(window->cboFormat, "MP3");
    Type("Path", "/srv/mine");
    // No is tried first, so the second click still finds /srv/mine and asks the same question. Yes
    // then replaces the path with the one built from an empty site (allsites) and MP3.
    const struct {
        bool answer;
        std::string path;
    } cases[] = {{false, "/srv/mine"}, {true, "%root%/public/sites/allsites/mp3/prod"}};
    for (const auto& c : cases) {
        asked.clear();
        answer = c.answer;
        QTest::mouseClick(window->btnBuildPath, Qt::LeftButton);
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0], "OK to replace /srv/mine with %root%/public/sites/allsites/mp3/prod?");
        EXPECT_EQ(window->Edit("Path")->text().toStdString(), c.path);
    }
}

TEST_F(VoiceImportEditor, InactiveProfilesAreHiddenUntilAsked) {
    // Three profiles: inactive false, inactive never set, and inactive true. The unset one counts
    // as active, so two rows show until Show Inactive is ticked.
    AddProfile({{"CODE", "ON"}, {"INACTIVE", "F"}});
    AddProfile({{"CODE", "NULL"}});
    AddProfile({{"CODE", "OFF"}, {"INACTIVE", "T"}});
    Open();
    EXPECT_EQ(window->cxGridView->rowCount(), 2);
    Tick(window->chkShowInactive);
    // Ticking reloads the grid, so the row count is read only after the cache finishes again.
    window->cxGridView->Cache().WaitUntilComplete();
    EXPECT_EQ(window->cxGridView->rowCount(), 3);
}
