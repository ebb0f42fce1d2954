#include "data/WriteBatch.h"

namespace kv {

WriteBatch::WriteBatch(TKstAdsTable& table, std::size_t size) : table_(table), size_(size == 0 ? 1 : size) {
    table_.BeginWrites();
}

WriteBatch::~WriteBatch() {
    if (!open_) return;
    try {
        table_.EndWrites();
    } catch (...) {
    }
}

void WriteBatch::Posted() {
    if (!open_ || ++posted_ < size_) return;
    posted_ = 0;
    try {
        table_.EndWrites();
    } catch (...) {
        table_.BeginWrites();
        throw;
    }
    table_.BeginWrites();
}

void WriteBatch::Commit() {
    if (!open_) return;
    open_ = false;
    table_.EndWrites();
}

}  // namespace kv
