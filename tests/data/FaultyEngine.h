/*
 * Wraps every table opened through the embedded engine in a decorator that forwards each call
 * unchanged, except Seek, Insert, Update and SetDeleted, which first ask a shared InjectedFaults
 * counter whether to throw an EADSDatabaseError. FaultyEngine owns the counters as a public field.
 * Each FaultyTable it opens holds a reference to that field, so a test can change counts after
 * opening, and the engine must outlive its tables. Path-level calls (Exists, CreateTable,
 * ReplaceTable, Remove, TablesIn) go straight to the embedded engine and never fail by injection.
 */
#pragma once
// Fault injection: the embedded engine with chosen operations raising on demand. Every other
// operation reaches the real SQLite table.
#include <memory>

#include "data/Engine.h"

namespace kv::test {

// Which engine operations raise, and how often (-1: every time until changed).
struct InjectedFaults {
    int damagedSeeks = 0;  // Seek raises index damage
    int failedUpdates = 0;
    int failedInserts = 0;
    int failedDeletes = 0;  // SetDeleted

    // Consumes one fault. Zero means no fault. A positive count is decremented and raises: with 2,
    // the next two calls throw and the third runs normally. A negative count is never decremented,
    // so -1 throws on every call until a test resets it.
    static bool Take(int& count) {
        if (count == 0) return false;
        if (count > 0) --count;
        return true;
    }
};

// Only four members consult the counters, and each checks before calling inner_, so an injected
// failure leaves the real table exactly as it was.
class FaultyTable final : public EngineTable {
public:
    // Takes ownership of the real table but only references the counters, which must stay alive as
    // long as this table.
    FaultyTable(std::unique_ptr<EngineTable> inner, InjectedFaults& faults) : inner_(std::move(inner)), faults_(faults) {}
    const std::vector<FieldDesc>& Fields() const override { return inner_->Fields(); }
    std::vector<IndexDesc> Indexes() const override { return inner_->Indexes(); }
    bool Exclusive() const override { return inner_->Exclusive(); }
    void CreateIndex(const IndexDesc& index) override { inner_->CreateIndex(index); }
    void DropIndexes() override { inner_->DropIndexes(); }
    void Zap() override { inner_->Zap(); }
    void CloseKeepingExclusiveUse() override { inner_->CloseKeepingExclusiveUse(); }
    void SetOrder(const std::string& name) override { inner_->SetOrder(name); }
    std::string Order() const override { return inner_->Order(); }
    void SetReversed(bool reversed) override { inner_->SetReversed(reversed); }
    bool Reversed() const override { return inner_->Reversed(); }
    void SetFilter(const std::optional<Expression>& filter) override { inner_->SetFilter(filter); }
    void SetShowDeleted(bool show) override { inner_->SetShowDeleted(show); }
    bool First() override { return inner_->First(); }
    bool Last() override { return inner_->Last(); }
    bool Next() override { return inner_->Next(); }
    bool Prior() override { return inner_->Prior(); }
    bool Go(long long recNo) override { return inner_->Go(recNo); }
    bool Refresh() override { return inner_->Refresh(); }
    bool Seek(const std::vector<EngineValue>& key, bool nearest) override {
        // The seek never reaches the real table when this throws. kIndexDamaged sets it apart from
        // the kIoError that the injected write failures carry.
        if (InjectedFaults::Take(faults_.damagedSeeks)) throw EADSDatabaseError(ads::kIndexDamaged, "index damaged (injected)");
        return inner_->Seek(key, nearest);
    }
    bool Eof() const override { return inner_->Eof(); }
    bool Bof() const override { return inner_->Bof(); }
    long long RecNo() const override { return inner_->RecNo(); }
    const std::vector<EngineValue>& Current() const override { return inner_->Current(); }
    bool CurrentDeleted() const override { return inner_->CurrentDeleted(); }
    long long Count(bool respectFilter) const override { return inner_->Count(respectFilter); }
    long long Position(bool fromEnd) const override { return inner_->Position(fromEnd); }
    void PreparePositions() override { inner_->PreparePositions(); }
    bool PositionsPrepared() const override { return inner_->PositionsPrepared(); }
    void Interrupt() override { inner_->Interrupt(); }
    long long Insert(std::vector<EngineValue> values) override {
        // Throwing first means no record is appended and no record number is produced.
        if (InjectedFaults::Take(faults_.failedInserts)) throw EADSDatabaseError(ads::kIoError, "insert failed (injected)");
        return inner_->Insert(std::move(values));
    }
    void Update(long long recNo, std::vector<EngineValue> values, const std::vector<size_t>& columns) override {
        // The real record is left untouched, including every column listed in columns.
        if (InjectedFaults::Take(faults_.failedUpdates)) throw EADSDatabaseError(ads::kIoError, "update failed (injected)");
        inner_->Update(recNo, std::move(values), columns);
    }
    void SetDeleted(long long recNo, bool deleted) override {
        // SetDeleted covers both deleting and undeleting, so one counter fails either direction.
        if (InjectedFaults::Take(faults_.failedDeletes)) throw EADSDatabaseError(ads::kIoError, "delete failed (injected)");
        inner_->SetDeleted(recNo, deleted);
    }
    void LockRecord(long long recNo) override { inner_->LockRecord(recNo); }
    void UnlockRecord(long long recNo) override { inner_->UnlockRecord(recNo); }
    bool HoldsLock(long long recNo) const override { return inner_->HoldsLock(recNo); }
    std::string ExtractKey(const std::string& index) const override { return inner_->ExtractKey(index); }
    std::vector<EngineValue> KeyValues(const std::string& index, const std::string& key) const override {
        return inner_->KeyValues(index, key);
    }
    void CopyContentsTo(EngineTable& target) override { inner_->CopyContentsTo(target); }
    std::uint64_t ChangeStamp() override { return inner_->ChangeStamp(); }
    void BeginWrites() override { inner_->BeginWrites(); }
    void EndWrites() override { inner_->EndWrites(); }

private:
    std::unique_ptr<EngineTable> inner_;
    // The same object as the owning FaultyEngine's faults, so count changes reach tables that are
    // already open.
    InjectedFaults& faults_;
};

// A drop-in Engine whose only difference is that Open returns tables wrapped with this engine's
// fault counters.
class FaultyEngine final : public Engine {
public:
    bool Exists(const std::string& path) const override { return EmbeddedEngine().Exists(path); }
    void CreateTable(const std::string& path, const std::vector<FieldDesc>& fields,
                     const std::vector<IndexDesc>& indexes) override {
        EmbeddedEngine().CreateTable(path, fields, indexes);
    }
    void ReplaceTable(const std::string& path, const std::string& replacement) override {
        EmbeddedEngine().ReplaceTable(path, replacement);
    }
    std::unique_ptr<EngineTable> Open(const std::string& path, bool exclusive) override {
        // The wrapper binds to this engine's faults by reference, so tables returned here must not
        // outlive the engine.
        return std::make_unique<FaultyTable>(EmbeddedEngine().Open(path, exclusive), faults);
    }
    bool Remove(const std::string& path) override { return EmbeddedEngine().Remove(path); }
    std::vector<StoredTable> TablesIn(const std::string& folder) const override { return EmbeddedEngine().TablesIn(folder); }
    // Public so a test can set counts directly, for example faults.failedInserts = 1 before a
    // posting it expects to fail.
    InjectedFaults faults;
};

}  // namespace kv::test
