#pragma once
// A record lock held by an object: the lock of one record of an open engine table, released
// when the object ends (or is moved from) unless it was released before. A guard only ever
// releases a lock it took itself; a lock the table held already stays with its holder.
#include "data/Engine.h"

namespace kv {

class RecordLock {
public:
    // Owns nothing.
    RecordLock() = default;
    // Takes the lock of `recNo` (raising as EngineTable::LockRecord does), or owns nothing when
    // `table` holds that lock already.
    RecordLock(EngineTable& table, long long recNo);
    // Owns a lock the caller has just taken on `recNo`.
    static RecordLock Adopt(EngineTable& table, long long recNo);

    RecordLock(RecordLock&& other) noexcept;
    RecordLock& operator=(RecordLock&& other) noexcept;
    RecordLock(const RecordLock&) = delete;
    RecordLock& operator=(const RecordLock&) = delete;
    ~RecordLock() { Release(); }

    bool Owns() const { return table_ != nullptr; }
    long long RecNo() const { return recNo_; }
    // Releases an owned lock now. A failing unlock is dropped: closing the table ends its locks.
    void Release() noexcept;

private:
    EngineTable* table_ = nullptr;
    long long recNo_ = 0;
};

}  // namespace kv
