// The connection, its re-making after a loss, the voice client reload and the site overrides.
#include "logging/Reconnect.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "PgTestServer.h"
#include "TempFolder.h"
#include "TestHelpers.h"
#include "data/DataModule.h"
#include "data/Installation.h"
#include "data/PgEngine.h"
#include "data/SiteOverrides.h"
#include "logging/ComLog.h"
#include "util/Clock.h"
#include "util/Dialogs.h"
#include "util/FileUtil.h"
#include "util/MessagePump.h"
#include "util/TerminationRequest.h"

using namespace kv;
using kv::test::MessageOf;

namespace {

// Real calendar, instant waits; the folder behind the connection comes back after a few waits.
class ComingBackClock final : public Clock {
public:
    // Clock whose calendar comes from a real SystemClock, but whose Sleep only adds to a private
    // tick count, so the reconnect loop's waits take no time. On exactly the waits-th call to
    // Sleep it creates the folder, which makes the vanished share appear again partway through the
    // attempts. slept_ starts at zero and is compared for equality, so the folder is created at
    // most once.
    ComingBackClock(std::string folder, int waits) : folder_(std::move(folder)), waits_(waits) {}
    LocalTime LocalNow() const override { return real_.LocalNow(); }
    int UtcBiasMinutes() const override { return real_.UtcBiasMinutes(); }
    bool IsDaylightTime() const override { return real_.IsDaylightTime(); }
    // Ticks are the sum of the requested sleeps and nothing else. For example, three 2000 ms
    // sleeps read as 6000, so any elapsed-time check in the reconnect code sees exactly the waits
    // it asked for.
    std::int64_t TickMilliseconds() const override { return ticks_; }
    void Sleep(std::chrono::milliseconds d) override {
        ticks_ += d.count();
        // The increment comes first, so the first Sleep makes slept_ 1. With waits_ = 20, the
        // folder appears on the twentieth call.
        if (++slept_ == waits_) std::filesystem::create_directories(folder_);
    }
    // Public so a message-pump callback can read how many waits have passed.
    int slept_ = 0;

private:
    SystemClock real_;
    std::string folder_;
    int waits_;
    std::int64_t ticks_ = 0;
};

// Fixture that points the installation at folders inside a fresh temporary folder, with source
// mode '2', and opens the communication log there. It replaces the operator dialogs with
// recorders: questions go to asked and are always answered no, status texts go to status, window
// closes are counted in closed, and cancel is read as the abort flag.
class Connection : public ::testing::Test {
protected:
    void SetUp() override {
        SetRootFolder(dir.Path() + "root");
        Installation().programFolder = dir.Path() + "bin/";
        Installation().hostRootPath = dir.Path() + "host/";
        Installation().dataDictionary = "corvelloshared.add";
        Installation().sourceMode = '2';
        Installation().programId = "KVCLIENT";
        // The log is opened before any connection work because the reconnect tests read their LOST
        // and RECONNECTED lines back from this table.
        ComLog().LogTable().OpenLog(0, dir.Path() + "logs", "LOG1", false);
        // The dialog callbacks are passed by position; the second one is left empty here.
        SetOperatorDialogs({[this](const std::string& q) { asked.push_back(q); return false; }, {},
                            [this](const std::string& t) { status.push_back(t); }, [this] { ++closed; },
                            [this] { return cancel; }});
    }
    // Closes the log before the dialogs and the connection are dropped, then puts source mode back
    // to '1'.
    void TearDown() override {
        ComLog().CloseLog();
        SetOperatorDialogs({});
        FreeDatabaseConnection();
        Installation().sourceMode = '1';
    }
    // Walks the log table from its first record to Eof and joins the LEVEL and MSG fields of each
    // row. The expected strings show that messages come back upper-cased.
    std::vector<std::string> LogLines() {
        std::vector<std::string> lines;
        CommLog_Table& t = ComLog().LogTable();
        for (t.First(); !t.Eof(); t.Next()) lines.push_back(t.vStr("LEVEL") + " " + t.vStr("MSG"));
        return lines;
    }
    kv::test::TempFolder dir;
    std::vector<std::string> asked, status;
    int closed = 0;
    bool cancel = false;
};

}  // namespace

// The preconditions are checked in order. A blank host root and then a blank dictionary each fail
// with a message naming the blank setting. With both set but no folder, opening throws a database
// error. Once host/system/shared exists, the connect path is the host root, then system/shared/,
// then the dictionary name.
TEST_F(Connection, OpensOnlyWithARootAndADictionary) {
    Installation().hostRootPath = "";
    EXPECT_EQ(MessageOf([] { OpenAdsConnection(true); }), "OpenAdsConnection: gHostRoot_Path is blank");
    Installation().hostRootPath = dir.Path() + "host/";
    Installation().dataDictionary = "";
    EXPECT_EQ(MessageOf([] { OpenAdsConnection(true); }), "OpenAdsConnection: gDataDictionary is blank");
    Installation().dataDictionary = "corvelloshared.add";
    EXPECT_THROW(OpenAdsConnection(true), EADSDatabaseError);  // the folder is not there
    std::filesystem::create_directories(dir / "host/system/shared");
    OpenAdsConnection(true);
    ASSERT_NE(DatabaseConnection(), nullptr);
    EXPECT_TRUE(DatabaseConnection()->IsAlive());
    EXPECT_EQ(DatabaseConnection()->ConnectPath(), dir.Path() + "host/system/shared/corvelloshared.add");
}

TEST_F(Connection, AReconnectReopensTheTablesBehindTheConnection) {
    std::filesystem::create_directories(dir / "host/system/shared");
    OpenAdsConnection(true);
    // The table is registered in the data module so the reconnect can find it and open it again.
    TDM dm;
    TSchemaTable& doctors = dm.Table("Doctors_Table");
    {
        TSchemaTable create(TableClassDefOf("Doctors_Table"));
        create.OpenAs(0, dir / "host/system/shared", "DOCTORS");
        create.AppendRec();
        create.sStr("DOCTOR", "D1");
        create.PostRec();
        create.AppendRec();
        create.sStr("DOCTOR", "D2");
        create.PostRec();
    }
    // Two rows are written through a separate table first; this one is then attached to the live
    // connection, so a reconnect has an open table to reattach.
    doctors.OpenOnConnection("DOCTORS", *DatabaseConnection());
    doctors.SetIndexName("NATURAL");
    doctors.Last();
    ASSERT_EQ(doctors.vStr("DOCTOR"), "D2");

    // Renaming the folder makes the connection's path vanish.
    std::filesystem::rename(dir / "host", dir / "away");  // the server goes away
    ComingBackClock clock(dir / "host/system/shared", 20);  // during the third two-second wait
    ScopedClock scope(clock);
    // Deleting the renamed copy means the returned folder starts empty, which is why the table is
    // created anew there.
    std::filesystem::remove_all(dir / "away");
    ReconnectDatabase(&dm);
    EXPECT_TRUE(Installation().connectionUp);
    // One status text per failed attempt, matching TRIES=3 in the log. closed = 1 shows the status
    // window was closed once, after success.
    EXPECT_EQ(status.size(), 3u);
    EXPECT_EQ(status.front(), "Lost connection to Database server. Attempting to re-connect...\r\rAttempt #1");
    EXPECT_EQ(closed, 1);
    const std::vector<std::string> lines = LogLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "2 LOST CONNECTION TO DATABASE SERVER");
    EXPECT_EQ(lines[1], "2 RECONNECTED TO ADVANTAGE AFTER LOST CONNECTION. TRIES=3");
    EXPECT_TRUE(doctors.Active());  // reattached: opened (here created anew) in the returned folder
    EXPECT_EQ(doctors.DatabaseFolder(), dir.Path() + "host/system/shared/");
}

namespace {

// Real calendar, instant waits; the database server stopped under the program starts again
// during one of them.
class RestartingClock final : public Clock {
public:
    RestartingClock(kv::test::PgTestServer& server, int waits) : server_(server), waits_(waits) {}
    LocalTime LocalNow() const override { return real_.LocalNow(); }
    int UtcBiasMinutes() const override { return real_.UtcBiasMinutes(); }
    bool IsDaylightTime() const override { return real_.IsDaylightTime(); }
    std::int64_t TickMilliseconds() const override { return ticks_; }
    void Sleep(std::chrono::milliseconds d) override {
        ticks_ += d.count();
        if (++slept_ == waits_) server_.Start();
    }

private:
    SystemClock real_;
    kv::test::PgTestServer& server_;
    int waits_;
    int slept_ = 0;
    std::int64_t ticks_ = 0;
};

}  // namespace

// Runs against a throwaway database server. Stopping it makes IsAlive false and makes reads throw.
// RestartingClock restarts the server on the twelfth wait. Because the number of attempts depends
// on how long the server takes to answer again, TRIES is compared with the count of recorded
// status texts rather than with a fixed number.
TEST_F(Connection, ADatabaseServerStoppedAndStartedAgainIsReconnectedWithNothingLost) {
    KV_REQUIRE_POSTGRES();
    kv::test::TempFolder serverFolder;
    kv::test::PgTestServer server(RemoveBackslash(serverFolder.Path()));
    server.Start();
    SetTableEngine(std::make_unique<PgEngine>(server.ConnInfo(), Installation().rootFolder));
    std::filesystem::create_directories(dir / "host/system/shared");
    OpenAdsConnection(true);
    TDM dm;
    TSchemaTable& doctors = dm.Table("Doctors_Table");
    {
        TSchemaTable create(TableClassDefOf("Doctors_Table"));
        create.OpenAs(0, dir / "host/system/shared", "DOCTORS");
        for (const char* doctor : {"D1", "D2"}) {
            create.AppendRec();
            create.sStr("DOCTOR", doctor);
            create.PostRec();
        }
    }
    doctors.OpenOnConnection("DOCTORS", *DatabaseConnection());
    doctors.SetIndexName("NATURAL");

    server.Stop();
    EXPECT_FALSE(DatabaseConnection()->IsAlive());
    EXPECT_THROW(doctors.Last(), EADSDatabaseError);
    RestartingClock clock(server, 12);
    ScopedClock scope(clock);
    ReconnectDatabase(&dm);
    EXPECT_TRUE(Installation().connectionUp);
    ASSERT_FALSE(status.empty());
    EXPECT_EQ(status.front(), "Lost connection to Database server. Attempting to re-connect...\r\rAttempt #1");
    const std::vector<std::string> lines = LogLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "2 LOST CONNECTION TO DATABASE SERVER");
    EXPECT_EQ(lines[1], "2 RECONNECTED TO ADVANTAGE AFTER LOST CONNECTION. TRIES=" + std::to_string(status.size()));
    ASSERT_TRUE(doctors.Active());
    doctors.SetIndexName("NATURAL");
    // Appending D3 after the reconnect and then listing D1, D2, D3 shows that the rows written
    // before the stop were kept and that the table is writable again.
    doctors.AppendRec();
    doctors.sStr("DOCTOR", "D3");
    doctors.PostRec();
    std::vector<std::string> names;
    for (doctors.First(); !doctors.Eof(); doctors.Next()) names.push_back(doctors.vStr("DOCTOR"));
    EXPECT_EQ(names, (std::vector<std::string>{"D1", "D2", "D3"}));
    doctors.CloseTable();
    SetTableEngine(nullptr);
}

// Server installation in source mode '1', with the log also on the server. The filter hides D2, so
// PRIMARY order gives D1, D3, D4. First then Next leaves the cursor on D3, and the same record,
// order and filter must still be in place after the restart.
TEST_F(Connection, OnAServerInstallationEveryOpenTableIsOpenedAgainWhereItWas) {
    KV_REQUIRE_POSTGRES();
    kv::test::TempFolder serverFolder;
    kv::test::PgTestServer server(RemoveBackslash(serverFolder.Path()));
    server.Start();
    SetTableEngine(std::make_unique<PgEngine>(server.ConnInfo(), Installation().rootFolder));
    Installation().serverType = 1;
    Installation().sourceMode = '1';  // the server is reconnected in every source mode
    ComLog().CloseLog();
    ComLog().LogTable().OpenLog(1, dir.Path() + "logs", "LOG1", false);  // the log is on the server too
    TSchemaTable services(TableClassDefOf("JobCtrl_Table"));
    services.OpenAs(0, dir / "host/system/shared", "JOBCTRL");
    for (const char* code : {"D4", "D2", "D3", "D1"}) {
        services.AppendRec();
        services.sStr("CODE", code);
        services.PostRec();
    }
    services.SetIndexName("PRIMARY");
    services.ApplyFilter("CODE <> 'D2'");
    services.First();
    services.Next();
    ASSERT_EQ(services.vStr("CODE"), "D3");

    server.Stop();
    // Caught explicitly so the error code can be checked, not just the exception type.
    try {
        services.Refresh();
        ADD_FAILURE() << "a read on a stopped server succeeded";
    } catch (const EADSDatabaseError& e) {
        EXPECT_EQ(e.Code(), ads::kConnectionLost) << e.what();
    }
    // The server starts again on the third wait.
    RestartingClock clock(server, 3);
    ScopedClock scope(clock);
    ReconnectDatabase(nullptr);
    // The reconnecting state is cleared once the reconnect succeeds.
    EXPECT_FALSE(Reconnecting());
    ASSERT_FALSE(status.empty());  // at least one attempt failed before the server came back
    // Where it was: the same record, order and filter.
    ASSERT_TRUE(services.Active());
    EXPECT_EQ(services.vStr("CODE"), "D3");
    std::vector<std::string> names;
    for (services.First(); !services.Eof(); services.Next()) names.push_back(services.vStr("CODE"));
    EXPECT_EQ(names, (std::vector<std::string>{"D1", "D3", "D4"}));
    // The loss is logged once the log, on the same server, can take it.
    const std::vector<std::string> lines = LogLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "2 LOST CONNECTION TO DATABASE SERVER");
    EXPECT_EQ(lines[1], "2 RECONNECTED TO ADVANTAGE AFTER LOST CONNECTION. TRIES=" + std::to_string(status.size()));
    services.CloseTable();
    ComLog().CloseLog();
    Installation().serverType = 0;
    SetTableEngine(nullptr);
}

// With cancel set, the operator is asked once whether to keep trying. The recorder answers no, so
// the reconnect ends with a halt message and a matching log line. Afterwards, source mode '1'
// makes the same call return without throwing, even though the share is still gone and cancel is
// still set.
TEST_F(Connection, CancellingTheReconnectEndsTheProgram) {
    std::filesystem::create_directories(dir / "host/system/shared");
    OpenAdsConnection(true);
    std::filesystem::remove_all(dir / "host");
    FakeClock clock(MakeLocalTime(2019, 11, 26, 9));
    ScopedClock scope(clock);
    cancel = true;
    EXPECT_EQ(MessageOf([] { ReconnectDatabase(nullptr); }), "Reconnect aborted by user. Program halted.");
    EXPECT_EQ(asked, (std::vector<std::string>{"Continue trying to Reconnect? (if NO, program will be halted)"}));
    EXPECT_EQ(LogLines().back(), "2 RECONNECT ABORTED BY USER. PROGRAM HALTED.");
    Installation().sourceMode = '1';
    EXPECT_NO_THROW(ReconnectDatabase(nullptr));  // source mode "1" never reconnects
}

// A termination signal arriving while the server does not answer ends the attempts.
TEST_F(Connection, ATerminationRequestEndsTheAttempts) {
    std::filesystem::create_directories(dir / "host/system/shared");
    OpenAdsConnection(true);
    std::filesystem::remove_all(dir / "host");  // gone for good
    // The clock's folder is unrelated to the connection, so the share never returns. The message
    // pump asks for termination once three waits have passed, and the bounds on slept_ show the
    // attempts stop soon after that.
    ComingBackClock clock(dir / "never", 5);
    ScopedClock scope(clock);
    SetMessagePump([&] {
        if (clock.slept_ >= 3) RequestTermination();
    });
    EXPECT_EQ(MessageOf([] { ReconnectDatabase(nullptr); }),
              "ended by a termination signal while the database server did not answer");
    // The pump and the termination request are cleared so they cannot end later tests.
    SetMessagePump({});
    ClearTerminationRequest();
    EXPECT_FALSE(Reconnecting());
    EXPECT_FALSE(Installation().connectionUp);
    EXPECT_GE(clock.slept_, 3);
    EXPECT_LT(clock.slept_, 10);
}

// With no kvvclient in bin, a message names the missing program. Once an empty file exists, the
// injected starter runs exactly once, so no real process is launched.
TEST_F(Connection, ReloadsTheVoiceClient) {
    EXPECT_EQ(MessageOf([] { ReloadVoiceClient(); }),
              "Could not locate the Voice Client program (kvvclient) in the \\bin folder");
    std::filesystem::create_directories(dir / "bin");
    dir.Write("bin/kvvclient", "");
    int started = 0;
    SetVoiceClientStarter([&] { ++started; });
    ReloadVoiceClient();
    EXPECT_EQ(started, 1);
    SetVoiceClientStarter({});
}

// The sites row for 0200 gives DOCSITE as 0100. Asking by that column returns 0100; an empty
// column returns the site's own code; a site with no row returns its own code, 0300. The overrides
// are cleared before the first lookup and at the end, so the run starts and ends with none kept.
TEST_F(Connection, SiteFileOverrides) {
    Installation().sharedFolder = dir.Path() + "shared/";
    Installation().sourceMode = '1';
    TDM dm;
    Sites_Table sites;
    sites.Open(0, Installation().sharedFolder);
    sites.AppendRec();
    sites.sStr("SITE", "0200");
    sites.sStr("DOCSITE", "0100");
    sites.PostRec();
    ClearSiteFileOverrides();
    Installation().siteCode = "0200";
    EXPECT_EQ(SiteFileOverride(dm, "DOCSITE"), "0100");
    EXPECT_EQ(SiteFileOverride(dm, "formsite"), "0200");  // empty column: the site itself
    Installation().siteCode = "0300";
    EXPECT_EQ(SiteFileOverride(dm, "DOCSITE"), "0300");   // not listed
    ClearSiteFileOverrides();
}
