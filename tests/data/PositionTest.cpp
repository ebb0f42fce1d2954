// A record's place in the cursor's order, counted by key, on each engine: every order (with null
// key segments, descending, record order), a filter, and records marked deleted shown or hidden;
// a count stopped from another thread; and places from positions prepared by another table
// object, until the table is written to.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "EngineTest.h"
#include "SampleTable.h"
#include "TempFolder.h"
#include "data/SqlitePositions.h"
#include "data/WriteBatch.h"
#include "util/StrUtil.h"

using namespace kv;
using kv::test::EngineTest;
using kv::test::Sample_Table;
using kv::test::TempFolder;

namespace {

class Position : public EngineTest {};
KV_ON_EVERY_ENGINE(Position);

struct PositionCase {
    const char* index;
    const char* filter;
    bool showDeleted;
};

// Orders with ties and null key segments, one descending.
void ThreeOrders(Sample_Table& s) {
    s.DefineIndex("PRIMARY", "CODE", kIndexUnique);
    s.DefineIndex("BYDATE", "STARTDATE;CODE", 0);
    s.DefineIndex("BYQTY", "QTY;CODE", kIndexDescending);
}

}  // namespace

TEST_P(Position, CountsTheRecordsBeforeAndAfterTheCurrentOneInEveryOrder) {
    TempFolder dir;
    Sample_Table t;
    t.indexes = ThreeOrders;
    t.Open(dir.Path());
    for (int i = 0; i < 40; ++i) {
        // Empty dates (null key segments) and repeated quantities and dates: ties go by record number.
        t.Add("C" + PadLeft(std::to_string((i * 17) % 41), 3, '0'), i % 4, i % 5 == 0 ? "" : "01/0" + std::to_string(1 + i % 3) + "/2020");
        if (i % 6 == 1) t.DeleteRec();
    }
    const PositionCase cases[] = {{"PRIMARY", "", false}, {"BYDATE", "", false}, {"BYDATE", "", true},  {"BYQTY", "", false},
                                  {"NATURAL", "", true},  {"PRIMARY", "QTY > 1", false}, {"BYQTY", "QTY < 3", true}};
    for (const PositionCase& c : cases) {
        SCOPED_TRACE(std::string(c.index) + " " + c.filter + (c.showDeleted ? " with deleted" : ""));
        TKstAdsTable::SetShowDeleted(c.showDeleted);
        t.SetIndexName(c.index);
        t.ApplyFilter(c.filter);
        const std::unique_ptr<EngineTable> reader = t.OpenReader();
        std::vector<long long> order;
        for (bool on = reader->First(); on; on = reader->Next()) order.push_back(reader->RecNo());
        ASSERT_GT(order.size(), 10u);
        for (size_t i = 0; i < order.size(); ++i) {
            ASSERT_TRUE(reader->Go(order[i]));
            EXPECT_EQ(reader->Position(false), static_cast<long long>(i)) << order[i];
            EXPECT_EQ(reader->Position(true), static_cast<long long>(order.size() - 1 - i)) << order[i];
        }
    }
    TKstAdsTable::SetShowDeleted(false);
    const std::unique_ptr<EngineTable> reader = t.OpenReader();
    reader->First();
    reader->Prior();  // off the records
    EXPECT_THROW(reader->Position(false), EADSDatabaseError);
}

// An order walked backwards: the records of the order as declared in the other direction, for
// the table object and the readers it opens, with places counted from the other end; a nearest
// seek finds the first record at or before the key; choosing an index walks it forwards again.
TEST_P(Position, AnOrderWalkedBackwardsIsTheSameOrderTheOtherWayRound) {
    TempFolder dir;
    Sample_Table t;
    t.indexes = ThreeOrders;
    t.Open(dir.Path());
    for (int i = 0; i < 30; ++i) t.Add("C" + PadLeft(std::to_string((i * 7) % 31), 3, '0'), i % 4, i % 5 == 0 ? "" : "01/0" + std::to_string(1 + i % 3) + "/2020");
    const auto walk = [](EngineTable& reader) {
        std::vector<long long> order;
        for (bool on = reader.First(); on; on = reader.Next()) order.push_back(reader.RecNo());
        return order;
    };
    for (const char* index : {"PRIMARY", "BYDATE", "BYQTY"}) {
        SCOPED_TRACE(index);
        t.SetIndexName(index);
        std::vector<long long> forward = walk(*t.OpenReader());
        t.SetReverseOrder(true);
        EXPECT_TRUE(t.ReverseOrder());
        const std::unique_ptr<EngineTable> reader = t.OpenReader();
        std::vector<long long> backward = walk(*reader);
        ASSERT_EQ(backward.size(), 30u);
        std::reverse(forward.begin(), forward.end());
        EXPECT_EQ(backward, forward);
        EXPECT_EQ(t.RecNo(), backward.front());  // the table object went to the first record of the walk
        std::vector<long long> own;
        for (t.First(); !t.Eof(); t.Next()) own.push_back(t.RecNo());
        EXPECT_EQ(own, backward);
        for (size_t i = 0; i < backward.size(); i += 7) {
            ASSERT_TRUE(reader->Go(backward[i]));
            EXPECT_EQ(reader->Position(false), static_cast<long long>(i));
            EXPECT_EQ(reader->Position(true), static_cast<long long>(backward.size() - 1 - i));
        }
        t.SetReverseOrder(false);
        EXPECT_EQ(walk(*t.OpenReader()).front(), backward.back());
    }
    t.SetIndexName("PRIMARY");
    t.SetReverseOrder(true);
    EXPECT_TRUE(t.FindNearest({"C015X"}));  // between C015 and C016: at or before it, backwards
    EXPECT_EQ(t.vStr("CODE"), "C015");
    t.SetIndexName("BYQTY");
    EXPECT_FALSE(t.ReverseOrder());
    t.SetIndexName("NATURAL");
    t.SetReverseOrder(true);  // record order has no other way round
    EXPECT_FALSE(t.ReverseOrder());
}

// A count no longer wanted is interrupted from another thread: it fails, and the table counts
// again afterwards as before.
TEST_P(Position, ACountInterruptedFromAnotherThreadFailsAndTheNextOneCounts) {
    TempFolder dir;
    Sample_Table t;
    t.Open(dir.Path());
    for (int i = 0; i < 200; ++i) t.Add("C" + PadLeft(std::to_string(i), 4, '0'), i % 9);
    t.ApplyFilter("QTY > 2");
    const std::unique_ptr<EngineTable> reader = t.OpenReader();
    std::atomic<bool> done{false};
    std::string failure;
    std::thread counting([&] {
        // Counts until one is interrupted; every one that ends gives the right number.
        for (int i = 0; i < 20000 && failure.empty(); ++i) {
            try {
                if (reader->Count(true) != 132) failure = "wrong count";
            } catch (const EADSDatabaseError&) {
                failure = "interrupted";
            }
        }
        done = true;
    });
    while (!done) reader->Interrupt();
    counting.join();
    EXPECT_EQ(failure, "interrupted");
    EXPECT_EQ(reader->Count(true), 132);
    ASSERT_TRUE(reader->First());
    EXPECT_EQ(reader->Position(true), 131);
}

// Positions prepared by one table object serve every other one on the table: the places and the
// count are the ones counting gives, in every order, with records marked deleted shown or hidden;
// a write by anyone makes them counted again.
TEST_P(Position, PreparedPositionsGiveThePlacesCountingGivesUntilTheTableIsWritten) {
    TempFolder dir;
    Sample_Table t;
    t.indexes = ThreeOrders;
    t.Open(dir.Path());
    {
        // More records than lie between two prepared positions, so that places come from walks.
        WriteBatch batch(t, 500);
        for (int i = 0; i < 1500; ++i) {
            t.Add("C" + PadLeft(std::to_string((i * 7919) % 1511), 5, '0'), i % 7, i % 5 == 0 ? "" : "01/0" + std::to_string(1 + i % 3) + "/2020");
            batch.Posted();
            if (i % 9 == 4) t.DeleteRec();
        }
        batch.Commit();
    }
    // A record's place in the order `walked`, at every 13th record and the last.
    const auto expectPlaces = [](EngineTable& reader, const std::vector<long long>& walked) {
        std::vector<size_t> places;
        for (size_t i = 0; i < walked.size(); i += 13) places.push_back(i);
        places.push_back(walked.size() - 1);
        for (size_t i : places) {
            ASSERT_TRUE(reader.Go(walked[i]));
            EXPECT_EQ(reader.Position(false), static_cast<long long>(i)) << walked[i];
            EXPECT_EQ(reader.Position(true), static_cast<long long>(walked.size() - 1 - i)) << walked[i];
        }
    };
    const PositionCase cases[] = {{"PRIMARY", "", false}, {"BYDATE", "", true}, {"BYQTY", "", false}, {"NATURAL", "", true}};
    for (const PositionCase& c : cases) {
        SCOPED_TRACE(std::string(c.index) + (c.showDeleted ? " with deleted" : ""));
        TKstAdsTable::SetShowDeleted(c.showDeleted);
        t.SetIndexName(c.index);
        const std::unique_ptr<EngineTable> preparer = t.OpenReader();
        preparer->PreparePositions();
        if (!OnServer()) {
            EXPECT_NE(PositionSamples::Process().Find(t.TablePath(), preparer->Order()), nullptr);
        }
        const std::unique_ptr<EngineTable> reader = t.OpenReader();
        std::vector<long long> walked;
        for (bool on = reader->First(); on; on = reader->Next()) walked.push_back(reader->RecNo());
        EXPECT_EQ(reader->Count(true), static_cast<long long>(walked.size()));
        expectPlaces(*reader, walked);
    }
    TKstAdsTable::SetShowDeleted(false);
    t.SetIndexName("PRIMARY");
    const std::unique_ptr<EngineTable> reader = t.OpenReader();
    reader->PreparePositions();
    t.Add("A0000");  // sorts first: every other record moves one place on
    if (!OnServer()) {
        EXPECT_EQ(PositionSamples::Process().Find(t.TablePath(), reader->Order()), nullptr);
    }
    std::vector<long long> walked;
    for (bool on = reader->First(); on; on = reader->Next()) walked.push_back(reader->RecNo());
    EXPECT_EQ(reader->Count(true), static_cast<long long>(walked.size()));
    expectPlaces(*reader, walked);
}
