/*
 * Batching is a counter over BeginWrites/EndWrites pairs: the constructor opens one, Posted closes
 * and reopens it every size_ posts, and Commit or the destructor closes the last.
 */
#include "data/WriteBatch.h"
#include "util/ScopeExit.h"
#include "util/Trace.h"

namespace kv {

// A size of 0 becomes 1, which commits after every post.
WriteBatch::WriteBatch(TKstAdsTable& table, std::size_t size) : table_(table), size_(size == 0 ? 1 : size) {
    table_.BeginWrites();
}

WriteBatch::~WriteBatch() {
    if (!open_) return;
    try {
        table_.EndWrites();
    } catch (...) {  // a destructor cannot report
        TraceIgnored("WriteBatch: ending writes as it ends");
    }
}

void WriteBatch::Posted() {
    if (!open_ || ++posted_ < size_) return;
    posted_ = 0;
    // The ScopeExit reopens the batch even when EndWrites raises, so open_ stays true with writes
    // begun.
    const ScopeExit next([this] { table_.BeginWrites(); });
    table_.EndWrites();
}

void WriteBatch::Commit() {
    if (!open_) return;
    open_ = false;
    table_.EndWrites();
}

}  // namespace kv
