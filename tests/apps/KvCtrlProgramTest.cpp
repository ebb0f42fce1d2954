// The controller as a program on a real X server: its switches, its window's caption, its halts
// and its end on a termination signal. Every process a test starts is ended by its PID.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "TempInstallation.h"
#include "data/CommLogTable.h"
#include "data/Installation.h"
#include "data/TableClasses.h"
#include "platform/Process.h"
#include "platform/TopLevelWindows.h"
#include "util/DateText.h"
#include "util/IniFile.h"
#include "util/SysInfo.h"

using namespace kv;

namespace {

using kv::test::WaitFor;

using kv::test::ExitStatus;

class Controller : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (run by ctest under Xvfb)";
        install.UseUserFolders();
        unsetenv("QT_QPA_PLATFORM");
        windows = MakeXWindowSystem();
    }
    // Runs `command` through the shell (for redirections), not waiting.
    pid_t Start(const std::string& command) {
        pid_t pid = 0;
        EXPECT_EQ(RunWinPgm("/bin/sh", "-c \"" + command + "\"", false, &pid), 0);
        return install.Started(pid);
    }
    std::string Program() { return dir / "root/bin/kvctrl"; }
    std::vector<std::string> LogLines() {
        CommLog_Table log;
        log.OpenLog(0, dir.Path() + "root/system/logs/kvctrl_" + ComputerName(), DateToYYMMDD(TodayText()), false);
        std::vector<std::string> lines;
        for (log.First(); !log.Eof(); log.Next()) lines.push_back(log.vStr("MSG"));
        return lines;
    }
    kv::test::TempInstallation install{{KVCTRL_PROGRAM, KVSAMPLE_PROGRAM}};
    kv::test::TempFolder& dir = install.dir;
    std::unique_ptr<WindowSystem> windows;
};

}  // namespace

// --help and --version answer without a window, even where no display could be opened.
TEST_F(Controller, HelpAndVersionPrintAndEnd) {
    for (const char* option : {"--help", "--version"}) {
        const std::string out = dir / "out.txt";
        const std::uint16_t code =
            RunWinPgm("/bin/sh", "-c \"env -u DISPLAY -u QT_QPA_PLATFORM " + Program() + " " + option + " > " + out + "\"", true);
        EXPECT_EQ(code, 0) << option;
        const std::string text = kv::test::ReadAll(out);
        if (std::string(option) == "--version") {
            EXPECT_EQ(text, "kvctrl 6.00\n");
        } else {
            for (const char* sw : {"/nostart", "/RootPath=", "/Source=", "/HostURL=", "/ServerDateTime=", "/Screenshot="}) {
                EXPECT_NE(text.find(sw), std::string::npos) << sw;
            }
        }
    }
}

// A termination signal is a close without questions: "ENDED" logged, the placement saved, the
// services left running; the window's caption is exactly the caption set.
TEST_F(Controller, ATerminationSignalClosesWithoutQuestions) {
    Installation().sourceMode = '1';
    {
        JobCtrl_Table table;
        table.Open(0, dir / "root/system/shared");
        table.AppendRec();
        table.sStr("CODE", "KVS1");
        table.sStr("MODE", "MANUAL");
        table.sStr("PROGRAM", "kvsample");
        table.sStr("SERVERNAME", ComputerName());
        table.PostRec();
    }
    for (const int signal : {SIGTERM, SIGINT}) {
        pid_t service = 0;
        ASSERT_EQ(RunWinPgm(dir / "root/bin/kvsample", "/jobcode=KVS1 /stampsecs=1", false, &service), 0);
        install.Started(service);
        const pid_t controller = Start("exec " + Program() + " /nostart");
        const std::string caption = "Service Configuration 6.00-   (" + ComputerName() + ")";
        std::string title;
        ASSERT_TRUE(WaitFor([&] {
            for (const TopLevelWindow& w : windows->TopLevelWindows()) {
                if (w.pid == controller && w.title.rfind("Service Configuration", 0) == 0) title = w.title;
            }
            return !title.empty();
        }));
        EXPECT_EQ(title, caption);
        std::filesystem::remove_all(dir / "appdata");
        ASSERT_EQ(::kill(controller, signal), 0);
        EXPECT_EQ(ExitStatus(controller), 0) << signal;
        const std::vector<std::string> lines = LogLines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "ENDED") << signal;
        EXPECT_TRUE(IniFile(dir / "appdata/corvello/corvello4.ini").SectionExists("kvctrl")) << signal;
        EXPECT_TRUE(IsProcessRunning(service)) << signal;
        ::kill(service, SIGKILL);
        WaitForProcess(service);
    }
}

// A halt ends the program with a non-zero code and says why on stderr as well as in its dialog.
TEST_F(Controller, AHaltExitsNonZeroWithTheReasonOnStderr) {
    // The service control table is no table: the database error ends the program.
    dir.Write("root/system/shared/JOBCTRL.ADT", std::string(4096, 'x'));
    const std::string err = dir / "err.txt";
    const pid_t controller = Start("exec " + Program() + " /nostart 2> " + err);
    ASSERT_TRUE(WaitFor([&] {
        const std::string text = kv::test::ReadAll(err);
        return text.find("kvctrl: Cannot open table " + dir.Path() + "root/system/shared/JOBCTRL.ADT") != std::string::npos &&
               text.find("Program will be terminated") != std::string::npos;
    }));
    // The operator closes the message box (the shown window of the program titled as the program).
    bool closed = false;
    ASSERT_TRUE(WaitFor([&] {
        for (const TopLevelWindow& w : windows->TopLevelWindows()) {
            if (w.pid == controller && w.title == "Service Controller" && windows->IsViewable(w.id)) {
                windows->PostClose(w.id);
                closed = true;
            }
        }
        return closed;
    }));
    EXPECT_EQ(ExitStatus(controller), 1);
}
