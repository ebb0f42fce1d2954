#pragma once
// The save flow of a maintenance window, without widgets: what a command does with the record
// on the edit pages (save it, drop its changes, or keep it) and where the window goes next. The
// window asks the save question when AsksToSave says so and carries out the plan.
namespace kv {

// The commands that save or leave a record: the Save, Lookup, Exit/Cancel, Next and Previous
// buttons (and their keys and menu items); Other for a button of a descendant's own.
enum class LeaveCommand { Save, Lookup, Close, Next, Previous, Other };

// The answers of the save question: back to the record, save it, or drop the changes.
enum class SaveAnswer { Cancel, Save, Abort };

// Where the window goes: stays as it is; back to the edit page (its controls refreshed); the
// Lookup page; the next or previous record; ends (edit-one-record mode) as cancelled or saved;
// closes; or a new record after the one added.
enum class LeaveTo { Stay, EditPage, Lookup, NextRecord, PreviousRecord, EndCancelled, EndSaved, CloseWindow, NewRecord };

struct LeaveState {
    bool modified = false;      // the record holds changes not saved
    bool editOne = false;       // the window edits one record (opened on a key)
    bool onLookupPage = false;
    bool inserting = false;     // the record is new, not yet written
};

struct LeavePlan {
    bool drop = false;  // the edit (or the new record) is cancelled first; after a new one, the first record
    bool save = false;  // the record is checked and saved; AfterSaveTo then says where to go
    LeaveTo to = LeaveTo::Stay;
    bool operator==(const LeavePlan&) const = default;
};

// Whether `command` asks the save question first: changes would be lost otherwise.
bool AsksToSave(const LeaveState& state, LeaveCommand command);

// What `command` does; `answer` is the save question's, used only when AsksToSave.
LeavePlan PlanLeave(const LeaveState& state, LeaveCommand command, SaveAnswer answer);

// Where the window goes after `command` saved the record (`wasNew`: it was added).
LeaveTo AfterSaveTo(LeaveCommand command, bool wasNew, const LeaveState& state, bool lookupAfterAdd);

}  // namespace kv
