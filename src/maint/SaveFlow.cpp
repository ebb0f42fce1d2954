/*
 * Decides what a leave command does, from the window's state and the answer to the save question.
 * PlanLeave handles the answer first when changes would be lost, and otherwise the command alone.
 * AfterSaveTo picks where to go once a planned save has succeeded.
 */
#include "maint/SaveFlow.h"

namespace kv {

// Save never asks, since it keeps the changes itself.
bool AsksToSave(const LeaveState& state, LeaveCommand command) { return state.modified && command != LeaveCommand::Save; }

LeavePlan PlanLeave(const LeaveState& state, LeaveCommand command, SaveAnswer answer) {
    if (AsksToSave(state, command)) {
        switch (answer) {
            case SaveAnswer::Cancel: return {false, false, LeaveTo::EditPage};  // back to the record, in every mode
            case SaveAnswer::Save: return {false, true, LeaveTo::Stay};
            case SaveAnswer::Abort: {
                // Abort drops the changes and goes where the command leads. Other stays, edit-one
                // mode ends cancelled, Next and Previous move, and Lookup and Close both go to the
                // Lookup page.
                LeaveTo to = LeaveTo::Lookup;
                if (command == LeaveCommand::Other) to = LeaveTo::Stay;
                else if (state.editOne) to = LeaveTo::EndCancelled;
                else if (command == LeaveCommand::Next) to = LeaveTo::NextRecord;
                else if (command == LeaveCommand::Previous) to = LeaveTo::PreviousRecord;
                return {true, false, to};
            }
        }
    }
    switch (command) {
        case LeaveCommand::Lookup: return {false, false, LeaveTo::Lookup};
        case LeaveCommand::Close:
            if (state.onLookupPage) return {false, false, LeaveTo::CloseWindow};
            // A close from an edit page drops a new record or an edit-one edit. For example,
            // inserting outside edit-one mode gives {true, false, Lookup}.
            return {state.inserting || state.editOne, false, state.editOne ? LeaveTo::EndCancelled : LeaveTo::Lookup};
        case LeaveCommand::Other: return {false, false, LeaveTo::Stay};
        case LeaveCommand::Save:
        case LeaveCommand::Next:
        case LeaveCommand::Previous: break;
    }
    // Save, and Next or Previous without pending changes, plan a save; AfterSaveTo then chooses
    // the move.
    return {false, true, LeaveTo::Stay};
}

LeaveTo AfterSaveTo(LeaveCommand command, bool wasNew, const LeaveState& state, bool lookupAfterAdd) {
    switch (command) {
        case LeaveCommand::Next: return LeaveTo::NextRecord;
        case LeaveCommand::Previous: return LeaveTo::PreviousRecord;
        case LeaveCommand::Lookup: return LeaveTo::Lookup;
        case LeaveCommand::Close:
            if (state.onLookupPage) return LeaveTo::CloseWindow;
            return state.editOne ? LeaveTo::EndCancelled : LeaveTo::Lookup;
        case LeaveCommand::Save:
            if (!wasNew) return state.editOne ? LeaveTo::EndSaved : LeaveTo::Lookup;
            // With lookupAfterAdd false, a record just added is followed by a fresh new one.
            return lookupAfterAdd ? LeaveTo::Lookup : LeaveTo::NewRecord;
        case LeaveCommand::Other: break;
    }
    return LeaveTo::Stay;
}

}  // namespace kv
