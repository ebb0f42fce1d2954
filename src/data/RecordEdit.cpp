/*
 * Runs a table edit as a scoped object: the constructor starts the edit, Post or Cancel ends it,
 * and the destructor cancels only while open_ is still set. PostWhileBusyRetrying builds a new
 * edit for each attempt, so every retry starts from a fresh edit.
 */
#include "data/RecordEdit.h"

#include "data/AdsError.h"
#include "util/Trace.h"

namespace kv {

TRecordEdit::TRecordEdit(TKstAdsTable& table, Mode mode) : table_(table) {
    if (mode == Mode::Append) {
        table.AppendRec();
    } else {
        table.Edit();
    }
}

TRecordEdit::~TRecordEdit() {
    if (!open_) return;
    try {
        table_.Cancel();
    } catch (...) {  // Cancel only drops the buffer and the edit's lock; nothing is left to report
        TraceIgnored("RecordEdit: cancelling as it ends");
    }
}

void TRecordEdit::Post() {
    // open_ is cleared before PostRec, so a post that raises is not cancelled a second time by the
    // destructor.
    open_ = false;
    table_.PostRec();
}

void TRecordEdit::Cancel() {
    open_ = false;
    table_.Cancel();
}

bool PostWhileBusyRetrying(TKstAdsTable& table, const std::function<void()>& set, const std::function<bool()>& pause) {
    for (bool again = false;; again = true) {
        try {
            // Only retries re-read the record, so set sees what the other connection wrote.
            if (again) table.Refresh();
            TRecordEdit edit(table);
            set();
            edit.Post();
            return true;
        } catch (const EADSDatabaseError& e) {
            if (e.Code() != ads::kBusy) throw;
        }
        if (!pause()) return false;
    }
}

}  // namespace kv
