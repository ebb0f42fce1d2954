#pragma once
// The engine operations the table layer relies on, and nothing more. The embedded engine
// (SqliteEngine) serves them from one SQLite file per table; a server engine can serve the same
// interface. Nothing of a particular engine shows above it. Every failure is an
// EADSDatabaseError with a code from AdsError.h.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "data/AdsError.h"
#include "data/Expression.h"
#include "data/FieldType.h"

namespace kv {

// Bytes of a binary field.
struct Blob {
    std::string bytes;
    auto operator<=>(const Blob&) const = default;
};

// A stored value: null, whole number (logicals 0/1, integers, autoincrements), real number
// (numerics, doubles), text (characters, memos, dates "YYYY-MM-DD", timestamps
// "YYYY-MM-DD hh:mm:ss") or bytes.
using EngineValue = std::variant<std::monostate, long long, double, std::string, Blob>;

struct FieldDesc {
    std::string name;  // upper case
    char type = 'C';   // the letter of a FieldType
    FieldType Type() const { return static_cast<FieldType>(type); }
    int length = 0;
    int decimals = 0;
};

struct IndexDesc {
    std::string name;        // upper case
    std::string expression;  // field names joined by ";"
    bool unique = false;
    bool descending = false;
    std::string condition;   // filter of the index; empty for none
};

// One open table: its structure, a cursor over its records in the order of the current index
// (ties by record number) or in record order, filtered, and the writes and locks on records.
//
// Cursor contract: after First/Last/Next/Prior/Go/Seek the cursor is either on a record
// (Current() and RecNo() valid) or off the end (Eof() after a move forward or a failed seek,
// Bof() after a move back). Next from Bof gives the first record; Prior from Eof the last.
// The records others hold locked at one moment, as ranges of record numbers [first, last]
// (last -1: every record from first on).
struct LockedRecords {
    std::vector<std::pair<long long, long long>> ranges;
    bool Holds(long long recNo) const {
        for (const auto& [first, last] : ranges) {
            if (recNo >= first && (last < 0 || recNo <= last)) return true;
        }
        return false;
    }
};

class EngineTable {
public:
    virtual ~EngineTable() = default;

    virtual const std::vector<FieldDesc>& Fields() const = 0;
    virtual std::vector<IndexDesc> Indexes() const = 0;
    virtual bool Exclusive() const = 0;

    // Structure work; needs the table open exclusively.
    virtual void CreateIndex(const IndexDesc& index) = 0;
    virtual void DropIndexes() = 0;
    virtual void Zap() = 0;
    // Closes the table's file but keeps the exclusive use until the object is destroyed, so its
    // files can be replaced while no other process can open them. Nothing else may be called
    // afterwards.
    virtual void CloseKeepingExclusiveUse() = 0;

    // The order of the cursor: an index name, or "" for record order. Raises when unknown.
    virtual void SetOrder(const std::string& indexName) = 0;
    virtual std::string Order() const = 0;
    // Walks the current index order backwards from now until the next SetOrder, which walks it
    // forwards again: First gives the record Last gave, Next the one Prior gave, a nearest seek the
    // first record at or before the key, Position counts from the other end. A descending index
    // reversed is ascending. Nothing in record order.
    virtual void SetReversed(bool reversed) = 0;
    virtual bool Reversed() const = 0;
    // Filter of the cursor; an empty expression shows every record.
    virtual void SetFilter(const std::optional<Expression>& filter) = 0;
    // Whether records marked deleted are shown (process-wide in the layer; the engine obeys).
    virtual void SetShowDeleted(bool show) = 0;

    virtual bool First() = 0;
    virtual bool Last() = 0;
    virtual bool Next() = 0;
    virtual bool Prior() = 0;
    // Goes to a physical record number; false (and the cursor unchanged) when there is none.
    virtual bool Go(long long recNo) = 0;
    // Re-reads the current record; false when it is gone or no longer passes the filter.
    virtual bool Refresh() = 0;
    // Seeks the current index with the first key.size() segments: the first record with that
    // key, or with nearest the first record at or after it. False (and Eof) when none.
    virtual bool Seek(const std::vector<EngineValue>& key, bool nearest) = 0;
    virtual bool Eof() const = 0;
    virtual bool Bof() const = 0;
    virtual long long RecNo() const = 0;
    virtual const std::vector<EngineValue>& Current() const = 0;
    virtual bool CurrentDeleted() const = 0;
    // Records shown, with or without the filter.
    virtual long long Count(bool respectFilter) const = 0;
    // The place of the current record among the records shown in the cursor's order: how many
    // come before it (its 0-based position), or with `fromEnd` how many come after it. One count
    // by key, never a walk from an end. kNoCurrentRecord when the cursor is on no record.
    virtual long long Position(bool fromEnd) const = 0;
    // Walks the cursor's order once so that Position in it, on any table object of the process on
    // the same table, is a short walk instead of a count until the table is written to. Long on a
    // big table: meant for a background thread (Interrupt ends it). Nothing where a count is cheap.
    virtual void PreparePositions() = 0;
    // True when PreparePositions has nothing to do in the cursor's order (done and still good).
    virtual bool PositionsPrepared() const = 0;
    // Makes a read running on another thread (a count, a step) end soon, failing; the table stays
    // usable for the next read. Safe from any thread while the table object lives.
    virtual void Interrupt() = 0;

    // Writes, each one transaction. Insert fills autoincrement fields, returns the record
    // number and positions the cursor on the new record. Update writes the listed `columns` of
    // the whole record `values`; the other columns keep what is stored.
    virtual long long Insert(std::vector<EngineValue> values) = 0;
    virtual void Update(long long recNo, std::vector<EngineValue> values, const std::vector<size_t>& columns) = 0;
    virtual void SetDeleted(long long recNo, bool deleted) = 0;

    // Record locks held by this open table until unlocked or closed; kLockedByOther when another
    // holds it. Unlock of a record not locked raises kNotLocked.
    virtual void LockRecord(long long recNo) = 0;
    virtual void UnlockRecord(long long recNo) = 0;
    virtual bool HoldsLock(long long recNo) const = 0;
    // Every record whose lock another holds now (LockRecord would be refused kLockedByOther),
    // learnt at once for the whole table; none where the engine can only tell record by record.
    virtual std::optional<LockedRecords> LockedByOthers() const { return std::nullopt; }

    // The key of the current record in the named index, as text; and the values back from it.
    virtual std::string ExtractKey(const std::string& indexName) const = 0;
    virtual std::vector<EngineValue> KeyValues(const std::string& indexName, const std::string& key) const = 0;

    // Copies every record into `target`, values matched by field name, in the current order.
    virtual void CopyContentsTo(EngineTable& target) = 0;

    // A number that differs from every one given before, by any table object of the process,
    // whenever the records may have changed since the last call: a write through this object, or
    // one through another connection or process. Unchanged records give the same number again,
    // as far as the engine can tell; an engine that cannot tell gives a new number each time.
    virtual std::uint64_t ChangeStamp() { return NextChangeStamp(); }

    // The records whose `columns` changed since the last call on this object, by any writer, for a
    // view that keeps what it read and rereads only those. nullopt when the view must read every
    // record again: at the first call, after other `columns` or another order, filter or
    // deleted-records setting, when records came or went or changed in what decides whether and
    // where this object shows them, and always for an engine that cannot tell. A change of any
    // other column costs the caller nothing.
    virtual std::optional<std::vector<long long>> ChangedRecords(const std::vector<size_t>& columns) {
        (void)columns;
        return std::nullopt;
    }

    // Writes between BeginWrites and EndWrites are committed together (one disk sync), each still
    // succeeding or failing on its own. Others may be kept waiting to write meanwhile, so a batch
    // should stay short. An engine without this commits each write as it comes.
    virtual void BeginWrites() {}
    virtual void EndWrites() {}
    // Drops what the open batch wrote and ends it. An engine without batches has committed
    // each write already: nothing is dropped there.
    virtual void CancelWrites() {}

    // From now until the object ends, every read sees the records as they were at the first one:
    // a walk over the whole table gives one moment's rows, and needs no check per step for
    // another writer. Writes through the object are not allowed meanwhile. An engine without
    // this reads the latest records at each step.
    virtual void HoldSnapshot() {}
    // Ends what HoldSnapshot began: the next read sees the latest records, and the object may be
    // kept for later walks without holding back the engine's housekeeping meanwhile.
    virtual void EndSnapshot() {}

    // Whether a committed write is on disk before the commit returns (the default). Not durable,
    // a power failure or a crash of the machine (not of the process) may lose the last commits,
    // each whole, never a part of one: for records of what runs on this machine, which nothing
    // needs after such a failure. An engine that cannot tell the two apart keeps every write durable.
    virtual void SetDurable(bool /*durable*/) {}
    // Puts the commits made since the table was made not durable on disk now (one sync), so that
    // a writer can bound what a power failure may take to the commits since its last call.
    virtual void SyncToDisk() {}

protected:
    // A change stamp not given before in this process.
    static std::uint64_t NextChangeStamp();
};

// A table of a folder and the day it was last written ("MM/DD/YYYY").
struct StoredTable {
    std::string path;
    std::string lastWritten;
};

// A lock on a name, kept where the engine keeps its tables and seen by every process of every
// installation that keeps its tables there; given back when the object ends or the process does.
class SharedNameLock {
public:
    virtual ~SharedNameLock() = default;
    // Whether this process holds the lock now. A hold lost with the storage's session (a server
    // restart, a broken connection) is taken again first: false when another process took it
    // meanwhile. Raises kConnectionLost while the storage cannot be reached or cannot tell yet.
    virtual bool Held() = 0;
    // Who holds it, as its holder described itself ("" when the storage cannot tell).
    virtual std::string Holder() = 0;
};

// Opens and creates tables by path.
class Engine {
public:
    virtual ~Engine() = default;
    virtual bool Exists(const std::string& path) const = 0;
    // Creates an empty table with its indexes in one step: no process ever sees it half made,
    // and a process killed while creating leaves either no table or the whole table. Raises when
    // a table exists there (another process may have just made it); a table whose creation was
    // killed under an earlier way of creating (a file holding no table) is made again.
    virtual void CreateTable(const std::string& path, const std::vector<FieldDesc>& fields,
                             const std::vector<IndexDesc>& indexes) = 0;
    // Puts the table at `replacement` (made by CreateTable, closed, beside it) in place of the
    // table at `path` in one step, so a process killed at any moment leaves the old table or the
    // new one whole. The caller keeps `path` in exclusive use and closed (CloseKeepingExclusiveUse).
    virtual void ReplaceTable(const std::string& path, const std::string& replacement) = 0;
    // Opens shared or exclusive. Raises kFileNotFound (also for a file holding no table, left by
    // a killed creation), kReadOnlyFile, kLockedByOther (exclusive refused, or the table is held
    // exclusively by another), kNotATable...
    virtual std::unique_ptr<EngineTable> Open(const std::string& path, bool exclusive) = 0;
    // Deletes a table with every file that belongs to it (its lock file, journals) unless it is
    // open anywhere. False, with nothing deleted, while it is in use.
    virtual bool Remove(const std::string& path) = 0;
    // The tables of a folder with the day each was last written (the server engine: the day it
    // was made); none when the folder does not exist.
    virtual std::vector<StoredTable> TablesIn(const std::string& folder) const = 0;
    // Whether the engine's tables can be reached now (a server answers); the embedded engine's
    // always can, its folders are checked by their users.
    virtual bool Reachable() const { return true; }
    // Takes the lock on `name` where the tables are kept, describing this process to other holders
    // as `holder`; check Held() on the result. Null where the tables are this machine's own files:
    // a lock file beside them serves instead.
    virtual std::unique_ptr<SharedNameLock> LockName(const std::string& /*name*/, const std::string& /*holder*/) {
        return nullptr;
    }
};

// The embedded engine of this machine.
Engine& EmbeddedEngine();

// The engine of the installation's tables: the embedded one unless start-up chose another.
Engine& TableEngine();
void SetTableEngine(std::unique_ptr<Engine> engine);

}  // namespace kv

namespace kv {

// The expression view of a table's fields and of one of their values.
ExprSchema ExprSchemaOf(const std::vector<FieldDesc>& fields);
ExprValue ToExprValue(const EngineValue& value, const FieldDesc& field);

}  // namespace kv
