// kvrun in a real installation tree: real programs as services, their real service record and
// daily log table, and a check that nothing they started is left running.
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "../apps/kvrun/RunOptions.h"
#include "TempInstallation.h"
#include "data/CommLogTable.h"
#include "data/TableClasses.h"
#include "data/Installation.h"
#include "platform/Process.h"
#include "util/DateText.h"
#include "util/Exceptions.h"
#include "util/StrUtil.h"

using namespace kv;
using kv::test::WaitFor;

namespace {

struct LogLine {
    std::string level, msg, time, other1;
};

class KvRunInstallation : public ::testing::Test {
protected:
    void SetUp() override {
        ::unsetenv("DISPLAY");  // no window: the record and the log are what is checked
        Installation().sourceMode = '1';
        table.Open(0, dir / "root/system/shared");
        table.AppendRec();
        table.sStr("CODE", "WEB1");
        table.sBool("STOPFLAG", true);  // left from an earlier stop: kvrun clears it
        table.PostRec();
    }
    void TearDown() override {
        // kvrun ends the program's group on SIGTERM; it is the process this test started.
        if (pid > 0 && IsProcessRunning(pid)) {
            ::kill(pid, SIGTERM);
            WaitForProcess(pid);
        }
    }
    std::string Params(const std::string& program) { return "/jobcode=web1 /grace=1 -- " + program; }
    pid_t Launch(const std::string& program) {
        EXPECT_EQ(RunWinPgm(dir / "root/bin/kvrun", Params(program), false, &pid), 0);
        return pid;
    }
    int RunToEnd(const std::string& parameters) { return RunWinPgm(dir / "root/bin/kvrun", parameters, true); }
    std::string Field(const char* name) {
        table.FindKey({"WEB1"});
        return table.vStr(name);
    }
    // A stop as this system's commands ask it: STOPFLAG, then SIGUSR1 to the recorded PID.
    void SetStopFlag(bool signal = true) {
        table.FindKey({"WEB1"});
        table.Edit();
        table.sBool("STOPFLAG", true);
        table.PostRec();
        if (signal) ::kill(static_cast<pid_t>(StrToIntDef0(Field("PID"))), SIGUSR1);
    }
    std::string Write(const std::string& name, const std::string& text) {
        std::ofstream(dir / name) << text;
        return dir / name;
    }
    std::vector<LogLine> Log() {
        std::vector<LogLine> lines;
        const std::string folder = dir / "root/system/logs/WEB1";
        if (!std::filesystem::exists(folder)) return lines;
        CommLog_Table log;
        log.OpenLog(0, folder, DateToYYMMDD(TodayText()), false);
        for (log.First(); !log.Eof(); log.Next())
            lines.push_back({log.vStr("LEVEL"), log.vStr("MSG"), log.vStr("TIME"), log.vStr("OTHER1")});
        return lines;
    }
    bool Logged(const std::string& level, const std::string& text) {
        for (const LogLine& l : Log()) {
            if (l.level == level && l.msg.find(text) != std::string::npos) return true;
        }
        return false;
    }
    // The PID a test program wrote into `name`.
    pid_t PidFrom(const std::string& name) {
        pid_t written = 0;
        WaitFor([&] { return (written = static_cast<pid_t>(StrToIntDef0(Trim(test::ReadAll(dir / name))))) > 0; });
        return written;
    }
    static bool Gone(pid_t p) { return ::kill(p, 0) != 0 && errno == ESRCH; }
    static pid_t ParentOf(pid_t p) {
        const std::string stat = test::ReadAll("/proc/" + std::to_string(p) + "/stat");
        const std::vector<std::string> fields = SplitFields(stat.substr(stat.rfind(')') + 2), ' ');
        return fields.size() > 1 ? static_cast<pid_t>(StrToIntDef0(fields[1])) : 0;
    }

    test::TempInstallation install{{KVRUN_PROGRAM}};
    test::TempFolder& dir = install.dir;
    JobCtrl_Table table;
    pid_t pid = 0;
};

}  // namespace

TEST_F(KvRunInstallation, KeepsTheRecordLogsBothStreamsAndStopsOnStopFlag) {
    Launch("sh -c 'echo $$ > " + (dir / "prog.pid") + "; echo Serving on port 8731; echo warning: no index >&2; "
           "exec sleep 300'");
    const pid_t program = PidFrom("prog.pid");
    ASSERT_TRUE(WaitFor([&] { return Field("STATUS") == "IDLE"; }));
    EXPECT_EQ(Field("PID"), std::to_string(pid));
    EXPECT_EQ(Field("STOPFLAG"), "False");
    EXPECT_FALSE(Field("ACTIVEDATE").empty());
    EXPECT_FALSE(Field("STARTTIME").empty());
    ASSERT_TRUE(WaitFor([&] { return Logged("0", "Serving on port 8731") && Logged("2", "warning: no index"); }));
    EXPECT_FALSE(Logged("2", "Serving on port 8731"));
    EXPECT_TRUE(Logged("0", "(PID " + std::to_string(program) + ")"));
    const std::string stamp = Field("ACTIVETIME");
    EXPECT_TRUE(WaitFor([&] { return Field("ACTIVETIME") != stamp; }, 70));  // renewed (every minute) while it lives

    // STOPFLAG written by a program that sends no signal: seen when the record is read with the stamp.
    SetStopFlag(false);
    ASSERT_TRUE(WaitFor([&] { return !IsProcessRunning(pid); }, 75));
    EXPECT_EQ(Field("STATUS"), "STOPPED");
    EXPECT_FALSE(Field("STOPTIME").empty());
    EXPECT_TRUE(Logged("0", "stopped (KILLED BY SIGNAL 15)"));
    EXPECT_TRUE(Gone(program));
}

TEST_F(KvRunInstallation, KillsAProgramThatIgnoresSigtermAfterTheGracePeriod) {
    Launch("sh -c 'trap \"\" TERM; echo $$ > " + (dir / "prog.pid") + "; while :; do sleep 1; done'");
    const pid_t program = PidFrom("prog.pid");
    ASSERT_TRUE(WaitFor([&] { return Field("STATUS") == "IDLE"; }));
    ::kill(pid, SIGTERM);  // kvrun itself asked to end: the same as a stop request
    ASSERT_TRUE(WaitFor([&] { return !IsProcessRunning(pid); }));
    EXPECT_EQ(Field("STATUS"), "STOPPED");
    EXPECT_TRUE(Logged("0", "stopped (KILLED BY SIGNAL 9)"));
    EXPECT_TRUE(Gone(program));
}

// Lines reach the table as kvrun reads them, and whatever is still in the pipes when kvrun is
// told to end (an unfinished last line too) is written before it ends.
TEST_F(KvRunInstallation, LinesPrintedJustBeforeKvrunEndsReachTheLog) {
    Launch("sh -c 'trap \"printf last-words; exit 0\" TERM; echo first line; echo $$ > " + (dir / "prog.pid") +
           "; while :; do sleep 1; done'");
    PidFrom("prog.pid");
    ::kill(pid, SIGTERM);  // at once, before the first stop check is due
    ASSERT_TRUE(WaitFor([&] { return !IsProcessRunning(pid); }));
    EXPECT_TRUE(Logged("0", "first line"));
    EXPECT_TRUE(Logged("0", "last-words"));
    EXPECT_EQ(Field("STATUS"), "STOPPED");
}

// Each batch of lines is committed at once, read by another connection before any sync; the
// syncs come at most every ProgramService::kLogSyncEvery (10 s) while lines come, and at the end
// (with another connection open, closing the table syncs nothing by itself).
TEST_F(KvRunInstallation, LogLinesAreReadAtOnceAndSyncedToDiskWithinTheBoundAndAtTheEnd) {
    const std::string record = dir / "syncs";
    ::setenv("LD_PRELOAD", SYNC_RECORDER, 1);
    ::setenv("KV_SYNC_RECORD", record.c_str(), 1);
    Launch("sh -c 'i=0; while [ $i -lt 20 ]; do i=$((i+1)); echo line $i; sleep 0.1; done; sleep 11; echo late line; "
           "exec sleep 300'");
    ::unsetenv("LD_PRELOAD");
    ::unsetenv("KV_SYNC_RECORD");
    const auto logSyncs = [&] {
        std::istringstream lines(test::ReadAll(record));
        int n = 0;
        for (std::string path; std::getline(lines, path);) n += path.find("/logs/WEB1/") != std::string::npos;
        return n;
    };
    ASSERT_TRUE(WaitFor([&] { return Logged("0", "line 1"); }));
    const int first = logSyncs();
    ASSERT_TRUE(WaitFor([&] { return Logged("0", "line 20"); }));
    EXPECT_LE(logSyncs() - first, 1);  // not one for each of the 19 later batches
    // The late line comes more than the bound after the last sync: synced as it is written.
    const int beforeLate = logSyncs();
    ASSERT_TRUE(WaitFor([&] { return logSyncs() > beforeLate; }, 30));
    EXPECT_TRUE(Logged("0", "late line"));

    CommLog_Table reader;
    reader.OpenLog(0, dir / "root/system/logs/WEB1", DateToYYMMDD(TodayText()), false);
    const int beforeEnd = logSyncs();
    SetStopFlag();
    ASSERT_TRUE(WaitFor([&] { return !IsProcessRunning(pid); }));
    EXPECT_TRUE(Logged("0", "stopped (KILLED BY SIGNAL 15)"));
    EXPECT_GT(logSyncs(), beforeEnd);
}

// A program that ends without being asked is a crash for the controller: STATUS is not STOPPED
// and kvrun ends with it; whatever the program left in its group ends too.
TEST_F(KvRunInstallation, RecordsHowAProgramEndedOnItsOwn) {
    struct Case {
        std::string program, status, logged;
        int exitCode;
        bool leavesChild;
    };
    const std::vector<Case> cases = {
        {"sh -c 'sleep 300 & echo $! > " + (dir / "child.pid") + "; exit 0'", "EXIT 0", "ended on its own (EXIT CODE 0)", 0, true},
        {"sh -c 'echo dying >&2; kill -SEGV $$'", "SIGNAL 11", "dying", 139, false},
        {"no-such-program-kvrun", "NO START", "Cannot start no-such-program-kvrun", 127, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        std::filesystem::remove(dir / "child.pid");
        EXPECT_EQ(RunToEnd(Params(c.program)), c.exitCode);
        EXPECT_EQ(Field("STATUS"), c.status);
        EXPECT_NE(Field("STATUS"), "STOPPED");
        EXPECT_TRUE(Logged("2", c.logged));
        if (c.leavesChild) {
            EXPECT_TRUE(Gone(PidFrom("child.pid")));
        }
    }
}

// The controller's Kill of a hung kvrun reaches the program kvrun runs in a group of its own,
// though the program ignores SIGTERM and kvrun's grace period is longer than the controller's.
TEST_F(KvRunInstallation, AKillOfKvrunLeavesNoProcessOfTheService) {
    EXPECT_EQ(RunWinPgm(dir / "root/bin/kvrun",
                        "/jobcode=web1 /grace=300 -- sh -c 'trap \"\" TERM; sleep 300 & echo $! > " + (dir / "child.pid") +
                            "; echo $$ > " + (dir / "prog.pid") + "; while :; do sleep 1; done'",
                        false, &pid),
              0);
    const pid_t program = PidFrom("prog.pid");
    const pid_t child = PidFrom("child.pid");
    ASSERT_TRUE(WaitFor([&] { return Field("STATUS") == "IDLE"; }));
    ASSERT_NE(::getpgid(program), pid);  // the program's own group, in kvrun's session
    ASSERT_EQ(::getsid(program), pid);
    EXPECT_TRUE(EndProcessOfProgram(pid, dir / "root/bin/kvrun", 18));
    EXPECT_TRUE(WaitFor([&] { return !IsProcessRunning(program) && !IsProcessRunning(child); }));
    EXPECT_EQ(ProcessesInSession(pid), std::vector<pid_t>{});
}

TEST_F(KvRunInstallation, AScheduledJobNeverRunsTwiceAtOnce) {
    const std::string scheduled = Params("sh -c 'echo $$ >> " + (dir / "runs") + "; exec sleep 300'") +
                                  " \"/JobCtrlPath=" + (dir / "root/system/shared") + "\"";
    EXPECT_EQ(RunWinPgm(dir / "root/bin/kvrun", scheduled, false, &pid), 0);
    ASSERT_TRUE(WaitFor([&] { return Field("STATUS") == "IDLE"; }));
    EXPECT_EQ(RunToEnd(scheduled), 0);  // the second launch logs and ends
    EXPECT_TRUE(Logged("0", "WEB1 is already running; this launch ends"));
    EXPECT_EQ(Field("PID"), std::to_string(pid));
    EXPECT_EQ(Field("STATUS"), "IDLE");
    EXPECT_EQ(Trim(test::ReadAll(dir / "runs")).find('\n'), std::string::npos);  // one program started
    SetStopFlag();
    ASSERT_TRUE(WaitFor([&] { return !IsProcessRunning(pid); }));
    EXPECT_TRUE(Gone(PidFrom("runs")));
}

// A daemon that left the program's session and group stays below kvrun, and a stop ends it: with
// /forking the service runs on after the program itself has ended.
TEST_F(KvRunInstallation, AStopLeavesNothingOfADaemonisingProgram) {
    struct Case {
        std::string switches, program;
    };
    const std::vector<Case> cases = {
        {"/forking", "sh -c '(setsid sleep 300 & echo $! > " + (dir / "daemon.pid") + "); exit 0'"},
        {"", "sh -c 'setsid sleep 300 & echo $! > " + (dir / "daemon.pid") + "; exec sleep 300'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.switches);
        std::filesystem::remove(dir / "daemon.pid");
        ASSERT_EQ(RunWinPgm(dir / "root/bin/kvrun", "/jobcode=web1 /grace=1 " + c.switches + " -- " + c.program, false, &pid), 0);
        const pid_t daemon = PidFrom("daemon.pid");
        ASSERT_TRUE(WaitFor([&] { return Field("STATUS") == "IDLE"; }));
        ASSERT_NE(::getsid(daemon), ::getsid(pid));
        if (!c.switches.empty()) {
            // The program has ended; its daemon is kvrun's now and the service runs on.
            ASSERT_TRUE(WaitFor([&] { return Logged("0", "what it started runs on"); }));
            EXPECT_EQ(::getpgid(daemon) >= 0 ? std::to_string(ParentOf(daemon)) : "", std::to_string(pid));
            EXPECT_TRUE(IsProcessRunning(pid));
        }
        SetStopFlag();
        ASSERT_TRUE(WaitFor([&] { return !IsProcessRunning(pid); }));
        WaitForProcess(pid);
        EXPECT_EQ(Field("STATUS"), "STOPPED");
        EXPECT_TRUE(WaitFor([&] { return Gone(daemon); }));
    }
}

TEST_F(KvRunInstallation, AProgramEndsWhenKvrunIsKilled) {
    Launch("sh -c 'echo $$ > " + (dir / "prog.pid") + "; exec sleep 300'");
    const pid_t program = PidFrom("prog.pid");
    ASSERT_TRUE(WaitFor([&] { return Field("STATUS") == "IDLE"; }));
    ::kill(pid, SIGKILL);
    WaitForProcess(pid);
    EXPECT_TRUE(WaitFor([&] { return Gone(program); }));
}

// The environment file, working folder, user and limits, given through a command file; the
// credential settings of kvrun's own environment never reach the program, unless the
// environment file sets them.
TEST_F(KvRunInstallation, StartsTheProgramAsItsSwitchesSay) {
    const std::string work = dir / "work";
    std::filesystem::create_directories(work);
    std::filesystem::permissions(work, std::filesystem::perms::all);
    std::filesystem::permissions(dir.Path(), std::filesystem::perms::others_exec, std::filesystem::perm_options::add);
    const std::string envFile = Write("service.env", "# settings of WEB1\nKV_ONE=first value = two\n-KV_GONE\nPGPASSWORD=from-file\n");
    const std::string commandFile = Write("web1.cmd", "/dir=" + work + " /env=" + envFile + " /user=nobody /nofile=123\n"
                                                      "# the program\n-- sh -c 'env > env.txt; pwd > pwd.txt; id -u > uid.txt; ulimit -n > nofile.txt'\n");
    for (const char* name : {"KV_GONE", "Corvello_Db_Password", "corvello_password", "PGPASSWORD"}) ::setenv(name, "secret-value", 1);
    const int exitCode = RunToEnd("/jobcode=web1 /cmdfile=" + commandFile);
    for (const char* name : {"KV_GONE", "Corvello_Db_Password", "corvello_password", "PGPASSWORD"}) ::unsetenv(name);
    if (::geteuid() != 0) {
        EXPECT_EQ(exitCode, 127);
        EXPECT_TRUE(Logged("2", "only kvrun running as root can change the user or group"));
        return;
    }
    ASSERT_EQ(exitCode, 0) << Field("STATUS");
    const std::string env = test::ReadAll(work + "/env.txt");
    EXPECT_NE(env.find("\nKV_ONE=first value = two\n"), std::string::npos) << env;
    EXPECT_NE(env.find("\nPGPASSWORD=from-file\n"), std::string::npos) << env;
    EXPECT_NE(env.find("\nKVRUN_CODE=WEB1\n"), std::string::npos) << env;
    EXPECT_EQ(env.find("secret-value"), std::string::npos) << env;
    EXPECT_EQ(Trim(test::ReadAll(work + "/pwd.txt")), std::filesystem::canonical(work).string());
    EXPECT_EQ(Trim(test::ReadAll(work + "/uid.txt")), std::to_string(::getpwnam("nobody")->pw_uid));
    EXPECT_EQ(Trim(test::ReadAll(work + "/nofile.txt")), "123");
}

// kvrun runs without glibc's cache of freed blocks (it would keep memory an idle kvrun gives
// back), and its program gets the environment kvrun was given, with or without glibc settings.
TEST_F(KvRunInstallation, RunsWithoutTheMallocCacheAndTheProgramGetsItsOwnEnvironment) {
    for (const char* tunables : {static_cast<const char*>(nullptr), "glibc.malloc.check=0"}) {  // none: not set
        SCOPED_TRACE(tunables ? tunables : "not set");
        if (tunables) ::setenv("GLIBC_TUNABLES", tunables, 1);
        const std::string program = dir / "env.txt", kvrun = dir / "kvrun.txt";
        const int exitCode = RunToEnd(Params("sh -c 'env > " + program + "; tr \"\\000\" \"\\n\" < /proc/$PPID/environ > " + kvrun + "'"));
        ::unsetenv("GLIBC_TUNABLES");
        ASSERT_EQ(exitCode, 0);
        // What kvrun was started with at last (glibc may have cut the setting's text up since).
        EXPECT_NE(test::ReadAll(kvrun).find("glibc.malloc.tcache_count=0"), std::string::npos) << test::ReadAll(kvrun);
        const std::string env = "\n" + test::ReadAll(program);
        EXPECT_EQ(env.find("KVRUN_GLIBC_TUNABLES"), std::string::npos) << env;
        if (tunables) EXPECT_NE(env.find(std::string("\nGLIBC_TUNABLES=") + tunables + "\n"), std::string::npos) << env;
        else EXPECT_EQ(env.find("GLIBC_TUNABLES"), std::string::npos) << env;
    }
}

// /restart: the program is started again 1, 2, 4 seconds after it failed, until the start limit.
TEST_F(KvRunInstallation, RestartsAFailingProgramWithBackOffUpToTheStartLimit) {
    const std::string starts = dir / "starts";
    EXPECT_EQ(RunToEnd("/jobcode=web1 /restart=on-failure /startlimit=4/300 -- sh -c 'date +%s.%N >> " + starts + "; exit 3'"), 3);
    const std::vector<std::string> times = SplitFields(Trim(test::ReadAll(starts)), '\n');
    ASSERT_EQ(times.size(), 4u);
    for (std::size_t i = 1; i < times.size(); ++i) {
        const double gap = std::stod(times[i]) - std::stod(times[i - 1]);
        const double expected = 1 << (i - 1);
        EXPECT_GE(gap, expected - 0.05) << i;
        EXPECT_LT(gap, expected + 5) << i;  // a loaded machine may be slow, never early
    }
    EXPECT_TRUE(Logged("2", "Given up: 4 starts within 300 seconds"));
    EXPECT_TRUE(Logged("0", "again in 4 s"));
    EXPECT_EQ(Field("STATUS"), "EXIT 3");
    // A program that succeeds is not started again on failure only.
    std::filesystem::remove(starts);
    EXPECT_EQ(RunToEnd("/jobcode=web1 /restart=on-failure -- sh -c 'date +%s >> " + starts + "'"), 0);
    EXPECT_EQ(SplitFields(Trim(test::ReadAll(starts)), '\n').size(), 1u);
}

// A line far longer than a record's message is kept whole, in consecutive records marked as
// continued (blanks at a piece's end included).
TEST_F(KvRunInstallation, AVeryLongLineIsStoredWhole) {
    std::string line;
    for (int i = 0; line.size() < 1024 * 1024; ++i) line += "word" + std::to_string(i) + (i % 7 ? " " : "   ");
    line += "end";
    const std::string file = Write("long.txt", line + "\nshort line\n");
    EXPECT_EQ(RunToEnd(Params("cat " + file)), 0);
    std::string stored;
    std::size_t pieces = 0;
    bool shortSeen = false;
    for (const LogLine& l : Log()) {
        if (l.msg == "short line") {
            shortSeen = true;
            EXPECT_EQ(l.other1, "");
        }
        if (l.msg.rfind("word0", 0) == 0 || (!stored.empty() && stored.size() < line.size())) {
            stored += l.msg;
            ++pieces;
            EXPECT_EQ(l.other1, stored.size() < line.size() ? "CONTINUED" : "") << pieces;
        }
    }
    EXPECT_EQ(stored, line);
    EXPECT_GE(pieces, line.size() / 200);
    EXPECT_TRUE(shortSeen);
}

// The service's daily log tables older than the days kept (an installation setting) go when
// kvrun opens the table of its day.
TEST_F(KvRunInstallation, PurgesOldLogTablesOfTheService) {
    const std::string folder = dir / "root/system/logs/WEB1";
    std::filesystem::create_directories(folder);
    const auto old = [&](const std::string& day, int age) {
        {
            CommLog_Table t;
            t.OpenLog(0, folder, day, false);
        }
        const auto when = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * age + 1);
        for (const auto& f : std::filesystem::directory_iterator(folder)) {
            if (f.path().filename().string().rfind(day, 0) == 0) std::filesystem::last_write_time(f.path(), when);
        }
    };
    old("200101", 10);
    old("200102", 3);
    ::setenv("CORVELLO_SERVICE_LOG_DAYS", "5", 1);
    EXPECT_EQ(RunToEnd(Params("true")), 0);
    ::unsetenv("CORVELLO_SERVICE_LOG_DAYS");
    EXPECT_FALSE(std::filesystem::exists(folder + "/200101.ADT"));
    EXPECT_TRUE(std::filesystem::exists(folder + "/200102.ADT"));
    EXPECT_TRUE(Logged("2", "ended on its own"));
}

// /notify: the service counts as loaded (its PID written) only once the program reports READY=1
// over NOTIFY_SOCKET; STATUS= text goes to the record; no READY=1 within 15 seconds is a failed start.
TEST_F(KvRunInstallation, ANotifyingProgramIsLoadedOnlyWhenReady) {
    const std::string notify = Write("notify.py",
                                     "import os, socket, sys\n"
                                     "name = os.environ['NOTIFY_SOCKET']\n"
                                     "if name.startswith('@'): name = '\\0' + name[1:]\n"
                                     "s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)\n"
                                     "s.sendto('\\n'.join(sys.argv[1:]).encode(), name)\n");
    const std::string script = Write("ready.sh", "echo pre-ready\nwhile [ ! -f " + (dir / "go") + " ]; do sleep 0.1; done\n"
                                     "python3 " + notify + " READY=1 STATUS=Serving\nexec sleep 300\n");
    ASSERT_EQ(RunWinPgm(dir / "root/bin/kvrun", "/jobcode=web1 /grace=1 /notify -- sh " + script, false, &pid), 0);
    ASSERT_TRUE(WaitFor([&] { return Logged("0", "pre-ready"); }));
    EXPECT_EQ(Field("PID"), "");
    EXPECT_EQ(Field("STATUS"), "STARTING");
    EXPECT_EQ(Field("STOPFLAG"), "False");
    Write("go", "");
    ASSERT_TRUE(WaitFor([&] { return Field("PID") == std::to_string(pid); }));
    EXPECT_EQ(Field("STATUS"), "IDLE");
    EXPECT_TRUE(WaitFor([&] { return Field("TRANDESC") == "Serving"; }));
    EXPECT_TRUE(Logged("0", "is ready"));
    SetStopFlag();
    ASSERT_TRUE(WaitFor([&] { return !IsProcessRunning(pid); }));
    EXPECT_EQ(Field("STATUS"), "STOPPED");

    EXPECT_EQ(RunToEnd("/jobcode=web1 /grace=1 /notify -- sleep 300"), 1);
    EXPECT_EQ(Field("STATUS"), "NOT READY");
    EXPECT_EQ(Field("PID"), "");
    EXPECT_TRUE(Logged("2", "did not report READY=1 within 15 seconds"));
}

TEST_F(KvRunInstallation, AnswersHelpAndVersionAndLeavesNothingForAnUnknownCode) {
    const std::string kvrun = dir / "root/bin/kvrun";
    EXPECT_EQ(RunWinPgm("/bin/sh", "-c \"" + kvrun + " --help > " + (dir / "help.txt") + "; " + kvrun + " --version > " +
                                      (dir / "version.txt") + "\"", true),
              0);
    const std::string help = test::ReadAll(dir / "help.txt");
    for (const char* item : {"/jobcode=CODE", "/restart=on-failure", "/notify", "/env=FILE", "/user=USER", "/cmdfile=FILE", "SIGUSR1"})
        EXPECT_NE(help.find(item), std::string::npos) << item;
    EXPECT_EQ(test::ReadAll(dir / "version.txt"), "kvrun 6.00\n");

    const auto listing = [&] {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir / "root")) names.push_back(e.path().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    const std::vector<std::string> before = listing();
    EXPECT_EQ(RunToEnd("/jobcode=NOPE -- sh -c 'echo ran > " + (dir / "ran") + "'"), 2);
    EXPECT_EQ(listing(), before);
    EXPECT_FALSE(std::filesystem::exists(dir / "ran"));
}

TEST(RunOptions, SplitsItsOwnSwitchesFromTheProgram) {
    const RunOptions o = ParseRunOptions({"/JOBCODE=web1", "/grace=3", "--", "python3", "-m", "http.server",
                                          "/grace=9", "/JobCtrlPath=/srv/shared"});
    EXPECT_EQ(o.code, "WEB1");
    EXPECT_EQ(o.graceSeconds, 3);
    EXPECT_EQ(o.jobCtrlPath, "/srv/shared");
    EXPECT_EQ(o.program, (std::vector<std::string>{"python3", "-m", "http.server", "/grace=9"}));
    const RunOptions all = ParseRunOptions({"/jobcode=a", "/restart=ALWAYS", "/startlimit=3/20", "/forking", "/dir=/srv/www",
                                            "/user=www-data", "/group=www", "/nofile=4k", "/as=2G", "/core=unlimited", "--", "x"});
    EXPECT_EQ(all.restart, Restart::Always);
    EXPECT_EQ(all.startLimit, 3);
    EXPECT_EQ(all.startLimitSeconds, 20);
    EXPECT_TRUE(all.forking);
    EXPECT_EQ(all.child.folder, "/srv/www");
    EXPECT_EQ(all.child.user, "www-data");
    EXPECT_EQ(all.child.group, "www");
    EXPECT_EQ(all.child.limits, (std::vector<std::pair<int, rlim_t>>{{RLIMIT_NOFILE, 4096},
                                                                     {RLIMIT_AS, rlim_t{2} * 1024 * 1024 * 1024},
                                                                     {RLIMIT_CORE, RLIM_INFINITY}}));
    for (const auto& bad : std::vector<std::vector<std::string>>{{"/jobcode=A"}, {"--", "x"}, {"/jobcode=A", "/x", "--", "y"},
                                                                 {"/jobcode=A", "/restart=sometimes", "--", "y"},
                                                                 {"/jobcode=A", "/grace=soon", "--", "y"},
                                                                 {"/jobcode=A", "/nofile=many", "--", "y"},
                                                                 {"/jobcode=A", "/env=/nonexistent/kvrun.env", "--", "y"}}) {
        EXPECT_THROW(ParseRunOptions(bad), Exception);
    }
}
