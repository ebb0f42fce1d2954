// The embedded engine's writes: records appended, changed and marked deleted, record locks, write
// batches and read snapshots, and a table's records copied into another.
#include "data/SqliteTable.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "data/EngineValues.h"

namespace kv::sqlite {

long long SqliteTable::Insert(std::vector<EngineValue> values) {
    CheckWidth(values);
    Reposition();
    const std::string what = "Append to " + path_;
    Transaction t(db_, what);
    for (size_t i = 0; i < fields_.size(); ++i) {
        values[i] = NormalizeValue(values[i], fields_[i]);
        if (fields_[i].Type() == FieldType::AutoInc && IsNull(values[i])) {
            Statement next(db_, "SELECT ifnull(max(" + QuoteName(fields_[i].name) + "), 0) + 1 FROM " + QuoteName(table_), what);
            next.Step(what);
            values[i] = static_cast<long long>(sqlite3_column_int64(next.Get(), 0));
        }
    }
    std::string names, marks;
    for (const FieldDesc& f : fields_) {
        names += ", " + QuoteName(f.name);
        marks += ", ?";
    }
    {
        Statement& s = Cached("INSERT INTO " + QuoteName(table_) + " (" + kDeleted + names + ") VALUES (0" + marks + ")");
        const StatementUse use(s);
        for (size_t i = 0; i < values.size(); ++i) s.Bind(static_cast<int>(i) + 1, values[i]);
        StepWrite(s, what);
    }
    const long long recNo = sqlite3_last_insert_rowid(db_);
    t.Commit(what);
    changed_ = true;
    cursor_.Place({recNo, false, std::move(values)});
    return recNo;
}

void SqliteTable::Update(long long recNo, std::vector<EngineValue> values, const std::vector<size_t>& columns) {
    CheckWidth(values);
    if (columns.empty()) return;
    // A write of the current record that leaves its key as it is keeps the rows read ahead
    // of it; any other write may move records the read-ahead holds.
    const std::vector<size_t>& order = cursor_.Order();
    const bool keepsAhead = cursor_.OnRecord(recNo) && std::none_of(columns.begin(), columns.end(), [&](size_t c) {
                                return std::find(order.begin(), order.end(), c) != order.end();
                            });
    if (!keepsAhead) Reposition();
    for (size_t i = 0; i < values.size(); ++i) values[i] = NormalizeValue(values[i], fields_[i]);
    const std::string what = "Post to " + path_;
    std::string sets;
    for (size_t c : columns) sets += (sets.empty() ? "" : ", ") + QuoteName(fields_.at(c).name) + " = ?";
    Transaction t(db_, what);
    {
        Statement& s = Cached("UPDATE " + QuoteName(table_) + " SET " + sets + " WHERE " + kRecNo + " = ?");
        const StatementUse use(s);
        int at = 1;
        for (size_t c : columns) s.Bind(at++, values[c]);
        s.Bind(at, EngineValue{recNo});
        StepWrite(s, what);
    }
    t.Commit(what);
    changed_ = true;
    cursor_.Written(recNo, std::move(values));
}

void SqliteTable::SetDeleted(long long recNo, bool deleted) {
    Reposition();
    const std::string what = std::string(deleted ? "Delete in " : "Recall in ") + path_;
    Transaction t(db_, what);
    {
        Statement& s = Cached(std::string("UPDATE ") + QuoteName(table_) + " SET " + kDeleted + " = ? WHERE " + kRecNo + " = ?");
        const StatementUse use(s);
        s.Bind(1, EngineValue{deleted ? 1LL : 0LL});
        s.Bind(2, EngineValue{recNo});
        s.Step(what);
    }
    t.Commit(what);
    changed_ = true;
    cursor_.MarkedDeleted(recNo, deleted);
}

void SqliteTable::LockRecord(long long recNo) {
    if (const int e = lock_.Set(recNo + 1, 1, F_WRLCK); e != 0) {
        if (e == EAGAIN || e == EACCES) RaiseEngineError(ads::kLockedByOther, "Record " + std::to_string(recNo) + " of " + path_ + " is locked by another user");
        RaiseEngineError(ads::kIoError, "Cannot lock record of " + path_ + ": " + std::strerror(e));
    }
    locks_.insert(recNo);
}

std::optional<LockedRecords> SqliteTable::LockedByOthers() const {
    LockedRecords locked;
    // Byte recNo + 1 is the lock of record recNo.
    for (const auto& [first, last] : lock_.RangesHeldByOthers(1, F_WRLCK)) {
        locked.ranges.emplace_back(first - 1, last < 0 ? -1 : last - 1);
    }
    return locked;
}

void SqliteTable::UnlockRecord(long long recNo) {
    if (!locks_.count(recNo)) RaiseEngineError(ads::kNotLocked, "Record " + std::to_string(recNo) + " of " + path_ + " is not locked");
    lock_.Set(recNo + 1, 1, F_UNLCK);
    locks_.erase(recNo);
}

void SqliteTable::CopyContentsTo(EngineTable& targetTable) {
    auto* target = dynamic_cast<SqliteTable*>(&targetTable);
    if (!target) RaiseEngineError(ads::kIoError, "Copy between engines is not supported");
    // Record numbers and deleted marks travel with the records; values are matched by
    // field name and cut to the target's sizes.
    std::string into = std::string(kRecNo) + ", " + kDeleted, from = into;
    for (const FieldDesc& f : target->fields_) {
        const int at = FieldIndex(f.name);
        if (at < 0) continue;
        const std::string source = QuoteName(fields_[static_cast<size_t>(at)].name);
        into += ", " + QuoteName(f.name);
        if (f.Type() == FieldType::Char) from += ", CAST(rtrim(substr(ifnull(" + source + ", ''), 1, " + std::to_string(f.length) + "), ' ') AS TEXT)";
        else if (f.Type() == FieldType::Numeric) from += ", round(" + source + ", " + std::to_string(f.decimals) + ")";
        else from += ", " + source;
    }
    const std::string what = "Copy " + path_ + " to " + target->path_;
    statements_.clear();
    const Attachment attached(db_, target->path_, "target", what);
    Transaction t(db_, what);
    Exec(db_, "INSERT INTO target." + QuoteName(target->table_) + " (" + into + ") SELECT " + from + " FROM main." +
                  QuoteName(table_) + " ORDER BY " + Keyset().OrderBy(true),
         what);
    t.Commit(what);
}

std::uint64_t SqliteTable::ChangeStamp() {
    // data_version moves when another connection (of this process or another) commits; this
    // connection's own commits are counted by the writes themselves.
    if (!db_) return NextChangeStamp();  // closed for a file swap
    long long version = 0;
    {
        Statement& s = Cached("PRAGMA data_version");
        const StatementUse use(s);
        s.Step("Version of " + path_);
        version = sqlite3_column_int64(s.Get(), 0);
    }
    if (stamp_ == 0 || changed_ || version != dataVersion_) {
        stamp_ = NextChangeStamp();
        dataVersion_ = version;
        changed_ = false;
    }
    return stamp_;
}

void SqliteTable::BeginWrites() {
    if (!batch_) batch_ = std::make_unique<Transaction>(db_, "Writes to " + path_);
}

void SqliteTable::EndWrites() {
    if (!batch_) return;
    const std::unique_ptr<Transaction> batch = std::move(batch_);
    // A write that failed badly enough (disk full, I/O error) makes SQLite roll the whole
    // transaction back: the writes before it are lost, and the caller must hear so.
    if (sqlite3_get_autocommit(db_)) RaiseEngineError(ads::kIoError, "Writes to " + path_ + " were rolled back");
    batch->Commit("Writes to " + path_);
}

void SqliteTable::CancelWrites() {
    batch_.reset();  // rolls back
    Reposition();
}

// A deferred transaction: its read starts with the next query and lasts while the
// connection does (closing it ends the transaction).
void SqliteTable::HoldSnapshot() {
    if (sqlite3_get_autocommit(db_)) Exec(db_, "BEGIN", "Read of " + path_);
}

void SqliteTable::EndSnapshot() {
    if (db_ && !batch_ && !sqlite3_get_autocommit(db_)) {
        Reposition();
        Exec(db_, "COMMIT", "Read of " + path_);
    }
}

void SqliteTable::SetDurable(bool durable) {
    // In WAL mode NORMAL syncs only at checkpoints: a commit is a write to the journal alone.
    Exec(db_, durable ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL", "Cannot set the sync mode of " + path_);
}

void SqliteTable::SyncToDisk() {
    // A commit not synced lies in the write-ahead log alone (a checkpoint syncs the log before it
    // copies from it), so syncing that file is enough, and cheaper than a checkpoint.
    sqlite3_file* wal = nullptr;
    if (sqlite3_file_control(db_, "main", SQLITE_FCNTL_JOURNAL_POINTER, &wal) != SQLITE_OK || !wal || !wal->pMethods) return;
    if (const int rc = wal->pMethods->xSync(wal, SQLITE_SYNC_NORMAL); rc != SQLITE_OK) {
        RaiseEngineError(ads::kIoError, "Cannot sync " + path_ + " to disk");
    }
}

// Runs a write; a duplicate key names the unique index it violates, as callers look for it
// (the primary index, or another).
void SqliteTable::StepWrite(Statement& s, const std::string& what) {
    try {
        s.Step(what);
    } catch (const EADSDatabaseError& e) {
        if (e.Code() != ads::kDuplicateKey) throw;
        std::string index = "?";
        const std::string message = e.what();
        for (const IndexDesc& i : Indexes()) {
            if (!i.unique) continue;
            bool all = true;
            for (const std::string& part : SplitIndexExpression(i.expression)) {
                all = all && message.find("." + part) != std::string::npos;
            }
            if (all) index = i.name;
        }
        throw EADSDatabaseError(ads::kDuplicateKey, what + ": duplicate key in index " + index);
    }
}

}  // namespace kv::sqlite
