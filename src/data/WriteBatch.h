#pragma once
// WriteBatch: the posts to a table made while it lives are committed in batches of `size`
// (TKstAdsTable::BeginWrites), so a walk that writes many records pays one disk sync per batch
// instead of one per record. Each post still succeeds or fails on its own. A batch is cut at
// `size` posts so that other writers of the table never wait long.
#include <cstddef>

#include "data/AdsTable.h"

namespace kv {

class WriteBatch {
public:
    // REQUIRES: the table open.
    WriteBatch(TKstAdsTable& table, std::size_t size);
    // Commits what the open batch holds when Commit was not called (the walk raised); a failure
    // then is dropped, the walk's own error being the one that matters.
    ~WriteBatch();
    WriteBatch(const WriteBatch&) = delete;
    WriteBatch& operator=(const WriteBatch&) = delete;

    // Counts a post; at `size` posts the batch is committed and the next one begun.
    void Posted();
    // Commits the open batch and ends batching; raises when the commit fails.
    void Commit();

private:
    TKstAdsTable& table_;
    std::size_t size_, posted_ = 0;
    bool open_ = true;
};

}  // namespace kv
