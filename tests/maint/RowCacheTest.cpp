// The grid's row cache over real tables: rows by position in every order, the window bound,
// positions of records, the background count, and the readers let go for exclusive work.
#include "maint/RowCache.h"

#include <gtest/gtest.h>

#include <random>

#include "SampleTable.h"
#include "TempFolder.h"
#include "data/SqlitePositions.h"
#include "util/StrUtil.h"

using namespace kv;
using kv::test::Sample_Table;
using kv::test::TempFolder;

namespace {

constexpr int kRecords = 1200;
constexpr size_t kCapacity = 64;
constexpr long long kMarkEvery = 50;

// One table for the suite; each test opens it afresh.
class RowCacheTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new TempFolder;
        Sample_Table t;
        t.Open(dir->Path());
        for (int i = 0; i < kRecords; ++i) {
            // Codes out of record order; dates with many ties, so the second index orders by two fields.
            t.Add("C" + PadLeft(std::to_string((i * 7919) % 10007), 5, '0'), i % 7, "01/" + PadLeft(std::to_string(1 + i % 28), 2, '0') + "/2020");
        }
    }
    static void TearDownTestSuite() { delete dir; }
    void SetUp() override { table.Open(dir->Path()); }
    // The record numbers in the table's current order, walked by the table object itself.
    std::vector<long long> Walk() {
        std::vector<long long> order;
        for (table.First(); !table.Eof(); table.Next()) order.push_back(table.RecNo());
        return order;
    }
    std::unique_ptr<RowCache> Cache() {
        return std::make_unique<RowCache>([this] { return table.OpenReader(); }, kCapacity, kMarkEvery);
    }
    static TempFolder* dir;
    Sample_Table table;
};
TempFolder* RowCacheTest::dir = nullptr;

struct OrderCase {
    const char* index;
    const char* filter;
};

}  // namespace

TEST_F(RowCacheTest, RowsByPositionFollowTheOrderAndFilterWhateverTheReadingOrder) {
    const OrderCase cases[] = {{"PRIMARY", ""}, {"BYDATE", ""}, {"NATURAL", ""}, {"BYDATE", "QTY = 3"}, {"PRIMARY", "QTY > 4"}};
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(std::string(c.index) + " " + c.filter);
        table.SetIndexName(c.index);
        table.ApplyFilter(c.filter);
        const std::vector<long long> expected = Walk();
        ASSERT_GT(expected.size(), 100u);
        auto cache = Cache();
        // Forward, backward from the end, then random jumps, before and after the count is done.
        std::vector<long long> positions;
        for (long long p = 0; p < 150; ++p) positions.push_back(p);
        for (long long p = static_cast<long long>(expected.size()) - 1; p > static_cast<long long>(expected.size()) - 150; --p) positions.push_back(p);
        std::mt19937 random(11);
        for (int i = 0; i < 200; ++i) positions.push_back(static_cast<long long>(random() % expected.size()));
        for (int round = 0; round < 2; ++round) {
            for (long long p : positions) {
                const CachedRow* row = cache->RowAt(p);
                ASSERT_NE(row, nullptr) << p;
                ASSERT_EQ(row->recNo, expected[static_cast<size_t>(p)]) << p;
                ASSERT_LE(cache->CachedRows(), kCapacity);
            }
            cache->WaitUntilComplete();
        }
        EXPECT_EQ(cache->Count(), static_cast<long long>(expected.size()));
        EXPECT_EQ(cache->RowAt(static_cast<long long>(expected.size())), nullptr);
        // Positions of records, near and far from the window.
        for (size_t i = 0; i < expected.size(); i += 37) EXPECT_EQ(cache->PositionOf(expected[i]), static_cast<long long>(i)) << i;
    }
}

TEST_F(RowCacheTest, OnceMarkedAJumpWalksLessThanTheDistanceBetweenTwoMarks) {
    auto cache = Cache();
    cache->WaitUntilComplete();
    const std::vector<long long> expected = Walk();
    for (long long p : {900LL, 250LL, 1150LL, 1034LL}) {
        const long long before = cache->RowsStepped();
        ASSERT_EQ(cache->RowAt(p)->recNo, expected[static_cast<size_t>(p)]);
        EXPECT_LE(cache->RowsStepped() - before, kMarkEvery / 2 + static_cast<long long>(kCapacity)) << p;
        const long long placed = cache->RowsStepped();
        EXPECT_EQ(cache->PositionOf(expected[static_cast<size_t>(p + 40)]), p + 40);
        EXPECT_LE(cache->RowsStepped() - placed, kMarkEvery) << p;
    }
}

TEST_F(RowCacheTest, ResetShowsWritesAndReleaseLetsTheTableBeOpenedExclusively) {
    auto cache = Cache();
    cache->WaitUntilComplete();
    ASSERT_EQ(cache->Count(), kRecords);
    table.Add("A0000");  // sorts first
    cache->Reset();
    cache->WaitUntilComplete();
    EXPECT_EQ(cache->Count(), kRecords + 1);
    table.SetIndexName("PRIMARY");
    const long long added = table.RecNo();
    EXPECT_EQ(cache->RowAt(0)->recNo, added);
    table.DeleteRec();  // hidden again: records marked deleted are not shown
    cache->Reset();
    EXPECT_NE(cache->RowAt(0)->recNo, added);
    cache->WaitUntilComplete();
    EXPECT_EQ(cache->Count(), kRecords);

    EXPECT_THROW(table.ReopenExclusive(true), std::exception);  // the readers hold the table
    table.SetExclusive(false);
    table.OpenTable();
    cache->Release();
    EXPECT_NO_THROW(table.ReopenExclusive(true));
    table.ReopenExclusive(false);
}

TEST_F(RowCacheTest, ARecordFarFromEveryKnownRowIsPlacedAtOnceWithItsRowsAtHand) {
    const std::vector<long long> expected = Walk();
    for (long long p : {600LL, 1199LL, 3LL, 1100LL}) {
        auto cache = Cache();
        ASSERT_NE(cache->RowAt(0), nullptr);
        // No count, no marks: the position comes from the record's key.
        EXPECT_EQ(cache->PositionOf(expected[static_cast<size_t>(p)]), p);
        const long long placed = cache->RowsStepped();
        EXPECT_LE(placed, 4 * static_cast<long long>(kCapacity));
        // The rows a grid shows around it are read already or next to the window.
        for (long long q = std::max(0LL, p - 10); q < std::min<long long>(kRecords, p + 10); ++q) {
            ASSERT_EQ(cache->RowAt(q)->recNo, expected[static_cast<size_t>(q)]) << q;
        }
        EXPECT_LE(cache->RowsStepped() - placed, static_cast<long long>(kCapacity)) << p;
    }
}

// A placement that had to count has the engine prepare positions in that order, for every later
// cache on the table (another window); they place records as counting does.
TEST_F(RowCacheTest, APlacementThatCountedPreparesPositionsForLaterCaches) {
    table.SetIndexName("BYDATE");
    table.Add("D0000");  // a write: positions prepared before, by any test, no longer hold
    table.DeleteRec();
    const std::vector<long long> expected = Walk();
    const std::string order = table.OpenReader()->Order();
    ASSERT_EQ(PositionSamples::Process().Find(table.TablePath(), order), nullptr);
    {
        auto cache = Cache();
        ASSERT_NE(cache->RowAt(0), nullptr);
        EXPECT_EQ(cache->PositionOf(expected[600]), 600);
        cache->WaitUntilComplete();
    }
    EXPECT_NE(PositionSamples::Process().Find(table.TablePath(), order), nullptr);
    for (long long p : {1100LL, 333LL, 700LL}) {
        int opened = 0;
        RowCache cache([&] { ++opened; return table.OpenReader(); }, kCapacity, kMarkEvery);
        ASSERT_NE(cache.RowAt(0), nullptr);
        EXPECT_EQ(cache.PositionOf(expected[static_cast<size_t>(p)]), p);
        EXPECT_EQ(opened, 2);  // the count's reader and the one of the rows: nothing left to prepare
    }
}

// The count does not depend on the order: a new order keeps it and opens no reader to count again.
TEST_F(RowCacheTest, ANewOrderKeepsTheCountAndTakesMarksInTheNewOrder) {
    int opened = 0;
    RowCache cache([&] { ++opened; return table.OpenReader(); }, kCapacity, kMarkEvery);
    ASSERT_EQ(cache.WaitForCount(), kRecords);
    for (const char* index : {"BYDATE", "NATURAL", "PRIMARY"}) {
        SCOPED_TRACE(index);
        table.SetIndexName(index);
        const int before = opened;
        cache.Reorder();
        EXPECT_EQ(cache.Count(), kRecords);
        const std::vector<long long> expected = Walk();
        ASSERT_EQ(cache.RowAt(0)->recNo, expected[0]);
        EXPECT_EQ(opened, before + 1);  // the reader of the rows alone
        cache.WaitUntilComplete();
        for (long long p : {1100LL, 37LL, 640LL}) EXPECT_EQ(cache.RowAt(p)->recNo, expected[static_cast<size_t>(p)]) << p;
        for (size_t i = 0; i < expected.size(); i += 113) EXPECT_EQ(cache.PositionOf(expected[i]), static_cast<long long>(i)) << i;
        EXPECT_EQ(cache.Count(), kRecords);
    }
}

// Each write asks for a new count while the last may still run: the one left gives the answer
// of the table as it is now, whichever were stopped on the way.
TEST_F(RowCacheTest, ACountStoppedByANewOneGivesTheNewAnswer) {
    auto cache = Cache();
    for (int i = 0; i < 20; ++i) {
        table.Add("B" + PadLeft(std::to_string(i), 4, '0'));
        if (i % 3 == 0) table.DeleteRec();
        cache->Reset();
    }
    EXPECT_EQ(cache->WaitForCount(), kRecords + 20 - 7);
    cache->WaitUntilComplete();
    EXPECT_EQ(cache->Count(), kRecords + 20 - 7);
    table.SetIndexName("PRIMARY");
    table.First();
    EXPECT_EQ(cache->RowAt(0)->recNo, table.RecNo());
    // Back as it was for the other tests.
    for (int i = 0; i < 20; ++i) {
        if (table.FindKey({"B" + PadLeft(std::to_string(i), 4, '0')})) table.DeleteRec();
    }
}
