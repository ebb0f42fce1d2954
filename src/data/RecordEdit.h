#pragma once
// A record edit held by an object: it puts the table into edit (the current record, or a new
// record) and cancels the edit when it ends unless Post succeeded. No path leaves an edit
// pending for the next cursor move to post.
//
//     TRecordEdit edit(table);
//     table.sStr("STATUS", "Running");
//     edit.Post();            // raises when the write fails; the edit is then cancelled
#include <functional>

#include "data/AdsTable.h"

namespace kv {

class TRecordEdit {
public:
    enum class Mode { Current, Append };

    // Current: Edit (which takes the record lock, or appends at record 0); Append: AppendRec.
    explicit TRecordEdit(TKstAdsTable& table, Mode mode = Mode::Current);
    ~TRecordEdit();
    TRecordEdit(const TRecordEdit&) = delete;
    TRecordEdit& operator=(const TRecordEdit&) = delete;

    // PostRec. Afterwards the object does nothing more, also when the post raised (the table
    // layer has cancelled the failed edit by then).
    void Post();
    // Cancels now.
    void Cancel();

private:
    TKstAdsTable& table_;
    bool open_ = true;
};

// Edits the current record, `set` filling the edit, and posts it. While the file is busy (another
// connection kept its write lock past the engine's busy wait) the failed write is dropped, and
// after `pause` (which says whether to go on) made again from the start, `set` reading the
// record anew. True when written, false when `pause` said to stop; other failures raise.
bool PostWhileBusyRetrying(TKstAdsTable& table, const std::function<void()>& set, const std::function<bool()>& pause);

}  // namespace kv
