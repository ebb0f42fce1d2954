// The program configuration editor as an operator uses it: keys and clicks on Qt's offscreen
// platform over real configuration and parameter definitions tables in a temporary installation.
#include "OffscreenApp.h"
#include "editors/ProgramConfigEditor.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <stdlib.h>

#include "TempFolder.h"
#include "data/Installation.h"
#include "editors/ParamsBox.h"
#include "maint/MaintLog.h"
#include "util/Dialogs.h"
#include "util/FileUtil.h"

using namespace kv;

namespace {

// Tests the program configuration editor window by clicks and keys on an offscreen Qt application.
// The ConfigEditor fixture points the installation at a temporary folder, installs operator dialog
// hooks that record each question and message and answer with `answer`, and opens the
// configuration and parameter definitions tables. Tests add records through these tables, open
// TFormConfig1 on them and drive its lookup grid, Main, Data Fields and Mapping pages. Stored then
// reads the result back from a freshly opened table. TearDown closes the window before removing
// the hooks and restoring the saved installation.
QApplication& App() { return kv::test::OffscreenApp("config_editor_tests"); }

// Fields in the order Add writes them to PROGRAM, SITE, DIRECTION, DATATYPE, PROD-TEST, DESC and
// DATA.
struct Record {
    std::string program, site, direction, datatype, prodTest, desc, data;
};

class ConfigEditor : public ::testing::Test {
public:
    void SetUp() override {
        // The application must exist before any widget is built.
        App();
        // The whole installation is copied so TearDown can restore it after the tests change its
        // folders and modes.
        saved_ = Installation();
        SetRootFolder(dir.Path() + "root");
        Installation().programFolder = dir.Path() + "bin/";
        std::filesystem::create_directories(Installation().programFolder);
        Installation().sourceMode = '1';
        Installation().serverType = 0;
        // Questions are recorded and answered with `answer`; messages are recorded and their int
        // argument ignored.
        SetOperatorDialogs({[this](const std::string& q) {
                                asked.push_back(q);
                                return answer;
                            },
                            [this](const std::string& m, int) { shown.push_back(m); }});
        // Both tables are opened only after the root folder is set, so they live in the temporary
        // installation.
        config.Open(0, Installation().sharedFolder);
        params.Open(0, Installation().sharedFolder);
    }
    void TearDown() override {
        // The window goes first, while the hooks and the installation it used are still in place.
        window.reset();
        CloseMaintLog();
        SetOperatorDialogs({});
        Installation() = saved_;
    }
    void Add(const Record& r) {
        config.AppendRec();
        config.sStr("PROGRAM", r.program);
        config.sStr("SITE", r.site);
        config.sStr("DIRECTION", r.direction);
        config.sStr("DATATYPE", r.datatype);
        config.sStr("PROD-TEST", r.prodTest);
        config.sStr("DESC", r.desc);
        config.sStr("DATA", r.data);
        config.PostRec();
    }
    // FIELD holds the program name and DATA the definition lines, one per CRLF-separated line.
    void AddDefinitions(const std::string& program, const std::string& data) {
        params.AppendRec();
        params.sStr("FIELD", program);
        params.sStr("DATA", data);
        params.PostRec();
    }
    void Open() {
        window = std::make_unique<TFormConfig1>();
        window->FormCreate();
        window->show();
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        // The grid is filled in the background, so row counts and the Edit button wait for the
        // cache.
        window->cxGridView->Cache().WaitUntilComplete();
        QTest::qWait(40);
    }
    // Opens the window on the first record's Main page, as Edit does.
    void OpenFirst() {
        Open();
        // Edit opens the record under the grid cursor, which is the first one after Open.
        QTest::mouseClick(window->btnEdit, Qt::LeftButton);
        ASSERT_EQ(Page(), "Main");
    }
    void Type(QLineEdit* edit, const std::string& text) {
        // Clearing and typing go through keys, so the editor's own key handling applies, such as
        // the upper case seen in stored values.
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, QString::fromStdString(text));
    }
    // Picks an item of a drop-down list with the keys, as an operator does.
    void Choose(QComboBox* list, const std::string& item) {
        list->setFocus();
        // Home, then Down at most count times. If the item is absent, the loop ends and the
        // assertion fails.
        QTest::keyClick(list, Qt::Key_Home);
        for (int i = 0; i < list->count() && list->currentText().toStdString() != item; ++i)
            QTest::keyClick(list, Qt::Key_Down);
        ASSERT_EQ(list->currentText().toStdString(), item);
    }
    void ClickTab(const QString& caption) {
        QTabBar* bar = window->PageControl1->tabBar();
        for (int i = 0; i < bar->count(); ++i) {
            // Every tab with a matching caption is clicked at its centre.
            if (bar->tabText(i) == caption) QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(i).center());
        }
    }
    std::string Page() const { return window->PageControl1->tabText(window->PageControl1->currentIndex()).toStdString(); }
    std::string Focused() const {
        QWidget* w = QApplication::focusWidget();
        return w ? w->objectName().toStdString() : "(none)";
    }
    std::vector<std::string> Items(QComboBox* list) const {
        std::vector<std::string> items;
        for (int i = 0; i < list->count(); ++i) items.push_back(list->itemText(i).toStdString());
        return items;
    }
    // The stored value of a field of the first record.
    std::string Stored(const std::string& field) {
        // A separate table instance reads what was written, not the editor's buffer. It gives
        // "(missing)" when there are no records.
        Config_Table t;
        t.Open(0, Installation().sharedFolder);
        t.First();
        return t.Eof() ? "(missing)" : t.vStr(field);
    }
    void Save() { QTest::mouseClick(window->btnSave, Qt::LeftButton); }
    // The caption of the field in slot n of the parameters box, "" when none.
    std::string SlotCaption(int n) const {
        QLabel* label = window->ParamsBox->SlotLabel(n);
        return label ? label->text().toStdString() : "";
    }
    std::string SlotText(int n) const {
        auto* edit = qobject_cast<QLineEdit*>(window->ParamsBox->Slot(n));
        // "(none)" covers both an empty slot and a control that is not a line edit.
        return edit ? edit->text().toStdString() : "(none)";
    }

    test::TempFolder dir;
    Config_Table config;
    Params_Table params;
    std::unique_ptr<TFormConfig1> window;
    std::vector<std::string> asked, shown;
    // Questions are answered no unless a test sets this.
    bool answer = false;

private:
    TInstallation saved_;
};

}  // namespace

TEST_F(ConfigEditor, LookupGridPagesAndMainPage) {
    Add({"KVMPI", "ABC", "INBOUND", "HL7-ADT", "PROD", "ADT FEED", ""});
    Open();
    std::vector<std::string> tabs;
    for (int i = 0; i < window->PageControl1->count(); ++i) tabs.push_back(window->PageControl1->tabText(i).toStdString());
    EXPECT_EQ(tabs, (std::vector<std::string>{"Lookup", "Main", "Data Fields", "Mapping"}));
    std::vector<std::string> columns;
    for (int c = 0; c < window->cxGridView->columnCount(); ++c)
        columns.push_back(window->cxGridView->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString().toStdString());
    EXPECT_EQ(columns, (std::vector<std::string>{"Domain", "Program ", "Site", "Data Type", "Direction", "Prod / Test",
                                                 "Description", "Inactive"}));
    // Column 0, Domain, is hidden; the program column is shown.
    EXPECT_TRUE(window->cxGrid->isColumnHidden(0));
    EXPECT_FALSE(window->cxGrid->isColumnHidden(1));
    EXPECT_TRUE(window->chkShowInactive->isVisibleTo(window.get()));
    EXPECT_FALSE(window->findChild<QAction*>("Clonecurrentrecord1")->isVisible());
    EXPECT_FALSE(window->findChild<QAction*>("popClone")->isVisible());
    EXPECT_FALSE(window->edtSearch->isEnabled());
    EXPECT_TRUE(window->windowFlags() & Qt::WindowMinimizeButtonHint);
    // Choosing an index to sort by leaves the search box disabled.
    window->cboSortBy->setCurrentIndex(1);
    window->cboSortBy->setCurrentIndex(0);
    EXPECT_FALSE(window->edtSearch->isEnabled());

    QTest::mouseClick(window->btnEdit, Qt::LeftButton);
    EXPECT_EQ(Page(), "Main");
    EXPECT_EQ(Focused(), "cboProgram");
    // With source mode "1" nine programs are offered; INBOUND offers 37 data types, and the
    // direction list starts blank.
    EXPECT_EQ(Items(window->cboProgram), (std::vector<std::string>{"KVFTP", "KVHL7PROC", "KVMFN", "KVMPI", "KVORDER",
                                                                   "KVPTLOC", "KVRECV", "KVREPIMP", "KVSCHED"}));
    EXPECT_EQ(window->cboProgram->currentText().toStdString(), "KVMPI");
    EXPECT_EQ(window->cboDirection->currentText().toStdString(), "INBOUND");
    EXPECT_EQ(window->cboDatatype->count(), 37);
    EXPECT_EQ(window->cboDatatype->currentText().toStdString(), "HL7-ADT");
    EXPECT_EQ(window->cboProdTest->currentText().toStdString(), "PROD");
    EXPECT_EQ(window->edtSite->text().toStdString(), "ABC");
    EXPECT_EQ(Items(window->cboDirection), (std::vector<std::string>{"", "INBOUND", "OUTBOUND"}));
    ClickTab("Mapping");
    EXPECT_EQ(Focused(), "memMapping");
    // The Mapping page focuses its memo and its format-code label names the direction.
    EXPECT_NE(window->findChild<QLabel*>("lblFormatCodes")->text().indexOf("HL7 INBOUND FORMAT CODES"), -1);
}

TEST_F(ConfigEditor, AnOperatorAddsAConfiguration) {
    Open();
    EXPECT_EQ(window->WizardScript, "CONFIG");
    QTest::mouseClick(window->btnNew, Qt::LeftButton);
    ASSERT_EQ(Page(), "Main");
    Choose(window->cboProgram, "KVORDER");
    Type(window->edtSite, "site1");
    Choose(window->cboDirection, "OUTBOUND");
    // OUTBOUND narrows the data types to 15.
    EXPECT_EQ(window->cboDatatype->count(), 15);
    Choose(window->cboDatatype, "HL7-REPORTS");
    Choose(window->cboProdTest, "TEST1");
    Type(window->edtDesc, "orders out");
    // The trailing "x" is refused, so 30 is stored.
    Type(window->edtRunSecs, "30x");
    Save();
    // gtest only evaluates the streamed message when the check fails, so front() is reached only
    // when a message exists.
    EXPECT_TRUE(shown.empty()) << shown.front();
    EXPECT_EQ(Page(), "Lookup");
    EXPECT_EQ(Stored("PROGRAM"), "KVORDER");
    EXPECT_EQ(Stored("SITE"), "SITE1");
    EXPECT_EQ(Stored("DIRECTION"), "OUTBOUND");
    EXPECT_EQ(Stored("DATATYPE"), "HL7-REPORTS");
    EXPECT_EQ(Stored("PROD-TEST"), "TEST1");
    EXPECT_EQ(Stored("DESC"), "ORDERS OUT");
    EXPECT_EQ(Stored("RUNSECS"), "30");
    EXPECT_EQ(Stored("USERLASTMODIFIED"), "");
    // The modification stamp matches the length of "MM/DD/YYYY HH:MM:SS"; the user field stays
    // empty.
    EXPECT_EQ(Stored("DATELASTMODIFIED").size(), std::string("MM/DD/YYYY HH:MM:SS").size());
}

// Each required list refuses the save with its message, on the Main page, focused on the list.
TEST_F(ConfigEditor, RequiredListsRefuseTheSave) {
    struct Case {
        Record record;
        std::string message, focus;
    };
    // KVNONE is not among the programs offered, and RTF is not among the INBOUND data types.
    const std::vector<Case> cases = {
        {{"KVNONE", "", "INBOUND", "HL7-ADT", "", "", ""}, "PROGRAM is a required field", "cboProgram"},
        {{"KVMPI", "", "", "HL7-ADT", "", "", ""}, "DIRECTION is a required field", "cboDirection"},
        {{"KVMPI", "", "INBOUND", "RTF", "", "", ""}, "DATA TYPE is a required field", "cboDatatype"},
        {{"KVMPI", "", "INBOUND", "hl7-adt", "", "", ""}, "", ""},  // found without regard to case
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        shown.clear();
        config.First();
        while (!config.Eof()) config.DeleteRec();
        Add(c.record);
        OpenFirst();
        Type(window->edtDesc, "changed");
        // The save starts from the Mapping page, so a refusal has to bring back Main.
        ClickTab("Mapping");
        Save();
        if (c.message.empty()) {
            EXPECT_TRUE(shown.empty());
            EXPECT_EQ(Stored("DESC"), "CHANGED");
        } else {
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0], c.message + ".");  // as the error box shows it
            EXPECT_EQ(Page(), "Main");
            EXPECT_EQ(Focused(), c.focus);
            EXPECT_EQ(Stored("DESC"), "");
        }
        // A fresh window per case.
        window.reset();
    }
}

TEST_F(ConfigEditor, ChangingTheDirectionClearsTheDataTypeAndRefusesTheSave) {
    Add({"KVMPI", "", "INBOUND", "HL7-ADT", "PROD", "", ""});
    OpenFirst();
    ASSERT_EQ(window->cboDatatype->currentText().toStdString(), "HL7-ADT");
    Choose(window->cboDirection, "OUTBOUND");
    // Changing the direction clears the data type choice and swaps in the OUTBOUND list, which
    // starts with CDA.
    EXPECT_EQ(window->cboDatatype->currentIndex(), -1);
    EXPECT_EQ(Items(window->cboDatatype).front(), "CDA");
    Save();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], "DATA TYPE is a required field.");
    EXPECT_EQ(Focused(), "cboDatatype");
    // The refused save left the stored direction as it was.
    EXPECT_EQ(Stored("DIRECTION"), "INBOUND");
    Choose(window->cboDirection, "");
    // A blank direction leaves no data types at all.
    EXPECT_EQ(window->cboDatatype->count(), 0);
}

TEST_F(ConfigEditor, SourceModeTwoOffersFourProgramsAndAnOtherProgramShowsNoSelection) {
    Installation().sourceMode = '2';
    Installation().hostRootPath = dir.Path() + "host";  // where the maintenance log goes outside source mode "1"
    std::filesystem::create_directories(dir.Path() + "host/system/logs/kvfile");
    AddDefinitions("KVMPI", "Port;Port;c;5");
    Add({"KVMPI", "", "INBOUND", "HL7-ADT", "PROD", "", "PORT=7"});
    OpenFirst();
    // Source mode "2" offers four programs, none of them KVMPI, so nothing is selected. Data
    // Fields then has no slots even though KVMPI has definitions.
    EXPECT_EQ(Items(window->cboProgram), (std::vector<std::string>{"KVFTP", "KVHL7PROC", "KVREMALERT", "KVUPLOAD"}));
    EXPECT_EQ(window->cboProgram->currentIndex(), -1);
    ClickTab("Data Fields");
    EXPECT_EQ(window->ParamsBox->Slot(1), nullptr);
    Type(window->edtDesc, "x");
    Save();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], "PROGRAM is a required field.");
    EXPECT_EQ(Page(), "Main");
}

TEST_F(ConfigEditor, TheDataFieldsPageFollowsTheProgramChosen) {
    AddDefinitions("KVMPI", "#Connection\r\nPort;Port;c;5;n;n;2575\r\nHost;Host;c;20");
    AddDefinitions("KVFTP", "Host;FTP host;c;30\r\nUser;FTP user;c;10;n;n;anonymous\r\nPassive;Passive;b;1");
    Add({"KVMPI", "", "INBOUND", "HL7-ADT", "PROD", "", "HOST=mpi.local\r\nPORT=\r\nPASSIVE=1"});
    OpenFirst();
    ClickTab("Data Fields");
    // Slot 1 holds the heading, so Port is slot 2.
    EXPECT_EQ(SlotCaption(2), "Port:");
    EXPECT_EQ(SlotText(2), "2575");  // the default for an empty stored value
    EXPECT_EQ(SlotText(3), "mpi.local");
    ClickTab("Main");
    Choose(window->cboProgram, "KVFTP");
    ClickTab("Data Fields");
    EXPECT_EQ(SlotCaption(1), "FTP host:");
    EXPECT_EQ(SlotText(1), "mpi.local");  // filled from the DATA memo by key
    EXPECT_EQ(SlotText(2), "anonymous");  // otherwise from the default
    // A stored PASSIVE of 1 shows as Y.
    EXPECT_EQ(SlotText(3), "Y");
    Save();
    EXPECT_TRUE(shown.empty()) << shown.front();
    EXPECT_EQ(Stored("PROGRAM"), "KVFTP");
    // The saved memo follows the KVFTP definitions, so PORT is dropped.
    EXPECT_EQ(Stored("DATA"), "HOST=mpi.local\r\nUSER=anonymous\r\nPASSIVE=1");
}

TEST_F(ConfigEditor, AnEmptyRequiredParameterRefusesTheSaveWithoutSwitchingPages) {
    AddDefinitions("KVMPI", "Port;Port;c;5;y");
    Add({"KVMPI", "", "INBOUND", "HL7-ADT", "PROD", "OLD", ""});
    OpenFirst();
    Type(window->edtDesc, "new");
    Save();
    ASSERT_EQ(shown.size(), 1u);
    // The refusal keeps the Main page rather than switching to Data Fields, and DESC is not
    // stored.
    EXPECT_EQ(shown[0], "Please enter a value for required field.");
    EXPECT_EQ(Page(), "Main");
    EXPECT_EQ(Stored("DESC"), "OLD");
}

TEST_F(ConfigEditor, SavingUnchangedLeavesTheStampAndTheParameters) {
    AddDefinitions("KVMPI", "Port;Port;c;5;n;n;2575");
    Add({"KVMPI", "", "INBOUND", "HL7-ADT", "PROD", "", "OTHER=1"});
    OpenFirst();
    ClickTab("Data Fields");
    Save();
    EXPECT_TRUE(shown.empty()) << shown.front();
    // Saving unchanged keeps the memo with OTHER and no PORT default, and writes no stamp.
    EXPECT_EQ(Stored("DATA"), "OTHER=1");
    EXPECT_EQ(Stored("DATELASTMODIFIED"), "");
}

TEST_F(ConfigEditor, StandardMappingsAskAndLoadFromTheProgramFolder) {
    // Only the ADT file is written to the program folder.
    std::ofstream(Installation().programFolder + "hl7_adt.map") << "LASTNAME,PID,5,1,\r\nDOB,PID,7,,DATE";
    Add({"KVMPI", "", "INBOUND", "HL7-ADT", "PROD", "", ""});
    config.First();
    config.Edit();
    config.sStr("MAPPING", "OLD,PID,1,,");
    config.PostRec();
    OpenFirst();
    ClickTab("Mapping");
    const struct {
        QPushButton* button;
        bool yes;
        std::string question, memo;
    } cases[] = {
        {window->btnHL7ADT, false, "OK to load the mapping table with a standard ADT mapping?", "OLD,PID,1,,"},
        {window->btnHL7ORM, true, "OK to load the mapping table with a standard ORDERS (ORM) mapping?", "OLD,PID,1,,"},
        {window->btnHL7MFN, true, "OK to load the mapping table with a standard MFN mapping?", "OLD,PID,1,,"},
        {window->BtnHL7SUI, true, "OK to load the mapping table with a standard SUI mapping?", "OLD,PID,1,,"},
        {window->btnHL7ADT, true, "OK to load the mapping table with a standard ADT mapping?",
         "LASTNAME,PID,5,1,\nDOB,PID,7,,DATE"},
    };
    // A no answer leaves the memo. The test expects ORM, MFN and SUI to leave it too even when
    // answered yes. Only the last ADT yes loads the file, and the memo shows its lines joined by
    // bare line feeds.
    for (const auto& c : cases) {
        asked.clear();
        answer = c.yes;
        QTest::mouseClick(c.button, Qt::LeftButton);
        EXPECT_EQ(asked, std::vector<std::string>{c.question});
        EXPECT_EQ(window->memMapping->toPlainText().toStdString(), c.memo) << c.question;
        // The record counts as modified only once the memo has changed.
        EXPECT_EQ(window->Table1->Modified(), c.memo != "OLD,PID,1,,") << c.question;
    }
    EXPECT_EQ(window->btnHL7ORM->text().toStdString(), "HL7 Orders");
    EXPECT_EQ(window->BtnHL7SUI->text().toStdString(), "HL7 SIU");
    Save();
    // Saved with CRLF line ends again.
    EXPECT_EQ(Stored("MAPPING"), "LASTNAME,PID,5,1,\r\nDOB,PID,7,,DATE");
}

TEST_F(ConfigEditor, LoadFileReplacesTheMappingWithTheChosenFileUnlessItIsTooLarge) {
    std::filesystem::create_directories(Installation().rootFolder);
    const std::string file = Installation().rootFolder + "custom.map";
    std::ofstream(file) << "MRN,PID,3,1,\r\nSSN,PID,19,,SSN\r\n";
    const std::string huge = Installation().rootFolder + "huge.map";
    std::ofstream(huge) << "MRN";
    // One byte past kLoadTextFileLimit; the error states the limit as 16777216 bytes.
    std::filesystem::resize_file(huge, kLoadTextFileLimit + 1);
    Add({"KVMPI", "", "INBOUND", "HL7-ADT", "PROD", "", ""});
    OpenFirst();
    ClickTab("Mapping");
    const struct {
        std::string file, memo, shown;  // the memo after the click ("": as it was), the error shown
    } cases[] = {
        {huge, "", "File " + huge + " passes the limit of 16777216 bytes."},
        {file, "MRN,PID,3,1,\nSSN,PID,19,,SSN", ""},
    };
    for (const auto& c : cases) {
        shown.clear();
        const std::string before = window->memMapping->toPlainText().toStdString();
        std::string directory;
        // The click blocks in the modal file dialog, so this zero-delay timer runs inside it. It
        // records the starting folder, picks the file and accepts.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            directory = dialog->directory().absolutePath().toStdString() + "/";
            dialog->selectFile(QString::fromStdString(c.file));
            static_cast<QDialog*>(dialog)->accept();
        });
        QTest::mouseClick(window->btnLoadFile, Qt::LeftButton);
        EXPECT_EQ(directory, Installation().rootFolder) << c.file;
        // The too-large file leaves the memo as it was; the other replaces it, dropping the
        // trailing line break.
        EXPECT_EQ(window->memMapping->toPlainText().toStdString(), c.memo.empty() ? before : c.memo) << c.file;
        EXPECT_EQ(shown, c.shown.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.shown}) << c.file;
    }
    Save();
    EXPECT_TRUE(shown.empty()) << shown.front();
    EXPECT_EQ(Stored("MAPPING"), "MRN,PID,3,1,\r\nSSN,PID,19,,SSN");
}

TEST_F(ConfigEditor, InactiveConfigurationsAreHiddenUntilAsked) {
    Add({"KVMPI", "A", "INBOUND", "HL7-ADT", "PROD", "", ""});
    Add({"KVMPI", "B", "INBOUND", "HL7-ADT", "PROD", "", ""});
    config.Last();
    config.Edit();
    // The last record is marked inactive.
    config.sBool("INACTIVE", true);
    config.PostRec();
    Open();
    EXPECT_EQ(window->cxGridView->rowCount(), 1);
    // The click lands 6 pixels from the left at mid-height, on the box itself, and the grid is
    // reloaded in the background, hence the wait.
    QTest::mouseClick(window->chkShowInactive, Qt::LeftButton, {}, QPoint(6, window->chkShowInactive->height() / 2));
    window->cxGridView->Cache().WaitUntilComplete();
    EXPECT_EQ(window->cxGridView->rowCount(), 2);
}
