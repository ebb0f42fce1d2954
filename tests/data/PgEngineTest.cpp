// What only the server engine has: record locks keyed in the advisory lock space by table and
// record number, for every record number a table can hold.
#include <gtest/gtest.h>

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
