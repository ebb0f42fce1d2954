// The Global Edit dialog on the offscreen platform, driven by keys and clicks, over real tables.
// Questions are answered through the operator dialogs the application installs; the zero-fill
// length is typed into the real prompt.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include <memory>

#include "RequestServer.h"
#include "TempFolder.h"
#include "data/AdsTable.h"
#include "data/CorvelloSystem.h"
#include "data/DataSource.h"
#include "data/TableClasses.h"
#include "globaledit/GlobalEditDialog.h"
#include "util/Dialogs.h"
#include "util/MessagePump.h"

namespace kv {
namespace {

// A table class for the "Names" table with four fields and two indexes. Open builds its NAMES file
// in the given folder, which is why the dialog title ends in "NAMES.ADT".
class Names_Table : public TKstAdsTable {
public:
    Names_Table() : TKstAdsTable("Names") {}
    // It starts from ClearFieldDefs, so the field list is exactly these four fields however often
    // it is called.
    void DefineFields() override {
        ClearFieldDefs();
        DefineField("CODE", 'C', 10, 0);
        DefineField("NAME", 'C', 40, 0);
        DefineField("INITIALS", 'C', 4, 0);
        DefineField("ACTIVE", 'L', 1, 0);
    }
    // The steps run in a fixed order: prepare the file, define both indexes, then open. PRIMARY is
    // unique on CODE, so FindKey can reach a record by its code. BYNAME lets a test choose an
    // index other than the primary one and check which index is current after a pass.
    void Open(const std::string& folder) {
        PrepareTable(0, true, folder, "NAMES", 512);
        DefineIndex("PRIMARY", "CODE", kIndexUnique);
        DefineIndex("BYNAME", "NAME", 0);
        OpenTable();
    }
};

// What the operator was asked and shown.
struct Operator {
    // These record, in order, every question text and message text shown while this object is
    // installed.
    std::vector<std::string> questions, messages;
    // This value is read afresh at each question, so changing it mid-pass (as a timer does in the
    // remote export test) changes the answers to later questions only.
    bool answer = true;
    // Both handlers capture `this`, so the object must live until the pass has finished asking.
    // The message pump runs processEvents, so queued clicks and timers are delivered while a pass
    // runs.
    Operator() {
        SetOperatorDialogs({[this](const std::string& q) {
                                questions.push_back(q);
                                return answer;
                            },
                            [this](const std::string& m, int) { messages.push_back(m); }});
        SetMessagePump([] { QCoreApplication::processEvents(); });
    }
    // Clearing the hooks here keeps later code from calling handlers that point into a destroyed
    // object.
    ~Operator() {
        SetOperatorDialogs({});
        SetMessagePump({});
    }
};

// Each test gets a fresh temporary folder with a Names table opened in it and bound to a data
// source that the dialog also receives.
class GlobalEditDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        table_.Open(folder_.Path());
        source_.SetDataSet(&table_);
    }
    // ShowDeleted is a static switch on TKstAdsTable, so it is reset here and a test that stops
    // mid-pass does not hide or show deleted records for the next test.
    void TearDown() override { TKstAdsTable::SetShowDeleted(false); }

    // The 1-based position becomes CODE, and ACTIVE is true at even positions. For
    // {"ann","bob","cy"} that gives codes 1, 2, 3 and ACTIVE true, false, true, which is why
    // "flags to TRUE" reports Modified = 1.
    void Fill(const std::vector<std::string>& names) {
        for (size_t i = 0; i < names.size(); ++i) {
            table_.AppendRec();
            table_.sStr("CODE", std::to_string(i + 1));
            table_.sStr("NAME", names[i]);
            table_.sBool("ACTIVE", i % 2 == 0);
            table_.PostRec();
        }
    }
    // The values of `field` in the stored records shown (deleted hidden), by CODE, as another
    // program reads them.
    std::vector<std::string> Stored(const std::string& field) {
        // A second table object opened on the same folder reads the file itself, not table_'s
        // record buffers.
        Names_Table reader;
        reader.Open(folder_.Path());
        std::vector<std::string> values;
        for (reader.First(); !reader.Eof(); reader.Next()) values.push_back(reader.vStr(field));
        return values;
    }

    // Each call builds a new dialog and replaces the previous one. The ASSERT returns only from
    // this helper, not from the calling test.
    void OpenDialog(TKstAdsTable& table) {
        dialog_ = std::make_unique<TFormGlobalEdit>();
        dialog_->SetTable(&table, &source_);
        dialog_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog_.get()));
    }
    // Controls are found by object name. The check uses EXPECT, so a missing control records its
    // name as a failure and yields null.
    template <typename W>
    W* Control(const char* name) {
        W* w = dialog_->findChild<W*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // Picks an entry of a drop-down list with the keys, as the operator does.
    void Choose(const char* combo, const std::string& text) {
        if (text.empty()) return;
        auto* box = Control<QComboBox>(combo);
        const int row = box->findText(QString::fromStdString(text));
        ASSERT_GE(row, 0) << text;
        box->setFocus();
        QTest::keyClick(box, Qt::Key_Home);
        for (int i = 0; i < row; ++i) QTest::keyClick(box, Qt::Key_Down);
        ASSERT_EQ(box->currentText().toStdString(), text) << combo;
    }
    // Keys are typed at the cursor, so successive calls append. The filter test builds "UPPER(" +
    // NAME + ")=\"X\"" this way.
    void Type(const char* control, const std::string& text) {
        if (text.empty()) return;
        QWidget* w = Control<QWidget>(control);
        w->setFocus();
        QTest::keyClicks(w, QString::fromStdString(text));
    }
    // The tests read results right after this returns. So the OK handler's checks, questions and
    // whole pass all happen inside the click, with queued events delivered only through the
    // message pump.
    void ClickOK() { QTest::mouseClick(Control<QPushButton>("btnOK"), Qt::LeftButton); }
    std::string Status() { return Control<QStatusBar>("StatusBar")->currentMessage().toStdString(); }

    // Members are destroyed in reverse order. dialog_ therefore goes first, before the source and
    // table it was given, and the folder goes last, after the table whose file lives in it.
    test::TempFolder folder_;
    Names_Table table_;
    TDataSource source_;
    std::unique_ptr<TFormGlobalEdit> dialog_;
};

TEST_F(GlobalEditDialogTest, LayoutListsAndFilterPopup) {
    OpenDialog(table_);
    EXPECT_EQ(dialog_->windowTitle().toStdString(), "Global Edit (Table: NAMES.ADT)");
    auto* ops = Control<QComboBox>("cboOperation");
    // Nineteen operations are offered and none is selected at first. That empty selection is what
    // the OK click below reports.
    ASSERT_EQ(ops->count(), 19);
    EXPECT_EQ(ops->itemText(0).toStdString(), "Change field to uppercase");
    EXPECT_EQ(ops->itemText(12).toStdString(), "Delete records that match the filter expression");
    EXPECT_EQ(ops->itemText(18).toStdString(), "Remove leading zeros");
    EXPECT_EQ(ops->currentIndex(), -1);
    // Both field lists are sorted by name, not kept in definition order (CODE, NAME, INITIALS,
    // ACTIVE).
    for (const char* list : {"cboSourceField", "cboTargetField"}) {
        auto* box = Control<QComboBox>(list);
        QStringList names;
        for (int i = 0; i < box->count(); ++i) names << box->itemText(i);
        EXPECT_EQ(names, QStringList({"ACTIVE", "CODE", "INITIALS", "NAME"})) << list;
    }
    // Control already checks for null, so this loop only confirms that the three edits exist.
    for (const char* name : {"edtOldValue", "edtNewValue", "edtValueExpr"}) Control<QLineEdit>(name);
    EXPECT_EQ(Control<QCheckBox>("chkTestMode")->text().toStdString(), "Test mode (will not update database)");
    EXPECT_EQ(Control<QPushButton>("btnCancel")->text().toStdString(), "&Cancel");

    // The popup of the filter appends the field name chosen.
    Type("memFilter", "UPPER(");
    auto* memo = Control<QPlainTextEdit>("memFilter");
    // The right click, as the window system reports it.
    QContextMenuEvent rightClick(QContextMenuEvent::Mouse, QPoint(10, 10), memo->viewport()->mapToGlobal(QPoint(10, 10)));
    // The event goes to the viewport, where the plain text edit receives mouse input. The global
    // point places the popup under the click.
    QApplication::sendEvent(memo->viewport(), &rightClick);
    auto* menu = Control<QMenu>("PopupMenuFieldsList");
    ASSERT_TRUE(menu->isVisible());
    // The popup has one action per field in the same sorted order, so index 3 is NAME.
    ASSERT_EQ(menu->actions().size(), 4);
    QAction* name = menu->actions()[3];
    EXPECT_EQ(name->text().toStdString(), "NAME");
    // Clicking the action's centre picks it and closes the menu. NAME lands at the cursor, just
    // after "UPPER(".
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(name).center());
    EXPECT_FALSE(menu->isVisible());
    Type("memFilter", ")=\"X\"");
    EXPECT_EQ(Control<QPlainTextEdit>("memFilter")->toPlainText().toStdString(), "UPPER(NAME)=\"X\"");

    // No operation chosen.
    Operator op;
    // The missing operation is reported as a message before anything is asked, so no question is
    // recorded.
    ClickOK();
    EXPECT_EQ(op.messages, std::vector<std::string>({"Please select an Operation to perform."}));
    EXPECT_TRUE(op.questions.empty());
    // Cancel closes while no pass runs.
    QTest::mouseClick(Control<QPushButton>("btnCancel"), Qt::LeftButton);
    // No pass is running, so Cancel closes the dialog.
    EXPECT_FALSE(dialog_->isVisible());
}

TEST_F(GlobalEditDialogTest, Passes) {
    // An empty string leaves its control untouched. An empty status means no pass started.
    // `stored` holds the checked field's values as a second reader sees them.
    const struct {
        std::string name;
        std::vector<std::string> names;
        std::vector<int> deleted;  // codes deleted before the pass
        std::string operation, source, target, oldValue, newValue, expression, filter;
        bool testMode;
        std::string fillLength;  // typed into the length prompt
        std::string message;     // shown to the operator
        std::string status;
        std::string field;  // checked afterwards
        std::vector<std::string> stored;
    } cases[] = {
        {"test mode changes nothing", {"ann", "bob", "cy"}, {}, "Change field to uppercase", "NAME", "", "", "", "", "", true, "", "",
         "Processed 3 of 3. Modified = 3", "NAME", {"ann", "bob", "cy"}},
        {"upper case already is not modified", {"ann", "BOB", "cy"}, {}, "Change field to uppercase", "NAME", "", "", "", "", "", false,
         "", "", "Processed 3 of 3. Modified = 2", "NAME", {"ANN", "BOB", "CY"}},
        {"filter limits the records", {"ann", "bob", "cy"}, {}, "Change field to uppercase", "NAME", "", "", "", "", "NAME <> \"bob\"",
         false, "", "", "Processed 3 of 3. Modified = 2", "NAME", {"ANN", "bob", "CY"}},
        {"delete needs a filter", {"ann", "bob"}, {}, "Delete records that match the filter expression", "", "", "", "", "", "", false, "",
         "Delete records operation requires a filter expression.", "", "NAME", {"ann", "bob"}},
        {"delete what the filter matches", {"ann", "bob", "cy", "dee"}, {}, "Delete records that match the filter expression", "", "",
         "", "", "", "NAME = \"bob\" .OR. NAME = \"dee\"", false, "", "", "Processed 4 of 4. Modified = 2", "NAME", {"ann", "cy"}},
        {"undelete recalls the deleted only", {"ann", "bob", "cy"}, {1, 3}, "Undelete all records", "", "", "", "", "", "", false, "", "",
         "Processed 3 of 3. Modified = 2", "NAME", {"ann", "bob", "cy"}},
        {"zero-fill to six", {"0012", "", "ABC"}, {}, "Zero-fill a field", "NAME", "", "", "", "", "", false, "6", "",
         "Processed 3 of 3. Modified = 2", "NAME", {"000012", "000000", "ABC"}},
        {"zero-fill length 1 is refused", {"0012"}, {}, "Zero-fill a field", "NAME", "", "", "", "", "", false, "1",
         "Field length must be greater than 1.", "", "NAME", {"0012"}},
        {"FIRST LAST", {"SMITH, JOHN Q", "Ann Lee"}, {}, "Change name format to FIRST LAST", "NAME", "", "", "", "", "", false, "", "",
         "Processed 2 of 2. Modified = 1", "NAME", {"JOHN Q. SMITH", "Ann Lee"}},
        {"LAST, FIRST", {"John Q Smith"}, {}, "Change name format to LAST, FIRST", "NAME", "", "", "", "", "", false, "", "",
         "Processed 1 of 1. Modified = 1", "NAME", {"SMITH, JOHN Q"}},
        {"initials to the target", {"SMITH, JOHN Q"}, {}, "Calculate Initials from a name", "NAME", "INITIALS", "", "", "", "", false, "",
         "", "Processed 1 of 1. Modified = 1", "INITIALS", {"JQS"}},
        {"copy a field", {"ann", "bob"}, {}, "Copy value from one field to another field", "CODE", "NAME", "", "", "", "", false, "", "",
         "Processed 2 of 2. Modified = 2", "NAME", {"1", "2"}},
        {"set a value from an expression", {"ann", "bob"}, {}, "Change field to specified value", "NAME", "", "", "",
         "TRIM(NAME) + \"-\" + CODE", "", false, "", "", "Processed 2 of 2. Modified = 2", "NAME", {"ann-1", "bob-2"}},
        {"flags to TRUE", {"ann", "bob", "cy"}, {}, "Change field to TRUE", "ACTIVE", "", "", "", "", "", false, "", "",
         "Processed 3 of 3. Modified = 1", "ACTIVE", {"True", "True", "True"}},
        {"replace a string", {"Main St", "Oak"}, {}, "Replace string", "NAME", "", "St", "Street", "", "", false, "", "",
         "Processed 2 of 2. Modified = 1", "NAME", {"Main Street", "Oak"}},
        {"a bad filter stops at its record", {"ann"}, {}, "Change field to uppercase", "NAME", "", "", "", "", "NAME = ", false, "",
         "Invalid Filter expression.", "Processing 1 of 1. Modified = 0", "NAME", {"ann"}},
        {"a bad value expression stops at its record", {"ann"}, {}, "Change field to specified value", "NAME", "", "", "", "NOSUCH+1",
         "", false, "", "Invalid New Value Expression: NOSUCH+1.", "Processing 1 of 1. Modified = 0", "NAME", {"ann"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Zap empties the table so no case sees another's records. Fill then restarts codes at 1.
        table_.Zap();
        Fill(c.names);
        // Listed codes are deleted through the unique primary key. With {1,3}, ann and cy are
        // deleted, so undelete reports Modified = 2 and bob is not counted.
        for (int code : c.deleted) {
            ASSERT_TRUE(table_.FindKey({std::to_string(code)}));
            table_.DeleteRec();
        }
        // BYNAME is set before the dialog opens, so the check after the pass can tell whether a
        // run switched to the primary index or a refused request left BYNAME in place.
        table_.SetIndexName("BYNAME");
        OpenDialog(table_);
        Choose("cboOperation", c.operation);
        Choose("cboSourceField", c.source);
        Choose("cboTargetField", c.target);
        Type("edtOldValue", c.oldValue);
        Type("edtNewValue", c.newValue);
        Type("edtValueExpr", c.expression);
        Type("memFilter", c.filter);
        // One click turns test mode on; the box starts unchecked.
        if (c.testMode) QTest::mouseClick(Control<QCheckBox>("chkTestMode"), Qt::LeftButton);
        // The length prompt is modal and blocks inside ClickOK. This timer, queued before the
        // click, fires in the prompt's event loop, types the length and presses Return. Capturing
        // `c` by reference holds because the prompt finishes within this iteration.
        if (!c.fillLength.empty()) {
            QTimer::singleShot(50, [&] {
                QWidget* prompt = QApplication::activeModalWidget();
                ASSERT_NE(prompt, nullptr);
                auto* edit = prompt->findChild<QLineEdit*>("edtPrompt");
                QTest::keyClicks(edit, QString::fromStdString(c.fillLength));
                QTest::keyClick(edit, Qt::Key_Return);
            });
        }
        // The handlers are installed only for the click, after the timer is queued.
        Operator op;
        ClickOK();
        EXPECT_EQ(op.messages, c.message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.message});
        EXPECT_EQ(Status(), c.status);
        // A status appears only once the begin question has been answered yes. Cases refused by a
        // check, including the length prompt refusal, show no status and ask nothing.
        const bool ran = !c.status.empty();
        EXPECT_EQ(op.questions, ran ? std::vector<std::string>{"OK to begin selected operation ?"} : std::vector<std::string>{});
        EXPECT_EQ(Stored(c.field), c.stored);
        // Restored: deleted records hidden, the primary index back, views on, OK usable.
        EXPECT_FALSE(TKstAdsTable::ShowDeleted());
        // After a run the primary index is current. A request refused before running leaves
        // BYNAME.
        EXPECT_EQ(table_.CurrentIndexName(), ran ? TKstAdsTable::PrimaryIndexName() : "BYNAME");
        EXPECT_FALSE(table_.ControlsDisabled());
        EXPECT_EQ(source_.DataSet(), &table_);
        EXPECT_TRUE(Control<QPushButton>("btnOK")->isEnabled());
        EXPECT_TRUE(dialog_->isVisible());
        // The dialog is destroyed before the next case empties the table it was given.
        dialog_.reset();
    }
}

TEST_F(GlobalEditDialogTest, CancelStopsThePassAtTheNextRecord) {
    Fill({"ann", "bob", "cy", "dee"});
    OpenDialog(table_);
    Choose("cboOperation", "Change field to uppercase");
    Choose("cboSourceField", "NAME");
    Operator op;
    // Pressed while the first record is being processed.
    QTimer::singleShot(0, [&] { QTest::mouseClick(Control<QPushButton>("btnCancel"), Qt::LeftButton); });
    ClickOK();
    // "Processing" rather than "Processed" shows the pass ended early. The record under way, ann,
    // is still stored in upper case before the pass stops.
    EXPECT_EQ(Status(), "Processing 1 of 4. Modified = 0");
    EXPECT_EQ(Stored("NAME"), std::vector<std::string>({"ANN", "bob", "cy", "dee"}));
    EXPECT_TRUE(dialog_->isVisible());
    EXPECT_TRUE(Control<QPushButton>("btnOK")->isEnabled());
    // Still usable: the next pass runs to the end.
    ClickOK();
    EXPECT_EQ(Status(), "Processed 4 of 4. Modified = 3");
    EXPECT_EQ(Stored("NAME"), std::vector<std::string>({"ANN", "BOB", "CY", "DEE"}));
}

TEST_F(GlobalEditDialogTest, RemoteExportTableStampsAndSendsChangesWhenAsked) {
    // The test authority is trusted and the system's host address is pointed at the local request
    // server, so the export request reaches it.
    test::TestCertificates certs;
    certs.TrustAuthority();
    test::RequestServer server(certs, "good");
    CorvelloSystem().hostAddress = server.Address();
    // MakeTable builds a Users table by class name. Two scribes are added, each with a matching
    // login.
    auto users = MakeTable("Users_Table");
    users->Open(0, folder_.Path());
    for (const char* scribe : {"jdoe", "asmith"}) {
        users->AppendRec();
        users->sStr("SCRIBE", scribe);
        users->sStr("LOGINID", scribe);
        users->PostRec();
    }
    // The loop runs twice, sending the export in the first run and declining it in the second.
    for (const bool send : {true, false}) {
        SCOPED_TRACE(send);
        // Forgetting the last request makes Received report only this run.
        server.ForgetRequest();
        OpenDialog(*users);
        EXPECT_EQ(dialog_->windowTitle().toStdString(), "Global Edit (Table: USERS.ADT)");
        Choose("cboOperation", "Change field to uppercase");
        Choose("cboSourceField", "SCRIBE");
        Operator op;
        // The begin question comes before any event is processed, so it sees true. The zero timer
        // then runs at the pass's first pumping and sets the answer that the export question
        // reads.
        op.answer = true;
        QTimer::singleShot(0, [&] { op.answer = send; });  // yes to the pass, then `send`
        ClickOK();
        EXPECT_EQ(op.questions, std::vector<std::string>({"OK to begin selected operation ?", "Do you want to Export Changes to Remote Users?"}));
        EXPECT_TRUE(op.messages.empty());
        // The server receives a request only when the operator said yes to the export.
        EXPECT_EQ(server.Received(), send);
        if (send) {
            EXPECT_NE(server.Body().find("<request>ZipSysFiles</request>"), std::string::npos);
        }
        dialog_.reset();
    }
    // The NATURAL index gives the first appended record, jdoe. Both passes uppercased it and
    // stamped DATEMODIFIED.
    users->SetIndexName("NATURAL");
    users->First();
    EXPECT_EQ(users->vStr("SCRIBE"), "JDOE");
    EXPECT_FALSE(users->vStr("DATEMODIFIED").empty());

    // A table not in the list is not offered.
    Fill({"ann"});
    // NAMES.ADT is not a remote export table, so only the begin question is asked.
    OpenDialog(table_);
    Choose("cboOperation", "Change field to uppercase");
    Choose("cboSourceField", "NAME");
    Operator op;
    ClickOK();
    EXPECT_EQ(op.questions, std::vector<std::string>({"OK to begin selected operation ?"}));
}

}  // namespace
}  // namespace kv
