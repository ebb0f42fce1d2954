// The record edit and record lock held by objects, over real table files.
#include <gtest/gtest.h>

#include "FaultyEngine.h"
#include "SampleTable.h"
#include "TempFolder.h"
#include "data/RecordEdit.h"

using namespace kv;
using kv::test::FaultyEngine;
using kv::test::Sample_Table;
using kv::test::TempFolder;

namespace {

std::string StoredDesc(Sample_Table& reader, const std::string& code) {
    EXPECT_TRUE(reader.FindKey({code}));
    reader.Refresh();
    return reader.vStr("DESC");
}

}  // namespace

TEST(RecordGuards, AnEditLeftUnpostedIsCancelledWithItsLock) {
    TempFolder dir;
    Sample_Table t, other;
    t.Open(dir.Path());
    other.Open(dir.Path());
    t.Add("A");
    t.Add("B");
    ASSERT_TRUE(t.FindKey({"A"}));
    try {
        TRecordEdit edit(t);
        t.sStr("DESC", "never saved");
        ASSERT_TRUE(other.FindKey({"A"}));
        EXPECT_TRUE(other.RecordIsLocked());
        throw std::runtime_error("the work between edit and post failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(t.State(), TDataSetState::dsBrowse);
    EXPECT_FALSE(other.RecordIsLocked());
    t.Next();  // nothing pending for a move to post
    EXPECT_EQ(StoredDesc(other, "A"), "");

    {
        TRecordEdit edit(t, TRecordEdit::Mode::Append);
        t.sStr("CODE", "C");
        t.sStr("DESC", "saved");
        edit.Post();
    }
    EXPECT_EQ(StoredDesc(other, "C"), "saved");
}

TEST(RecordGuards, APostThatFailsEndsTheEdit) {
    TempFolder dir;
    FaultyEngine engine;
    Sample_Table t(engine), other;
    t.Open(dir.Path());
    other.Open(dir.Path());
    t.Add("A");
    ASSERT_TRUE(t.FindKey({"A"}));
    TRecordEdit edit(t);
    t.sStr("DESC", "refused");
    engine.faults.failedUpdates = 1;
    EXPECT_THROW(edit.Post(), EADSDatabaseError);
    EXPECT_EQ(t.State(), TDataSetState::dsBrowse);
    ASSERT_TRUE(other.FindKey({"A"}));
    EXPECT_FALSE(other.RecordIsLocked());
    EXPECT_EQ(StoredDesc(other, "A"), "");
}

TEST(RecordGuards, AScopedRecordLockEndsWithItsScopeAndLeavesALockHeldBefore) {
    TempFolder dir;
    Sample_Table t, other;
    t.Open(dir.Path());
    other.Open(dir.Path());
    t.Add("A");
    ASSERT_TRUE(t.FindKey({"A"}));
    ASSERT_TRUE(other.FindKey({"A"}));
    {
        const RecordLock lock = t.RLockScoped(false);
        EXPECT_TRUE(lock.Owns());
        EXPECT_TRUE(other.RecordIsLocked());
    }
    EXPECT_FALSE(other.RecordIsLocked());

    t.RLock(false);
    {
        const RecordLock inner = t.RLockScoped(false);
        EXPECT_FALSE(inner.Owns());
    }
    EXPECT_TRUE(other.RecordIsLocked());  // the RLock lock stays with its holder
}

// Bound views are quiet during the work and told once after it, however it ended.
TEST(RecordGuards, ControlsComeBackAfterWorkThatFailed) {
    struct Views final : TableObserver {
        int told = 0;
        void DataChanged(TKstAdsTable&) override { ++told; }
        void RecordChanged(TKstAdsTable&) override { ++told; }
    } views;
    TempFolder dir;
    Sample_Table t, other;
    t.Open(dir.Path());
    other.Open(dir.Path());
    t.AddObserver(&views);
    try {
        DisabledControls quiet(t);
        t.Add("A");
        t.Add("B");
        EXPECT_EQ(views.told, 0);
        throw std::runtime_error("the work failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(t.ControlsDisabled());
    EXPECT_EQ(views.told, 1);
    EXPECT_ANY_THROW(t.Zap());  // refused: the other object has the table open
    EXPECT_FALSE(t.ControlsDisabled());
    EXPECT_EQ(t.RecordCount(), 2);
    t.RemoveObserver(&views);
}

// The locks others hold, learnt at once for the whole table, answer for every record as the
// record's own question does: held by other table objects in any order, a run of neighbours,
// never the asker's own lock; and nothing once they are released.
TEST(RecordGuards, TheLocksOthersHoldAreLearntAtOnceForEveryRecord) {
    TempFolder dir;
    Sample_Table t, first, second;
    for (Sample_Table* table : {&t, &first, &second}) table->Open(dir.Path());
    const std::vector<std::string> codes = {"A", "B", "C", "D", "E", "F", "G", "H"};
    for (const std::string& code : codes) t.Add(code);
    std::vector<RecordLock> held;
    auto lock = [&](Sample_Table& holder, const std::string& code) {
        ASSERT_TRUE(holder.FindKey({code}));
        held.push_back(holder.RLockScoped(false));
    };
    lock(first, "G");
    lock(first, "C");
    lock(second, "B");
    lock(second, "E");
    lock(second, "F");
    lock(t, "D");  // the asker's own
    const std::optional<LockedRecords> locked = t.LockedByOthers();
    ASSERT_TRUE(locked.has_value());
    std::string lockedCodes;
    for (const std::string& code : codes) {
        ASSERT_TRUE(t.FindKey({code}));
        EXPECT_EQ(t.RecordIsLocked(*locked), t.RecordIsLocked()) << code;
        if (t.RecordIsLocked(*locked)) lockedCodes += code;
    }
    EXPECT_EQ(lockedCodes, "BCEFG");
    held.clear();
    const std::optional<LockedRecords> none = t.LockedByOthers();
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->ranges.empty());
}
