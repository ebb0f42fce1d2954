// kvctl and kvlogv as programs on a temporary installation: a kvsample service added, started,
// shown, stopped and removed; bad input refused with the record unchanged; a record locked by
// another process; the log printed and followed. Every process a test starts is ended by its PID.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "TempInstallation.h"
#include "controller/ControlChannel.h"
#include "data/CommLogTable.h"
#include "data/Installation.h"
#include "data/TableClasses.h"
#include "platform/Process.h"
#include "platform/ServiceMarker.h"
#include "util/DateText.h"
#include "util/StrUtil.h"
#include "util/SysInfo.h"

// Declared here so that posix_spawn in Spawn hands each child this process's environment as it is
// at that moment, including the per-user folders set by UseUserFolders and any DISPLAY change a
// test makes.
extern char** environ;

using namespace kv;
using kv::test::ReadAll;
namespace test = kv::test;

// True when `text` ends with `end`; e.g. text "abc" and end "bc" compares the two characters from
// offset 1. The size check comes first so the subtraction can never wrap around.
bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

namespace {

// What one kvctl run gave: its exit code (-1 until set) and the whole contents of its stdout and
// stderr files.
struct Result {
    int code = -1;
    std::string out, err;
};

using kv::test::WaitFor;

// Each test gets its own temporary installation with fresh copies of the five programs, so tables,
// sockets and logs never carry over from one test to the next.
class Tools : public ::testing::Test {
protected:
    void SetUp() override {
        // Must come before any Spawn: the children inherit APPDATA and XDG_RUNTIME_DIR from this
        // process's environment.
        install.UseUserFolders();
        Installation().sourceMode = '1';
    }

    // Starts `program` with `arguments`, stdout and stderr into files; the PID.
    pid_t Spawn(const std::string& program, const std::vector<std::string>& arguments, const std::string& name) {
        // Descriptors 1 and 2 of the child are opened on `name`.out and `name`.err with O_TRUNC,
        // so each run with the same name replaces the previous run's output.
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 1, (dir / (name + ".out")).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&files, 2, (dir / (name + ".err")).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // argv[0] is the program path itself. `all` owns the strings whose buffers argv points
        // into, so it has to outlive the posix_spawn call; the nullptr ends the list.
        std::vector<std::string> all = {program};
        all.insert(all.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_EQ(posix_spawn(&pid, program.c_str(), &files, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&files);
        // Noted so that EndStarted, called from TearDown, kills the child if it is still running
        // when the test ends.
        return install.Started(pid);
    }
    Result Kvctl(const std::vector<std::string>& arguments) {
        // Waits with no time limit, so a kvctl run that hangs also hangs the test. The output
        // files are only read after the child has ended.
        const pid_t pid = Spawn(dir / "root/bin/kvctl", arguments, "kvctl");
        int status = 0;
        EXPECT_EQ(::waitpid(pid, &status, 0), pid);
        // A child killed by a signal is reported the way shells report it, as 128 plus the signal
        // number; SIGKILL (9), for example, gives 137.
        return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), ReadAll(dir / "kvctl.out"),
                ReadAll(dir / "kvctl.err")};
    }
    // A text snapshot of the service table, written by kvctl itself; tests compare snapshots to
    // prove a refused command wrote nothing.
    std::string Exported() {
        EXPECT_EQ(Kvctl({"export", dir / "export.txt"}).code, 0);
        return ReadAll(dir / "export.txt");
    }
    // The controller's log folder, root/system/logs/kvctrl_ followed by the upper-cased machine
    // name and a slash. ControllerLog and the log viewer test both read from it.
    std::string LogFolder() { return dir.Path() + "root/system/logs/kvctrl_" + UpperCase(ComputerName()) + "/"; }
    // The upper-cased machine name, which appears in kvctl's messages and in the control socket's
    // file name.
    std::string Server() { return UpperCase(ComputerName()); }
    // The controller without a display, ready once its control socket is there.
    pid_t StartController() {
        // Until its socket exists the controller cannot take requests, so the socket file is the
        // readiness signal. The wait is up to 30 seconds, and on timeout the controller's stderr
        // is shown.
        const pid_t pid = Spawn(dir / "root/bin/kvctrl", {"/headless"}, "kvctrl");
        EXPECT_TRUE(WaitFor([&] { return std::filesystem::exists(dir / ("root/system/kvctrl_" + Server() + ".sock")); }, 30))
            << ReadAll(dir / "kvctrl.err");
        return pid;
    }
    // Opens the shared table anew on every call, so it sees what the controller and kvctl have
    // just written. It gives an empty string when the code has no record.
    std::string Field(const std::string& code, const char* name) {
        JobCtrl_Table table;
        table.Open(0, dir / "root/system/shared");
        return table.FindKey({code}) ? table.vStr(name) : std::string();
    }
    // A logical field reads back as the text "True" or "False", as the INACTIVE checks further
    // down show.
    bool Loaded(const std::string& code) { return Field(code, "LOADED") == "True"; }
    // A blank or non-numeric PID field becomes 0, and TearDown skips any PID that is not above 0.
    pid_t RecordedPid(const std::string& code) { return static_cast<pid_t>(StrToIntDef0(Trim(Field(code, "PID")))); }
    std::string ControllerLog() {
        CommLog_Table log;
        // The log table is named after today's date as YYMMDD, so entries written just before
        // midnight are in another table.
        log.OpenLog(0, LogFolder(), DateToYYMMDD(TodayText()), false);
        std::string lines;
        // Only the MSG field of each record, in table order, one per line.
        for (log.First(); !log.Eof(); log.Next()) lines += log.vStr("MSG") + "\n";
        return lines;
    }
    // Sends `bytes` as they are and returns the whole answer.
    static std::string RawRequest(const std::string& socketPath, const std::string& bytes) {
        // SOCK_CLOEXEC keeps this descriptor out of programs the test spawns later.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // `address` is zero-filled and at most sun_path size minus one bytes are copied, so the
        // path always ends in a zero byte; a longer path would be cut short.
        socketPath.copy(address.sun_path, sizeof address.sun_path - 1);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        // An empty `bytes` connects and sends nothing, which is how the test provokes the
        // controller's five-second timeout.
        if (!bytes.empty()) {
            // With MSG_NOSIGNAL, a controller that has already closed the connection makes send
            // return an error instead of ending the test process with SIGPIPE.
            EXPECT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
        }
        std::string answer;
        char chunk[512];
        // Reads until the controller closes the connection (read returns 0) or read fails, so the
        // answer is everything it sent.
        for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;) answer.append(chunk, static_cast<size_t>(n));
        ::close(fd);
        return answer;
    }
    // The exit code of an "info" request sent by a child process running as the user nobody.
    static int InfoAsNobody(const std::string& socketPath) {
        // The identity is dropped only in a forked child, so the test process keeps its own.
        const pid_t child = ::fork();
        if (child == 0) {
            // Groups and gid are changed before uid, because once the uid is nobody the process
            // may no longer change them. 100 means the drop failed.
            if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(100);
            std::string why;
            // The progress callback ignores everything; only the final answer's code matters.
            const auto answer = SendControlRequest(socketPath, {"info", {}}, [](const std::string&, const std::string&) {}, why);
            ::_exit(answer ? answer->code : 101);
        }
        // The parent waits up to 30 seconds. Exit codes keep only the low 8 bits of answer->code,
        // and 101 means no answer came at all.
        return test::ExitStatus(child);
    }
    void TearDown() override {
        // The services this test's controller started, by their recorded PIDs while they run
        // the programs of this installation; then what the test started itself.
        for (const char* code : {"SAMPLE", "WEB1", "NS1", "NEW1"}) {
            // A code with no record gives 0 and is skipped.
            const pid_t pid = RecordedPid(code);
            // A recorded PID is killed only while it runs this installation's kvrun or kvsample. A
            // PID left over from an earlier run may since belong to an unrelated process.
            if (pid > 0 && (ProcessRunsProgram(pid, dir / "root/bin/kvrun") || ProcessRunsProgram(pid, dir / "root/bin/kvsample"))) {
                ::kill(pid, SIGTERM);
                // SIGTERM first, giving the service up to WaitFor's default 20 seconds to end by
                // itself.
                WaitFor([&] { return !IsProcessRunning(pid); });
            }
        }
        // Last, the SIGKILL sweep of everything Spawn or the test noted, including the controller.
        install.EndStarted();
    }

    // The program paths come from the build as macros. install is declared before dir, so dir
    // binds to a member that is already constructed.
    kv::test::TempInstallation install{{KVCTL_PROGRAM, KVSAMPLE_PROGRAM, KVLOGV_PROGRAM, KVCTRL_PROGRAM, KVRUN_PROGRAM}};
    kv::test::TempFolder& dir = install.dir;
};

// Every listed command must print its usage on stdout, starting with "Usage: kvctl <command>", and
// exit 0.
TEST_F(Tools, EachCommandHasItsHelpAndAnUnknownOneIsRefused) {
    for (const char* command : {"status", "start", "stop", "kill", "restart", "reload", "wait", "add", "set", "remove", "disable",
                                "enable", "rename", "export", "import", "logs"}) {
        const Result r = Kvctl({command, "--help"});
        EXPECT_EQ(r.code, 0) << command;
        EXPECT_EQ(r.out.rfind("Usage: kvctl " + std::string(command), 0), 0u) << r.out;
    }
    // A record to start, so that the refusal below is about the missing controller and not about a
    // missing service.
    ASSERT_EQ(Kvctl({"add", "kvs1", "program=kvsample"}).code, 0);
    // No controller runs: kvctl starts nothing itself, and needs no display to say so.
    const std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    // DISPLAY is unset only around the start call and restored right after it, proving the refusal
    // needs no display.
    unsetenv("DISPLAY");
    const Result headless = Kvctl({"start", "kvs1"});
    if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
    // Exit code 6 is what kvctl gives when a command needs a controller and none runs.
    EXPECT_EQ(headless.code, 6);
    EXPECT_EQ(headless.err, "kvctl: No controller runs for this installation on " + Server() +
                                ": start needs one (start it: systemctl start kvctrl, or kvctrl /headless)\n");
    // A service that was never started shows loaded false, not responding, and empty status and
    // pid.
    EXPECT_NE(Kvctl({"status", "kvs1", "--json"}).out.find("\"loaded\":false,\"responding\":false,\"status\":\"\",\"pid\":\"\""),
              std::string::npos);  // nothing started
    // rfind with position 0 can only match at the start, so a result of 0 means "begins with".
    EXPECT_EQ(Kvctl({"status"}).out.rfind("Controller of " + Server() + ": not running\nCODE", 0), 0u);
    // Unknown commands exit with 2, the same code the bad-input test expects for malformed fields.
    const Result unknown = Kvctl({"launch", "X"});
    EXPECT_EQ(unknown.code, 2);
    EXPECT_EQ(unknown.err, "kvctl: Unknown command launch (kvctl --help lists them)\n");
}

// The whole life of a service from the command line, on a real X server.
// kvctl's start, stop and kill are done by the running controller (here without a display) and
// answered over its control channel: the window's refusals reach kvctl's stderr as they are.
TEST_F(Tools, AServiceIsAddedStartedShownStoppedAndRemoved) {
    // "/stampsecs=1" is passed to kvsample as its parameters.
    Result r = Kvctl({"add", "sample", "program=kvsample", "desc=A sample", "params=/stampsecs=1"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "Added SAMPLE on " + UpperCase(ComputerName()) + "\n");
    StartController();

    r = Kvctl({"start", "sample"});
    ASSERT_EQ(r.code, 0) << r.err;
    r = Kvctl({"status", "sample", "--json"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("\"code\":\"SAMPLE\",\"mode\":\"MANUAL\",\"loaded\":true"), std::string::npos) << r.out;
    // 7 is the length of "pid":" so `at` points at the first digit. stoi then stops at the closing
    // quote; for "pid":"4321" it gives 4321.
    const auto at = r.out.find("\"pid\":\"") + 7;
    const pid_t pid = std::stoi(r.out.substr(at));
    // Noted so the test's own cleanup kills the sample should the stop below fail.
    install.Started(pid);  // ended by the test should the stop fail
    EXPECT_TRUE(IsProcessRunning(pid));
    // Only the end of stderr is checked, because the controller's progress lines can come before
    // the refusal.
    EXPECT_TRUE(EndsWith(Kvctl({"start", "sample"}).err, "kvctl: Service already running\n"));
    const Result removeRunning = Kvctl({"remove", "sample"});
    // Removing a running service is refused with code 1, and the record stays, as the next status
    // call checks.
    EXPECT_EQ(removeRunning.code, 1);
    EXPECT_EQ(removeRunning.err, "kvctl: Service SAMPLE is running (PID " + std::to_string(pid) +
                                     "): stop it first (kvctl stop SAMPLE), or remove it anyway with --force\n");
    EXPECT_EQ(Kvctl({"status", "sample"}).code, 0) << "still there";

    // kill is refused while the service answers normally; the process must still run afterwards.
    const Result kill = Kvctl({"kill", "sample", "--yes"});
    EXPECT_EQ(kill.code, 1);
    EXPECT_TRUE(EndsWith(kill.err, "kvctl: Service is responding normally. Use STOP instead.\n")) << kill.err;
    EXPECT_TRUE(IsProcessRunning(pid));

    r = Kvctl({"stop", "sample"});
    ASSERT_EQ(r.code, 0) << r.err;
    // The controller's progress lines reach kvctl's stderr, but the lines of its own check pass
    // must not.
    EXPECT_NE(r.err.find("kvctl: Waiting for job SAMPLE to stop..."), std::string::npos) << "the controller's progress";
    EXPECT_EQ(r.err.find("kvctl: Checking "), std::string::npos) << "the pass's lines are not the client's";
    // Polled, because the process may end only after kvctl has already returned.
    EXPECT_TRUE(WaitFor([&] { return !IsProcessRunning(pid); }));
    r = Kvctl({"status"});
    EXPECT_NE(r.out.find("STOPPED"), std::string::npos) << r.out;
    const Result again = Kvctl({"stop", "sample"});
    EXPECT_EQ(again.code, 1);
    EXPECT_TRUE(EndsWith(again.err, "kvctl: Service is not running\n")) << again.err;

    // Each log line ends in the level, a space and the upper-cased message.
    r = Kvctl({"logs"});
    EXPECT_NE(r.out.find(" 0 SAMPLE STARTED\n"), std::string::npos) << r.out << r.err;
    EXPECT_NE(r.out.find(" 0 SAMPLE STOPPED\n"), std::string::npos) << r.out;

    // After removal, status for the code gives 3, the code for an unknown service.
    EXPECT_EQ(Kvctl({"remove", "sample"}).code, 0);
    r = Kvctl({"status", "sample"});
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.err, "kvctl: No service SAMPLE on " + UpperCase(ComputerName()) + "\n");
}

// The one controller of the machine does what kvctl asks and nothing else judges the services:
// a kvrun service and a sample service are stopped, started and restarted; requests that are
// malformed, too long, never sent or from another user are answered with an error while
// supervision goes on; a service added meanwhile starts at the next pass; a second controller
// from another program path is refused; without a controller only a stop works.
TEST_F(Tools, TheRunningControllerActsForKvctlAndOnlyIt) {
    // Automatic mode makes the controller start both services by itself. kvrun gets "/grace=1"
    // and, after "--", the command to run.
    ASSERT_EQ(Kvctl({"add", "web1", "program=kvrun", "mode=automatic", "params=/grace=1 -- sleep 300"}).code, 0);
    ASSERT_EQ(Kvctl({"add", "ns1", "program=kvsample", "mode=automatic", "params=/stampsecs=1"}).code, 0);
    const pid_t controller = StartController();
    // Up to 60 seconds, because both services are started at the controller's own passes.
    ASSERT_TRUE(WaitFor([&] { return Loaded("WEB1") && Loaded("NS1"); }, 60));

    Result r = Kvctl({"status"});
    ASSERT_EQ(r.code, 0) << r.err;
    // The header names the controller's PID, which must be the process Spawn started.
    EXPECT_EQ(r.out.rfind("Controller of " + Server() + ": running, PID " + std::to_string(controller) + ", since ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find(", headless\nCODE"), std::string::npos) << r.out;

    const pid_t web = RecordedPid("WEB1");
    r = Kvctl({"stop", "web1"});
    ASSERT_EQ(r.code, 0) << r.err;
    // Stopping an automatic service prints a hint, since the controller would start it again.
    EXPECT_NE(r.out.find("WEB1 is automatic: the controller starts it again when it starts; to keep it stopped: kvctl disable WEB1"),
              std::string::npos) << r.out;
    EXPECT_TRUE(WaitFor([&] { return !IsProcessRunning(web); }));
    r = Kvctl({"start", "web1"});
    ASSERT_EQ(r.code, 0) << r.err;
    // The PID is read anew here, because the start records the new process's PID.
    EXPECT_TRUE(IsProcessRunning(RecordedPid("WEB1")));
    const pid_t sample = RecordedPid("NS1");
    // A restart must leave a different PID in the record and end the old process.
    r = Kvctl({"restart", "ns1"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(RecordedPid("NS1"), sample);
    EXPECT_TRUE(WaitFor([&] { return !IsProcessRunning(sample); }));

    // Requests that are not requests: each answered with its error, the controller unharmed.
    const std::string socket = dir / ("root/system/kvctrl_" + Server() + ".sock");
    // Each malformed request gets a single line of tab-separated "end", code 2 and a message; the
    // order of these checks does not matter.
    EXPECT_EQ(RawRequest(socket, "HELLO\tstart\tWEB1\n"), "end\t2\tNot a request of KVCTL/1 (the first word is the protocol)\n");
    // 5000 bytes is over the 4096-byte limit the controller names in its answer.
    EXPECT_EQ(RawRequest(socket, std::string(5000, 'x')), "end\t2\tA request is at most 4096 bytes\n");
    EXPECT_EQ(RawRequest(socket, ""), "end\t2\tNo request within 5 seconds\n");
    EXPECT_EQ(RawRequest(socket, "KVCTL/1\tformat\tdisk\n"), "end\t2\tUnknown command format\n");

    // Another user: refused by the socket's mode, and by the controller itself where the mode would let it in.
    if (::geteuid() == 0) {
        // Needs root to switch to nobody. The first refusal comes with the installation's default
        // file modes.
        EXPECT_EQ(InfoAsNobody(socket), kControlRefused);
        // The folders and the socket are opened up here, so only the controller's own check can
        // refuse the second client.
        for (const std::string& folder : {dir.Path(), dir.Path() + "root", dir.Path() + "root/system"}) ::chmod(folder.c_str(), 0755);
        ::chmod(socket.c_str(), 0666);
        EXPECT_EQ(InfoAsNobody(socket), kControlRefused);
        // The refusal also has to appear in the controller's log, with the client's uid 65534.
        EXPECT_TRUE(WaitFor([&] { return ControllerLog().find("CONTROL CHANNEL: REFUSED A CLIENT OF USER 65534") != std::string::npos; }))
            << ControllerLog();
        ::chmod(socket.c_str(), 0600);
    }

    // A service added while the controller runs never ran: it is started, not taken for a crash.
    ASSERT_EQ(Kvctl({"add", "new1", "program=kvrun", "mode=automatic", "params=/grace=1 -- sleep 300"}).code, 0);
    // A service added while the controller runs is picked up at a later pass, hence the 60-second
    // wait.
    ASSERT_TRUE(WaitFor([&] { return Loaded("NEW1"); }, 60));
    r = Kvctl({"reload"});
    EXPECT_EQ(r.code, 0) << r.err;
    // The log must show NEW1 as started, and nothing anywhere as crashed.
    const std::string log = ControllerLog();
    EXPECT_NE(log.find("NEW1 STARTED"), std::string::npos) << log;
    EXPECT_EQ(log.find("HAS CRASHED"), std::string::npos) << log;
    EXPECT_TRUE(Loaded("WEB1") && Loaded("NS1"));

    // A copy of the controller elsewhere, on the same installation and machine, is refused.
    std::filesystem::create_directories(dir / "copy");
    // ads.ini is copied too, next to the copied program.
    std::filesystem::copy_file(dir / "root/bin/kvctrl", dir / "copy/kvctrl");
    std::filesystem::copy_file(dir / "root/bin/ads.ini", dir / "copy/ads.ini");
    // "/RootPath" points the copy at the same installation root, so it competes with the running
    // controller.
    const pid_t second = Spawn(dir / "copy/kvctrl", {"/headless", "/RootPath=" + install.Root()}, "second");
    // The copy must end by itself with code 3, and its stderr must name the first controller's
    // PID.
    EXPECT_EQ(test::ExitStatus(second), 3);
    EXPECT_NE(ReadAll(dir / "second.err").find("Another controller supervises the services of " + Server() +
                                                " on this installation (PID " + std::to_string(controller) + ")"),
              std::string::npos) << ReadAll(dir / "second.err");

    // Without a controller: start refuses, stop still works through the stop flag.
    ::kill(controller, SIGTERM);
    // After SIGTERM the controller must end with code 0.
    EXPECT_EQ(test::ExitStatus(controller), 0);
    r = Kvctl({"start", "ns1"});
    EXPECT_EQ(r.code, 6);
    EXPECT_NE(r.err.find("No controller runs for this installation on " + Server()), std::string::npos) << r.err;
    // The PID is read now because WEB1 was restarted earlier.
    const pid_t webNow = RecordedPid("WEB1");
    r = Kvctl({"stop", "web1"});
    EXPECT_EQ(r.code, 0) << r.err;
    // Checked right after kvctl returns, so the stop must have finished by then.
    EXPECT_FALSE(IsProcessRunning(webNow));
    // WEB1 is already stopped, so the wait succeeds at once.
    r = Kvctl({"wait", "web1", "--state", "stopped", "--timeout", "5"});
    EXPECT_EQ(r.code, 0) << r.err;
    // NS1 still runs with no controller to stop it, so a one-second wait ends with code 8.
    r = Kvctl({"wait", "ns1", "--state", "stopped", "--timeout", "1"});
    EXPECT_EQ(r.code, 8) << r.err;
}

TEST_F(Tools, BadInputIsRefusedWithItsMessageAndTheRecordUnchanged) {
    // The schedule fields are set here so that the later cases have a record with a schedule to
    // break.
    ASSERT_EQ(Kvctl({"add", "kvs1", "program=kvsample", "schdow=2", "schtime1=06:30"}).code, 0);
    const std::string before = Exported();
    ASSERT_NE(before.find("KVS1"), std::string::npos);
    // One refused command: its arguments, the exit code expected, and the message expected after
    // "kvctl: ".
    struct Case {
        std::vector<std::string> arguments;
        int code;
        std::string message;
    };
    // Codes: 2 for bad input, 1 for a conflict, 3 for a missing service. The "desc=fine
    // runsecs=many" case shows that one bad field refuses the whole command, good fields included.
    const std::vector<Case> cases = {
        {{"set", "kvs1", "colour=red"}, 2, "Unknown field COLOUR"},
        {{"set", "kvs1", "desc=" + std::string(31, 'x')}, 2, "Value of DESC too long: at most 30 characters"},
        {{"set", "kvs1", "startdate=2026-12-16"}, 2, "Value of STARTDATE is not a date MM/DD/YYYY: \"2026-12-16\""},
        {{"set", "kvs1", "startdate=02/30/2020"}, 2, "Value of STARTDATE is not a date MM/DD/YYYY: \"02/30/2020\""},
        {{"set", "kvs1", "schtime1=25:99"}, 2, "Value of SCHTIME1 is not a time HH:MM on the 24-hour clock: \"25:99\""},
        {{"set", "kvs1", "schtime4=8:00"}, 2, "Value of SCHTIME4 is not a time HH:MM on the 24-hour clock: \"8:00\""},
        {{"set", "kvs1", "schdow=XYZ"}, 2, "Value of SCHDOW is not days of the week 1 (Sun) to 7 (Sat), or 0: \"XYZ\""},
        {{"set", "kvs1", "schdow=28"}, 2, "Value of SCHDOW is not days of the week 1 (Sun) to 7 (Sat), or 0: \"28\""},
        {{"set", "kvs1", "DESC=a", "desc=b"}, 2, "Field DESC is given twice (\"a\" and \"b\")"},
        {{"add", "kvs3", "program=kvsample", "mode=manual", "MODE=automatic"}, 2,
         "Field MODE is given twice (\"manual\" and \"automatic\")"},
        {{"rename", "kvs1", "kvs1"}, 1, "Code KVS1 is taken"},
        {{"rename", "kvs9", "kvs8"}, 3, "No service KVS9 on " + UpperCase(ComputerName())},
        {{"disable", "kvs9"}, 3, "No service KVS9 on " + UpperCase(ComputerName())},
        {{"set", "kvs1", "desc=fine", "runsecs=many"}, 2, "Value of RUNSECS is not a number: \"many\""},
        {{"set", "kvs1", "program="}, 2, "Program is required"},
        {{"set", "kvs1", "schtime1="}, 2,
         "If \"Day of Month\" or \"Days of Week\" is specified, please enter the \"Time of Day\""},
        {{"set", "kvs1", "desc"}, 2, "Expected FIELD=value, got \"desc\""},
        {{"set", "kvs9", "desc=x"}, 3, "No service KVS9 on " + UpperCase(ComputerName())},
        {{"add", "kvs1", "program=kvsample"}, 1, "Service KVS1 exists on " + UpperCase(ComputerName())},
        {{"add", "kvs2"}, 2, "Program is required"},
    };
    for (const Case& c : cases) {
        const Result r = Kvctl(c.arguments);
        EXPECT_EQ(r.code, c.code) << c.message;
        EXPECT_EQ(r.err, "kvctl: " + c.message + "\n");
    }
    // An unchanged export proves that none of the refused commands wrote anything.
    EXPECT_EQ(Exported(), before);

    // A valid set must change the export, so the comparison above is not trivially equal.
    const Result good = Kvctl({"set", "kvs1", "desc=Changed", "servername=" + ComputerName()});
    ASSERT_EQ(good.code, 0) << good.err;
    const std::string after = Exported();
    EXPECT_NE(after, before);
    EXPECT_NE(after.find("Changed"), std::string::npos);
}

// A removed record keeps its code in the table's unique index: adding the code again takes the
// record back, written anew; a refused value leaves it removed.
TEST_F(Tools, ARemovedCodeCanBeAddedAgain) {
    // "params=/old=1" and the first description are what must be gone after the code is added
    // again.
    ASSERT_EQ(Kvctl({"add", "kvs1", "program=kvsample", "desc=The first", "params=/old=1"}).code, 0);
    ASSERT_EQ(Kvctl({"remove", "kvs1"}).code, 0);
    const std::string removed = Exported();

    // Re-adding with a schedule day but no time is refused, and the record stays removed.
    Result r = Kvctl({"add", "kvs1", "program=kvsample", "schdow=2"});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "kvctl: If \"Day of Month\" or \"Days of Week\" is specified, please enter the \"Time of Day\"\n");
    EXPECT_EQ(Kvctl({"status", "kvs1"}).code, 3) << "still removed";
    // The export is byte-for-byte unchanged after the refusal.
    EXPECT_EQ(Exported(), removed);

    // The successful re-add reports "Added", not a conflict.
    r = Kvctl({"add", "kvs1", "program=kvsample", "desc=The second", "mode=automatic"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "Added KVS1 on " + UpperCase(ComputerName()) + "\n");
    r = Kvctl({"status", "kvs1", "--json"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("\"code\":\"KVS1\",\"mode\":\"AUTOMATIC\""), std::string::npos) << r.out;
    const std::string added = Exported();
    EXPECT_NE(added.find("The second"), std::string::npos) << added;
    // The record is written anew, so nothing of the removed record's fields survives.
    EXPECT_EQ(added.find("The first"), std::string::npos) << "nothing of the removed record stays";
    EXPECT_EQ(added.find("/old=1"), std::string::npos);
    EXPECT_EQ(Kvctl({"add", "kvs1", "program=kvsample"}).err, "kvctl: Service KVS1 exists on " + UpperCase(ComputerName()) + "\n");
}

// disable keeps a service out of every controller's table (INACTIVE), enable brings it back;
// rename moves the record and its log folder to the new code.
TEST_F(Tools, AServiceIsDisabledEnabledAndRenamed) {
    ASSERT_EQ(Kvctl({"add", "kvs1", "program=kvsample", "mode=automatic"}).code, 0);
    ASSERT_EQ(Kvctl({"add", "kvs2", "program=kvsample"}).code, 0);
    // Opened once, before the changes. `field` searches again on each call, and the checks expect
    // each FindKey to see what kvctl has just posted.
    JobCtrl_Table table;
    table.Open(0, dir / "root/system/shared");
    const auto field = [&](const std::string& code, const char* name) {
        return table.FindKey({code}) ? table.vStr(name) : std::string("(none)");
    };
    Result r = Kvctl({"disable", "kvs1"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "Disabled KVS1 on " + UpperCase(ComputerName()) + "\n");
    EXPECT_EQ(field("KVS1", "INACTIVE"), "True");
    // Disabling twice still exits 0 and leaves INACTIVE as "True".
    EXPECT_EQ(Kvctl({"disable", "kvs1"}).code, 0);  // once more: nothing changes
    EXPECT_EQ(field("KVS1", "INACTIVE"), "True");
    r = Kvctl({"enable", "kvs1"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "Enabled KVS1 on " + UpperCase(ComputerName()) + "\n");
    EXPECT_EQ(field("KVS1", "INACTIVE"), "False");

    // A service that runs is neither disabled nor renamed (here: its recorded PID is this test's
    // own process, started as that service).
    pid_t running = 0;
    // The canonical installation root plus a slash. Together with the code, it is the marker the
    // started process carries.
    const std::string identity = std::filesystem::canonical(dir / "root").string() + "/";
    const ServiceMarker marker{"KVS1", identity};
    // Starts /bin/sleep 300 with that marker; `running` receives its PID.
    ASSERT_EQ(RunWinPgm("/bin/sleep", "300", false, &running, &marker), 0);
    install.Started(running);
    // The PID is written straight into the record, so kvctl sees KVS1 as running with that
    // process.
    table.FindKey({"KVS1"});
    table.Edit();
    table.sStr("PID", std::to_string(running));
    table.PostRec();
    const std::string runs = "kvctl: Service KVS1 is running (PID " + std::to_string(running) + "): stop it first (kvctl stop KVS1)";
    // disable offers --force in its refusal, while rename has no such option.
    EXPECT_EQ(Kvctl({"disable", "kvs1"}).err, runs + ", or disable it anyway with --force\n");
    EXPECT_EQ(Kvctl({"rename", "kvs1", "web"}).err, runs + "\n");
    EXPECT_EQ(field("KVS1", "INACTIVE"), "False");
    ::kill(running, SIGKILL);
    // Reaped, so that the record's PID no longer names a live process.
    WaitForProcess(running);

    // A log folder for KVS1 with one file, so the test can check that rename moves it.
    std::filesystem::create_directories(dir / "root/system/logs/KVS1");
    dir.Write("root/system/logs/KVS1/191126.ADT", "log");
    // Now that nothing runs, the rename succeeds and reports the new log folder.
    r = Kvctl({"rename", "kvs1", "web"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "Renamed KVS1 to WEB on " + UpperCase(ComputerName()) + "; log folder moved to " +
                         dir.Path() + "root/system/logs/WEB\n");
    // The old code has no record any more.
    EXPECT_EQ(field("KVS1", "CODE"), "(none)");
    EXPECT_EQ(field("WEB", "MODE"), "AUTOMATIC");
    EXPECT_EQ(ReadAll(dir / "root/system/logs/WEB/191126.ADT"), "log");
    // A code that belongs to a live record and one that belongs to a removed record get different
    // refusals.
    EXPECT_EQ(Kvctl({"rename", "web", "kvs2"}).err, "kvctl: Code KVS2 is taken\n");
    ASSERT_EQ(Kvctl({"remove", "kvs2"}).code, 0);
    EXPECT_EQ(Kvctl({"rename", "web", "kvs2"}).err, "kvctl: Code KVS2 belongs to a removed service record\n");
}

TEST_F(Tools, ARecordLockedByAnotherProcessIsLeftAlone) {
    ASSERT_EQ(Kvctl({"add", "kvs1", "program=kvsample"}).code, 0);
    const std::string before = Exported();
    {
        // This object, opened in this process, holds the lock; kvctl runs as another process.
        JobCtrl_Table table;
        table.Open(0, dir / "root/system/shared");
        table.First();
        ASSERT_FALSE(table.Eof());
        // Locks the current record, the only one there is, KVS1.
        table.RLock(false);
        // Both spellings of the wait option are accepted, "--wait 1" and "--wait=0".
        for (const std::vector<std::string>& command :
             {std::vector<std::string>{"set", "kvs1", "desc=mine", "--wait", "1"}, {"remove", "kvs1", "--wait=0"}}) {
            const Result r = Kvctl(command);
            // Exit code 4 is for a locked record; the message reports how long kvctl waited.
            EXPECT_EQ(r.code, 4) << command[0];
            EXPECT_EQ(r.err.rfind("kvctl: Service KVS1 is locked by another program (waited ", 0), 0u) << r.err;
        }
        // Checked while the lock is still held.
        EXPECT_EQ(Exported(), before);
    }
    // Outside the block the table object has been destroyed, and the same set now succeeds.
    const Result r = Kvctl({"set", "kvs1", "desc=mine"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(Exported().find("mine"), std::string::npos);
}

TEST_F(Tools, ExportedRecordsAreImportedBack) {
    ASSERT_EQ(Kvctl({"add", "kvs1", "program=kvsample", "desc=Original"}).code, 0);
    const std::string original = Exported();
    // The export file is saved under another name because Exported overwrites export.txt.
    std::filesystem::copy_file(dir / "export.txt", dir / "saved.txt");
    ASSERT_EQ(Kvctl({"set", "kvs1", "desc=Changed"}).code, 0);
    // The import replaces the changed description with the saved record.
    const Result r = Kvctl({"import", dir / "saved.txt"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "Imported 1 records\n");
    // After the import, the export is identical to the one taken before the change.
    EXPECT_EQ(Exported(), original);
}

// The terminal mode of the log viewer: the file name in any case, and lines another process
// appends while it follows.
TEST_F(Tools, TheLogViewerPrintsAndFollowsALogTable) {
    // Today's table, named YYMMDD, the same one the viewer finds with no file name given.
    const std::string table = DateToYYMMDD(TodayText());
    CommLog_Table log;
    log.OpenLog(0, LogFolder(), table, false);
    // The levels 0 and 2 are written so that the level filter below can be checked.
    WriteCtrlLog(log, 0, "first line");
    WriteCtrlLog(log, 2, "an error");

    // The file name is given in lower case, ".adt".
    const pid_t once = Spawn(dir / "root/bin/kvlogv", {"--print", "/Path=" + LogFolder(), "/Filename=" + table + ".adt"}, "once");
    int status = 0;
    ASSERT_EQ(::waitpid(once, &status, 0), once);
    EXPECT_EQ(WEXITSTATUS(status), 0) << ReadAll(dir / "once.err");
    const std::string printed = ReadAll(dir / "once.out");
    EXPECT_NE(printed.find(" 0 FIRST LINE\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find(" 2 AN ERROR\n"), std::string::npos) << printed;

    // No file name and "--level=1": the follower prints only records of level 1 and up.
    const pid_t follower =
        Spawn(dir / "root/bin/kvlogv", {"--print", "/Path=" + LogFolder(), "--follow", "--level=1"}, "follow");
    // Waiting for the old level-2 line first makes sure the follower has opened the table before
    // new records are appended.
    ASSERT_TRUE(WaitFor([&] { return ReadAll(dir / "follow.out").find("AN ERROR") != std::string::npos; }));
    // Three appended records: levels 1 and 2 must show, level 0 must not.
    WriteCtrlLog(log, 1, "appended later");
    WriteCtrlLog(log, 0, "not shown");
    WriteCtrlLog(log, 2, "the last");
    EXPECT_TRUE(WaitFor([&] { return ReadAll(dir / "follow.out").find("THE LAST") != std::string::npos; }));
    const std::string followed = ReadAll(dir / "follow.out");
    EXPECT_NE(followed.find(" 1 APPENDED LATER\n"), std::string::npos) << followed;
    // FIRST LINE is level 0, so the filter also applies to records that were there before.
    EXPECT_EQ(followed.find("FIRST LINE"), std::string::npos);
    EXPECT_EQ(followed.find("NOT SHOWN"), std::string::npos);
    // The follower never ends by itself; it is stopped by SIGTERM and reaped.
    ASSERT_EQ(::kill(follower, SIGTERM), 0);
    ::waitpid(follower, &status, 0);

    // A log table that does not exist gives exit code 3 and names the folder in the message.
    const pid_t missing = Spawn(dir / "root/bin/kvlogv", {"--print", "/Path=" + LogFolder(), "/Filename=010101.adt"}, "missing");
    ASSERT_EQ(::waitpid(missing, &status, 0), missing);
    EXPECT_EQ(WEXITSTATUS(status), 3);
    EXPECT_EQ(ReadAll(dir / "missing.err"), "kvlogv: No log table 010101.adt in " + LogFolder() + "\n");
}

}  // namespace
