/*
 * Holds one record lock as an object. table_ is non-null only while this object must unlock, so a
 * default guard, a guard over a lock the table already held and a moved-from guard release
 * nothing. Moves hand table_ over with std::exchange and leave the source empty.
 */
#include "data/RecordLock.h"
#include "util/Trace.h"

#include <utility>

namespace kv {

RecordLock::RecordLock(EngineTable& table, long long recNo) : recNo_(recNo) {
    // table_ stays null, so this guard never unlocks a lock that another holder took.
    if (table.HoldsLock(recNo)) return;
    table.LockRecord(recNo);
    table_ = &table;
}

RecordLock RecordLock::Adopt(EngineTable& table, long long recNo) {
    RecordLock lock;
    lock.table_ = &table;
    lock.recNo_ = recNo;
    return lock;
}

RecordLock::RecordLock(RecordLock&& other) noexcept
    : table_(std::exchange(other.table_, nullptr)), recNo_(other.recNo_) {}

RecordLock& RecordLock::operator=(RecordLock&& other) noexcept {
    if (this != &other) {
        Release();
        table_ = std::exchange(other.table_, nullptr);
        recNo_ = other.recNo_;
    }
    return *this;
}

void RecordLock::Release() noexcept {
    // Cleared first, so a later Release or the destructor does nothing.
    EngineTable* table = std::exchange(table_, nullptr);
    if (!table) return;
    try {
        if (table->HoldsLock(recNo_)) table->UnlockRecord(recNo_);
    } catch (...) {  // releases on every path, destructors too; the engine drops the lock with the session
        TraceIgnored("RecordLock: releasing");
    }
}

}  // namespace kv
