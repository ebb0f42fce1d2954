// The maintenance window as an operator uses it: keys and clicks on Qt's offscreen platform over
// a real table in a temporary folder, a second process where a record lock matters, and the
// maintenance log table the window writes.
#include "OffscreenApp.h"
#include "maint/FileMaintWindow.h"
#include "maint/FilterDialog.h"
#include "maint/FindBar.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFormLayout>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QTabBar>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QToolButton>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>

#include "SampleMaintWindow.h"
#include "SqliteTestDb.h"
#include "TempFolder.h"
#include "data/Installation.h"
#include "maint/MaintEntryPoints.h"
#include "maint/MaintLog.h"
#include "maint/SaveDialog.h"
#include "util/DateText.h"
#include "util/Dialogs.h"
#include "util/FileUtil.h"
#include "util/StrUtil.h"

using namespace kv;
using kv::test::TFormSampleMnt;

namespace {

QApplication& App() { return kv::test::OffscreenApp("maint_window_tests"); }

// Answers the next modal dialog (a prompt, the save question, a file dialog) once it is up.
void AnswerModal(std::function<void(QWidget*)> answer) {
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, answer] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) return;
        timer->stop();
        timer->deleteLater();
        answer(modal);
    });
    timer->start();
}

void ClickButton(QWidget* dialog, const char* name) {
    auto* button = dialog->findChild<QPushButton*>(name);
    ASSERT_NE(button, nullptr) << name;
    QTest::mouseClick(button, Qt::LeftButton);
}

// Types into the prompt window (or the line `editName` of another dialog: the filter builder's
// expression) and presses Enter (or Escape with `cancel`).
void AnswerPrompt(const std::string& text, bool cancel = false, const char* editName = "edtPrompt") {
    AnswerModal([text, cancel, editName](QWidget* prompt) {
        auto* edit = prompt->findChild<QLineEdit*>(editName);
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, QString::fromStdString(text));
        QTest::keyClick(edit, cancel ? Qt::Key_Escape : Qt::Key_Return);
    });
}

void AnswerFileDialog(const std::string& path) {
    AnswerModal([path](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        dialog->selectFile(QString::fromStdString(path));
        QMetaObject::invokeMethod(dialog, "accept");
    });
}

class MaintWindow : public ::testing::Test {
public:
    void SetUp() override {
        App();
        SetRootFolder(dir.Path() + "root");
        Installation().sourceMode = '1';
        Installation().serverType = 0;
        SetOperatorDialogs({[this](const std::string& q) {
                                asked.push_back(q);
                                return answer;
                            },
                            [this](const std::string& m, int) { shown.push_back(m); }});
        TKstAdsTable::SetShowDeleted(false);
        setenv("APPDATA", (dir.Path() + "appdata").c_str(), 1);  // the per-user settings file of this test
    }
    void TearDown() override {
        window.reset();
        unsetenv("APPDATA");
        CloseMaintLog();
        SetOperatorDialogs({});
        SetGlobalEditEntry({});
        SetOpenUrl({});
    }
    // Fills the sample table before the window opens it.
    void Seed(const std::vector<std::string>& codes) {
        kv::test::Sample_Table t;
        t.Open(folder);
        for (size_t i = 0; i < codes.size(); ++i) t.Add(codes[i], static_cast<double>(i), "01/0" + std::to_string(1 + i % 9) + "/2020");
    }
    // Fills the sample table with `count` records in one transaction: codes K00000, K00001...
    // entered last first, so record order is not key order, a hundred records a day.
    void SeedMany(int count) {
        {
            kv::test::Sample_Table t;
            t.Open(folder);
        }
        kv::test::SqliteTestDb db(folder + "SAMPLE.ADT");
        db.Exec("BEGIN");
        for (int i = count - 1; i >= 0; --i) {
            db.Exec("INSERT INTO SAMPLE (CODE, QTY, STARTDATE) VALUES ('K" + PadLeft(std::to_string(i), 5, '0') + "', " +
                    std::to_string(i % 10) + ", '2020-01-" + PadLeft(std::to_string(1 + i / 100), 2, '0') + "')");
        }
        db.Exec("COMMIT");
    }
    void Open(bool withIndexes = true) {
        window = std::make_unique<TFormSampleMnt>(folder, withIndexes);
        window->FormCreate();
        window->show();
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        Settle();
    }
    // Lets the background count finish and reach the grid and the record counter.
    void Settle() {
        window->cxGridView->Cache().WaitUntilComplete();
        QTest::qWait(40);
    }
    // A key as the operator presses it in the window (which a closed dialog may have left inactive).
    void Key(Qt::Key key) {
        QApplication::setActiveWindow(window.get());
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus && focus->window() == window.get() ? focus : window.get(), key);
    }
    void Click(QPushButton* b) { QTest::mouseClick(b, Qt::LeftButton); }
    void ClickTab(int index) {
        QTabBar* bar = window->PageControl1->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
    }
    void Menu(const char* name) {
        auto* action = window->findChild<QAction*>(name);
        ASSERT_NE(action, nullptr) << name;
        action->trigger();
    }
    void Type(QLineEdit* edit, const std::string& text) {
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, QString::fromStdString(text));
    }
    bool OnLookup() const { return window->PageControl1->currentWidget() == window->TabSheetLookup; }
    std::string Counter() const { return window->lblRecords->text().toStdString(); }
    int Rows() const { return window->cxGridView->rowCount(); }
    std::vector<std::string> Codes() {
        kv::test::Sample_Table t;
        t.Open(folder);
        std::vector<std::string> codes;
        for (t.First(); !t.Eof(); t.Next()) codes.push_back(t.vStr("CODE"));
        return codes;
    }
    // The maintenance log of today: "STATUSDESC|MSG" per record.
    std::vector<std::string> Log() {
        std::vector<std::string> lines;
        CommLog_Table log;
        log.OpenLog(0, dir.Path() + "root/system/logs/kvfile/", DateToYYMMDD(TodayText()), false);
        for (log.First(); !log.Eof(); log.Next()) lines.push_back(log.vStr("STATUSDESC") + "|" + log.vStr("MSG"));
        return lines;
    }
    std::string Last(const std::vector<std::string>& v) const { return v.empty() ? "(none)" : v.back(); }

    kv::test::TempFolder dir;
    std::string folder = dir.Path();
    std::unique_ptr<TFormSampleMnt> window;
    std::vector<std::string> asked, shown;
    bool answer = true;
};

std::vector<std::string> Captions(QMenu* menu) {
    std::vector<std::string> captions;
    for (QAction* a : menu->actions()) captions.push_back(a->isSeparator() ? "-" : a->text().toStdString());
    return captions;
}

}  // namespace

TEST_F(MaintWindow, LayoutMenusAndTheHooksAtCreation) {
    Seed({"B", "A"});
    Open();
    EXPECT_EQ(window->hooks, (std::vector<std::string>{"OpenTables", "AfterCreate", "PageShown"}));
    const QList<QAction*> menus = window->MainMenu->actions();
    ASSERT_EQ(menus.size(), 3);
    EXPECT_EQ(Captions(menus[0]->menu()),
              (std::vector<std::string>{"&New", "&Edit", "&Delete", "&Save", "E&xit", "-", "&Clone current record",
                                        "&Import from Corvello formatted file ...",
                                        "Export all records to Corvello formatted file...",
                                        "Export selected record to Corvello formatted file ...",
                                        "Export all records as CSV file ...", "Import from CSV file ...", "-",
                                        "Delete d&uplicates", "Global edit"}));
    EXPECT_EQ(Captions(menus[1]->menu()),
              (std::vector<std::string>{"&Hide Deleted Records", "Confirm on add of new record",
                                        "Display lookup after adding new record", "Set &Filter", "&Clear Filter"}));
    EXPECT_EQ(Captions(menus[2]->menu()), (std::vector<std::string>{"System Manager Guide"}));
    EXPECT_EQ(Captions(window->PopupMenuLookup), (std::vector<std::string>{"Edit", "Clone", "Delete", "Export"}));
    EXPECT_TRUE(window->HideDeletedRecords());
    EXPECT_FALSE(window->ConfirmOnAdd());
    EXPECT_TRUE(window->DisplayLookupAfterAdd());
    EXPECT_EQ(window->cboSortBy->count(), 3);
    EXPECT_EQ(window->cboSortBy->itemText(2).toStdString(), "NATURAL");
    EXPECT_EQ(window->windowTitle().toStdString(), "Table: SAMPLE");
    EXPECT_EQ(window->btnClose->text().toStdString(), "Exit (F12)");
    EXPECT_TRUE(window->btnSave->isHidden());
    EXPECT_FALSE(window->btnNew->isHidden());
    EXPECT_TRUE(window->chkShowInactive->isHidden());
    EXPECT_EQ(Counter(), "Record: 1 of 2");
    EXPECT_EQ(window->cxGridView->data(window->cxGridView->index(0, 0), Qt::DisplayRole).toString().toStdString(), "A");
    EXPECT_EQ(window->btnNew->toolTip().toStdString(), "Click to enter a new record.");
    // Title, system menu and close box; no minimize or maximize box.
    const Qt::WindowFlags flags = window->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::CustomizeWindowHint) && flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint) || flags.testFlag(Qt::WindowMaximizeButtonHint));
}

TEST_F(MaintWindow, AnEmptyTableRefusesEditAndDeleteAndKeepsTheLookupPage) {
    Open();
    EXPECT_EQ(Counter(), "(Empty)");
    Click(window->btnEdit);
    Click(window->btnDelete);
    ClickTab(1);
    EXPECT_TRUE(OnLookup());
    EXPECT_EQ(shown, (std::vector<std::string>{"File is empty! Choose NEW to add a record.", "File is empty!"}));
}

// Every command that would change a record another program holds refuses it at once, with the
// same message, and the program goes on (the exception handler ends it for a database error).
TEST_F(MaintWindow, ARecordLockedByAnotherProgramIsNotEditedNorDeleted) {
    Seed({"A", "B"});
    Open();
    QProcess holder;
    holder.start(MAINT_LOCK_HOLDER, {QString::fromStdString(dir.Path()), "A"});
    ASSERT_TRUE(holder.waitForReadyRead(20000));
    ASSERT_EQ(holder.readLine().trimmed().toStdString(), "locked");
    ClickTab(1);
    EXPECT_TRUE(OnLookup());
    Click(window->btnEdit);
    EXPECT_TRUE(OnLookup());
    Click(window->btnDelete);
    window->cxGrid->setFocus();
    Key(Qt::Key_Delete);  // the grid's key for Delete
    EXPECT_EQ(shown, std::vector<std::string>(4, "Record is in-use by another program."));
    EXPECT_TRUE(asked.empty());  // refused before the question
    EXPECT_TRUE(Log().empty());  // nothing logged as deleted
    EXPECT_EQ(Codes(), (std::vector<std::string>{"A", "B"}));
    holder.closeWriteChannel();
    ASSERT_TRUE(holder.waitForFinished(20000));
    ClickTab(1);  // the lock is gone with the other program
    EXPECT_FALSE(OnLookup());
    EXPECT_EQ(window->edtCode->text().toStdString(), "A");
}

TEST_F(MaintWindow, LeavingWithChangesAsksAndEachAnswerDoesItsPart) {
    Seed({"A", "B"});
    Open();
    // Cancel keeps the typed changes on screen.
    Click(window->btnNew);
    Type(window->edtCode, "NEW1");
    AnswerModal([](QWidget* dialog) {
        EXPECT_EQ(dialog->windowTitle().toStdString(), "Alert!");
        ClickButton(dialog, "btnCancel");
    });
    Key(Qt::Key_F6);
    EXPECT_FALSE(OnLookup());
    EXPECT_EQ(window->edtCode->text().toStdString(), "NEW1");
    EXPECT_TRUE(window->table.Modified());
    // Abort drops the new record; the grid is on the first record.
    AnswerModal([](QWidget* dialog) { ClickButton(dialog, "btnAbort"); });
    Key(Qt::Key_F6);
    EXPECT_TRUE(OnLookup());
    EXPECT_EQ(Codes(), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(window->table.vStr("CODE"), "A");
    EXPECT_EQ(window->cxGrid->currentIndex().row(), 0);
    // Save saves and returns to the lookup.
    Click(window->btnNew);
    Type(window->edtCode, "C");
    AnswerModal([](QWidget* dialog) { ClickButton(dialog, "btnSave"); });
    Key(Qt::Key_F6);
    EXPECT_TRUE(OnLookup());
    EXPECT_EQ(Codes(), (std::vector<std::string>{"A", "B", "C"}));
    Settle();
    EXPECT_EQ(Counter().substr(Counter().size() - 4), "of 3");
}

TEST_F(MaintWindow, EdgesOfTheSaveFlow) {
    struct Case {
        const char* name;
        std::function<void(MaintWindow&)> act;
        std::vector<std::string> codes;  // the table afterwards
        bool onLookup;
        std::string code;  // the code field on screen afterwards (edit page) or the current record
    };
    const Case cases[] = {
        {"F12 drops an unchanged new record",
         [](MaintWindow& t) {
             t.Click(t.window->btnNew);
             t.Key(Qt::Key_F12);
         },
         {"A", "B"}, true, "A"},
        {"Next on the last record saves it (BeforeSave runs) and stays",
         [](MaintWindow& t) {
             t.window->table.Last();
             t.Click(t.window->btnEdit);
             t.Key(Qt::Key_F8);
             EXPECT_EQ(t.window->table.vStr("DESC"), "(none)");
             EXPECT_EQ(t.window->windowTitle().toStdString(), "Table: SAMPLE    Key: B");
         },
         {"A", "B"}, false, "B"},
        {"Next with changes asks first; Save saves and moves on",
         [](MaintWindow& t) {
             t.Click(t.window->btnEdit);
             t.Type(t.window->edtDesc, "changed");
             AnswerModal([](QWidget* dialog) { ClickButton(dialog, "btnSave"); });
             t.Key(Qt::Key_F8);
             t.window->table.First();
             EXPECT_EQ(t.window->table.vStr("DESC"), "changed");
             t.window->table.Next();
         },
         {"A", "B"}, false, "B"},
        {"lookup after add off leaves a fresh blank record",
         [](MaintWindow& t) {
             t.Menu("DisplayLookupAfterAdd");
             t.Click(t.window->btnNew);
             t.Type(t.window->edtCode, "C");
             t.Key(Qt::Key_F10);
         },
         {"A", "B", "C"}, false, ""},
        {"confirm on add answered no keeps the record unsaved",
         [](MaintWindow& t) {
             t.Menu("ConfirmOnAdd");
             t.answer = false;
             t.Click(t.window->btnNew);
             t.Type(t.window->edtCode, "C");
             t.Key(Qt::Key_F10);
         },
         {"A", "B"}, false, "C"},
        {"a duplicate key keeps the changes on screen",
         [](MaintWindow& t) {
             t.Click(t.window->btnNew);
             t.Type(t.window->edtCode, "B");
             t.Key(Qt::Key_F10);
         },
         {"A", "B"}, false, "B"},
        {"a duplicate key of an edited record keeps its changes",
         [](MaintWindow& t) {
             t.Click(t.window->btnEdit);
             t.Type(t.window->edtCode, "B");
             t.Key(Qt::Key_F10);
         },
         {"A", "B"}, false, "B"},
        {"a required field stops the save on its page",
         [](MaintWindow& t) {
             t.Click(t.window->btnNew);
             t.Type(t.window->edtDesc, "no code");
             t.Click(t.window->btnSave);
         },
         {"A", "B"}, false, ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window.reset();
        TKstAdsTable::SetShowDeleted(false);
        folder = dir.Path() + "case" + std::to_string(++n) + "/";
        Seed({"A", "B"});
        Open();
        answer = true;
        shown.clear();
        c.act(*this);
        EXPECT_EQ(Codes(), c.codes);
        EXPECT_EQ(OnLookup(), c.onLookup);
        EXPECT_EQ((c.onLookup ? window->table.vStr("CODE") : window->edtCode->text().toStdString()), c.code);
    }
}

TEST_F(MaintWindow, MessagesOfTheSaveFlow) {
    Seed({"A", "B"});
    Open();
    Click(window->btnNew);
    Type(window->edtDesc, "kept");
    Type(window->edtCode, "B");
    window->txtNotes->setFocus();
    Key(Qt::Key_F10);
    EXPECT_EQ(Last(shown), "A record with this key already exists");
    // What the operator typed stays on screen, the cursor in the key field to correct it.
    EXPECT_FALSE(OnLookup());
    EXPECT_EQ(window->edtCode->text().toStdString(), "B");
    EXPECT_EQ(window->edtDesc->text().toStdString(), "kept");
    EXPECT_EQ(QApplication::focusWidget(), window->edtCode);
    EXPECT_EQ(Codes(), (std::vector<std::string>{"A", "B"}));
    window->edtCode->clear();
    Click(window->btnSave);
    EXPECT_EQ(Last(shown), "Code is required.");
    EXPECT_EQ(QApplication::focusWidget(), window->edtCode);
    Menu("ConfirmOnAdd");
    answer = false;
    Type(window->edtCode, "C");
    Key(Qt::Key_F10);
    EXPECT_EQ(Last(asked), "OK to add?");
    EXPECT_EQ(Codes(), (std::vector<std::string>{"A", "B"}));
    answer = true;
    Key(Qt::Key_F10);
    EXPECT_EQ(Codes(), (std::vector<std::string>{"A", "B", "C"}));
    window->table.FindPriKey({"C"});
    EXPECT_EQ(window->table.vStr("DESC"), "kept");
}

TEST_F(MaintWindow, HooksRunInTheirOrderWhenARecordIsAddedAndSaved) {
    Open();
    window->hooks.clear();
    Click(window->btnNew);
    Type(window->edtCode, "X");
    Key(Qt::Key_F10);
    EXPECT_EQ(window->hooks, (std::vector<std::string>{"InitNewRecord", "ShowRecord", "PageShown", "ValidateRecord",
                                                       "BeforeSave", "PageShown"}));
    window->table.First();
    EXPECT_EQ(window->table.vStr("DESC"), "(none)");  // written by BeforeSave
    EXPECT_EQ(window->table.vReal("QTY"), 1);         // written by InitNewRecord
}

TEST_F(MaintWindow, SearchSortAndFilter) {
    Seed({"DELTA", "ALPHA", "CHARLIE", "BRAVO"});
    Open();
    QTest::keyClicks(window->edtSearch, "ch");
    EXPECT_EQ(window->edtSearch->text().toStdString(), "CH");
    QTest::keyClick(window->edtSearch, Qt::Key_Return);
    EXPECT_EQ(window->table.vStr("CODE"), "CHARLIE");
    EXPECT_EQ(window->cxGrid->currentIndex().row(), 2);
    EXPECT_EQ(Counter(), "Record: 3 of 4");
    EXPECT_TRUE(window->edtSearch->text().isEmpty());
    // NATURAL: record order and no search.
    window->cboSortBy->setCurrentIndex(2);
    emit window->cboSortBy->activated(2);
    EXPECT_FALSE(window->edtSearch->isEnabled());
    EXPECT_EQ(window->cxGridView->data(window->cxGridView->index(0, 0), Qt::DisplayRole).toString().toStdString(), "DELTA");
    window->cboSortBy->setCurrentIndex(0);
    emit window->cboSortBy->activated(0);
    EXPECT_TRUE(window->edtSearch->isEnabled());
    EXPECT_EQ(window->cxGridView->data(window->cxGridView->index(0, 0), Qt::DisplayRole).toString().toStdString(), "ALPHA");
    // A filter typed by hand: set, then removed by an empty expression; cancelling changes nothing.
    AnswerPrompt("QTY > 1", false, "edtExpression");
    Menu("SetFilter1");
    EXPECT_EQ(window->table.Filter(), "QTY > 1");
    EXPECT_EQ(Rows(), 2);
    AnswerPrompt("", false, "edtExpression");
    Menu("SetFilter1");
    EXPECT_FALSE(window->table.Filtered());
    EXPECT_EQ(Rows(), 4);
    AnswerPrompt("QTY > 1", false, "edtExpression");
    Menu("SetFilter1");
    AnswerPrompt("QTY > 2", true, "edtExpression");
    Menu("SetFilter1");
    EXPECT_EQ(window->table.Filter(), "QTY > 1");
    EXPECT_EQ(Rows(), 2);
}

// The filter builder: a condition picked from the fields' list, an operator and a value, a second
// joined with OR, applied; the builder opens on the filter in force; a wrong expression typed by
// hand is refused where it is wrong and changes nothing; Clear removes the filter.
TEST_F(MaintWindow, TheFilterBuilderMakesChecksAndClearsFilters) {
    Seed({"DELTA", "ALPHA", "CHARLIE", "BRAVO"});  // QTY 0, 1, 2, 3
    Open();
    // Enter in the value adds the condition as the Add button does.
    const auto pick = [](FilterDialog* dialog, const char* field, int operatorDowns, const char* value, bool enter = false) {
        QTreeWidgetItem* item = dialog->lstFields->findItems(field, Qt::MatchExactly).value(0);
        ASSERT_NE(item, nullptr) << field;
        QTest::mouseClick(dialog->lstFields->viewport(), Qt::LeftButton, {}, dialog->lstFields->visualItemRect(item).center());
        dialog->cboOperator->setFocus();
        QTest::keyClick(dialog->cboOperator, Qt::Key_Home);
        for (int i = 0; i < operatorDowns; ++i) QTest::keyClick(dialog->cboOperator, Qt::Key_Down);
        dialog->edtValue->selectAll();
        QTest::keyClick(dialog->edtValue, Qt::Key_Backspace);
        QTest::keyClicks(dialog->edtValue, value);
        if (enter) QTest::keyClick(dialog->edtValue, Qt::Key_Return);
        else QTest::mouseClick(dialog->btnAdd, Qt::LeftButton);
    };
    std::string opened = "(not opened)", refusedValue, afterRefusal;
    AnswerModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<FilterDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        opened = dialog->edtExpression->text().toStdString();
        EXPECT_EQ(dialog->lstFields->findItems("QTY", Qt::MatchExactly).value(0)->text(1).toStdString(), "Numeric 8,2");
        pick(dialog, "QTY", 4, "1 OR QTY < 9");  // ">" with a value that is no number
        refusedValue = dialog->lblCheck->text().toStdString();
        pick(dialog, "QTY", 4, "2");
        QTest::keyClick(dialog->cboJoin, Qt::Key_Down);  // OR
        pick(dialog, "CODE", 0, "ALPHA", true);
        EXPECT_TRUE(dialog->isVisible());
        QTest::mouseClick(dialog->btnApply, Qt::LeftButton);
    });
    Menu("SetFilter1");
    EXPECT_EQ(opened, "");
    EXPECT_EQ(refusedValue, "QTY needs a number, not \"1 OR QTY < 9\"");
    const std::string built = "(QTY > 2) OR (CODE = \"ALPHA\")";
    EXPECT_EQ(window->table.Filter(), built);
    ASSERT_EQ(Rows(), 2);
    EXPECT_EQ(window->cxGridView->data(window->cxGridView->index(0, 0), Qt::DisplayRole).toString().toStdString(), "ALPHA");
    EXPECT_EQ(window->cxGridView->data(window->cxGridView->index(1, 0), Qt::DisplayRole).toString().toStdString(), "BRAVO");
    // A wrong hand-made expression: the message says where, the wrong part is selected, nothing is applied.
    std::string message, selected;
    bool stayedOpen = false;
    AnswerModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<FilterDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        opened = dialog->edtExpression->text().toStdString();
        dialog->edtExpression->selectAll();
        QTest::keyClicks(dialog->edtExpression, "QTY > 1 AND CODE = 5");
        QTest::keyClick(dialog->edtExpression, Qt::Key_Return);
        stayedOpen = dialog->isVisible();
        message = dialog->lblCheck->text().toStdString();
        selected = dialog->edtExpression->selectedText().toStdString();
        QTest::mouseClick(dialog->btnCancel, Qt::LeftButton);
    });
    Menu("SetFilter1");
    EXPECT_EQ(opened, built);
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(message, "Expression error at position 18: cannot compare Text with Number");
    EXPECT_EQ(selected, "=");
    EXPECT_EQ(window->table.Filter(), built);
    EXPECT_EQ(Rows(), 2);
    // Clear, then Apply: no filter.
    AnswerModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<FilterDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        QTest::mouseClick(dialog->btnClear, Qt::LeftButton);
        QTest::mouseClick(dialog->btnApply, Qt::LeftButton);
    });
    Menu("SetFilter1");
    EXPECT_FALSE(window->table.Filtered());
    EXPECT_EQ(Rows(), 4);
}

// A click on a column header sorts by the index that column begins; a second click turns it round;
// a column no index begins with says so and sorts nothing. The chooser and the header agree.
TEST_F(MaintWindow, HeaderClicksSortByTheColumnsIndex) {
    Seed({"DELTA", "ALPHA", "CHARLIE", "BRAVO"});
    Open();
    QHeaderView* header = window->cxGrid->horizontalHeader();
    const auto clickHeader = [&](int section) {
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(header->sectionViewportPosition(section) + 5, header->height() / 2));
        Settle();
    };
    const auto firstCodes = [&] {
        std::vector<std::string> codes;
        for (int r = 0; r < Rows(); ++r) codes.push_back(window->cxGridView->index(r, 0).data().toString().toStdString());
        return codes;
    };
    EXPECT_TRUE(header->isSortIndicatorShown());
    EXPECT_EQ(header->sortIndicatorSection(), 0);
    EXPECT_EQ(window->cxGridView->headerData(0, Qt::Horizontal, Qt::ToolTipRole).toString().toStdString(),
              "Click to sort by this column, again for the reverse order");
    EXPECT_EQ(window->cxGridView->headerData(1, Qt::Horizontal, Qt::ToolTipRole).toString().toStdString(),
              "Cannot sort by this column: no index of the table begins with it");
    clickHeader(0);  // the order shown already: the other way round
    EXPECT_EQ(firstCodes(), (std::vector<std::string>{"DELTA", "CHARLIE", "BRAVO", "ALPHA"}));
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    EXPECT_EQ(window->table.vStr("CODE"), "DELTA");
    EXPECT_EQ(Counter(), "Record: 1 of 4");
    EXPECT_EQ(window->cboSortBy->currentText().toStdString(), "PRIMARY");
    // Down the grid and the search box, in the order shown.
    Key(Qt::Key_Down);
    EXPECT_EQ(window->table.vStr("CODE"), "CHARLIE");
    QTest::keyClicks(window->edtSearch, "bz");
    QTest::keyClick(window->edtSearch, Qt::Key_Return);
    EXPECT_EQ(window->table.vStr("CODE"), "BRAVO");  // at or before the text, walking backwards
    clickHeader(1);  // no index: nothing changes, the mark stays where it was
    EXPECT_EQ(firstCodes(), (std::vector<std::string>{"DELTA", "CHARLIE", "BRAVO", "ALPHA"}));
    EXPECT_EQ(header->sortIndicatorSection(), 0);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    clickHeader(0);
    EXPECT_EQ(firstCodes(), (std::vector<std::string>{"ALPHA", "BRAVO", "CHARLIE", "DELTA"}));
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
    // The chooser moves the mark: the date index begins with a column the grid does not show.
    window->cboSortBy->setCurrentIndex(1);
    emit window->cboSortBy->activated(1);
    EXPECT_FALSE(header->isSortIndicatorShown());
    clickHeader(0);
    EXPECT_EQ(window->cboSortBy->currentText().toStdString(), "PRIMARY");
    EXPECT_TRUE(header->isSortIndicatorShown());
    EXPECT_EQ(window->table.CurrentIndexName(), "PRIMARY");
    EXPECT_FALSE(window->table.ReverseOrder());
}

// The grid fills the window as it grows; the columns' order and widths an operator makes come
// back in the next window on the same table; Ctrl+C copies the selected rows with a header.
TEST_F(MaintWindow, TheGridStretchesKeepsItsColumnsAndCopiesRows) {
    Seed({"DELTA", "ALPHA", "CHARLIE"});
    Open();
    QHeaderView* header = window->cxGrid->horizontalHeader();
    const auto filled = [&] { return header->length() == window->cxGrid->viewport()->width(); };
    const int narrow = window->cxGrid->width();
    EXPECT_TRUE(filled());
    window->resize(window->width() + 300, window->height() + 100);
    QTest::qWait(40);
    EXPECT_EQ(window->cxGrid->width(), narrow + 300);
    EXPECT_TRUE(filled());
    // Rows 1 and 2 selected by a click and a shift-click, then copied in the columns' order.
    const auto clickRow = [&](int row, Qt::KeyboardModifiers modifiers) {
        QTest::mouseClick(window->cxGrid->viewport(), Qt::LeftButton, modifiers, window->cxGrid->visualRect(window->cxGridView->index(row, 0)).center());
    };
    header->moveSection(2, 0);  // as a drag of the Qty header to the front does
    clickRow(1, {});
    clickRow(2, Qt::ShiftModifier);
    EXPECT_EQ(window->table.vStr("CODE"), "DELTA");  // the current row is the record
    QApplication::clipboard()->clear();
    QTest::keyClick(window->cxGrid, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "Qty\tCode\tDescription\n2\tCHARLIE\t\n0\tDELTA\t\n");
    header->resizeSection(0, 150);  // Code
    window->close();
    window.reset();
    // The next window on this table shows the columns as they were left.
    Open();
    header = window->cxGrid->horizontalHeader();
    EXPECT_EQ(window->cxGridView->FieldOfColumn(0), "QTY");
    EXPECT_EQ(window->cxGridView->FieldOfColumn(1), "CODE");
    EXPECT_EQ(header->sectionSize(1), 150);
    EXPECT_EQ(header->sortIndicatorSection(), 1);  // the mark follows its column
    // An edit field keeps its own Ctrl+C.
    ClickTab(1);
    window->edtDesc->setText("typed");
    window->edtDesc->selectAll();
    QTest::keyClick(window->edtDesc, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "typed");
}

// Find: the text in any shown column, in any case, from the current record on and round past the
// end; "Not found" leaves the record where it was.
TEST_F(MaintWindow, FindMovesToTheNextRecordHoldingTheText) {
    Seed({"DELTA", "ALPHA", "CHARLIE", "BRAVO"});
    {
        kv::test::Sample_Table t;
        t.Open(folder);
        t.FindPriKey({"BRAVO"});
        t.sStr("DESC", "Grüße aus Bern");
        t.PostRec();
    }
    Open();
    FindBar* bar = window->pnlFind;
    EXPECT_TRUE(bar->isHidden());
    const auto find = [&](Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
        QApplication::setActiveWindow(window.get());  // a prompt may have left it inactive
        QTest::keyClick(bar->edtFind, key, modifiers);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !bar->Running(); }, 60000));
        QTest::qWait(10);
        return window->table.vStr("CODE");
    };
    QTest::keyClick(window->cxGrid, Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(bar->isVisible());
    QTest::keyClicks(bar->edtFind, "a");
    EXPECT_EQ(find(Qt::Key_Return), "BRAVO");  // after ALPHA, the current record
    EXPECT_EQ(find(Qt::Key_F3), "CHARLIE");
    EXPECT_EQ(find(Qt::Key_F3), "DELTA");
    EXPECT_EQ(find(Qt::Key_F3), "ALPHA");  // round past the end
    EXPECT_EQ(find(Qt::Key_F3, Qt::ShiftModifier), "DELTA");
    EXPECT_EQ(window->cxGrid->currentIndex().row(), 3);
    EXPECT_EQ(Counter(), "Record: 4 of 4");
    bar->edtFind->selectAll();
    QTest::keyClicks(bar->edtFind, "grÜSSE");  // another case, letters beyond ASCII, in the description
    EXPECT_EQ(find(Qt::Key_Return), "DELTA");  // no record holds "grÜSSE" with SS for ß
    EXPECT_EQ(bar->lblFindStatus->text().toStdString(), "Not found");
    bar->edtFind->selectAll();
    QTest::keyClicks(bar->edtFind, "GRÜ");
    EXPECT_EQ(find(Qt::Key_Return), "BRAVO");
    EXPECT_TRUE(bar->lblFindStatus->text().isEmpty());
    // Only among the records the filter shows.
    AnswerPrompt("QTY > 1", false, "edtExpression");
    Menu("SetFilter1");
    bar->edtFind->selectAll();
    QTest::keyClicks(bar->edtFind, "l");
    EXPECT_EQ(find(Qt::Key_Return), "CHARLIE");
    EXPECT_EQ(find(Qt::Key_F3), "CHARLIE");  // ALPHA and DELTA are filtered out
    // Escape in the find bar closes it, not the window.
    QTest::keyClick(bar->edtFind, Qt::Key_Escape);
    EXPECT_TRUE(bar->isHidden());
    EXPECT_TRUE(window->isVisible());
}

// A find on a big table runs beside the window: the window moves meanwhile, Esc stops the find
// (and leaves the window open), and a find left to run places the record far down the grid.
TEST_F(MaintWindow, AFindRunsInTheBackgroundAndEscStopsIt) {
    constexpr int kRecords = 20000;
    SeedMany(kRecords);
    Open();
    FindBar* bar = window->pnlFind;
    QTest::keyClick(window->cxGrid, Qt::Key_F, Qt::ControlModifier);
    QTest::keyClicks(bar->edtFind, "no such text");
    QTest::keyClick(bar->edtFind, Qt::Key_Return);
    ASSERT_TRUE(bar->Running());
    EXPECT_EQ(bar->lblFindStatus->text().toStdString().rfind("Searching", 0), 0u);
    window->cxGrid->setFocus();
    Key(Qt::Key_Down);  // the window answers meanwhile
    EXPECT_EQ(window->table.vStr("CODE"), "K00001");
    Key(Qt::Key_Escape);
    EXPECT_FALSE(bar->Running());
    EXPECT_EQ(bar->lblFindStatus->text().toStdString(), "Stopped");
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->table.vStr("CODE"), "K00001");
    bar->edtFind->selectAll();
    QTest::keyClicks(bar->edtFind, "k15000");
    QTest::keyClick(bar->edtFind, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !bar->Running(); }, 120000));
    QTest::qWait(10);
    EXPECT_EQ(window->table.vStr("CODE"), "K15000");
    EXPECT_EQ(window->cxGrid->currentIndex().row(), 15000);
    EXPECT_EQ(Counter(), "Record: 15001 of " + std::to_string(kRecords));
}

// A record found far from the page shown is shown and highlighted at once: no count of the whole
// table or walk through it is waited for first.
TEST_F(MaintWindow, ARecordFoundFarFromThePageIsShownAndHighlightedAtOnce) {
    constexpr int kRecords = 3000;
    SeedMany(kRecords);
    window = std::make_unique<TFormSampleMnt>(folder);
    window->FormCreate();
    window->show();
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    // The row the grid highlights: the table's record, selected, and inside the visible part.
    const auto expectShown = [&](int row) {
        const QModelIndex current = window->cxGrid->currentIndex();
        EXPECT_EQ(current.row(), row);
        EXPECT_EQ(current.siblingAtColumn(0).data().toString().toStdString(), window->table.vStr("CODE"));
        EXPECT_TRUE(window->cxGrid->selectionModel()->isRowSelected(row, {}));
        EXPECT_TRUE(window->cxGrid->viewport()->rect().intersects(window->cxGrid->visualRect(current)));
        EXPECT_EQ(Counter(), "Record: " + std::to_string(row + 1) + " of " + std::to_string(kRecords));
    };
    const std::pair<const char*, int> searches[] = {{"k024", 2400}, {"K01501", 1501}, {"K02999", 2999}, {"K00007", 7}, {"K0", 0}};
    for (const auto& [typed, row] : searches) {
        SCOPED_TRACE(typed);
        QTest::keyClicks(window->edtSearch, typed);
        QTest::keyClick(window->edtSearch, Qt::Key_Return);
        ASSERT_EQ(window->table.vStr("CODE"), "K" + PadLeft(std::to_string(row), 5, '0'));
        expectShown(row);
    }
    // In the other order: the last record, then back to a far one by the search.
    window->cboSortBy->setCurrentIndex(1);
    emit window->cboSortBy->activated(1);
    EXPECT_EQ(Counter(), "Record: 1 of " + std::to_string(kRecords));  // the count taken in the first order stands
    QTest::mouseClick(window->findChild<QToolButton*>("nbLast"), Qt::LeftButton);
    ASSERT_EQ(window->table.vStr("CODE"), "K02999");
    expectShown(kRecords - 1);
    QTest::keyClicks(window->edtSearch, "01/15/2020");
    QTest::keyClick(window->edtSearch, Qt::Key_Return);
    ASSERT_EQ(window->table.vStr("STARTDATE"), "01/15/2020");
    EXPECT_EQ(window->table.vStr("CODE"), "K01400");
    expectShown(1400);  // fourteen days of a hundred records before it
    // None of it walked the table: the reads stayed near the rows shown.
    EXPECT_LT(window->cxGridView->Cache().RowsStepped(), 1000);
}

TEST_F(MaintWindow, CtrlEndAndCtrlHomeInTheGridGoToTheEndsOfTheTable) {
    constexpr int kRecords = 3000;
    SeedMany(kRecords);
    // The keys at once, before the window's events run (on a big table its count is still running).
    window = std::make_unique<TFormSampleMnt>(folder);
    window->FormCreate();
    window->show();
    const std::pair<Qt::Key, int> ends[] = {{Qt::Key_End, kRecords - 1}, {Qt::Key_Home, 0}, {Qt::Key_End, kRecords - 1}};
    for (const auto& [key, row] : ends) {
        QTest::keyClick(window->cxGrid, key, Qt::ControlModifier);
        EXPECT_EQ(window->table.vStr("CODE"), "K" + PadLeft(std::to_string(row), 5, '0'));
        EXPECT_EQ(window->cxGrid->currentIndex().row(), row);
        EXPECT_EQ(window->cxGrid->currentIndex().siblingAtColumn(0).data().toString().toStdString(), window->table.vStr("CODE"));
    }
}

TEST_F(MaintWindow, DeleteThenRecallWithTheLogWrittenFirst) {
    Seed({"A", "B"});
    Open();
    Click(window->btnDelete);
    EXPECT_EQ(Last(asked), "OK to PERMANENTLY DELETE this record?");
    EXPECT_EQ(Codes(), (std::vector<std::string>{"B"}));
    EXPECT_EQ(Last(Log()), "DELETE|SAMPLE.ADT   KEY=\"A\"");
    Menu("HideDeletedRecords1");  // deleted records shown
    EXPECT_EQ(Rows(), 2);
    window->table.First();
    Click(window->btnDelete);
    EXPECT_EQ(Last(asked), "OK to RECALL record?");
    EXPECT_EQ(Last(Log()), "RECALLED|SAMPLE.ADT   KEY=\"A\"");
    Menu("HideDeletedRecords1");
    EXPECT_EQ(Codes(), (std::vector<std::string>{"A", "B"}));
    // A save the engine refuses: the log record is there, the table unchanged.
    Click(window->btnEdit);
    Type(window->edtCode, "B");
    Key(Qt::Key_F10);
    EXPECT_EQ(Last(Log()), "EDIT|SAMPLE.ADT   KEY=\"A\"");  // the key the record has in the table
    EXPECT_EQ(Codes(), (std::vector<std::string>{"A", "B"}));
}

// A new record's line names the record once it is stored; a refused one writes none.
TEST_F(MaintWindow, NewRecordsAreLoggedWithTheirKey) {
    Seed({"A"});
    Open();
    Click(window->btnNew);
    Type(window->edtCode, "C");
    Key(Qt::Key_F10);
    EXPECT_EQ(Log(), (std::vector<std::string>{"NEW|SAMPLE.ADT   KEY=\"C\""}));
    Click(window->btnNew);
    Type(window->edtCode, "A");
    Key(Qt::Key_F10);
    EXPECT_EQ(Last(shown), "A record with this key already exists");
    EXPECT_EQ(Log().size(), 1u);
    EXPECT_EQ(Codes(), (std::vector<std::string>{"A", "C"}));
}

TEST_F(MaintWindow, ATableWithoutIndexesHasNoSortChooserAndLogsNoKey) {
    Seed({});
    Open(false);
    EXPECT_TRUE(window->cboSortBy->isHidden());
    Click(window->btnNew);
    Type(window->edtCode, "A");
    Key(Qt::Key_F10);
    EXPECT_EQ(Log(), (std::vector<std::string>{"NEW|SAMPLE.ADT   KEY=\"\""}));
    Click(window->btnDelete);
    EXPECT_EQ(Last(Log()), "DELETE|SAMPLE.ADT   KEY=\"\"");
}

TEST_F(MaintWindow, EditOneRecordModeEndsTheWindowWithTheSave) {
    Seed({"A", "B", "C"});
    window = std::make_unique<TFormSampleMnt>(dir.Path());
    window->SetEditKey("B");
    window->FormCreate();
    int result = -1;
    QObject::connect(window.get(), &QDialog::finished, [&](int r) { result = r; });
    bool closed = false;
    QObject::connect(window.get(), &TFormFileMnt::closed, [&] { closed = true; });
    window->open();  // window-modal, so it ends with a result
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    EXPECT_FALSE(OnLookup());
    EXPECT_FALSE(window->btnLookup->isEnabled());
    EXPECT_EQ(window->edtCode->text().toStdString(), "B");
    EXPECT_EQ(window->windowTitle().toStdString(), "Table: SAMPLE    Key: B");
    Type(window->edtDesc, "one record");
    Key(Qt::Key_F6);  // no effect: Lookup is disabled here
    EXPECT_FALSE(OnLookup());
    Key(Qt::Key_F10);
    EXPECT_EQ(result, QDialog::Accepted);
    kv::test::Sample_Table t;
    t.Open(dir.Path());
    t.FindPriKey({"B"});
    EXPECT_EQ(t.vStr("DESC"), "one record");
    EXPECT_TRUE(closed);
}

// The title bar's close box is one more way of leaving a changed record: the save question first.
TEST_F(MaintWindow, TheCloseBoxAsksBeforeAChangeIsLost) {
    Seed({"A", "B"});
    const struct {
        const char* button;
        bool stillOpen;
        std::string stored;  // DESC of A afterwards
    } cases[] = {{"btnCancel", true, ""}, {"btnAbort", false, ""}, {"btnSave", false, "typed"}};
    for (const auto& c : cases) {
        Open();
        Click(window->btnEdit);
        Type(window->edtDesc, "typed");
        bool questioned = false;
        AnswerModal([&](QWidget* dialog) {
            questioned = dialog->windowTitle() == "Alert!";
            ClickButton(dialog, c.button);
        });
        window->close();  // what the window manager's close request does
        EXPECT_TRUE(questioned) << c.button;
        EXPECT_EQ(window->isVisible(), c.stillOpen) << c.button;
        if (c.stillOpen) {
            EXPECT_FALSE(OnLookup());
            EXPECT_EQ(window->edtDesc->text().toStdString(), "typed");
        }
        window.reset();
        kv::test::Sample_Table t;
        t.Open(folder);
        t.FindPriKey({"A"});
        EXPECT_EQ(t.vStr("DESC"), c.stored) << c.button;
    }
    // Unchanged, it closes without a question.
    Open();
    Click(window->btnEdit);
    window->close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->table.State(), TDataSetState::dsBrowse);
}

TEST_F(MaintWindow, EditOneRecordModeCancelReturnsToTheEditScreen) {
    Seed({"A", "B"});
    window = std::make_unique<TFormSampleMnt>(dir.Path());
    window->SetEditKey("B");
    window->FormCreate();
    window->open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    Type(window->edtDesc, "one record");
    AnswerModal([](QWidget* dialog) { ClickButton(dialog, "btnCancel"); });
    Key(Qt::Key_F12);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->edtDesc->text().toStdString(), "one record");
    AnswerModal([](QWidget* dialog) { ClickButton(dialog, "btnCancel"); });
    window->close();
    EXPECT_TRUE(window->isVisible());
    AnswerModal([](QWidget* dialog) { ClickButton(dialog, "btnSave"); });
    window->close();
    EXPECT_FALSE(window->isVisible());
    kv::test::Sample_Table t;
    t.Open(dir.Path());
    t.FindPriKey({"B"});
    EXPECT_EQ(t.vStr("DESC"), "one record");
}

TEST_F(MaintWindow, KeysOfTheGridAndTheSaveQuestion) {
    Seed({"A", "B"});
    Open();
    // Tab leaves the grid for the next control and keeps the current record.
    window->cxGrid->setFocus();
    Key(Qt::Key_Tab);
    EXPECT_NE(QApplication::focusWidget(), window->cxGrid);
    EXPECT_EQ(window->table.vStr("CODE"), "A");
    // Ctrl+F goes to the find bar, the Search button to the key search box.
    window->cxGrid->setFocus();
    QTest::keyClick(window->cxGrid, Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(QApplication::focusWidget(), window->pnlFind->edtFind);
    Click(window->btnSearch);
    EXPECT_EQ(QApplication::focusWidget(), window->edtSearch);
    // Del in the grid deletes, after the question.
    window->cxGrid->setFocus();
    answer = false;
    Key(Qt::Key_Delete);
    EXPECT_EQ(Last(asked), "OK to PERMANENTLY DELETE this record?");
    EXPECT_EQ(Codes(), (std::vector<std::string>{"A", "B"}));
    answer = true;
    Key(Qt::Key_Delete);
    EXPECT_EQ(Codes(), (std::vector<std::string>{"B"}));
    // Return in the save question presses the focused button: Cancel as it opens, Save after Tab.
    Click(window->btnEdit);
    Type(window->edtDesc, "typed");
    AnswerModal([](QWidget* dialog) { QTest::keyClick(dialog->focusWidget(), Qt::Key_Return); });
    Key(Qt::Key_F6);
    EXPECT_FALSE(OnLookup());
    AnswerModal([](QWidget* dialog) {
        QTest::keyClick(dialog->focusWidget(), Qt::Key_Tab);
        QTest::keyClick(dialog->focusWidget(), Qt::Key_Return);
    });
    Key(Qt::Key_F6);
    EXPECT_TRUE(OnLookup());
    window->table.First();
    EXPECT_EQ(window->table.vStr("DESC"), "typed");
}

TEST_F(MaintWindow, EscapeAndF12CloseTheWindowOnlyFromTheLookupPage) {
    Seed({"A"});
    Open();
    int closed = 0;
    QObject::connect(window.get(), &TFormFileMnt::closed, [&] { ++closed; });
    Click(window->btnEdit);
    EXPECT_EQ(window->btnClose->text().toStdString(), "Cancel (F12)");
    Key(Qt::Key_Escape);
    EXPECT_TRUE(window->isVisible());
    Key(Qt::Key_F12);  // back to the lookup, the record let go
    EXPECT_TRUE(OnLookup());
    EXPECT_EQ(window->table.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(closed, 0);
    Key(Qt::Key_F12);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(closed, 1);
}

TEST_F(MaintWindow, TheSaveQuestionDialog) {
    TFormSaveDlg dialog;
    std::vector<std::string> texts;
    for (QLabel* l : dialog.findChildren<QLabel*>()) texts.push_back(l->text().toStdString());
    EXPECT_EQ(texts, (std::vector<std::string>{"Data has been modified!", "Press CANCEL to return to the edit screen",
                                               "Press SAVE to save your changes and exit", "Press ABORT to exit without saving"}));
    AnswerModal([](QWidget* d) {
        EXPECT_EQ(d->focusWidget() ? d->focusWidget()->objectName().toStdString() : "(none)", "btnCancel");
        QTest::keyClick(d, Qt::Key_Escape);
    });
    EXPECT_EQ(dialog.Ask(), TFormSaveDlg::Cancel);
}

TEST_F(MaintWindow, RecordCommandsOfTheFileMenu) {
    Seed({"A", "B"});
    Open();
    // Clone: the copy gets the new code and loses the blanked field; an existing code is refused.
    AnswerPrompt("a2");
    Menu("Clonecurrentrecord1");
    EXPECT_EQ(Codes(), (std::vector<std::string>{"A", "A2", "B"}));
    EXPECT_FALSE(OnLookup());
    EXPECT_EQ(Last(Log()), "CLONED|SAMPLE.ADT   KEY=\"A2\"");
    Key(Qt::Key_F12);
    AnswerPrompt("b");
    Menu("Clonecurrentrecord1");
    EXPECT_EQ(Last(shown), "A record with this key (B) already exists");
    // Export the selected record, change it, import it back: the record is as exported again.
    window->table.First();
    const std::string exp = dir.Path() + "one.exp";
    AnswerFileDialog(exp);
    Menu("ExportSelectedRecord1");
    EXPECT_EQ(Last(shown), "Export of selected record complete");
    EXPECT_EQ(Last(Log()), "Exporting recor|SAMPLE.ADT   Exporting record   KEY=\"A\"");  // STATUSDESC holds 15 characters
    window->table.First();
    window->table.sStr("DESC", "changed");
    window->table.PostRec();
    // A file that is no export file of this table is refused and kept.
    for (const std::string& text : {std::string("just text\r\n"), std::string("CODE,DESC,\r\nA,x,\r\n")}) {
        const std::string other = dir.Write("other.exp", text);
        AnswerFileDialog(other);
        Menu("Import1");
        EXPECT_EQ(Last(shown), "Import: Not an export file of table SAMPLE.ADT: " + other + ".");
        EXPECT_TRUE(std::filesystem::exists(other));
    }
    AnswerFileDialog(exp);
    Menu("Import1");
    EXPECT_EQ(Last(shown), "Import complete\r0 records added, 1 updated");
    EXPECT_EQ(Last(Log()), "Imported file /|SAMPLE.ADT   Imported file " + exp);  // the path kept
    EXPECT_FALSE(std::filesystem::exists(exp));
    window->table.First();
    EXPECT_EQ(window->table.vStr("DESC"), "");
    // Export all, then CSV. The dialog opens in the folder used last.
    std::string opensIn;
    AnswerModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        opensIn = std::filesystem::canonical(dialog->directory().absolutePath().toStdString()).string();
        dialog->selectFile(QString::fromStdString(dir.Path() + "all.exp"));
        QMetaObject::invokeMethod(dialog, "accept");
    });
    Menu("ExportAll1");
    EXPECT_EQ(Last(shown), "Export of all records complete");
    EXPECT_EQ(opensIn, std::filesystem::canonical(dir.Path()).string());
    EXPECT_NE(kv::test::ReadAll(dir.Path() + "all.exp").find("A2"), std::string::npos);
    AnswerFileDialog(dir.Path() + "all.csv");
    Menu("ExportasCSVfile1");
    EXPECT_EQ(Last(shown), "Export of all records in CSV format complete.\rFilename=" + dir.Path() + "all.csv");
    EXPECT_EQ(Last(Log()), "Exporting to CS|SAMPLE.ADT   Exporting to CSV file " + dir.Path() + "all.csv");
    const std::string csv = kv::test::ReadAll(dir.Path() + "all.csv");
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 4);  // header and three records
    // Delete duplicates.
    Menu("DeleteDuplicates1");
    EXPECT_EQ(Last(asked), "OK to delete duplicate records?");
    EXPECT_EQ(Last(Log()), "Delete duplicat|SAMPLE.ADT   Delete duplicates");
    EXPECT_EQ(Rows(), 3);
}

// Answers the CSV import's preview once it is up: what it shows, then OK or Cancel.
struct Preview {
    std::string summary;
    std::vector<std::string> rows;  // per shown row: its cells joined by "|"
};
void AnswerPreview(Preview& seen, bool ok) {
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, &seen, ok] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal->objectName() != "CsvImportPreview") return;
        timer->stop();
        timer->deleteLater();
        seen.summary = modal->findChild<QLabel*>("lblSummary")->text().toStdString();
        auto* grid = modal->findChild<QTableView*>("grdPreview");
        for (int r = 0; r < grid->model()->rowCount(); ++r) {
            std::string row;
            for (int c = 0; c < grid->model()->columnCount(); ++c) {
                row += (c ? "|" : "") + grid->model()->index(r, c).data().toString().toStdString();
            }
            seen.rows.push_back(row);
        }
        ClickButton(modal, ok ? "btnOK" : "btnCancel");
    });
    timer->start();
}

TEST_F(MaintWindow, CsvImportShowsWhatItWillDoAndWritesOnlyWhenConfirmed) {
    Seed({"A", "B"});
    Open();
    const std::string csv = dir.Write("in.csv", "\xEF\xBB\xBF" "code,Desc,QTY\r\nB,\"changed, \"\"b\"\"\",5\r\nC,\"two\nlines\",3\r\n");
    const std::vector<std::string> logBefore = Log();
    // Cancel: nothing written, nothing logged.
    Preview seen;
    AnswerFileDialog(csv);
    AnswerPreview(seen, false);
    Menu("ImportCsv1");
    EXPECT_EQ(seen.summary, "2 records: 1 to add, 1 to update");
    EXPECT_EQ(seen.rows, (std::vector<std::string>{"Update|B|changed, \"b\"|5", "Add|C|two\nlines|3"}));
    EXPECT_EQ(Codes(), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(Log(), logBefore);
    Settle();
    EXPECT_EQ(Rows(), 2);
    // OK: the grid and the table show the import, the log has it.
    seen = {};
    AnswerFileDialog(csv);
    AnswerPreview(seen, true);
    Menu("ImportCsv1");
    EXPECT_EQ(seen.summary, "2 records: 1 to add, 1 to update");
    EXPECT_EQ(Last(shown), "Import complete\r1 record added, 1 updated");
    EXPECT_EQ(Last(Log()), "Imported CSV fi|SAMPLE.ADT   Imported CSV file " + csv);
    EXPECT_EQ(Codes(), (std::vector<std::string>{"A", "B", "C"}));
    window->table.First();
    window->table.Next();
    EXPECT_EQ(window->table.vStr("DESC"), "changed, \"b\"");
    EXPECT_EQ(window->table.vStr("QTY"), "5");
    Settle();
    ASSERT_EQ(Rows(), 3);
    EXPECT_EQ(window->cxGridView->data(window->cxGridView->index(1, 1), Qt::DisplayRole).toString().toStdString(), "changed, \"b\"");
    EXPECT_EQ(window->cxGridView->data(window->cxGridView->index(2, 0), Qt::DisplayRole).toString().toStdString(), "C");
    // The window's own CSV export reads back: every record an update.
    AnswerFileDialog(dir.Path() + "all.csv");
    Menu("ExportasCSVfile1");
    window->table.First();
    window->table.sStr("DESC", "changed after the export");
    window->table.PostRec();
    seen = {};
    AnswerFileDialog(dir.Path() + "all.csv");
    AnswerPreview(seen, true);
    Menu("ImportCsv1");
    EXPECT_EQ(seen.summary, "3 records: 0 to add, 3 to update");
    window->table.First();
    EXPECT_EQ(window->table.vStr("DESC"), "");
    // A malformed file and a header that does not match are refused with no preview.
    const std::vector<std::string> logAfter = Log();
    const struct {
        std::string text, message;
    } refused[] = {
        {"CODE,DESC\r\nD,x\r\nE,\"open\r\nF,y\r\n", "Line 3: a quoted field is not closed."},
        {"CODE,DESC\r\nD,x\r\nE," + std::string(31, 'x') + "\r\n", "Line 3: DESC holds at most 30 bytes; the value has 31."},
        {"CODE,COLOUR\r\nD,red\r\n", "Column \"COLOUR\" is not a field of SAMPLE.ADT."},
        {"DESC\r\nx\r\n", "The header has no column for the primary key field CODE."},
    };
    for (const auto& r : refused) {
        seen = {};
        AnswerFileDialog(dir.Write("bad.csv", r.text));
        Menu("ImportCsv1");
        EXPECT_EQ(Last(shown), r.message);
        EXPECT_TRUE(seen.summary.empty());
    }
    EXPECT_EQ(Codes(), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(Log(), logAfter);
}

TEST_F(MaintWindow, CsvImportUpdatesARecordTheFilterHidesAndKeepsTheFilter) {
    Seed({"A", "B"});
    Open();
    window->table.ApplyFilter("CODE = \"A\"");
    const std::string csv = dir.Write("hidden.csv", "CODE,DESC\r\nB,seen again\r\n");
    Preview seen;
    AnswerFileDialog(csv);
    AnswerPreview(seen, true);
    Menu("ImportCsv1");
    EXPECT_EQ(seen.summary, "1 record: 0 to add, 1 to update");
    EXPECT_EQ(Last(shown), "Import complete\r0 records added, 1 updated");
    EXPECT_EQ(window->table.Filter(), "CODE = \"A\"");
    window->table.ApplyFilter("");
    EXPECT_EQ(Codes(), (std::vector<std::string>{"A", "B"}));
    ASSERT_TRUE(window->table.FindPriKey({"B"}));
    EXPECT_EQ(window->table.vStr("DESC"), "seen again");
}

TEST_F(MaintWindow, GlobalEditAsksForTheMaintenancePassword) {
    Seed({"A"});
    Open();
    Menu("Globaledit1");
    EXPECT_EQ(Last(shown), "Global edit is not available in this version");
    int opened = 0;
    // As a pass ends: the table back on its primary index.
    SetGlobalEditEntry([&](TKstAdsTable& table, TDataSource*, QWidget*) {
        opened += table.TableName() == "SAMPLE.ADT";
        table.SetIndexName(TKstAdsTable::PrimaryIndexName());
    });
    window->cboSortBy->setCurrentIndex(window->cboSortBy->count() - 1);  // NATURAL
    emit window->cboSortBy->activated(window->cboSortBy->count() - 1);
    ASSERT_FALSE(window->edtSearch->isEnabled());
    setenv("CORVELLO_MAINTENANCE_PASSWORD", "secret", 1);
    AnswerPrompt("wrong");
    Menu("Globaledit1");
    EXPECT_EQ(Last(shown), "Invalid password.");
    EXPECT_EQ(opened, 0);
    AnswerPrompt("SECRET");
    Menu("Globaledit1");
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(Last(Log()), "Global edit|SAMPLE.ADT");
    // The sort chooser and the search box say so.
    EXPECT_EQ(window->cboSortBy->currentText().toStdString(), "PRIMARY");
    EXPECT_TRUE(window->edtSearch->isEnabled());
    unsetenv("CORVELLO_MAINTENANCE_PASSWORD");
}

TEST_F(MaintWindow, TheGuideOpensItsAddressInTheBrowser) {
    Open();
    std::vector<std::string> opened;
    SetOpenUrl([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    setenv("CORVELLO_SYSTEM_MANAGER_GUIDE_URL", "https://guide.example/manager", 1);
    Menu("SystemManagerGuide1");
    unsetenv("CORVELLO_SYSTEM_MANAGER_GUIDE_URL");
    EXPECT_EQ(opened, (std::vector<std::string>{"https://guide.example/manager"}));
}

// The browser is started as every program this system starts: the credential settings stay behind.
TEST_F(MaintWindow, TheBrowserGetsTheEnvironmentWithoutCredentials) {
    Open();
    std::filesystem::create_directories(dir / "bin");
    const std::string opener = dir.Write("bin/xdg-open", "#!/bin/sh\nenv > \"$0.env\"\necho \"[$1]\" > \"$0.tmp\"\nmv \"$0.tmp\" \"$0.out\"\n");
    ::chmod(opener.c_str(), 0755);
    const std::string path = getenv("PATH");
    setenv("PATH", (dir.Path() + "bin:" + path).c_str(), 1);
    setenv("CORVELLO_CREDENTIALS_KEY", "k3y", 1);
    setenv("CORVELLO_DEFAULT_ADS_PASSWORD", "pw", 1);
    setenv("CORVELLO_SYSTEM_MANAGER_GUIDE_URL", "https://guide.example/a b?x='1'&y=\"2\"", 1);
    Menu("SystemManagerGuide1");
    setenv("PATH", path.c_str(), 1);
    for (const char* name : {"CORVELLO_CREDENTIALS_KEY", "CORVELLO_DEFAULT_ADS_PASSWORD", "CORVELLO_SYSTEM_MANAGER_GUIDE_URL"}) {
        unsetenv(name);
    }
    for (int i = 0; i < 1000 && !FileFound(opener + ".out"); ++i) QTest::qWait(10);
    EXPECT_EQ(kv::test::ReadAll(opener + ".out"), "[https://guide.example/a b?x='1'&y=\"2\"]\n");
    const std::string environment = kv::test::ReadAll(opener + ".env");
    EXPECT_NE(environment.find("CORVELLO_SYSTEM_MANAGER_GUIDE_URL="), std::string::npos);
    EXPECT_EQ(environment.find("CORVELLO_CREDENTIALS_KEY"), std::string::npos);
    EXPECT_EQ(environment.find("CORVELLO_DEFAULT_ADS_PASSWORD"), std::string::npos);
    EXPECT_TRUE(shown.empty());
}
