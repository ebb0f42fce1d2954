// The rows of the service grid: read from the table without moving its cursor, and the steps a
// view takes from the rows it shows to a new read.
#include "controller/ServiceRows.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "TempFolder.h"
#include "data/Installation.h"
#include "data/TableClasses.h"

using namespace kv;

namespace {

// Builds a row with only recNo, code and status set; the code follows the record number, so Row(3)
// has code "S3". Rows of the same number therefore compare equal unless a case edits one.
ServiceRow Row(long long recNo, const std::string& status = "Closed") {
    ServiceRow r;
    r.recNo = recNo;
    r.code = "S" + std::to_string(recNo);
    r.status = status;
    return r;
}

// One default row per record number, in the order given, all with status "Closed".
std::vector<ServiceRow> Rows(std::initializer_list<long long> recNos) {
    std::vector<ServiceRow> rows;
    for (long long n : recNos) rows.push_back(Row(n));
    return rows;
}

}  // namespace

TEST(ServiceRows, StepsFromTheShownRowsToANewRead) {
    using Runs = std::vector<std::pair<size_t, size_t>>;
    using Positions = std::vector<size_t>;
    std::vector<ServiceRow> changedRow = Rows({1, 2, 3, 4});
    changedRow[2].status = "Running";
    std::vector<ServiceRow> manyNew;
    for (long long n = 1; n <= 100; ++n) manyNew.push_back(Row(n));
    // Each case gives the rows shown, the fresh read and the steps expected. Removed runs are
    // inclusive index pairs into the shown rows, listed from the last run back to the first.
    // Inserted and changed positions are indexes into the fresh read, in ascending order. For
    // shown 1..6 and fresh 1,4,6, rows 5 (index 4) and then rows 2 and 3 (indexes 1 to 2) go. A
    // moved row and a first read of many rows give a reset instead of steps.
    const struct {
        const char* what;
        std::vector<ServiceRow> shown, fresh;
        bool reset;
        Runs removed;
        Positions inserted, changed;
    } cases[] = {
        {"nothing changed", Rows({1, 2, 3}), Rows({1, 2, 3}), false, {}, {}, {}},
        {"one row's values", Rows({1, 2, 3, 4}), changedRow, false, {}, {}, {2}},
        {"rows went", Rows({1, 2, 3, 4, 5, 6}), Rows({1, 4, 6}), false, {{4, 4}, {1, 2}}, {}, {}},
        {"rows came", Rows({2, 4}), Rows({1, 2, 3, 4, 5}), false, {}, {0, 2, 4}, {}},
        {"rows went, came and changed", Rows({1, 2, 3}), [] {
             // Shown 1,2,3 against fresh 1,3,7, with record 3's pid changed: record 2 goes (run 1
             // to 1), record 7 comes at index 2, and record 3, now at index 1, is changed.
             auto r = Rows({1, 3, 7});
             r[1].pid = "42";
             return r;
         }(), false, {{1, 1}}, {2}, {1}},
        {"a row moved", Rows({1, 2, 3}), Rows({2, 1, 3}), true, {}, {}, {}},
        {"the first read of many", {}, manyNew, true, {}, {}, {}},
        {"all went", Rows({1, 2}), {}, false, {{0, 1}}, {}, {}},
    };
    for (const auto& c : cases) {
        const RowUpdate u = PlanRowUpdate(c.shown, c.fresh);
        EXPECT_EQ(u.reset, c.reset) << c.what;
        // A reset means the view reads everything again, so there are no steps to check.
        if (u.reset) continue;
        EXPECT_EQ(u.removed, c.removed) << c.what;
        EXPECT_EQ(u.inserted, c.inserted) << c.what;
        EXPECT_EQ(u.changed, c.changed) << c.what;
        // Applying the steps gives the new read.
        std::vector<ServiceRow> rows = c.shown;
        // Removal runs from the back so an earlier run's indexes are not shifted by a later erase.
        // The inclusive last index needs the +1.
        for (const auto& [first, last] : u.removed) rows.erase(rows.begin() + static_cast<long>(first), rows.begin() + static_cast<long>(last) + 1);
        // Ascending inserts land each fresh row at its final index, because every row before it is
        // already in place.
        for (size_t at : u.inserted) rows.insert(rows.begin() + static_cast<long>(at), c.fresh[at]);
        // Changes come last, once removal and insertion have made the indexes match the fresh
        // read.
        for (size_t at : u.changed) rows[at] = c.fresh[at];
        EXPECT_EQ(rows, c.fresh) << c.what;
    }
}

TEST(ServiceRows, ReadsTheFilteredRowsInOrderAndLeavesTheCursorAlone) {
    kv::test::TempFolder dir;
    Installation().sourceMode = '1';  // tables in the folder given, not under a host root
    JobCtrl_Table t;
    t.Open(0, dir.Path());
    // The codes are appended out of key order; only KVX is on HOST2 and only KVB is loaded.
    for (const char* code : {"KVC", "KVA", "KVB", "KVX"}) {
        t.AppendRec();
        t.sStr("CODE", code);
        t.sStr("DESC", std::string("Service ") + code);
        t.sStr("SERVERNAME", std::string(code) == "KVX" ? "HOST2" : "HOST1");
        t.sStr("MODE", "AUTOMATIC");
        t.sBool("LOADED", std::string(code) == "KVB");
        t.sStr("TRANTOTAL", "12");
        t.PostRec();
    }
    t.ApplyFilter("SERVERNAME = \"HOST1\"");
    // The cursor is left on KVB so the read can be shown to leave it there.
    ASSERT_TRUE(t.FindKey({"KVB"}));
    const std::vector<ServiceRow> rows = ReadServiceRows(t);
    EXPECT_EQ(t.vStr("CODE"), "KVB");
    ASSERT_EQ(rows.size(), 3u);
    std::vector<std::string> seen;
    for (const ServiceRow& r : rows) {
        seen.push_back(r.code + "|" + r.desc + "|" + r.mode + "|" + r.tranTotal + "|" + (r.loaded ? "L" : "-") +
                       (r.respondingNull ? "?" : "."));
    }
    // The rows come in code order although they were appended as C, A, B. RESPONDING is never
    // written, so every row reports it as null ("?").
    EXPECT_EQ(seen, (std::vector<std::string>{"KVA|Service KVA|AUTOMATIC|12|-?", "KVB|Service KVB|AUTOMATIC|12|L?",
                                              "KVC|Service KVC|AUTOMATIC|12|-?"}));
    EXPECT_EQ(rows[1].recNo, t.RecNo());
}

namespace {
// Gives each row's code, followed by "|" and the description when the description is not empty.
std::vector<std::string> Codes(const std::vector<ServiceRow>& rows) {
    std::vector<std::string> codes;
    for (const ServiceRow& r : rows) codes.push_back(r.code + (r.desc.empty() ? "" : "|" + r.desc));
    return codes;
}
}  // namespace

// The grid reads through a cursor it keeps between reads: each read sees what others wrote
// meanwhile and the table's order and filter of the moment, holds no read open afterwards (the
// journal can be folded into the table), and goes with the table's close.
TEST(ServiceRows, AKeptCursorFollowsTheTableAndHoldsNothingBetweenReads) {
    kv::test::TempFolder dir;
    Installation().sourceMode = '1';
    JobCtrl_Table t, other;
    t.Open(0, dir.Path());
    other.Open(0, dir.Path());
    // Writes go through the second object, so t sees only what another writer posted.
    const auto add = [&](const char* code, const char* server) {
        other.AppendRec();
        other.sStr("CODE", code);
        other.sStr("SERVERNAME", server);
        other.PostRec();
    };
    add("KVB", "HOST1");
    add("KVA", "HOST1");
    add("KVX", "HOST2");
    t.ApplyFilter("SERVERNAME = \"HOST1\"");
    EXPECT_EQ(Codes(ReadServiceRows(t)), (std::vector<std::string>{"KVA", "KVB"}));

    add("KVC", "HOST1");
    ASSERT_TRUE(other.FindKey({"KVA"}));
    other.Edit();
    other.sStr("DESC", "changed");
    other.Post();
    EXPECT_EQ(Codes(ReadServiceRows(t)), (std::vector<std::string>{"KVA|changed", "KVB", "KVC"}));

    // The truncating checkpoint is expected to fail while a read still holds the journal open.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(t.TablePath().c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr), SQLITE_OK)
        << "a read was left open: " << sqlite3_errmsg(db);
    sqlite3_close(db);

    t.ApplyFilter("SERVERNAME = \"HOST2\"");
    EXPECT_EQ(Codes(ReadServiceRows(t)), (std::vector<std::string>{"KVX"}));
    t.ApplyFilter("");
    EXPECT_EQ(Codes(ReadServiceRows(t)), (std::vector<std::string>{"KVA|changed", "KVB", "KVC", "KVX"}));

    t.CloseTable();
    other.CloseTable();
    // An exclusive reopen is expected to succeed once nothing else has the file open.
    EXPECT_NO_THROW(other.ReopenExclusive(true)) << "the kept cursor outlived its table";
}
