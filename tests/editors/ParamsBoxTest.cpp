// The parameters box on Qt's offscreen platform, over a real service control table: what the
// operator sees, what keys do, and what the memo holds after a save.
#include "OffscreenApp.h"
#include "editors/ParamsBox.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>
#include <stdlib.h>

#include "ServiceTables.h"
#include "TestHelpers.h"
#include "dialogs/TextEditorDialog.h"
#include "editors/ServiceParamsPage.h"

using namespace kv;

namespace {

// Tests the parameters box on an offscreen Qt application, bound to the INIPARAMS memo of a
// service record in a real service control table. Each test builds a BoxOnRecord, which adds the
// KVCOMM record, puts it in edit state and binds the box to the field. Load then feeds definition
// lines in the needed order (clear, assign list, load fields), and SaveAndPost writes the fields
// back, posts, finds the record again and reads the stored memo. The tests check shown text,
// control placement, key navigation, modified marking, required-field refusal and how unknown keys
// fare.
QApplication& App() { return kv::test::OffscreenApp("editor_widget_tests"); }

// A window holding a 762-pixel parameters box bound to the INIPARAMS memo of one service record
// (KVCOMM), which is in edit state as the editor keeps it.
class BoxOnRecord {
public:
    // The window is 20 pixels wider than the box so the box fits with its 10-pixel left offset.
    explicit BoxOnRecord(const std::string& memo, int boxWidth = 762) {
        tables.AddService("KVCOMM", "kvcomm", memo);
        // The record must be in edit state before the box binds to it, because typing marks it
        // modified and SaveParamFields writes into it.
        tables.jobCtrl.Edit();
        window.resize(boxWidth + 20, 500);
        box = new TKSTScrollBox(&window);
        box->setGeometry(10, 10, boxWidth, 480);
        box->SetTable(&tables.jobCtrl);
        box->SetField("iniparams");
        window.show();
        window.activateWindow();
        // Keyboard focus only reaches widgets of the active window, so the focus and key tests
        // depend on this wait.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    // The order matters: old slots are cleared before the new definition lines are assigned, and
    // fields are only filled from the memo once the list is in place.
    void Load(const std::vector<std::string>& lines) {
        box->ClearParamFields();
        box->SetList(lines);
        box->LoadParamFields();
    }
    // qobject_cast yields null for an empty slot or a non-line-edit control, and Text dereferences
    // it, so Text is only for slots known to hold a line edit.
    QLineEdit* Edit(int slot) const { return qobject_cast<QLineEdit*>(box->Slot(slot)); }
    std::string Text(int slot) const { return Edit(slot)->text().toStdString(); }
    // The slot of the focused field, 0 when no field of the box has the focus.
    int FocusedSlot() const {
        // Slots are numbered from 1 to kParamSlots, which is why 0 can mean no focused field.
        for (int slot = 1; slot <= kParamSlots; ++slot) {
            if (box->Slot(slot) && box->Slot(slot)->hasFocus()) return slot;
        }
        return 0;
    }
    // Saves the parameters and posts the record; returns the stored memo.
    std::string SaveAndPost() {
        box->SaveParamFields();
        // After posting, the record is looked up again by its key before the memo is read, and
        // Edit reopens it so later keys and saves act on an editable record.
        tables.jobCtrl.PostRec();
        EXPECT_TRUE(tables.jobCtrl.FindKey({"KVCOMM"}));
        const std::string memo = tables.jobCtrl.vStr("INIPARAMS");
        tables.jobCtrl.Edit();
        return memo;
    }

    // Declared first, so the application exists before the table and the widgets are built, since
    // members initialise in declaration order.
    QApplication& app = App();
    test::ServiceTables tables;
    QWidget window;
    // Owned by window through its Qt parent, so it is deleted with the window.
    TKSTScrollBox* box;
};

}  // namespace

TEST(ParamsBox, LoadsAndSavesTheMemoUnchanged) {
    BoxOnRecord b("TIMEOUT=30\r\nPATH=C:\\X");
    b.Load({"Timeout;Time out;c;3;n;n;10;", "Path;Path;c;40;n;y;;"});
    EXPECT_TRUE(b.box->isVisible());
    EXPECT_EQ(b.Text(1), "30");
    EXPECT_EQ(b.Text(2), "C:\\X");
    // Filling the fields from the memo must not mark the record modified.
    EXPECT_FALSE(b.tables.jobCtrl.Modified());
    EXPECT_EQ(b.SaveAndPost(), "TIMEOUT=30\r\nPATH=C:\\X");
    EXPECT_EQ(b.Text(1), "30");
    // A second save with no reload stores the same memo, so saving does not change what is shown.
    EXPECT_EQ(b.SaveAndPost(), "TIMEOUT=30\r\nPATH=C:\\X");
}

TEST(ParamsBox, StoredValuesAsShownAndSaved) {
    const struct {
        // Definition lines split on semicolons into key, caption, type, length, required,
        // uppercase, default and tooltip, as the tests here use them.
        std::string memo, line, shown, saved;
    } cases[] = {
        {"timeout=5", "Timeout;Time out;c;3;n;n;10;", "5", "TIMEOUT=5"},
        {"TIMEOUT=", "Timeout;Time out;c;3;n;n;10;", "10", "TIMEOUT=10"},
        {"TIMEOUT= ", "Timeout;Time out;c;3;n;n;10;", "10", "TIMEOUT=10"},
        {"TIMEOUT=___", "Timeout;Time out;c;3;n;n;10;", "10", "TIMEOUT=10"},
        {"TIMEOUT=1=2\r\nTIMEOUT=3", "Timeout;Time out;c;9;n;n;10;", "1=2", "TIMEOUT=1=2"},
        {"OTHER=9\r\nTIMEOUT=4", "Timeout;Time out;c;3;n;n;10;", "4", "TIMEOUT=4"},
        {"FLAG=1", "Flag;Flag;b;1;n;n;;", "Y", "FLAG=1"},
        {"FLAG=Y", "Flag;Flag;b;1;n;n;;", "N", "FLAG=0"},
        {"FLAG=0", "Flag;Flag;b;1;n;n;;", "N", "FLAG=0"},
        {"FLAG=yes", "Flag;Flag;b;1;n;n;;", "N", "FLAG=0"},
        {"", "Flag;Flag;b;1;n;n;;", "N", "FLAG=0"},
        {"", "Flag;Flag;b;1;n;n;1;", "Y", "FLAG=1"},
    };
    // Each case gets a fresh box and record, so nothing carries over between cases. The cases show
    // that keys match without regard to case and are saved in upper case; that an empty, blank or
    // underscore-only value shows the default; that text after the first "=" is kept whole and the
    // first of duplicate keys wins; and that a "b" field shows Y only for a stored 1 or a default
    // of 1, saving 1 or 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.memo + " / " + c.line);
        BoxOnRecord b(c.memo);
        b.Load({c.line});
        EXPECT_EQ(b.Text(1), c.shown);
        EXPECT_EQ(b.SaveAndPost(), c.saved);
    }
}

TEST(ParamsBox, ControlsAndTheirPlaces) {
    BoxOnRecord b("");
    b.Load({"#Connection", "Host;Host name;c;60;y;n;;The host to reach; by name", "Port;Port;c;2;n;n;;",
            "#Options", "Flag;Use it;b;1;n;n;;"});
    // Rows step 24 pixels from top 8, with a larger gap before the second heading (56 to 100).
    // Heading width is 12 pixels per character: "Connection" gives 120 and "Options" gives 84.
    // Fields start at x 250; a 60-character field is 488 wide, while 2- and 1-character fields get
    // 25.
    const struct {
        int slot;
        int tag, top, left, width;
    } places[] = {
        {1, TKSTScrollBox::kHeadingTag, 8, 8, 12 * 10},
        {2, 2, 32, 250, 488},
        {3, 3, 56, 250, 25},
        {4, TKSTScrollBox::kHeadingTag, 100, 8, 12 * 7},
        {5, 5, 124, 250, 25},
    };
    for (const auto& p : places) {
        SCOPED_TRACE(p.slot);
        QWidget* control = b.box->Slot(p.slot);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->property("tag").toInt(), p.tag);
        EXPECT_EQ(control->geometry(), QRect(p.left, p.top, p.width, 20));
    }
    // Headings take slots too, so five lines fill exactly slots 1 to 5.
    EXPECT_EQ(b.box->Slot(6), nullptr);
    auto* heading = b.Edit(1);
    EXPECT_EQ(heading->text(), "Connection");
    EXPECT_TRUE(heading->isReadOnly());
    EXPECT_EQ(heading->focusPolicy(), Qt::NoFocus);
    EXPECT_TRUE(heading->font().bold() && heading->font().underline());
    EXPECT_EQ(heading->font().family(), "Courier New");

    EXPECT_EQ(b.box->SlotLabel(2)->text(), "Host name:");
    EXPECT_TRUE(b.box->SlotLabel(2)->font().bold());
    EXPECT_FALSE(b.box->SlotLabel(3)->font().bold());
    // The caption sits 3 pixels below its field's top of 32.
    EXPECT_EQ(b.box->SlotLabel(2)->pos(), QPoint(8, 35));
    EXPECT_EQ(b.Edit(2)->maxLength(), 60);
    // The tooltip keeps its inner semicolon, so everything after the seventh separator is taken
    // whole.
    EXPECT_EQ(b.Edit(2)->toolTip(), "The host to reach; by name");
    EXPECT_EQ(b.Edit(2)->font().family(), "Courier New");
    EXPECT_EQ(b.Edit(2)->font().pointSize(), 10);
}

// Headings are skipped. Down from the last field wraps to the first and Up from the first wraps to
// the last. Return and Enter act like Down. A lone field keeps the focus.
TEST(ParamsBox, UpDownAndEnterMoveOverFieldsWrapping) {
    const struct {
        const char* name;
        std::vector<std::string> lines;
        int start;
        std::vector<std::pair<Qt::Key, int>> moves;  // key, slot focused afterwards
    } cases[] = {
        {"down wraps", {"#Head", "A;a", "B;b", "#Tail", "C;c"}, 2,
         {{Qt::Key_Down, 3}, {Qt::Key_Down, 5}, {Qt::Key_Down, 2}}},
        {"up from first field wraps to last", {"#Head", "A;a", "B;b", "#Tail", "C;c"}, 2,
         {{Qt::Key_Up, 5}, {Qt::Key_Up, 3}, {Qt::Key_Up, 2}}},
        {"enter moves like down", {"A;a", "B;b"}, 1, {{Qt::Key_Return, 2}, {Qt::Key_Enter, 1}}},
        {"a single field stays", {"#H", "A;a"}, 2, {{Qt::Key_Down, 2}, {Qt::Key_Up, 2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BoxOnRecord b("");
        b.Load(c.lines);
        b.Edit(c.start)->setFocus();
        ASSERT_EQ(b.FocusedSlot(), c.start);
        for (const auto& [key, slot] : c.moves) {
            // Each key goes to whatever has the focus now, since the previous key moved it.
            QTest::keyClick(QApplication::focusWidget(), key);
            EXPECT_EQ(b.FocusedSlot(), slot);
        }
    }
}

TEST(ParamsBox, EnteredFieldHasItsTextSelected) {
    BoxOnRecord b("A=first\r\nB=second");
    b.Load({"A;a", "B;b"});
    // Focusing the box puts the focus on its first field.
    b.box->SetFocus();
    EXPECT_EQ(b.FocusedSlot(), 1);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    // Pending events are run before the selection is read, as the test relies on.
    QApplication::processEvents();
    EXPECT_EQ(b.Edit(2)->selectedText(), "second");
}

// Keys that edit text mark the record; navigation and function keys do not. Return both moves and
// marks.
TEST(ParamsBox, KeysThatMarkTheRecordModified) {
    const struct {
        Qt::Key key;
        bool marks;
    } cases[] = {
        {Qt::Key_A, true},     {Qt::Key_5, true},     {Qt::Key_Space, true}, {Qt::Key_Delete, true},
        {Qt::Key_Backspace, true}, {Qt::Key_Return, true}, {Qt::Key_Down, false}, {Qt::Key_Up, false},
        {Qt::Key_Left, false}, {Qt::Key_Home, false},  {Qt::Key_F5, false},
    };
    for (const auto& c : cases) {
        // QTest::toString hands back a new[] buffer that the caller must delete[], which
        // unique_ptr<char[]> does.
        const std::unique_ptr<char[]> keyName(QTest::toString(c.key));  // QTest's text is the caller's to free
        SCOPED_TRACE(keyName.get());
        BoxOnRecord b("A=x");
        b.Load({"A;a", "B;b"});
        QSignalSpy modified(b.box, &TKSTScrollBox::RecordModified);
        b.Edit(1)->setFocus();
        QTest::keyClick(b.Edit(1), c.key);
        EXPECT_EQ(b.tables.jobCtrl.Modified(), c.marks);
        EXPECT_EQ(modified.count(), c.marks ? 1 : 0);
        // A following B marks the record if the first key did not; if it did, no second signal is
        // sent. Either way the count ends at 1.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_B);
        EXPECT_EQ(modified.count(), 1);  // told once, when the mark is set
    }
}

// A "y" in the uppercase position raises typed letters. A "b" field raises "y" to "Y". A length of
// 3 stops input at three characters, and a non-numeric length still stops it at ten.
TEST(ParamsBox, TypingHonoursCaseAndLength) {
    const struct {
        std::string line;
        const char* typed;
        std::string shown;
    } cases[] = {
        {"K;k;c;10;n;y", "abc", "ABC"},
        {"K;k;c;10;n;n", "abc", "abc"},
        {"K;k;b;1;n;n", "y", "Y"},
        {"K;k;c;3;n;n", "abcdef", "abc"},
        {"K;k;c;x;n;n", "abcdefghijkl", "abcdefghij"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        BoxOnRecord b("");
        b.Load({c.line});
        b.Edit(1)->setFocus();
        b.Edit(1)->clear();
        QTest::keyClicks(b.Edit(1), c.typed);
        EXPECT_EQ(b.Text(1), c.shown);
    }
}

TEST(ParamsBox, EmptyRequiredFieldRefusesTheSave) {
    BoxOnRecord b("A=1\r\nB=");
    b.Load({"A;a;c;5;y", "B;b;c;5;y", "C;c;c;5;y"});
    // A blank passes the required check; only an empty value is refused.
    b.Edit(3)->setText(" ");  // blanks pass
    EXPECT_EQ(test::MessageOf([&] { b.box->SaveParamFields(); }), "Please enter a value for required field");
    // The focus goes to the first empty required field.
    EXPECT_EQ(b.FocusedSlot(), 2);
    b.tables.jobCtrl.PostRec();
    ASSERT_TRUE(b.tables.jobCtrl.FindKey({"KVCOMM"}));
    // The refused save wrote nothing, so posting stores the memo as it was.
    EXPECT_EQ(b.tables.jobCtrl.vStr("INIPARAMS"), "A=1\r\nB=");
    b.tables.jobCtrl.Edit();
    b.Edit(2)->setText("2");
    // Once B is filled the save goes through, and C keeps its blank.
    EXPECT_EQ(b.SaveAndPost(), "A=1\r\nB=2\r\nC= ");
}

TEST(ParamsBox, WithoutDefinitionsTheMemoIsKept) {
    BoxOnRecord b("UNKNOWN=7\r\nOTHER=x");
    // With no definitions the box hides, and repeated saves leave the memo untouched, as does a
    // list of headings only.
    b.box->ClearParamFields();
    EXPECT_FALSE(b.box->isVisible());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(b.SaveAndPost(), "UNKNOWN=7\r\nOTHER=x");
    b.Load({"#Only a heading"});
    EXPECT_EQ(b.SaveAndPost(), "UNKNOWN=7\r\nOTHER=x");
    b.Load({"Known;k"});
    // Once a field line exists, the memo is rebuilt from the definitions alone.
    EXPECT_EQ(b.SaveAndPost(), "KNOWN=");  // keys without a definition line go
    b.box->ClearParamFields();
    EXPECT_EQ(b.box->List().size(), 0u);
    EXPECT_EQ(b.box->Slot(1), nullptr);
}

TEST(ParamsBox, AssignedListLosesItsBlankLines) {
    BoxOnRecord b("");
    // Empty, whitespace-only and underscore-only lines are dropped when the list is assigned.
    b.box->SetList({"A;a", "", "  ", "B;b", "__"});
    EXPECT_EQ(b.box->List(), (std::vector<std::string>{"A;a", "B;b"}));
}

TEST(ParamsBox, CtrlEEditsTheTextInTheEditor) {
    for (const bool accept : {true, false}) {
        SCOPED_TRACE(accept);
        BoxOnRecord b("A=start");
        b.Load({"A;a;c;60"});
        b.Edit(1)->setFocus();
        std::string caption, given;
        // keyClick blocks while the modal editor runs, so this timer fires inside the editor's
        // event loop. It reads the editor, sets new text, and then closes it.
        QTimer::singleShot(50, [&] {
            auto* editor = dynamic_cast<TFormXMemo*>(QApplication::activeModalWidget());
            ASSERT_NE(editor, nullptr);
            caption = editor->windowTitle().toStdString();
            given = editor->Text();
            editor->SetText("line one\nline two\tx\x01");
            if (accept) editor->accept(); else editor->reject();
        });
        QTest::keyClick(b.Edit(1), Qt::Key_E, Qt::ControlModifier);
        EXPECT_EQ(caption, "Editor");
        EXPECT_EQ(given, "start");
        // On accept, line breaks, the tab and the control character are stripped from the text and
        // the record is marked. Reject keeps "start" and leaves the record unmarked.
        EXPECT_EQ(b.Text(1), accept ? "line oneline twox" : "start");
        EXPECT_EQ(b.tables.jobCtrl.Modified(), accept);
    }
}

TEST(ParamsBox, ALongListShowsTheFirstHundredLinesAndKeepsTheRest) {
    std::vector<std::string> lines;
    // Three more definition lines than there are slots.
    for (int i = 1; i <= kParamSlots + 3; ++i) lines.push_back("K" + std::to_string(i) + ";Key " + std::to_string(i));
    BoxOnRecord b("K1=one\r\nK101=stored\r\nK103=also");
    b.Load(lines);
    EXPECT_EQ(b.Text(1), "one");
    ASSERT_NE(b.box->Slot(kParamSlots), nullptr);
    EXPECT_EQ(b.box->Slot(kParamSlots + 1), nullptr);
    auto* note = b.box->findChild<QLabel*>("lblNotShown");
    ASSERT_NE(note, nullptr);
    // The lines past the slots get no controls, only this note.
    EXPECT_EQ(note->text(), "Definition lines 101 to 103 are not shown; their stored values are kept.");
    b.Edit(100)->setText("hundred");
    const std::string memo = b.SaveAndPost();
    // On save the hidden definitions still write their keys after K100: stored values K101 and
    // K103 are kept, and K102 is written empty.
    EXPECT_NE(memo.find("\r\nK100=hundred\r\nK101=stored\r\nK102=\r\nK103=also"), std::string::npos) << memo;
    EXPECT_EQ(memo.substr(0, 8), "K1=one\r\n");
}

TEST(ParamsBox, ServicePageShowsTheDefinitionsOfTheRecordsProgram) {
    const struct {
        std::string program;
        std::vector<std::string> captions;
    } cases[] = {
        {"kvcomm.exe", {"Time out:", "Path:"}},
        {"KVCOMM", {"Time out:", "Path:"}},
        {"KVMPI.EXE", {}},
        {"kvother", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        BoxOnRecord b("TIMEOUT=30\r\nPATH=/x\r\nEXTRA=kept");
        // Definitions exist for both KVCOMM and KVMPI.
        b.tables.AddDefinitions("KVCOMM", "", "Timeout;Time out;c;3\r\nPath;Path;c;40");
        b.tables.AddDefinitions("KVMPI", "", "Mpi;Never shown");
        // A stale list is loaded first, so the test shows ShowServiceParams replaces it.
        b.Load({"Stale;Line of the record shown before"});
        ShowServiceParams(*b.box, b.tables.params, c.program);
        std::vector<std::string> captions;
        // Counting stops at the first slot without a caption label.
        for (int slot = 1; b.box->SlotLabel(slot); ++slot) captions.push_back(b.box->SlotLabel(slot)->text().toStdString());
        // "kvcomm.exe" and "KVCOMM" both select the KVCOMM definitions. The test expects no fields
        // for "KVMPI.EXE" and "kvother".
        EXPECT_EQ(captions, c.captions);
        EXPECT_EQ(b.box->isVisible(), !c.captions.empty());
        for (int save = 0; save < 2; ++save) {
            // With fields shown, the save drops EXTRA; with none, the box hides and the memo is
            // kept whole. It is checked on two saves in a row.
            EXPECT_EQ(b.SaveAndPost(), c.captions.empty() ? "TIMEOUT=30\r\nPATH=/x\r\nEXTRA=kept" : "TIMEOUT=30\r\nPATH=/x");
        }
    }
}

TEST(ParamsBox, ShownAfterAFailedLoad) {
    BoxOnRecord b("A=1");
    b.box->SetField("nosuchfield");
    b.box->SetList({"A;a"});
    // MessageOf returns "(nothing raised)" when the call raised nothing, so this checks that
    // loading from a missing field raises.
    EXPECT_NE(test::MessageOf([&] { b.box->LoadParamFields(); }), "(nothing raised)");
    EXPECT_TRUE(b.box->isVisible());
}

// A yes/no parameter takes Y or N only (in either case), stored as 1 and 0.
TEST(ParamsBox, YesNoParametersTakeOnlyYesOrNo) {
    BoxOnRecord b("SHOW=1");
    b.Load({"Show;Show it;b"});
    EXPECT_EQ(b.Text(1), "Y");
    const struct {
        const char* typed;
        std::string shown, stored;
    } cases[] = {{"X", "", "SHOW=0"}, {"n", "N", "SHOW=0"}, {"y", "Y", "SHOW=1"}, {"7", "", "SHOW=0"}};
    for (const auto& c : cases) {
        b.Edit(1)->setFocus();
        b.Edit(1)->selectAll();
        QTest::keyClick(b.Edit(1), Qt::Key_Backspace);
        QTest::keyClicks(b.Edit(1), c.typed);
        EXPECT_EQ(b.Text(1), c.shown) << c.typed;
        EXPECT_EQ(b.SaveAndPost(), c.stored) << c.typed;
    }
}
