// What only the server engine has: record locks keyed in the advisory lock space by table and
// record number, for every record number a table can hold.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "EngineTest.h"
#include "TempFolder.h"
#include "data/PgEngine.h"

using namespace kv;
using kv::test::PgSql;
using kv::test::PgTestServer;
using kv::test::TempFolder;

namespace {

const std::vector<FieldDesc> kFields = {{"CODE", 'C', 10, 0}};

int CodeOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const EADSDatabaseError& e) {
        return e.Code();
    }
    return 0;
}

}  // namespace

TEST(PgEngine, RecordsPastTwoToThe31AreLockedEachByItself) {
    KV_REQUIRE_POSTGRES();
    TempFolder dir;
    PgEngine engine(PgTestServer::Shared()->ConnInfo(), "");
    const std::string path = dir.Path() + "SAMPLE.ADT", other = dir.Path() + "OTHER.ADT";
    engine.CreateTable(path, kFields, {});
    engine.CreateTable(other, kFields, {});
    const long long records[] = {1, 2, 2147483647, 2147483648, 2147483649, 4294967294, 4294967295};
    for (long long recNo : records) {
        PgSql(dir.Path(), "INSERT INTO %T (\"_RECNO\", \"CODE\") VALUES (" + std::to_string(recNo) + ", 'R')");
    }
    auto mine = engine.Open(path, false), theirs = engine.Open(path, false);
    auto otherTable = engine.Open(other, false);
    for (long long recNo : {2147483649LL, 4294967295LL}) mine->LockRecord(recNo);
    for (long long recNo : records) {
        const bool held = recNo == 2147483649 || recNo == 4294967295;
        EXPECT_EQ(CodeOf([&] { theirs->LockRecord(recNo); }), held ? ads::kLockedByOther : 0) << recNo;
        EXPECT_EQ(CodeOf([&] { otherTable->LockRecord(recNo); }), 0) << recNo;  // another table's records are others
    }
    mine->UnlockRecord(4294967295);
    theirs->LockRecord(4294967295);  // free now
    EXPECT_TRUE(theirs->HoldsLock(4294967295));
    EXPECT_EQ(CodeOf([&] { mine->LockRecord(4294967295); }), ads::kLockedByOther);
}

// The last record number a lock can hold is the last one the table numbers: an append past it
// fails instead of making a record nobody could lock.
TEST(PgEngine, NoRecordNumberPastWhatALockHolds) {
    KV_REQUIRE_POSTGRES();
    TempFolder dir;
    PgEngine engine(PgTestServer::Shared()->ConnInfo(), "");
    const std::string path = dir.Path() + "SAMPLE.ADT";
    engine.CreateTable(path, kFields, {});
    PgSql(dir.Path(), "ALTER TABLE %T ALTER COLUMN \"_RECNO\" RESTART WITH 4294967295");
    auto t = engine.Open(path, false);
    EXPECT_EQ(t->Insert({std::string("LAST")}), 4294967295);
    EXPECT_NE(CodeOf([&] { t->Insert({std::string("PAST")}); }), 0);
    EXPECT_NE(CodeOf([&] { PgSql(dir.Path(), "INSERT INTO %T (\"_RECNO\", \"CODE\") VALUES (4294967296, 'X')"); }), 0);
    EXPECT_EQ(t->Count(false), 1);
    EXPECT_EQ(CodeOf([&] { t->LockRecord(4294967296); }), ads::kIoError);
}

// A table is made whole in one step: another process that opens it as soon as it exists finds
// it open to share and holding its indexes, never half made or held by its maker. (Made first and
// indexed after, an opener in between was refused as "opened exclusively by another process".)
TEST(PgEngine, ATableAppearsWithItsIndexesAndOpenToOthers) {
    KV_REQUIRE_POSTGRES();
    TempFolder dir;
    PgEngine maker(PgTestServer::Shared()->ConnInfo(), ""), opener(PgTestServer::Shared()->ConnInfo(), "");
    const std::vector<IndexDesc> indexes = {{"PRIMARY", "CODE", true, false, ""}};
    constexpr int kTables = 15;
    std::atomic<int> made{0};
    std::vector<std::string> failures;
    std::thread watcher([&] {
        for (int i = 0; i < kTables; ++i) {
            const std::string path = dir.Path() + "T" + std::to_string(i) + ".ADT";
            while (!opener.Exists(path)) {
                if (made.load() > i) break;
            }
            try {
                const auto t = opener.Open(path, false);
                if (t->Indexes().size() != 1) failures.push_back(path + ": " + std::to_string(t->Indexes().size()) + " indexes");
            } catch (const EADSDatabaseError& e) {
                failures.push_back(e.what());
            }
        }
    });
    for (int i = 0; i < kTables; ++i) {
        maker.CreateTable(dir.Path() + "T" + std::to_string(i) + ".ADT", kFields, indexes);
        made = i + 1;
    }
    watcher.join();
    EXPECT_EQ(failures, std::vector<std::string>{});
}

// A named lock is one per database, whichever installation root asks; its holder is named to the
// refused; a hold lost with its session is taken again, unless another process took it first.
TEST(PgEngine, ANamedLockIsTakenAgainAfterItsSessionIsLostUnlessAnotherTookIt) {
    KV_REQUIRE_POSTGRES();
    const std::string connInfo = PgTestServer::Shared()->ConnInfo();
    const std::string name = "kvctrl HOST" + std::to_string(::getpid());
    PgEngine rootA(connInfo, "/a/"), rootB(connInfo, "/b/");
    const auto a = rootA.LockName(name, "kvctrl PID 1 on hosta");
    const auto b = rootB.LockName(name, "kvctrl PID 2 on hostb");
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(a->Held());
    EXPECT_TRUE(a->Held());  // asking again keeps it
    EXPECT_FALSE(b->Held());
    EXPECT_EQ(b->Holder(), "kvctrl PID 1 on hosta");
    EXPECT_TRUE(rootA.LockName("kvctrl OTHER" + std::to_string(::getpid()), "x")->Held());  // another name is free

    // The server ends the holder's session (as a restart does): the lock is free until asked again.
    const auto endSession = [&](const std::string& holder) {
        PgConnection admin(connInfo);
        const PgResult ended = admin.Exec("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name = $1",
                                          PgParams().Text(holder), "End the holder's session");
        ASSERT_EQ(ended.Rows(), 1);
        for (int i = 0; i < 200 && b->Holder() == holder; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    };
    endSession("kvctrl PID 1 on hosta");
    EXPECT_TRUE(a->Held());
    EXPECT_FALSE(b->Held());
    endSession("kvctrl PID 1 on hosta");
    EXPECT_TRUE(b->Held());  // taken by the other root while the first was away
    EXPECT_FALSE(a->Held());
    EXPECT_EQ(a->Holder(), "kvctrl PID 2 on hostb");
    EXPECT_EQ(EmbeddedEngine().LockName(name, "x"), nullptr);  // files on this machine: a lock file serves
}

// A server that takes the connection and never answers ends the attempt after the default
// connect timeout instead of holding the caller for good.
TEST(PgEngine, AServerThatNeverAnswersEndsTheConnectAttempt) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), size), 0);
    ASSERT_EQ(::listen(listener, 4), 0);  // the kernel completes the handshake; nobody reads
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
    ::unsetenv("PGCONNECT_TIMEOUT");
    std::atomic<bool> ended{false};
    std::thread attempt([&] {
        EXPECT_NE(CodeOf([&] { PgConnection("host=127.0.0.1 port=" + std::to_string(ntohs(address.sin_port)) + " user=kv sslmode=disable"); }), 0);
        ended = true;
    });
    for (int i = 0; i < 600 && !ended; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(ended);
    ::close(listener);  // resets a connection still waiting, so a failed attempt ends too
    attempt.join();
}
