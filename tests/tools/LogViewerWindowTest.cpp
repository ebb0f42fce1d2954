// The log viewer window on Qt's offscreen platform, used as an operator uses it: keys and clicks,
// then what the grid shows. Another process writes the line follow mode has to pick up.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTest>

#include "LogTables.h"
#include "TempFolder.h"
#include "data/Installation.h"
#include "kvlogv/LogViewerWindow.h"

// Lets the spawned writer inherit the test process's environment through posix_spawn.
extern char** environ;

using namespace kv;
using kv::test::ReadAll;
using kv::test::TempFolder;
using kv::test::WriteLines;

namespace {

// Each test gets a fresh TempFolder with two log folders. KVS1 holds tables 261215 and 261216, and
// kvctrl_HOST1 holds its own 261216, so a folder switch alone changes what the grid shows.
class LogViewerWindow : public ::testing::Test {
protected:
    void SetUp() override {
        Installation().sourceMode = '1';
        std::filesystem::create_directories(dir / "logs/KVS1");
        std::filesystem::create_directories(dir / "logs/kvctrl_HOST1");
        WriteLines(Folder(), "261215", {{"12/15/2026", "07:00:00", "0", "OLDER DAY"}});
        // Levels run 0, 1, 2, 0. Only the second line has a fifth field, which the grid shows in
        // its other column as "NAME=SMITH, JOHN".
        WriteLines(Folder(), "261216", {
            {"12/16/2026", "08:00:00", "0", "KVS1 STARTED"},
            {"12/16/2026", "09:00:00", "1", "DISK NEARLY FULL", "SMITH, JOHN"},
            {"12/16/2026", "10:00:00", "2", "KVS1 HAS CRASHED"},
            {"12/16/2026", "11:00:00", "0", "KVS1 STARTED AGAIN"},
        });
        WriteLines(dir / "logs/kvctrl_HOST1/", "261216", {{"12/16/2026", "08:00:00", "0", "CONTROLLER STARTED"}});
    }
    std::string Folder() const { return dir / "logs/KVS1/"; }

    // Wraps findChild with a non-fatal expectation that names the missing control; the pointer is
    // returned even when null.
    template <typename T>
    T* Find(TFormLogView& window, const char* name) {
        T* control = window.findChild<T*>(name);
        EXPECT_NE(control, nullptr) << name;
        return control;
    }
    // Reads every row of the grid's model rather than what is painted, so rows scrolled out of
    // sight still count.
    static std::vector<std::string> Shown(TFormLogView& window, int column = kLogMessage) {
        std::vector<std::string> shown;
        QAbstractItemModel* model = window.findChild<QTableView*>("grdLines")->model();
        for (int row = 0; row < model->rowCount(); ++row) shown.push_back(model->index(row, column).data().toString().toStdString());
        return shown;
    }
    // Runs a second program that appends one line to the table, and waits for it to end.
    void WriteFromAnotherProcess(const std::string& table, const std::string& level, const std::string& message) {
        std::vector<std::string> args = {LOG_LINE_WRITER, Folder(), table, level, message};
        std::vector<char*> argv;
        // data() gives non-const pointers into args, which lives until the function returns and so
        // outlasts the spawn.
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        // posix_spawn returns an error number, 0 on success; a failing ASSERT here leaves only
        // this helper.
        ASSERT_EQ(posix_spawn(&pid, LOG_LINE_WRITER, nullptr, nullptr, argv.data(), environ), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // The writer must exit normally with status 0; a signal or any other status fails the
        // test.
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    TempFolder dir;
};

TEST_F(LogViewerWindow, OpensTheTableNamedInAnyCaseAndListsTablesAndFolders) {
    // The lower-case ".adt" extension is accepted, and table 261215 opens rather than the newer
    // one.
    TFormLogView window(Folder(), "261215.adt");
    window.show();
    EXPECT_EQ(window.TableName(), "261215");
    EXPECT_EQ(Shown(window), (std::vector<std::string>{"OLDER DAY"}));
    auto* tables = Find<QListWidget>(window, "lstTables");
    // Tables are listed newest first, and the current item is the table that was opened.
    ASSERT_EQ(tables->count(), 2);
    EXPECT_EQ(tables->item(0)->text(), "261216");
    EXPECT_EQ(tables->item(1)->text(), "261215");
    EXPECT_EQ(tables->currentItem()->text(), "261215");
    auto* folders = Find<QComboBox>(window, "cboFolder");
    ASSERT_EQ(folders->count(), 2);
    EXPECT_EQ(folders->currentText(), "KVS1");
    EXPECT_EQ(folders->itemText(1), "kvctrl_HOST1");

    // The other table by keys, then the controller's folder.
    tables->setFocus();
    // Up from 261215 selects 261216, and the grid reloads on the selection change alone, with no
    // click or Return.
    QTest::keyClick(tables, Qt::Key_Up);
    EXPECT_EQ(window.TableName(), "261216");
    EXPECT_EQ(Shown(window).size(), 4u);
    EXPECT_EQ(Shown(window, kLogOther)[1], "NAME=SMITH, JOHN");
    folders->setFocus();
    QTest::keyClick(folders, Qt::Key_Down);
    EXPECT_EQ(window.Folder(), dir / "logs/kvctrl_HOST1/");
    EXPECT_EQ(Shown(window), (std::vector<std::string>{"CONTROLLER STARTED"}));

    // A missing table does not throw; the window is built and reports the reason through
    // StatusText.
    TFormLogView missing(Folder(), "010101.adt");
    EXPECT_TRUE(missing.StatusText().startsWith("No log table 010101.adt in " + QString::fromStdString(Folder()))) << missing.StatusText().toStdString();
}

TEST_F(LogViewerWindow, FiltersByLevelTextAndDateAsTyped) {
    TFormLogView window(Folder(), "261216.ADT");
    window.show();
    auto* level = Find<QComboBox>(window, "cboLevel");
    level->setFocus();
    QTest::keyClick(level, Qt::Key_Down);  // warnings and errors
    // Emits activated by hand with the now-current index, so the level filter applies whether or
    // not the key press raised it.
    emit level->activated(level->currentIndex());
    EXPECT_EQ(Shown(window), (std::vector<std::string>{"DISK NEARLY FULL", "KVS1 HAS CRASHED"}));
    EXPECT_EQ(Shown(window, kLogLevel), (std::vector<std::string>{"1", "2"}));
    EXPECT_NE(window.Model().index(1, 0).data(Qt::BackgroundRole), window.Model().index(0, 0).data(Qt::BackgroundRole))
        << "levels have their own colours";

    auto* text = Find<QLineEdit>(window, "edtText");
    // The lower-case "crashed" matches the upper-case message, and the text filter narrows the
    // level filter's result.
    QTest::keyClicks(text, "crashed");
    QTest::keyClick(text, Qt::Key_Return);
    EXPECT_EQ(Shown(window), (std::vector<std::string>{"KVS1 HAS CRASHED"}));

    auto* from = Find<QLineEdit>(window, "edtFromDate");
    QTest::keyClicks(from, "12/17/2026");
    // The button applies the date as Return does; no line is dated after 12/16/2026.
    QTest::mouseClick(Find<QPushButton>(window, "btnFilter"), Qt::LeftButton);
    EXPECT_TRUE(Shown(window).empty());

    from->clear();
    QTest::keyClicks(from, "12/32/2026");
    QTest::keyClick(from, Qt::Key_Return);
    EXPECT_TRUE(window.StatusText().startsWith("Not a date MM/DD/YYYY: \"12/32/2026\"")) << window.StatusText().toStdString();
    // The previous empty result stays shown, so a bad date neither clears nor replaces the filter
    // in force.
    EXPECT_TRUE(Shown(window).empty()) << "the filter in force stays";

    from->clear();
    text->clear();
    // setCurrentIndex emits no activated signal, yet all four lines return after Return, so Return
    // re-reads every control.
    level->setCurrentIndex(0);
    QTest::keyClick(from, Qt::Key_Return);
    EXPECT_EQ(Shown(window).size(), 4u);
}

TEST_F(LogViewerWindow, FollowModeShowsALineAnotherProcessWrites) {
    TFormLogView window(Folder(), "261216");
    window.show();
    QTest::mouseClick(Find<QCheckBox>(window, "chkFollow"), Qt::LeftButton);
    EXPECT_TRUE(window.StatusText().contains("following"));
    WriteFromAnotherProcess("261216", "2", "written while followed");
    // The follow timer picks it up; the wait ends as soon as it shows.
    const auto shows = [&] { return !Shown(window).empty() && Shown(window).back() == "WRITTEN WHILE FOLLOWED"; };
    // Polls up to 200 times at 50 ms, about 10 s at most; each qWait runs the event loop so the
    // follow timer can fire.
    for (int i = 0; i < 200 && !shows(); ++i) QTest::qWait(50);
    // The whole list is compared, so the new line must follow the four shown, with none repeated
    // or reordered.
    EXPECT_EQ(Shown(window), (std::vector<std::string>{"KVS1 STARTED", "DISK NEARLY FULL", "KVS1 HAS CRASHED", "KVS1 STARTED AGAIN",
                                                      "WRITTEN WHILE FOLLOWED"}));
    EXPECT_EQ(Shown(window, kLogLevel).back(), "2");

    QTest::mouseClick(Find<QCheckBox>(window, "chkFollow"), Qt::LeftButton);
    EXPECT_FALSE(window.StatusText().contains("following"));
}

TEST_F(LogViewerWindow, PagesThroughALongTableFromEitherEnd) {
    std::vector<kv::test::SampleLine> lines;
    for (int i = 1; i <= 400; ++i) lines.push_back({"12/14/2026", "10:00:00", "0", "L" + std::to_string(i)});
    WriteLines(Folder(), "261214", lines);
    TFormLogView window(Folder(), "261214");
    window.show();
    window.activateWindow();
    // Ctrl+Home below goes to the grid, so the window must be active first.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    auto* grid = Find<QTableView>(window, "grdLines");
    QScrollBar* scroll = grid->verticalScrollBar();
    // Opening shows the table's end: L400 last, under 400 rows loaded, and the status reports more
    // lines before.
    std::vector<std::string> shown = Shown(window);
    EXPECT_EQ(shown.back(), "L400");
    EXPECT_LT(shown.size(), 400u) << "a page is read, not the table";
    EXPECT_TRUE(window.StatusText().contains("more before"));

    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_Home, Qt::ControlModifier);
    shown = Shown(window);
    EXPECT_EQ(shown.front(), "L1");
    EXPECT_LT(shown.size(), 400u);
    scroll->setValue(scroll->maximum());  // the view asks for the page after
    // Rows grow while L1 stays first, so the next page was appended below.
    EXPECT_GT(Shown(window).size(), shown.size());
    EXPECT_EQ(Shown(window).front(), "L1");

    QTest::mouseClick(Find<QPushButton>(window, "btnLast"), Qt::LeftButton);
    QApplication::processEvents();
    shown = Shown(window);
    // Exactly kPage rows: jumping to the end loads one page and nothing around it.
    EXPECT_EQ(shown.size(), LogLinesModel::kPage) << "one page at the end, no more";
    EXPECT_EQ(shown.back(), "L400");
    scroll->setValue(scroll->minimum());  // the page before
    QApplication::processEvents();
    EXPECT_GT(Shown(window).size(), shown.size());
    EXPECT_EQ(Shown(window).back(), "L400");
    // rowAt(0) is the row at the top of the viewport; it must still be the line that headed the
    // page before the insert, so the view keeps its place.
    EXPECT_EQ(grid->model()->index(grid->rowAt(0), kLogMessage).data().toString().toStdString(), shown.front())
        << "the line that was at the top stays in sight";
}

TEST_F(LogViewerWindow, CopiesAndExportsTheShownLinesAsCsv) {
    TFormLogView window(Folder(), "261216");
    window.show();
    auto* grid = Find<QTableView>(window, "grdLines");
    grid->selectRow(1);
    QTest::mouseClick(Find<QPushButton>(window, "btnCopy"), Qt::LeftButton);
    // Header first, CRLF line ends, empty Server and Process fields, and the Other field quoted
    // because it holds a comma.
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(),
              "Date,Time,Level,Server,Process,Message,Other\r\n12/16/2026,09:00:00,1,,,DISK NEARLY FULL,\"NAME=SMITH, JOHN\"\r\n");
    // With no selection ExportCsv writes every shown line: a header plus four lines gives five
    // newlines.
    grid->clearSelection();
    ASSERT_TRUE(window.ExportCsv(QString::fromStdString(dir / "shown.csv")));
    const std::string csv = ReadAll(dir / "shown.csv");
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 5);
    EXPECT_NE(csv.find("12/16/2026,11:00:00,0,,,KVS1 STARTED AGAIN,\r\n"), std::string::npos);
    // A missing folder makes ExportCsv return false and report "Cannot write" in the status rather
    // than throw.
    EXPECT_FALSE(window.ExportCsv(QString::fromStdString(dir / "no/such/folder/shown.csv")));
    EXPECT_TRUE(window.StatusText().startsWith("Cannot write")) << window.StatusText().toStdString();
}

}  // namespace

int main(int argc, char** argv) {
    // Must be set before QApplication is constructed, because the platform plugin is chosen then.
    qputenv("QT_QPA_PLATFORM", "offscreen");  // our own window: no display needed
    // QApplication removes the options it knows from argc and argv first; gtest then parses its
    // own from what remains.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
