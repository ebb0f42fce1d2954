// The save flow of the maintenance windows as a table: the record's state, the command, the save
// question's answer, and what the window then does.
#include "maint/SaveFlow.h"

#include <gtest/gtest.h>

using namespace kv;

namespace {
using C = LeaveCommand;
using A = SaveAnswer;
using T = LeaveTo;

// modified, editOne, onLookupPage, inserting
constexpr LeaveState kChanged{true, false, false, false};
// The fields are modified, editOne, onLookupPage and inserting. Only kChangedNew and kUnchangedNew
// set inserting, the three One states set editOne, and kLookup alone is on the Lookup page.
constexpr LeaveState kChangedNew{true, false, false, true};
constexpr LeaveState kChangedOne{true, true, false, false};
constexpr LeaveState kUnchanged{false, false, false, false};
constexpr LeaveState kUnchangedNew{false, false, false, true};
constexpr LeaveState kUnchangedOne{false, true, false, false};
constexpr LeaveState kLookup{false, false, true, false};
}  // namespace

// In these cases Save never asks and always plans a save, even of an unchanged record. Any other
// command asks only when the record is changed. Abort drops the changes and goes where the command
// leads, and Cancel goes back to the edit page. With editOne, Close or Next ends cancelled instead
// of reaching Lookup, and closing an unchanged new record drops it.
TEST(SaveFlow, EachCommandInEachStateWithEachAnswer) {
    const struct {
        const char* name;
        LeaveState state;
        LeaveCommand command;
        SaveAnswer answer;  // the save question's, when it is asked
        bool asks;
        LeavePlan plan;     // drop, save, where to
    } cases[] = {
        {"Save saves without asking", kChanged, C::Save, A::Cancel, false, {false, true, T::Stay}},
        {"Save of an unchanged record saves", kUnchanged, C::Save, A::Cancel, false, {false, true, T::Stay}},
        {"Lookup, changed, Cancel: back to the record", kChanged, C::Lookup, A::Cancel, true, {false, false, T::EditPage}},
        {"Lookup, changed, Save", kChanged, C::Lookup, A::Save, true, {false, true, T::Stay}},
        {"Lookup, changed, Abort", kChanged, C::Lookup, A::Abort, true, {true, false, T::Lookup}},
        {"Next, changed, Abort", kChanged, C::Next, A::Abort, true, {true, false, T::NextRecord}},
        {"Previous, changed, Abort", kChanged, C::Previous, A::Abort, true, {true, false, T::PreviousRecord}},
        {"Close, changed, Abort", kChanged, C::Close, A::Abort, true, {true, false, T::Lookup}},
        {"Close, changed new record, Abort", kChangedNew, C::Close, A::Abort, true, {true, false, T::Lookup}},
        {"Close, one record, changed, Abort", kChangedOne, C::Close, A::Abort, true, {true, false, T::EndCancelled}},
        {"Next, one record, changed, Abort ends", kChangedOne, C::Next, A::Abort, true, {true, false, T::EndCancelled}},
        {"Close, one record, changed, Cancel stays", kChangedOne, C::Close, A::Cancel, true, {false, false, T::EditPage}},
        {"Another button, changed, Abort stays", kChanged, C::Other, A::Abort, true, {true, false, T::Stay}},
        {"Another button, changed, Save", kChanged, C::Other, A::Save, true, {false, true, T::Stay}},
        {"Another button, unchanged", kUnchanged, C::Other, A::Save, false, {false, false, T::Stay}},
        {"Lookup, unchanged", kUnchanged, C::Lookup, A::Cancel, false, {false, false, T::Lookup}},
        {"Next, unchanged: saved (nothing to write) and moved", kUnchanged, C::Next, A::Cancel, false, {false, true, T::Stay}},
        {"Close from the Lookup page closes", kLookup, C::Close, A::Cancel, false, {false, false, T::CloseWindow}},
        {"Close, unchanged", kUnchanged, C::Close, A::Cancel, false, {false, false, T::Lookup}},
        {"Close, unchanged new record is dropped", kUnchangedNew, C::Close, A::Cancel, false, {true, false, T::Lookup}},
        {"Close, one record, unchanged, ends", kUnchangedOne, C::Close, A::Cancel, false, {true, false, T::EndCancelled}},
    };
    // Rows that ask nothing still pass an answer, which is then ignored: "Another button,
    // unchanged" passes Save yet plans no save.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AsksToSave(c.state, c.command), c.asks);
        const LeavePlan plan = PlanLeave(c.state, c.command, c.answer);
        EXPECT_EQ(plan.drop, c.plan.drop);
        EXPECT_EQ(plan.save, c.plan.save);
        // LeaveTo is compared through int, so a mismatch is reported as numbers.
        EXPECT_EQ(static_cast<int>(plan.to), static_cast<int>(c.plan.to));
    }
}

// Where the window goes once the save is done. Next and Previous move whether the record was new
// or not. Save of an edit goes to Lookup even with lookupAfterAdd false, so that flag matters only
// for a new record, which goes to NewRecord when it is false. With editOne, Save ends saved while
// Close ends cancelled.
TEST(SaveFlow, WhereTheWindowGoesAfterASave) {
    const struct {
        const char* name;
        LeaveCommand command;
        bool wasNew;
        LeaveState state;
        bool lookupAfterAdd;
        LeaveTo to;
    } cases[] = {
        {"Next", C::Next, false, kUnchanged, true, T::NextRecord},
        {"Previous", C::Previous, true, kUnchanged, true, T::PreviousRecord},
        {"Lookup", C::Lookup, false, kUnchangedOne, true, T::Lookup},
        {"Close", C::Close, false, kUnchanged, true, T::Lookup},
        {"Close, one record", C::Close, false, kUnchangedOne, true, T::EndCancelled},
        {"Close on the Lookup page", C::Close, false, kLookup, true, T::CloseWindow},
        {"Save of an edit", C::Save, false, kUnchanged, false, T::Lookup},
        {"Save of an edit, one record", C::Save, false, kUnchangedOne, true, T::EndSaved},
        {"Save of a new record", C::Save, true, kUnchanged, true, T::Lookup},
        {"Save of a new record, no lookup after adding", C::Save, true, kUnchanged, false, T::NewRecord},
        {"The close box", C::Other, false, kUnchanged, true, T::Stay},
    };
    // For example, Save of a new record with lookupAfterAdd true gives Lookup, and the same save
    // with it false gives NewRecord.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(static_cast<int>(AfterSaveTo(c.command, c.wasNew, c.state, c.lookupAfterAdd)), static_cast<int>(c.to));
    }
}
