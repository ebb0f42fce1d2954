// Controllers on a PostgreSQL database. Two machines: a controller on each (`kvctrl /headless`, each
// from an installation of its own whose COMPUTERNAME differs) starts and supervises only the services
// whose SERVERNAME is its machine, restarts only those after a crash, and leaves every other machine's
// records as they are; the controllers' logs are in the shared database. A server restarted under a
// running controller: the controller and its services ride it out. Every process is ended by its PID.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <thread>

#include "PgTestServer.h"
#include "TempInstallation.h"
#include "data/CommLogTable.h"
#include "data/Installation.h"
#include "data/PgConnection.h"
#include "data/PgEngine.h"
#include "data/TableClasses.h"
#include "platform/Process.h"
#include "util/DateText.h"
#include "util/FileUtil.h"
#include "util/StrUtil.h"

using namespace kv;

namespace {

using kv::test::PgTestServer;

// One machine: its installation (server type 1 on the shared database) and its name.
struct Machine {
    explicit Machine(std::string machineName) : name(std::move(machineName)) {}
    std::string name;
    test::TempInstallation install{{KVCTRL_PROGRAM, KVRUN_PROGRAM, KVCTL_PROGRAM}};
    std::string Root() const { return install.Root() + "/"; }
    std::string Runs() const { return install.dir / "runs"; }
};

class TwoMachines : public ::testing::Test {
protected:
    void SetUp() override {
        KV_REQUIRE_POSTGRES();
        if (!server_) server_ = PgTestServer::Shared();
        // A database of this test's own: the machines' schemas are named relative to their roots,
        // the same for every installation on the server.
        database_ = "kv_two_machines_" + std::to_string(::getpid());
        PgConnection(server_->ConnInfo()).Run("CREATE DATABASE " + PgQuote(database_), "Test database");
        connInfo_ = "host=" + server_->Folder() + " user=kv dbname=" + database_;
        for (Machine* m : {&a, &b}) OnTheDatabase(*m);
        Installation().sourceMode = '1';
        SetTableEngine(std::make_unique<PgEngine>(connInfo_, a.Root()));
        table.emplace();  // made after the engine's choice: a table keeps the engine it was made with
        table->Open(1, a.install.Shared());
    }
    void TearDown() override {
        if (table && table->Active()) {
            // The services first (by their recorded PIDs, while they run the kvrun of their
            // machine), then the controllers.
            for (Machine* m : {&a, &b}) {
                const pid_t pid = RecordedPid(m->name + "1");
                if (pid > 0 && ProcessRunsProgram(pid, m->install.Bin("kvrun"))) {
                    ::kill(pid, SIGTERM);
                    test::WaitFor([&] { return !IsProcessRunning(pid); });
                }
            }
            table->CloseTable();
        }
        // Programs a failed run may have left behind, each still the one noted.
        for (Machine* m : {&a, &b}) {
            for (const std::string& line : SplitFields(test::ReadAll(m->Runs()), '\n')) {
                const pid_t pid = static_cast<pid_t>(StrToIntDef0(Trim(line)));
                if (ProcessRunsProgram(pid, "/bin/sleep")) ::kill(pid, SIGKILL);
            }
        }
        a.install.EndStarted();
        b.install.EndStarted();
        SetTableEngine(nullptr);
        if (!database_.empty()) {
            PgConnection(server_->ConnInfo())
                .Run("DROP DATABASE IF EXISTS " + PgQuote(database_) + " WITH (FORCE)", "Test database");
        }
    }

    // The installation of `m` keeps its tables on this test's database.
    void OnTheDatabase(Machine& m) {
        m.install.dir.Write("root/system/RemoteADS", "");
        m.install.dir.Write("root/bin/ads.ini",
                            "[corvello]\nRootPath=" + m.install.Root() + "\nPostgresConnection=" + connInfo_ + "\n");
    }
    // An automatic kvrun service of `machine` whose program notes each run in `runs`, then runs
    // `body` (by default it sleeps).
    void AddService(const std::string& code, const std::string& machine, const std::string& runs,
                    const std::string& body = "exec sleep 300") {
        table->AppendRec();
        table->sStr("CODE", code);
        table->sStr("MODE", "AUTOMATIC");
        table->sStr("SERVERNAME", machine);
        table->sStr("PROGRAM", "kvrun");
        table->sStr("PARAMS", "/grace=1 -- sh -c 'echo $$ >> " + runs + "; " + body + "'");
        table->PostRec();
    }
    pid_t StartController(Machine& m) {
        pid_t pid = 0;
        const std::string env = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM COMPUTERNAME=" + m.name +
                                " APPDATA=" + (m.install.dir / "appdata") + " XDG_RUNTIME_DIR=" + (m.install.dir / "runtime");
        EXPECT_EQ(
            RunWinPgm("/bin/sh",
                      "-c \"exec " + env + " " + m.install.Bin("kvctrl") + " /headless 2> " + (m.install.dir / "err.txt") + "\"",
                      false, &pid),
            0);
        return m.install.Started(pid);
    }
    std::string Field(const std::string& code, const char* name) {
        return table->FindKey({code}) ? table->vStr(name) : std::string();
    }
    pid_t RecordedPid(const std::string& code) { return static_cast<pid_t>(StrToIntDef0(Trim(Field(code, "PID")))); }
    // Every field of a record, by name.
    std::map<std::string, std::string> Record(const std::string& code) {
        std::map<std::string, std::string> values;
        if (!table->FindKey({code})) return values;
        for (const FieldDesc& field : table->Fields()) values[field.name] = table->vStr(field.name);
        return values;
    }
    std::size_t Runs(const Machine& m) {
        const std::string text = test::ReadAll(m.Runs());
        return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    }
    pid_t LastRun(const Machine& m) {
        const std::vector<std::string> lines = SplitFields(Trim(test::ReadAll(m.Runs())), '\n');
        return lines.empty() ? 0 : static_cast<pid_t>(StrToIntDef0(lines.back()));
    }
    // The controller log of `machine` today, one message a line, read from the shared database.
    std::string Log(const std::string& machine) { return LogIn(a.Root() + "system/logs/kvctrl_" + machine); }
    // The log of today in a log folder (a controller's, or a service's named by its code).
    std::string LogIn(const std::string& folder) {
        CommLog_Table log;
        if (!TableEngine().Exists(folder + "/" + DateToYYMMDD(TodayText()) + ".ADT")) return {};
        log.OpenLog(1, folder, DateToYYMMDD(TodayText()), false);
        std::string lines;
        for (log.First(); !log.Eof(); log.Next()) lines += log.vStr("MSG") + "\n";
        return lines;
    }

    PgTestServer* server_ = nullptr;  // the shared server unless a test brings its own
    Machine a{"HOSTA"}, b{"HOSTB"};
    std::optional<JobCtrl_Table> table;
    std::string database_, connInfo_;
};

// A server of this test's own, to be stopped and started again under a running controller.
class ServerRestart : public TwoMachines {
protected:
    void SetUp() override {
        KV_REQUIRE_POSTGRES();
        own_.emplace(RemoveBackslash(folder_.Path()));  // the folder itself is handed to the server
        own_->Start();
        server_ = &*own_;
        TwoMachines::SetUp();
    }
    void TearDown() override {
        // A failed test may have left the server stopped and the table closed: the services are
        // found by their records.
        if (down_) StartServer();
        if (table && !table->Active()) table->Open(1, a.install.Shared());
        TwoMachines::TearDown();
    }
    void StopServer() {
        own_->Stop();
        down_ = true;
    }
    void StartServer() {
        own_->Start();
        down_ = false;
    }
    test::TempFolder folder_;
    std::optional<PgTestServer> own_;
    bool down_ = false;
};

}  // namespace

TEST_F(TwoMachines, EachControllerSupervisesAndRestartsOnlyItsOwnServices) {
    AddService("HOSTA1", a.name, a.Runs());
    AddService("HOSTB1", b.name, b.Runs());
    AddService("HOSTC1", "HOSTC", a.install.dir / "runs-c");  // a machine whose controller is not running
    const std::map<std::string, std::string> elsewhere = Record("HOSTC1");
    StartController(a);
    StartController(b);

    // Each machine's service is started by its own controller, from its own program folder.
    ASSERT_TRUE(test::WaitFor([&] { return Field("HOSTA1", "LOADED") == "True" && Field("HOSTB1", "LOADED") == "True"; }, 60))
        << test::ReadAll(a.install.dir / "err.txt") << test::ReadAll(b.install.dir / "err.txt");
    ASSERT_TRUE(test::WaitFor([&] { return Runs(a) == 1 && Runs(b) == 1; }));
    const pid_t firstA = RecordedPid("HOSTA1");
    const pid_t serviceB = RecordedPid("HOSTB1");
    EXPECT_TRUE(ProcessRunsProgram(firstA, a.install.Bin("kvrun")));
    EXPECT_TRUE(ProcessRunsProgram(serviceB, b.install.Bin("kvrun")));
    const pid_t programB = LastRun(b);

    // A's program crashes: A's controller sees it and, once the restart delay has passed (the
    // crash stamp aged here instead of waiting), starts it again from A's folder.
    ::kill(LastRun(a), SIGKILL);
    ASSERT_TRUE(test::WaitFor([&] { return Field("HOSTA1", "STATUS") == "Crashed!"; }));
    EXPECT_TRUE(test::WaitFor([&] { return Log(a.name).find("HOSTA1 HAS CRASHED") != std::string::npos; })) << Log(a.name);
    table->FindKey({"HOSTA1"});
    table->Edit();
    table->sStr("ACTIVEDATE", "01/01/2000");
    table->PostRec();
    ASSERT_TRUE(test::WaitFor([&] { return Runs(a) == 2 && Field("HOSTA1", "STATUS") == "IDLE"; }));
    const pid_t secondA = RecordedPid("HOSTA1");
    EXPECT_NE(secondA, firstA);
    EXPECT_TRUE(ProcessRunsProgram(secondA, a.install.Bin("kvrun")));

    // B's service ran on throughout, untouched; B's controller never acted on A's service; the
    // record of a machine without a running controller is exactly as written.
    EXPECT_EQ(RecordedPid("HOSTB1"), serviceB);
    EXPECT_TRUE(ProcessRunsProgram(serviceB, b.install.Bin("kvrun")));
    EXPECT_TRUE(IsProcessRunning(programB));
    EXPECT_EQ(Runs(b), 1u);
    EXPECT_EQ(Field("HOSTB1", "STATUS"), "IDLE");
    const std::string logB = Log(b.name);
    EXPECT_NE(logB, "");
    EXPECT_EQ(logB.find("HOSTA1"), std::string::npos) << logB;
    EXPECT_EQ(logB.find("HOSTC1"), std::string::npos) << logB;
    EXPECT_EQ(Log(a.name).find("HOSTB1"), std::string::npos) << Log(a.name);
    EXPECT_EQ(Record("HOSTC1"), elsewhere);
    // The log is in the shared database: `kvctl logs` of machine A run from B's installation reads it.
    pid_t reader = 0;
    ASSERT_EQ(RunWinPgm("/bin/sh",
                        "-c \"exec env COMPUTERNAME=" + a.name + " " + b.install.Bin("kvctl") + " logs > " +
                            (b.install.dir / "logs.txt") + " 2>&1\"",
                        false, &reader),
              0);
    EXPECT_EQ(test::ExitStatus(b.install.Started(reader)), 0);
    EXPECT_NE(test::ReadAll(b.install.dir / "logs.txt").find("HOSTA1 HAS CRASHED"), std::string::npos)
        << test::ReadAll(b.install.dir / "logs.txt");
    EXPECT_FALSE(std::filesystem::exists(a.install.dir / "runs-c"));
}

TEST_F(ServerRestart, AControllerAndItsServiceRideOutARestartedServerAndLoseNoLine) {
    // The program prints a numbered line five times a second; each must reach its log.
    AddService("HOSTA1", a.name, a.Runs(), "i=0; while :; do i=$((i+1)); echo line $i; sleep 0.2; done");
    const pid_t controller = StartController(a);
    ASSERT_TRUE(test::WaitFor([&] { return Field("HOSTA1", "LOADED") == "True" && Runs(a) == 1; }, 60))
        << test::ReadAll(a.install.dir / "err.txt");
    const pid_t service = RecordedPid("HOSTA1");
    const pid_t program = LastRun(a);
    const std::string serviceLog = a.Root() + "system/logs/HOSTA1";
    ASSERT_TRUE(test::WaitFor([&] { return LogIn(serviceLog).find("line 5\n") != std::string::npos; }));

    // Down long enough for the controller's clock ticks and a supervision pass to meet it.
    table->CloseTable();
    StopServer();
    std::this_thread::sleep_for(std::chrono::seconds(8));
    ASSERT_TRUE(IsProcessRunning(controller)) << test::ReadAll(a.install.dir / "err.txt");
    StartServer();
    table->Open(1, a.install.Shared());

    ASSERT_TRUE(test::WaitFor(
        [&] { return Log(a.name).find("RECONNECTED TO ADVANTAGE AFTER LOST CONNECTION. TRIES=") != std::string::npos; }, 60))
        << Log(a.name) << test::ReadAll(a.install.dir / "err.txt");
    EXPECT_NE(Log(a.name).find("\nLOST CONNECTION TO DATABASE SERVER\n"), std::string::npos) << Log(a.name);
    EXPECT_TRUE(IsProcessRunning(controller));
    // The service and its program ran on: nothing was restarted.
    EXPECT_EQ(RecordedPid("HOSTA1"), service);
    EXPECT_TRUE(ProcessRunsProgram(service, a.install.Bin("kvrun")));
    EXPECT_TRUE(IsProcessRunning(program));
    EXPECT_EQ(Runs(a), 1u);

    // Every line the program printed, those of the outage too, is in its log once and in order.
    ASSERT_TRUE(test::WaitFor([&] { return LogIn(serviceLog).find("line 80\n") != std::string::npos; }, 60)) << LogIn(serviceLog);
    const std::vector<std::string> lines = SplitFields(LogIn(serviceLog), '\n');
    int expected = 1;
    for (const std::string& line : lines) {
        if (line.rfind("line ", 0) != 0) continue;
        ASSERT_EQ(line, "line " + std::to_string(expected)) << LogIn(serviceLog);
        ++expected;
    }
    EXPECT_GE(expected, 80);

    // Supervision goes on: a crash of the program after the restart is seen and logged.
    ::kill(program, SIGKILL);
    EXPECT_TRUE(test::WaitFor([&] { return Log(a.name).find("HOSTA1 HAS CRASHED") != std::string::npos; }, 30)) << Log(a.name);
}

// SIGTERM while the database server is away ends the controller at once, with exit code 0; its
// "ended" cannot reach the log on that server, and stderr says so.
TEST_F(ServerRestart, ATerminationSignalDuringAnOutageEndsTheControllerAtOnce) {
    const pid_t controller = StartController(a);
    const std::string err = a.install.dir / "err.txt";
    ASSERT_TRUE(test::WaitFor([&] { return Log(a.name).find("WITHOUT A DISPLAY") != std::string::npos; }, 60))
        << test::ReadAll(err);
    table->CloseTable();
    StopServer();
    ASSERT_TRUE(test::WaitFor([&] { return test::ReadAll(err).find("Lost connection to Database server") != std::string::npos; }, 60))
        << test::ReadAll(err);
    ::kill(controller, SIGTERM);
    int status = -1;
    EXPECT_TRUE(test::WaitFor([&] { return ::waitpid(controller, &status, WNOHANG) == controller; }, 30)) << test::ReadAll(err);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_NE(test::ReadAll(err).find("kvctrl: ended by a termination signal while the database server did not answer; "
                                      "\"ended\" is not in the log, which is on that server\n"),
              std::string::npos)
        << test::ReadAll(err);
}

// Installations with other roots on one database, naming the same machine: one controller
// supervises its services, a second ends with exit code 3 naming the first. The server forgets
// its locks when it restarts: the first controller takes its lock again once the server is back,
// and one that lost it to another while the server was away ends likewise.
TEST_F(ServerRestart, OneControllerPerMachineOnADatabaseAlsoAcrossAServerRestart) {
    Machine twin{a.name};
    OnTheDatabase(twin);
    const pid_t first = StartController(a);
    ASSERT_TRUE(test::WaitFor([&] { return Log(a.name).find("WITHOUT A DISPLAY") != std::string::npos; }, 60))
        << test::ReadAll(a.install.dir / "err.txt");
    const std::string holder = "kvctrl PID " + std::to_string(first) + " on ";
    const auto secondIsRefused = [&] {
        EXPECT_EQ(test::ExitStatus(StartController(twin)), 3);
        EXPECT_NE(test::ReadAll(twin.install.dir / "err.txt")
                      .find("Another controller supervises the services of HOSTA on this database (" + holder),
                  std::string::npos)
            << test::ReadAll(twin.install.dir / "err.txt");
    };
    secondIsRefused();

    table->CloseTable();
    StopServer();
    std::this_thread::sleep_for(std::chrono::seconds(6));
    StartServer();
    table->Open(1, a.install.Shared());
    PgEngine engine(connInfo_, a.Root());
    const auto probe = engine.LockName("kvctrl HOSTA", "kvctrl PID 0 on the test");
    ASSERT_TRUE(test::WaitFor([&] { return probe->Holder().rfind(holder, 0) == 0; }, 60)) << test::ReadAll(a.install.dir / "err.txt");
    secondIsRefused();
    EXPECT_TRUE(IsProcessRunning(first));

    // The first controller's session ends and another process takes the lock before it asks again.
    PgConnection admin(connInfo_);
    ASSERT_TRUE(test::WaitFor([&] {
        admin.Exec("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name LIKE $1",
                   PgParams().Text(holder + "%"), "End the controller's lock session");
        return probe->Held();
    }));
    int status = -1;
    EXPECT_TRUE(test::WaitFor([&] { return ::waitpid(first, &status, WNOHANG) == first; }, 30));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
    EXPECT_NE(Log(a.name).find("ANOTHER CONTROLLER TOOK OVER THE SERVICES OF HOSTA ON THIS DATABASE (KVCTRL PID 0 ON THE TEST); "
                               "THIS ONE ENDS"),
              std::string::npos)
        << Log(a.name) << test::ReadAll(a.install.dir / "err.txt");
}
