// Fault injection: the table layer over an engine whose writes and seeks raise on demand. No
// failed operation leaves an edit pending, a record lock behind or the cursor's order changed.
#include <gtest/gtest.h>

#include <functional>

#include "FaultyEngine.h"
#include "SampleTable.h"
#include "TempFolder.h"
#include "util/ErrorFile.h"

using namespace kv;
using kv::test::FaultyEngine;
using kv::test::InjectedFaults;
using kv::test::Sample_Table;
using kv::test::TempFolder;

TEST(TableFaults, AFindThatMeetsIndexDamageReindexesAndTriesOnce) {
    TempFolder dir;
    FaultyEngine engine;
    Sample_Table t(engine);
    t.Open(dir.Path());
    t.Add("A", 1);
    t.Add("B", 2);
    std::vector<std::string> lines;
    SetErrorFileWriter([&](const std::string&, const std::string&, const std::string& message, int, int, bool) {
        lines.push_back(message);
    });
    engine.faults.damagedSeeks = 1;
    EXPECT_TRUE(t.FindKey({"B"}));
    EXPECT_EQ(t.vStr("CODE"), "B");
    EXPECT_EQ(lines, (std::vector<std::string>{"Reindexed"}));
    EXPECT_EQ(t.CurrentIndexName(), "PRIMARY");

    engine.faults.damagedSeeks = 2;  // damaged again after the reindex: the error reaches the caller
    EXPECT_THROW(t.FindKey({"A"}), EADSDatabaseError);
    engine.faults.damagedSeeks = 1;  // FindPriKey does not reindex
    EXPECT_THROW(t.FindPriKey({"A"}), EADSDatabaseError);
    SetErrorFileWriter({});
}

namespace {

struct FaultCase {
    const char* operation;
    std::function<void(InjectedFaults&)> inject;
    std::function<void(Sample_Table&)> run;  // raises
    // Afterwards: the table's state, the order's first code, and after one more move the
    // stored DESC of record A and the number of records.
    TDataSetState state;
    std::string firstCode;
    std::string storedDesc;
    long long count;
};

void EditA(Sample_Table& t) {
    t.Edit();
    t.sStr("DESC", "unsaved");
}

}  // namespace

TEST(TableFaults, NoFailedOperationLeavesAnEditALockOrAnOrderBehind) {
    const FaultCase cases[] = {
        {"assignment that does not convert, during an edit", [](InjectedFaults&) {},
         [](Sample_Table& t) { EditA(t); t.sStr("QTY", "not a number"); }, TDataSetState::dsBrowse, "A", "saved", 3},
        {"PostRec, update refused", [](InjectedFaults& f) { f.failedUpdates = 1; },
         [](Sample_Table& t) { EditA(t); t.PostRec(); }, TDataSetState::dsBrowse, "A", "saved", 3},
        {"a move posting the edit, update refused", [](InjectedFaults& f) { f.failedUpdates = 1; },
         [](Sample_Table& t) { EditA(t); t.Next(); }, TDataSetState::dsBrowse, "A", "saved", 3},
        {"PostRec of an appended record, insert refused", [](InjectedFaults& f) { f.failedInserts = 1; },
         [](Sample_Table& t) { t.AppendRec(); t.sStr("CODE", "C"); t.PostRec(); }, TDataSetState::dsBrowse, "A", "saved", 3},
        {"DeleteRec, delete refused", [](InjectedFaults& f) { f.failedDeletes = 1; },
         [](Sample_Table& t) { t.DeleteRec(); }, TDataSetState::dsBrowse, "A", "saved", 3},
        {"DeleteRec during an edit, delete refused", [](InjectedFaults& f) { f.failedDeletes = 1; },
         [](Sample_Table& t) { EditA(t); t.DeleteRec(); }, TDataSetState::dsBrowse, "A", "saved", 3},
        {"DeleteDuplicates in date order, delete refused", [](InjectedFaults& f) { f.failedDeletes = 1; },
         [](Sample_Table& t) { t.SetIndexName("BYDATE"); t.DeleteDuplicates(); }, TDataSetState::dsBrowse, "B", "saved", 3},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.operation);
        TempFolder dir;
        FaultyEngine engine;
        Sample_Table t(engine);
        t.indexes = [](Sample_Table& s) {  // a primary key that admits duplicates
            s.DefineIndex("PRIMARY", "CODE", 0);
            s.DefineIndex("BYDATE", "STARTDATE;CODE", 0);
        };
        t.Open(dir.Path());
        t.Add("A", 1, "03/03/2019");
        t.Add("B", 2, "01/01/2019");
        t.Add("B", 3, "02/02/2019");
        ASSERT_TRUE(t.FindKey({"A"}));
        t.sStr("DESC", "saved");
        t.PostRec();
        ASSERT_TRUE(t.FindKey({"A"}));
        Sample_Table other;  // another open of the same file sees every lock this one holds
        other.Open(dir.Path());

        c.inject(engine.faults);
        EXPECT_ANY_THROW(c.run(t));
        engine.faults = {};
        EXPECT_EQ(t.State(), c.state);
        for (other.First(); !other.Eof(); other.Next()) {
            EXPECT_FALSE(other.RecordIsLocked()) << "record " << other.RecNo() << " left locked";
        }
        t.First();
        EXPECT_EQ(t.vStr("CODE"), c.firstCode);
        EXPECT_NO_THROW(t.Next());
        ASSERT_TRUE(other.FindKey({"A"}));
        other.Refresh();
        EXPECT_EQ(other.vStr("DESC"), c.storedDesc);
        EXPECT_EQ(other.RecordCount(), c.count);
    }
}
