/*
 * Handles the edit, insert and post cycle, record locks and deletion for TKstAdsTable. An edit
 * copies the stored record into buffer_ and stored_ and keeps the record's lock in editLock_.
 * WriteBuffer later writes either the changed columns or a whole new record. FinishPost and Cancel
 * release that lock and return the table to browse state. Locks come from LockNow, which makes one
 * attempt, or from LockWithRetries, which waits one second between attempts up to retryLimit_ or
 * asks the user. Deletes and recalls only set the deleted flag, each under a lock held for that
 * one write.
 */
#include "data/AdsTable.h"

#include <chrono>
#include <optional>

#include "data/EngineValues.h"
#include "data/FieldValues.h"
#include "util/Clock.h"
#include "util/Dialogs.h"
#include "util/MessagePump.h"
#include "util/ScopeExit.h"
#include "util/Trace.h"

namespace kv {

namespace {

void WaitOneSecond() {
    // The retry waits of appends and locks block the thread, as they always have.
    CurrentClock().Sleep(std::chrono::seconds(1));
}

}  // namespace

// --- Edit, post and locks ----------------------------------------------------------------------

void TKstAdsTable::Edit() { BeginEdit(true); }

// Returns false, leaving the table in browse state, when another holder has the record locked.
bool TKstAdsTable::TryEdit() { return BeginEdit(false); }

// With wait true, a lock held by others is retried until LockWithRetries gives up with an error.
// With wait false, the same case returns false. Any other lock error propagates in both modes.
bool TKstAdsTable::BeginEdit(bool wait) {
    CheckOpen("Edit");
    if (state_ == TDataSetState::dsEdit || state_ == TDataSetState::dsInsert) return true;
    if (table_->RecNo() == 0) {  // nothing to edit: a new record, as the dataset always did
        AppendRec();
        return true;
    }
    const long long recNo = table_->RecNo();
    RecordLock lock;
    if (wait) {
        lock = LockForWrite(recNo);
    } else if (std::optional<RecordLock> now = LockNow(recNo)) {
        lock = std::move(*now);
    } else {
        return false;
    }
    table_->Go(recNo);  // edit what is stored now, not what was read before the lock
    buffer_ = table_->Current();
    // stored_ is the snapshot that ChangedColumns compares against, so a post writes only the
    // columns the caller altered.
    stored_ = buffer_;
    // Moving the lock into editLock_ keeps it held past this call until FinishPost or Cancel
    // releases it.
    editLock_ = std::move(lock);
    editRecNo_ = recNo;
    modified_ = false;
    state_ = TDataSetState::dsEdit;
    NotifyRecord();
    return true;
}

// Makes one attempt. Only a lock held by another holder yields nullopt; every other database error
// propagates.
std::optional<RecordLock> TKstAdsTable::LockNow(long long recNo) {
    try {
        return RecordLock(*table_, recNo);
    } catch (const EADSDatabaseError& e) {
        if (e.Code() != ads::kLockedByOther) throw;
    }
    return std::nullopt;
}

// When the table already holds this record's lock, for example from RLock, a default RecordLock is
// returned, so the end of the caller's scope does not take that earlier lock away. Otherwise it
// retries without asking and adopts the lock it took.
RecordLock TKstAdsTable::LockForWrite(long long recNo) {
    if (table_->HoldsLock(recNo)) return {};
    LockWithRetries(recNo, false);
    return RecordLock::Adopt(*table_, recNo);
}

// In edit state an unchanged buffer causes no write at all. In insert state the whole buffer is
// always inserted.
void TKstAdsTable::WriteBuffer() {
    if (state_ == TDataSetState::dsEdit) {
        const std::vector<size_t> changed = ChangedColumns();
        if (!changed.empty()) table_->Update(editRecNo_, buffer_, changed);
    } else {
        table_->Insert(buffer_);
    }
}

// Each buffer value is normalized for its field before the comparison, because stored_ holds
// values as the table returned them.
std::vector<size_t> TKstAdsTable::ChangedColumns() const {
    const std::vector<FieldDesc>& fields = Fields();
    std::vector<size_t> changed;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (NormalizeValue(buffer_[i], fields[i]) != stored_[i]) changed.push_back(i);
    }
    return changed;
}

// Unlike Cancel, this sends NotifyData, since the stored data has changed.
void TKstAdsTable::FinishPost() {
    editLock_.Release();
    state_ = TDataSetState::dsBrowse;
    modified_ = false;
    NotifyData();
}

// Any pending edit or insert is written first. The loop gives up when waits exceeds retryLimit_.
// With retryLimit_ 3, the write is tried five times (waits 0 to 4) with four one-second waits
// between tries, then the edit is cancelled and an error is raised.
void TKstAdsTable::AppendRec() {
    savedKey_.clear();
    CheckOpen("AppendRec");
    if (state_ == TDataSetState::dsEdit || state_ == TDataSetState::dsInsert) {
        for (int waits = 0;; ++waits) {
            try {
                WriteBuffer();
                break;
            } catch (const EADSDatabaseError&) {
                if (waits > retryLimit_) {
                    Cancel();
                    TableError("Unable to do Append for table: " + tableName_ + " after " + std::to_string(retryLimit_) + " seconds");
                }
                WaitOneSecond();
            }
        }
        FinishPost();
    }
    // The new record starts with null values, except Char fields, which start as empty strings.
    buffer_.assign(Fields().size(), EngineValue{});
    for (size_t i = 0; i < Fields().size(); ++i) {
        if (Fields()[i].Type() == FieldType::Char) buffer_[i] = std::string();
    }
    modified_ = false;
    state_ = TDataSetState::dsInsert;
    NotifyRecord();
}

// Does nothing in browse state. A failing WriteBuffer leaves the table in browse state with its
// lock released, and the error propagates.
void TKstAdsTable::Post() {
    if (state_ != TDataSetState::dsEdit && state_ != TDataSetState::dsInsert) return;
    // A write that failed is dropped with its lock, never retried by a later move.
    ScopeExit cancel([this] { Cancel(); });
    WriteBuffer();
    cancel.Release();
    FinishPost();
}

// Unlike Post, which returns quietly in browse state, this first checks that the table is open and
// in edit mode.
void TKstAdsTable::PostRec() {
    CheckOpen("PostRec");
    CheckEditMode("PostRec");
    Post();
}

// buffer_ is left as it is. In browse state, RecordValues reads the stored record again.
void TKstAdsTable::Cancel() {
    if (state_ != TDataSetState::dsEdit && state_ != TDataSetState::dsInsert) return;
    editLock_.Release();
    state_ = TDataSetState::dsBrowse;
    modified_ = false;
    NotifyRecord();
}

// values must have one entry per field. Afterwards the buffer is marked modified. The method
// returns false only when an existing record is locked by another holder. If an edit is already
// pending, that buffer is simply overwritten.
bool TKstAdsTable::ResumeEdit(const std::vector<EngineValue>& values, bool newRecord) {
    CheckOpen("Edit");
    if (values.size() != Fields().size()) TableError("ResumeEdit: the values do not match the fields of " + tableName_);
    if (newRecord) AppendRec();
    else if (!TryEdit()) return false;
    buffer_ = values;
    modified_ = true;
    NotifyRecord();
    return true;
}

void TKstAdsTable::RLock(bool askUser) {
    CheckOpen("RLock");
    // During an edit the edited record is locked, not the one the cursor may have moved to.
    const long long recNo = state_ == TDataSetState::dsEdit ? editRecNo_ : table_->RecNo();
    if (recNo == 0) TableError("RLock: No current record in table: " + tableName_);
    LockWithRetries(recNo, askUser);
}

// Returns the owning lock, or nullopt when another holder has the record.
std::optional<RecordLock> TKstAdsTable::TryRLock() {
    CheckOpen("RLock");
    const long long recNo = state_ == TDataSetState::dsEdit ? editRecNo_ : table_->RecNo();
    if (recNo == 0) TableError("RLock: No current record in table: " + tableName_);
    return LockNow(recNo);
}

// Works like LockForWrite, but may ask the user instead of counting retries.
RecordLock TKstAdsTable::RLockScoped(bool askUser) {
    CheckOpen("RLock");
    const long long recNo = state_ == TDataSetState::dsEdit ? editRecNo_ : table_->RecNo();
    if (recNo == 0) TableError("RLock: No current record in table: " + tableName_);
    if (table_->HoldsLock(recNo)) return {};
    LockWithRetries(recNo, askUser);
    return RecordLock::Adopt(*table_, recNo);
}

// Only a lock held by another holder is retried. With askUser, the user can retry without limit
// and without any sleep, and waits is never counted. Without askUser, it sleeps one second per
// failed attempt until waits exceeds retryLimit_.
void TKstAdsTable::LockWithRetries(long long recNo, bool askUser) {
    for (int waits = 0;;) {
        try {
            table_->LockRecord(recNo);
            return;
        } catch (const EADSDatabaseError& e) {
            if (e.Code() != ads::kLockedByOther) throw;
        }
        if (askUser) {
            if (!ConfirmMsg(tableName_ + " record is locked. Try again?")) {
                TableError("RLock: User aborted attempt to lock record in table: " + tableName_);
            }
            continue;
        }
        if (waits > retryLimit_) {
            TableError("RLock: Unable to lock record for table: " + tableName_ + " after " + std::to_string(retryLimit_) +
                       " seconds. Key=" + CurrentKey());
        }
        WaitOneSecond();
        ++waits;
    }
}

bool TKstAdsTable::RecordIsLocked() const {
    // Tested before CheckOpen, so an inactive table or a table in edit state reports false rather
    // than raising an error.
    if (!Active() || state_ != TDataSetState::dsBrowse) return false;
    CheckOpen("RecordIsLocked");
    const long long recNo = table_->RecNo();
    if (recNo == 0) return false;
    try {
        const RecordLock probe(*table_, recNo);  // released at once unless the table held it
    } catch (const EADSDatabaseError& e) {
        if (e.Code() == ads::kLockedByOther) return true;
        throw;
    }
    return false;
}

std::optional<LockedRecords> TKstAdsTable::LockedByOthers() const {
    CheckOpen("LockedByOthers");
    return table_->LockedByOthers();
}

// Uses a snapshot from LockedByOthers. A record whose lock this table holds is never reported as
// locked.
bool TKstAdsTable::RecordIsLocked(const LockedRecords& locked) const {
    if (!Active() || state_ != TDataSetState::dsBrowse) return false;
    CheckOpen("RecordIsLocked");
    const long long recNo = table_->RecNo();
    return recNo != 0 && !table_->HoldsLock(recNo) && locked.Holds(recNo);
}

// --- Deleting ----------------------------------------------------------------------------------

void TKstAdsTable::DeleteRec() {
    CheckOpen("DeleteRec");
    // A record that was never written is discarded rather than deleted.
    if (state_ == TDataSetState::dsInsert) {
        Cancel();
        return;
    }
    const long long recNo = state_ == TDataSetState::dsEdit ? editRecNo_ : table_->RecNo();
    if (recNo == 0) return;
    // An edit of the record ends here, written or not; its lock goes with this scope.
    RecordLock editLock = std::move(editLock_);
    state_ = TDataSetState::dsBrowse;
    modified_ = false;
    {
        // The lock lasts only for the flag write and is released at the end of this block.
        const RecordLock lock = LockForWrite(recNo);
        table_->SetDeleted(recNo, true);
    }
    SyncShowDeleted();
    // When deleted records are hidden, the cursor moves to the record after the deleted one, or to
    // the last record when none follows.
    if (!ShowDeleted()) {
        table_->Go(recNo);
        if (!table_->Next()) table_->Last();
    } else {
        table_->Refresh();
    }
    NotifyData();
}

void TKstAdsTable::Recall() {
    CheckOpen("Recall");
    if (const long long recNo = table_->RecNo(); recNo != 0) {
        const RecordLock lock = LockForWrite(recNo);
        table_->SetDeleted(recNo, false);
    }
    NotifyData();
}

bool TKstAdsTable::IsDeleted() const { return Active() && table_->RecNo() != 0 && table_->CurrentDeleted(); }

// Walks the records in primary index order and marks each one whose key equals the key of the kept
// record before it. For keys A, A, B, the second A is marked and both the first A and B stay. A
// pending edit is posted first.
void TKstAdsTable::DeleteDuplicates() {
    CheckOpen("DeleteDuplicates");
    if (state_ != TDataSetState::dsBrowse) Post();
    // The order of the cursor comes back however the walk ends.
    const ScopeExit restore([&table = *table_, order = table_->Order()] {
        try {
            table.SetOrder(order);
        } catch (...) {  // the order was the table's own a moment ago
            TraceIgnored("DeleteDuplicates: the order back");
        }
    });
    table_->SetOrder(PrimaryIndexName());
    SyncShowDeleted();
    // The walk starts at the current record, or at the first record when the cursor is on none.
    if (table_->RecNo() == 0) table_->First();
    if (table_->RecNo() != 0) {
        std::string previous = CurrentKey();
        table_->Next();
        while (table_->RecNo() != 0) {
            // Pending messages are processed once per step of the walk.
            ProcessMessages();
            const std::string key = CurrentKey();
            if (key != previous) {
                previous = key;
                table_->Next();
                continue;
            }
            const long long recNo = table_->RecNo();
            {
                const RecordLock lock = LockForWrite(recNo);
                table_->SetDeleted(recNo, true);
            }
            table_->Go(recNo);
            table_->Next();  // the record that followed the deleted one
        }
    }
    NotifyData();
}

}  // namespace kv
