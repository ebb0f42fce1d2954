#pragma once
// The embedded engine's open table, and what its file operations (SqliteEngine.cpp) share with
// it. Only the embedded engine's own files include this. One stage per file:
//   SqliteTable.cpp       opening, structure, the order and filter settings
//   SqliteTableRead.cpp   cursor moves: the ends, steps with read-ahead, go, seek
//   SqliteTableCount.cpp  counts and positions
//   SqliteTableWrite.cpp  writes, record locks, write batches, snapshots, copies
//   SqliteTableChanges.cpp  the list of changed records its triggers keep (ChangedRecords)
#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "data/CursorState.h"
#include "data/Engine.h"
#include "data/Keyset.h"
#include "data/SqliteHandles.h"
#include "data/SqlitePositions.h"
#include "util/FileLock.h"

namespace kv::sqlite {

inline constexpr const char* kRecNo = "_RECNO";
inline constexpr const char* kDeleted = "_DELETED";
// The engine's index of the records marked deleted (DeletedIndexSql).
inline constexpr const char* kDeletedIndex = "kv_deleted";
// The engine's list of changed records, filled by triggers on the table (ChangedRecords).
inline constexpr const char* kChangesTable = "kv_changes";
inline constexpr int kBusyTimeoutMs = 15000;
// How long the engine's own additions to a file (its indexes, its triggers) wait for a writer.
inline constexpr int kEngineIndexWaitMs = 1000;

// The lock file beside a table: byte 0 tells shared from exclusive use, byte recNo + 1 is the
// lock of that record. The locks vanish when the holder dies.
LockFile OpenTableLock(const std::string& tablePath);

// CREATE INDEX for a declared index of `table`; raises for what the engine cannot index.
std::string CreateIndexSql(const std::string& table, const std::vector<FieldDesc>& fields, const IndexDesc& index);

// The engine's index of the records marked deleted: an entry for each such record only, so the
// deleted ones among any records are counted from it while few are deleted.
std::string DeletedIndexSql(const std::string& table);

class SqliteTable final : public EngineTable {
public:
    SqliteTable(const std::string& path, bool exclusive);

    // SqliteTable.cpp
    const std::vector<FieldDesc>& Fields() const override { return fields_; }
    bool Exclusive() const override { return exclusive_; }
    std::vector<IndexDesc> Indexes() const override;
    void CreateIndex(const IndexDesc& index) override;
    void DropIndexes() override;
    void CloseKeepingExclusiveUse() override;
    void Zap() override;
    void SetOrder(const std::string& indexName) override;
    std::string Order() const override { return cursor_.OrderName(); }
    void SetReversed(bool reversed) override;
    bool Reversed() const override { return cursor_.Reversed(); }
    void SetFilter(const std::optional<Expression>& filter) override;
    void SetShowDeleted(bool show) override;
    std::string ExtractKey(const std::string& indexName) const override;
    std::vector<EngineValue> KeyValues(const std::string& indexName, const std::string& key) const override;

    // SqliteTableRead.cpp
    bool First() override;
    bool Last() override;
    bool Next() override;
    bool Prior() override;
    bool Go(long long recNo) override;
    bool Refresh() override;
    bool Seek(const std::vector<EngineValue>& key, bool nearest) override;
    bool Eof() const override { return cursor_.Eof(); }
    bool Bof() const override { return cursor_.Bof(); }
    long long RecNo() const override { return cursor_.RecNo(); }
    const std::vector<EngineValue>& Current() const override { return cursor_.Current(); }
    bool CurrentDeleted() const override { return cursor_.CurrentDeleted(); }

    // SqliteTableCount.cpp
    long long Count(bool respectFilter) const override;
    long long Position(bool fromEnd) const override;
    void PreparePositions() override;
    bool PositionsPrepared() const override {
        return cursor_.Filter() || PositionSamples::Process().Find(path_, cursor_.OrderName());
    }
    void Interrupt() override;

    // SqliteTableWrite.cpp
    long long Insert(std::vector<EngineValue> values) override;
    void Update(long long recNo, std::vector<EngineValue> values, const std::vector<size_t>& columns) override;
    void SetDeleted(long long recNo, bool deleted) override;
    void LockRecord(long long recNo) override;
    void UnlockRecord(long long recNo) override;
    bool HoldsLock(long long recNo) const override { return locks_.count(recNo) != 0; }
    std::optional<LockedRecords> LockedByOthers() const override;
    void CopyContentsTo(EngineTable& targetTable) override;
    std::uint64_t ChangeStamp() override;
    void BeginWrites() override;
    void EndWrites() override;
    void CancelWrites() override;
    void HoldSnapshot() override;
    void EndSnapshot() override;
    void SetDurable(bool durable) override;
    void SyncToDisk() override;

    // SqliteTableChanges.cpp
    std::optional<std::vector<long long>> ChangedRecords(const std::vector<size_t>& columns) override;

private:
    // SqliteTable.cpp
    std::vector<IndexDesc> ReadIndexes() const;
    bool HasIndex(const std::string& name) const;
    void MakeIndex(const std::string& sql, const std::string& what) const;
    void FilterIndex();
    void RequireExclusive(const std::string& what) const;
    void CheckWidth(const std::vector<EngineValue>& values) const;
    int FieldIndex(const std::string& name) const;
    void ResolveTableName();
    void LoadFields();
    std::string Columns() const;
    Statement& Cached(const std::string& sql);
    void ConfigChanged();

    // SqliteTableRead.cpp
    std::vector<std::string> BaseConditions(bool withFilter) const;
    KeysetOrder Keyset() const;
    std::vector<std::string> Conditions(const KeysetQuery& q) const;
    std::vector<EngineValue> RowValues(sqlite3_stmt* stmt) const;
    CursorRow ReadRow(sqlite3_stmt* stmt) const;
    bool FetchFirst(const KeysetQuery& q, int pageDirection = 0, int memoKey = -1);
    bool Step(int direction);
    long long DataVersion();
    void Reposition();
    using Move = std::function<bool()>;
    Move Extreme(int direction);
    void BindAll(Statement& s, const std::vector<EngineValue>& binds) const;
    bool Successor(int direction);
    bool Predecessor(int direction);
    bool FetchAny(const std::vector<KeysetQuery>& queries, int direction, int memoKey);

    // SqliteTableCount.cpp
    std::optional<long long> SampledPlace(bool below) const;
    long long CountShown(bool withFilter, const std::vector<KeysetQuery>& parts) const;
    long long CountDeleted(bool withFilter, const std::vector<KeysetQuery>& parts) const;
    long long CountWhere(bool withFilter, const std::string& from, std::vector<std::string> where, const KeysetQuery& part) const;
    bool DeletedIndex() const;

    // SqliteTableWrite.cpp
    void StepWrite(Statement& s, const std::string& what);

    // SqliteTableChanges.cpp
    bool Watch(const std::vector<size_t>& columns);

    std::string path_;
    bool exclusive_;
    LockFile lock_;
    Connection connection_;
    sqlite3* db_ = nullptr;  // connection_'s, while open
    std::string table_;
    std::vector<FieldDesc> fields_;
    std::map<std::string, std::unique_ptr<Statement>> statements_;
    mutable std::optional<std::vector<IndexDesc>> indexes_;
    mutable std::optional<bool> deletedIndex_;  // DeletedIndex(), once asked
    // The order, filter and current record. Its rows read ahead by the last forward or backward
    // step are served by the next steps in the same direction while no other connection has
    // written to the file; dropped by anything else than re-reading or writing the current
    // record without moving its key.
    CursorState cursor_{fields_, path_};
    long long aheadVersion_ = 0;  // DataVersion() when they were read: served only while it holds
    std::map<int, std::string> sqlMemo_;  // step queries of the current order and filter

    std::uint64_t stamp_ = 0;   // the last ChangeStamp
    long long dataVersion_ = 0;  // SQLite's data_version when it was taken
    bool changed_ = false;       // a write, or another order, filter or deleted setting, since
    // ChangedRecords: the columns asked about and the last entry of the change list seen.
    std::vector<size_t> watched_;
    long long changesSeen_ = 0;
    bool watching_ = false, watchFailed_ = false;
    std::unique_ptr<Transaction> batch_;  // open between BeginWrites and EndWrites

    std::set<long long> locks_;
};

}  // namespace kv::sqlite
