#include "data/RecordEdit.h"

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
    }
}

void TRecordEdit::Post() {
    open_ = false;
    table_.PostRec();
}

void TRecordEdit::Cancel() {
    open_ = false;
    table_.Cancel();
}

}  // namespace kv
