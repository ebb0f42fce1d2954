// The operator's dialogs on Qt's offscreen platform; modal ones are answered by a timer that
// finds the open dialog.
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTimer>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "OffscreenApp.h"
#include "TempFolder.h"
#include "dialogs/DesktopInfo.h"
#include "dialogs/QtDialogs.h"
#include "dialogs/PromptDialog.h"
#include "dialogs/StatusWindow.h"
#include "dialogs/TextEditorDialog.h"
#include "data/Installation.h"
#include "util/Dialogs.h"

using namespace kv;

namespace {
// Tests the operator's dialogs and the desktop start checks on one offscreen QApplication, shared
// by every test through OffscreenApp. A blocking call such as PromptDlg, ErrMsg or ConfirmMsg only
// returns once its dialog is answered. So each such call is preceded by WhenModal, whose
// single-shot timer fires inside the dialog's own event loop and answers it. Tests that route
// messages through InstallQtDialogs reset them with SetOperatorDialogs({}) at the end, so later
// tests do not get Qt message boxes.
QApplication& DialogApp() { return kv::test::OffscreenApp("dialog_tests"); }

// Runs `answer` on the next modal dialog once it is open.
void WhenModal(std::function<void(QWidget*)> answer) {
    // The timer must be set before the blocking call starts, since the call does not return until
    // the callback accepts, rejects or clicks in the dialog. The 50 ms delay gives the dialog time
    // to become the active modal widget.
    QTimer::singleShot(50, [answer] { answer(QApplication::activeModalWidget()); });
}
}  // namespace

TEST(Dialogs, StatusWindowTextsAndCancel) {
    DialogApp();
    // The text before '|' becomes the window title and the rest becomes the body: "Working|Step 2
    // of 5" gives title "Working" and text "Step 2 of 5".
    UpdateStatus("Working|Step 2 of 5");
    ASSERT_NE(StatusWindow(), nullptr);
    EXPECT_EQ(StatusWindow()->windowTitle().toStdString(), "Working");
    EXPECT_EQ(StatusWindow()->Text().toStdString(), "Step 2 of 5");
    // ShowStatus leaves an already visible window's text unchanged.
    ShowStatus("ignored while visible");
    EXPECT_EQ(StatusWindow()->Text().toStdString(), "Step 2 of 5");
    for (QPushButton* b : StatusWindow()->findChildren<QPushButton*>()) {
        if (b->text() == "Cancel") b->click();
    }
    EXPECT_TRUE(StatusCancelled());
    // A later UpdateStatus clears the cancelled flag that the Cancel click set.
    UpdateStatus("Step 3 of 5");
    EXPECT_FALSE(StatusCancelled());
    // Closing destroys the window, so StatusWindow() returns null, and it also clears the
    // cancelled flag.
    CloseStatus();
    EXPECT_EQ(StatusWindow(), nullptr);
    EXPECT_FALSE(StatusCancelled());
}

TEST(Dialogs, PromptStartsTrimmedLimitsAndMasks) {
    DialogApp();
    std::string startText;
    int maxLength = 0, width = 0;
    WhenModal([&](QWidget* dialog) {
        auto* edit = dialog->findChild<QLineEdit*>("edtPrompt");
        startText = edit->text().toStdString();
        maxLength = edit->maxLength();
        width = edit->width();
        edit->setText("NAME = 'X'");
        static_cast<QDialog*>(dialog)->accept();
    });
    // Trailing spaces of the start text are trimmed ("CODE   " shows as "CODE"), and the second
    // argument becomes the edit's maxLength.
    EXPECT_EQ(PromptDlg("Filter:", 255, "", "CODE   "), "NAME = 'X'");
    EXPECT_EQ(startText, "CODE");
    EXPECT_EQ(maxLength, 255);
    EXPECT_LE(width, 370);

    bool hidden = false;
    WhenModal([&](QWidget* dialog) {
        hidden = dialog->findChild<QLineEdit*>("edtPrompt")->echoMode() == QLineEdit::Password;
        static_cast<QDialog*>(dialog)->reject();
    });
    // The "password" mode masks the input, and a rejected prompt returns an empty string.
    EXPECT_EQ(PromptDlg("PASSWORD:", 10, "password", "secret"), "");  // cancelled
    EXPECT_TRUE(hidden);
}

TEST(Dialogs, MessagesBreakLinesAndConfirmIsNoUnlessYes) {
    DialogApp();
    InstallQtDialogs();
    std::string text;
    // '|', '\r' and "\r\n" each become one '\n'. For example, "Line one\r\nLine two\rthree" shows
    // as three lines, not four.
    for (const auto& [message, shown] : std::vector<std::pair<std::string, std::string>>{
             {"Line one|Line two", "Line one\nLine two"},
             {"Line one\rLine two", "Line one\nLine two"},
             {"Line one\r\nLine two\rthree", "Line one\nLine two\nthree"},
             {"Table broken.\rOK to continue?", "Table broken.\nOK to continue?"}}) {
        WhenModal([&](QWidget* dialog) {
            auto* box = qobject_cast<QMessageBox*>(dialog);
            text = box->text().toStdString();
            box->accept();
        });
        ErrMsg(message, 1);
        EXPECT_EQ(text, shown) << message;
    }
    WhenModal([&](QWidget* dialog) {
        auto* box = qobject_cast<QMessageBox*>(dialog);
        text = box->text().toStdString();
        box->button(QMessageBox::No)->click();
    });
    EXPECT_FALSE(ConfirmMsg("Error 5066\rOK to continue?"));
    EXPECT_EQ(text, "Error 5066\nOK to continue?");
    // Rejecting the box counts as No, the same as clicking No.
    WhenModal([&](QWidget* dialog) { qobject_cast<QMessageBox*>(dialog)->reject(); });
    EXPECT_FALSE(ConfirmMsg("Really?"));
    WhenModal([&](QWidget* dialog) {
        auto* box = qobject_cast<QMessageBox*>(dialog);
        box->button(QMessageBox::Yes)->click();
    });
    EXPECT_TRUE(ConfirmMsg("Really?"));
    // No WhenModal answers this call, so it only returns because a level-5 message shows no box; a
    // box here would block the test.
    ErrMsg("nothing shown", 5);
    SetOperatorDialogs({});
}

TEST(Dialogs, AShortMessageLeavesRoomForTheWholeTitle) {
    DialogApp();
    InstallQtDialogs();
    // The application name is saved here and restored at the end, because message boxes take their
    // caption from it.
    const QString name = QApplication::applicationName();
    QApplication::setApplicationName("Service Controller");
    // The window manager draws the title beside its frame buttons, in a font of its own.
    auto titleFits = [](QWidget* box) {
        // A 100-pixel margin is added to the title's width in the box's own font, to allow for the
        // frame buttons and the window manager's font.
        return box->width() >= QFontMetrics(box->font()).horizontalAdvance(box->windowTitle()) + 100;
    };
    bool fits = false;
    QString title;
    WhenModal([&](QWidget* dialog) {
        fits = titleFits(dialog);
        title = dialog->windowTitle();
        qobject_cast<QMessageBox*>(dialog)->accept();
    });
    ErrMsg("OK", 4);
    EXPECT_TRUE(fits);
    EXPECT_EQ(title.toStdString(), "Service Controller");
    fits = false;
    WhenModal([&](QWidget* dialog) {
        fits = titleFits(dialog);
        qobject_cast<QMessageBox*>(dialog)->button(QMessageBox::Yes)->click();
    });
    EXPECT_TRUE(ConfirmMsg("Go?"));
    EXPECT_TRUE(fits);
    QApplication::setApplicationName(name);
    SetOperatorDialogs({});
}

TEST(Dialogs, TheEditorSavesItsText) {
    DialogApp();
    kv::test::TempFolder dir;
    TFormXMemo memo;
    memo.SetText("line 1\nline 2");
    EXPECT_EQ(memo.windowTitle().toStdString(), "Editor");
    // The saved file ends with a newline that the editor text lacked.
    memo.SaveAs(dir / "out.TXT");
    EXPECT_EQ(kv::test::ReadAll(dir / "out.TXT"), "line 1\nline 2\n");
}

TEST(Dialogs, ShortPathText) {
    // A path is shortened to ".../" plus its last two components, and a short path stays as it is.
    // Trailing spaces are trimmed and a '/' is added, so "name  " becomes "name/"; an empty path
    // stays empty.
    const std::pair<const char*, const char*> cases[] = {
        {"/data/system/shared/", ".../system/shared/"}, {"/a/b/c/FILE.ADT", ".../b/c/FILE.ADT"},
        {"/x/", "/x/"}, {"name  ", "name/"}, {"", ""}};
    for (const auto& [path, expected] : cases) EXPECT_EQ(ShortPathText(path), expected) << path;
}

TEST(Desktop, LookupGridsGetTheirCaptions) {
    DialogApp();
    QStandardItemModel model(1, 3);
    model.setHorizontalHeaderLabels({"mrun", "Code", "PtName"});
    QTableView grid;
    grid.resize(600, 200);
    grid.setModel(&model);
    // FormatGrid replaces field names with captions ("mrun" becomes "MED Rec#") and widens each
    // column to at least its caption's width plus 2 pixels.
    FormatGrid(grid);
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString().toStdString(), "MED Rec#");
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString().toStdString(), "CODE");
    EXPECT_EQ(model.headerData(2, Qt::Horizontal).toString().toStdString(), "PATIENT Name");
    EXPECT_GE(grid.columnWidth(0), QFontMetrics(grid.font()).horizontalAdvance("MED Rec#") + 2);
    EXPECT_GT(FontDpi(), 0);
}

TEST(Desktop, TheStartCheckRefusesAFaxPrinterAsDefault) {
    DialogApp();  // the offscreen screen is wide enough
    struct Case {
        const char* program;
        const char* printer;
        bool halts;
    };
    // The printer must match "Print to Fax" exactly apart from letter case, so "Print to Fax 2"
    // passes. Only KVCTRL is checked: KVREQSVR passes with the same printer.
    const Case cases[] = {{"KVCTRL", "Print to Fax", true}, {"KVCTRL", "PRINT TO fax", true}, {"KVCTRL", "", false},
                          {"KVCTRL", "Print to Fax 2", false}, {"KVREQSVR", "Print to Fax", false}};
    for (const Case& c : cases) {
        try {
            CheckDesktop(c.program, c.printer);
            EXPECT_FALSE(c.halts) << c.program << " " << c.printer;
        } catch (const EHalt& halt) {
            EXPECT_TRUE(c.halts) << c.program << " " << c.printer;
            EXPECT_STREQ(halt.what(), "Cannot have \"Print to Fax\" as your default printer");
        }
    }
}

TEST(Desktop, TheStartCheckHaltsOnAScreenNarrowerThan768Pixels) {
    DialogApp();
    struct Case {
        const char* program;
        int width;
        bool halts;
    };
    // The limit is 768 pixels wide: 767 halts and 768 passes. KVREQSVR is not checked at any
    // width.
    const Case cases[] = {{"KVCTRL", 767, true}, {"KVCTRL", 640, true}, {"KVCTRL", 768, false}, {"KVCTRL", 1920, false},
                          {"KVREQSVR", 640, false}};
    for (const Case& c : cases) {
        try {
            CheckDesktop(c.program, "", c.width);
            EXPECT_FALSE(c.halts) << c.program << " " << c.width;
        } catch (const EHalt& halt) {
            EXPECT_TRUE(c.halts) << c.program << " " << c.width;
            EXPECT_STREQ(halt.what(), "Corvello requires a minimum video resolution of 800 X 600");
        }
    }
}

namespace {
// Reports whether a path containing `part` is mapped into this process, that is, whether that
// library is loaded.
bool Mapped(const std::string& part) {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        if (line.find(part) != std::string::npos) return true;
    }
    return false;
}
}  // namespace

TEST(Desktop, TheDefaultPrinterIsAskedWithoutLoadingThePrintSystemHere) {
    DialogApp();
    DefaultPrinterQuery query;
    const std::string answer = query.Answer();
    // The order matters: the in-process call below loads the print plugin and it stays loaded, so
    // the check that nothing was loaded must come first.
    EXPECT_FALSE(Mapped("printsupport/"));
    // Asked here instead, the same answer comes, and the print system's plugin stays loaded.
    EXPECT_EQ(DefaultPrinterName(), answer);
    EXPECT_TRUE(Mapped("printsupport/"));
}
