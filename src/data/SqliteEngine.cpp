#include "data/SqliteEngine.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <deque>
#include <map>
#include <set>

#include "data/EngineValues.h"
#include "data/KeyText.h"
#include "data/SqliteFunctions.h"
#include "data/SqliteHandles.h"
#include "data/SqliteKeyset.h"
#include "data/SqlitePositions.h"
#include "util/FileLock.h"
#include "util/FileUtil.h"
#include "util/StrUtil.h"

namespace kv {

namespace {

constexpr const char* kRecNo = "_RECNO";
constexpr const char* kDeleted = "_DELETED";
constexpr int kBusyTimeoutMs = 15000;
constexpr int kPageRows = 32;  // rows read ahead by a step
// The engine's index of the records marked deleted (DeletedIndex).
constexpr const char* kDeletedIndex = "kv_deleted";
constexpr int kEngineIndexWaitMs = 1000;
// Entries of an order between two position samples; an order of fewer entries is counted.
constexpr long long kSampleEvery = 512;

EngineValue ReadColumn(sqlite3_stmt* stmt, int col, const FieldDesc& f) {
    if (sqlite3_column_type(stmt, col) == SQLITE_NULL) return std::monostate{};
    switch (f.Type()) {
        case FieldType::Numeric:
        case FieldType::Double: return sqlite3_column_double(stmt, col);
        case FieldType::Logical:
        case FieldType::Integer:
        case FieldType::AutoInc: return static_cast<long long>(sqlite3_column_int64(stmt, col));
        case FieldType::Binary: {
            const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt, col));
            return Blob{std::string(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(stmt, col)))};
        }
        default: {
            const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, col));
            return std::string(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(stmt, col)));
        }
    }
}

// The lock file beside a table: byte 0 tells shared from exclusive use, byte recNo + 1 is the
// lock of that record. The locks vanish when the holder dies.
LockFile OpenTableLock(const std::string& tablePath) {
    LockFile lock;
    const std::string path = FolderOf(tablePath) + "." + FileNameOf(tablePath) + ".lock";
    if (const int e = lock.Open(path, true); e != 0) RaiseEngineError(ads::kIoError, "Cannot open lock file " + path + ": " + std::strerror(e));
    return lock;
}

// CREATE INDEX for a declared index of `table`; raises for what the engine cannot index.
std::string CreateIndexSql(const std::string& table, const std::vector<FieldDesc>& fields, const IndexDesc& index) {
    std::string columns;
    for (size_t at : DeclaredIndexFields(index, fields)) {
        if (!columns.empty()) columns += ", ";
        columns += QuoteName(fields[at].name) + (index.descending ? " DESC" : "");
    }
    return std::string("CREATE ") + (index.unique ? "UNIQUE " : "") + "INDEX " + QuoteName(index.name) + " ON " +
           QuoteName(table) + " (" + columns + ")";
}

// The engine's index of the records marked deleted: an entry for each such record only, so the
// deleted ones among any records are counted from it while few are deleted.
std::string DeletedIndexSql(const std::string& table) {
    return "CREATE INDEX IF NOT EXISTS " + QuoteName(kDeletedIndex) + " ON " + QuoteName(table) + " (" + kDeleted + ") WHERE " +
           kDeleted + " <> 0";
}

class SqliteTable final : public EngineTable {
public:
    SqliteTable(const std::string& path, bool exclusive) : path_(path), exclusive_(exclusive), lock_(OpenTableLock(path)) {
        if (const int e = lock_.Set(0, 1, exclusive ? F_WRLCK : F_RDLCK); e != 0) {
            RaiseEngineError(ads::kLockedByOther, exclusive ? "Table " + path + " is open in another process; exclusive use refused"
                                                 : "Table " + path + " is opened exclusively by another process");
        }
        connection_ = OpenConnection(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, "Cannot open table " + path);
        db_ = connection_.get();
        sqlite3_busy_timeout(db_, kBusyTimeoutMs);
        sqlite3_extended_result_codes(db_, 1);
        // WAL lets readers and one writer work at once; FULL makes every posted record
        // survive a power failure, not only a crash of the process.
        Exec(db_, "PRAGMA journal_mode=WAL", "Cannot open table " + path);
        Exec(db_, "PRAGMA synchronous=FULL", "Cannot open table " + path);
        RegisterExpressionFunctions(db_);
        ResolveTableName();
        LoadFields();
        Clear(false);
    }

    const std::vector<FieldDesc>& Fields() const override { return fields_; }
    bool Exclusive() const override { return exclusive_; }

    std::vector<IndexDesc> Indexes() const override {
        if (!indexes_) indexes_ = ReadIndexes();
        return *indexes_;
    }

    // The index list as stored; cached until this table object changes the indexes (others
    // cannot: that needs exclusive use).
    std::vector<IndexDesc> ReadIndexes() const {
        std::vector<IndexDesc> result;
        Statement list(db_, "SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = ? AND sql IS NOT NULL "
                            "AND substr(name, 1, length(?2)) <> ?2 ORDER BY rowid",
                       "Index list of " + path_);
        list.Bind(1, table_);
        list.Bind(2, std::string(kEngineIndexPrefix));
        while (list.Step("Index list of " + path_)) {
            IndexDesc index;
            index.name = reinterpret_cast<const char*>(sqlite3_column_text(list.Get(), 0));
            Statement info(db_, "SELECT \"unique\" FROM pragma_index_list(?) WHERE name = ?", "Index list of " + path_);
            info.Bind(1, table_);
            info.Bind(2, index.name);
            if (info.Step("Index list")) index.unique = sqlite3_column_int(info.Get(), 0) != 0;
            Statement columns(db_, "SELECT name, \"desc\" FROM pragma_index_xinfo(?) WHERE key = 1 ORDER BY seqno",
                              "Index list of " + path_);
            columns.Bind(1, index.name);
            while (columns.Step("Index list")) {
                const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(columns.Get(), 0));
                if (!index.expression.empty()) index.expression += ";";
                index.expression += name ? name : "?";
                index.descending = sqlite3_column_int(columns.Get(), 1) != 0;
            }
            result.push_back(index);
        }
        return result;
    }

    void CreateIndex(const IndexDesc& index) override {
        RequireExclusive("Create index");
        const std::string sql = CreateIndexSql(table_, fields_, index);
        indexes_.reset();
        Exec(db_, sql, "Cannot create index " + index.name + " of " + path_);
    }

    void DropIndexes() override {
        RequireExclusive("Drop indexes");
        statements_.clear();
        for (const IndexDesc& index : Indexes()) Exec(db_, "DROP INDEX " + QuoteName(index.name), "Cannot drop index of " + path_);
        indexes_.reset();
        ConfigChanged();
        order_.clear();
        orderName_.clear();
    }

    void CloseKeepingExclusiveUse() override {
        RequireExclusive("Closing for a file swap");
        statements_.clear();
        // The last connection: the journal is folded into the file and removed.
        Exec(db_, "PRAGMA wal_checkpoint(TRUNCATE)", "Cannot close table " + path_);
        connection_.reset();
        db_ = nullptr;        // lock_ keeps others out until this object ends
    }

    void Zap() override {
        RequireExclusive("Zap");
        Transaction t(db_, "Zap " + path_);
        Reposition();
        Exec(db_, "DELETE FROM " + QuoteName(table_), "Zap " + path_);
        t.Commit("Zap " + path_);
        changed_ = true;
        Clear(false);
    }

    void SetOrder(const std::string& indexName) override {
        ConfigChanged();
        if (indexName.empty()) {
            order_.clear();
            orderName_.clear();
            descending_ = false;
            return;
        }
        for (const IndexDesc& index : Indexes()) {
            if (!SameText(index.name, indexName)) continue;
            std::vector<size_t> columns;
            for (const std::string& part : SplitIndexExpression(index.expression)) {
                const int at = FieldIndex(part);
                if (at < 0) RaiseEngineError(ads::kIndexDamaged, "Index " + index.name + " of " + path_ + " is damaged");
                columns.push_back(static_cast<size_t>(at));
            }
            order_ = columns;
            orderName_ = index.name;
            descending_ = index.descending;
            FilterIndex();
            return;
        }
        RaiseEngineError(ads::kIndexDamaged, "Table " + path_ + " has no index " + indexName);
    }

    std::string Order() const override { return orderName_; }

    void SetFilter(const std::optional<Expression>& filter) override {
        ConfigChanged();
        filter_ = filter;
        filterSql_.reset();
        filterCpp_.reset();
        fixedFields_.clear();
        if (!filter) return;
        try {
            filterSql_ = filter->ToSql();
            // Nesting deeper than SQLite's parser takes is refused only when the SQL is prepared,
            // so it is tried where the queries put it deepest: after another condition.
            Statement(db_, "SELECT 1 FROM " + QuoteName(table_) + " WHERE " + kDeleted + " = 0 AND (" + filterSql_->sql + ")",
                      "Filter of " + path_);
        } catch (const std::exception&) {
            // Too long or too deep for SQLite: tested on each record instead.
            filterSql_.reset();
            filterCpp_ = filter;
            return;
        }
        fixedFields_ = filter->FixedFields(SqlDialect::Sqlite);
        FilterIndex();
    }

    void SetShowDeleted(bool show) override {
        if (show != showDeleted_) ConfigChanged();
        showDeleted_ = show;
    }

    bool First() override {
        Reposition();
        return Walk(Extreme(+1), true, true);
    }
    bool Last() override {
        Reposition();
        return Walk(Extreme(-1), false, true);
    }

    bool Next() override {
        if (eof_) return false;
        if (bof_ || !onRecord_) return First();
        return Walk([this] { return Step(+1); }, true);
    }

    bool Prior() override {
        if (bof_) return false;
        if (eof_ || !onRecord_) return Last();
        return Walk([this] { return Step(-1); }, false);
    }

    bool Go(long long recNo) override {
        // The current record read again keeps the rows read ahead of it while its key stays the
        // same: they still follow it.
        const bool again = onRecord_ && recNo == recNo_;
        const std::vector<EngineValue> key = again ? CurrentKey() : std::vector<EngineValue>{};
        Statement& s = Cached("SELECT " + Columns() + " FROM " + QuoteName(table_) + " WHERE " + kRecNo + " = ?");
        const StatementUse use(s);
        s.Bind(1, EngineValue{recNo});
        const bool found = s.Step("Go to record of " + path_);
        if (found) Load(s.Get());
        if (!again || !found || CurrentKey() != key) Reposition();
        return found;
    }

    bool Refresh() override {
        if (!onRecord_) return false;
        const long long recNo = recNo_;
        if (!Go(recNo) || !RowShown(current_, fields_, deleted_, showDeleted_, filter_)) {
            Clear(true);
            return false;
        }
        return true;
    }

    bool Seek(const std::vector<EngineValue>& key, bool nearest) override {
        Reposition();
        if (order_.empty() || key.size() > order_.size()) RaiseEngineError(ads::kIndexDamaged, "Seek without an index on " + path_);
        std::vector<EngineValue> values;
        for (size_t i = 0; i < key.size(); ++i) values.push_back(NormalizeValue(key[i], fields_[order_[i]]));
        // The first record whose leading segments equal the key...
        const KeysetQuery equal = Keyset().Equal(values, !descending_);
        if (FetchFirst(equal.where, equal.binds, equal.ascending)) return true;
        if (!nearest) {
            Clear(false);
            eof_ = true;
            return false;
        }
        // ...or, seeking the nearest, the first one after that key.
        std::vector<EngineValue> padded = values;
        return Walk(descending_ ? Beyond(padded, false) : Beyond(padded, true), true);
    }

    bool Eof() const override { return eof_; }
    bool Bof() const override { return bof_; }
    long long RecNo() const override { return onRecord_ ? recNo_ : 0; }
    const std::vector<EngineValue>& Current() const override { return current_; }
    bool CurrentDeleted() const override { return deleted_; }

    long long Count(bool respectFilter) const override {
        if (respectFilter && filterCpp_) {
            long long count = 0;
            Statement all(db_, "SELECT " + Columns() + " FROM " + QuoteName(table_) + Where(BaseConditions(false)), "Count");
            while (all.Step("Count of " + path_)) {
                count += filterCpp_->Matches(ValuesRecord(RowValues(all.Get()), fields_));
            }
            return count;
        }
        // Every record is an entry of each order: prepared positions know how many there are.
        if ((!respectFilter || !filterSql_) && sqlite3_get_autocommit(db_)) {
            if (const auto entries = PositionSamples::Process().Entries(path_)) return *entries - (showDeleted_ ? 0 : CountDeleted(false, {KeysetQuery{}}));
        }
        return CountShown(respectFilter, {KeysetQuery{}});
    }

    long long Position(bool fromEnd) const override {
        if (!onRecord_) RaiseEngineError(ads::kNoCurrentRecord, "No current record in " + path_);
        // Before the record in the cursor's order: below its key in ascending order, above it
        // in a descending index; after it the other way round.
        const std::vector<KeysetQuery> parts = Keyset().Past(CurrentKey(), recNo_, fromEnd == descending_);
        if (filterCpp_) {
            const KeysetQuery past = AnyOf(parts);
            long long count = 0;
            std::vector<std::string> where = BaseConditions(true);
            where.insert(where.end(), past.where.begin(), past.where.end());
            Statement all(db_, "SELECT " + Columns() + " FROM " + QuoteName(table_) + Where(where), "Position in " + path_);
            BindAll(all, past.binds);
            while (all.Step("Position in " + path_)) {
                count += filterCpp_->Matches(ValuesRecord(RowValues(all.Get()), fields_));
            }
            return count;
        }
        if (const auto entries = SampledPlace(fromEnd == descending_)) return *entries - (showDeleted_ ? 0 : CountDeleted(false, parts));
        return CountShown(true, parts);
    }

    void PreparePositions() override {
        if (filterSql_ || filterCpp_) return;  // a filtered position is counted over the rows anyway
        const auto ticket = PositionSamples::Process().Begin(path_, orderName_);
        if (!ticket) return;
        OrderSamples samples;
        samples.every = kSampleEvery;
        Statement walk(db_, "SELECT " + std::string(kRecNo) + " FROM " + QuoteName(table_) + " ORDER BY " + Keyset().OrderBy(true),
                       "Positions in " + path_);
        for (; walk.Step("Positions in " + path_); ++samples.entries) {
            if (samples.entries % kSampleEvery == 0) samples.placeOf.emplace(sqlite3_column_int64(walk.Get(), 0), samples.entries);
        }
        PositionSamples::Process().Store(*ticket, samples.entries > kSampleEvery ? std::optional(std::move(samples)) : std::nullopt);
    }

    bool PositionsPrepared() const override { return filterSql_ || filterCpp_ || PositionSamples::Process().Find(path_, orderName_); }

    void Interrupt() override {
        if (db_) sqlite3_interrupt(db_);
    }

    long long Insert(std::vector<EngineValue> values) override {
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
        Place(recNo, std::move(values), false);
        return recNo;
    }

    void Update(long long recNo, std::vector<EngineValue> values, const std::vector<size_t>& columns) override {
        CheckWidth(values);
        if (columns.empty()) return;
        // A write of the current record that leaves its key as it is keeps the rows read ahead
        // of it; any other write may move records the read-ahead holds.
        const bool keepsAhead = onRecord_ && recNo_ == recNo && std::none_of(columns.begin(), columns.end(), [&](size_t c) {
                                    return std::find(order_.begin(), order_.end(), c) != order_.end();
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
        if (onRecord_ && recNo_ == recNo) Place(recNo, std::move(values), deleted_);
    }

    void SetDeleted(long long recNo, bool deleted) override {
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
        if (onRecord_ && recNo_ == recNo) deleted_ = deleted;
    }

    void LockRecord(long long recNo) override {
        if (const int e = lock_.Set(recNo + 1, 1, F_WRLCK); e != 0) {
            if (e == EAGAIN || e == EACCES) RaiseEngineError(ads::kLockedByOther, "Record " + std::to_string(recNo) + " of " + path_ + " is locked by another user");
            RaiseEngineError(ads::kIoError, "Cannot lock record of " + path_ + ": " + std::strerror(e));
        }
        locks_.insert(recNo);
    }

    void UnlockRecord(long long recNo) override {
        if (!locks_.count(recNo)) RaiseEngineError(ads::kNotLocked, "Record " + std::to_string(recNo) + " of " + path_ + " is not locked");
        lock_.Set(recNo + 1, 1, F_UNLCK);
        locks_.erase(recNo);
    }

    bool HoldsLock(long long recNo) const override { return locks_.count(recNo) != 0; }

    std::string ExtractKey(const std::string& indexName) const override {
        std::vector<FieldDesc> segments;
        std::vector<EngineValue> values;
        for (size_t column : IndexColumns(indexName)) {
            segments.push_back(fields_[column]);
            values.push_back(current_.at(column));
        }
        return EncodeKey(segments, values);
    }

    std::vector<EngineValue> KeyValues(const std::string& indexName, const std::string& key) const override {
        std::vector<FieldDesc> segments;
        for (size_t column : IndexColumns(indexName)) segments.push_back(fields_[column]);
        return DecodeKey(segments, key);
    }

    void CopyContentsTo(EngineTable& targetTable) override {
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

    std::uint64_t ChangeStamp() override {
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

    void BeginWrites() override {
        if (!batch_) batch_ = std::make_unique<Transaction>(db_, "Writes to " + path_);
    }

    void EndWrites() override {
        if (!batch_) return;
        const std::unique_ptr<Transaction> batch = std::move(batch_);
        // A write that failed badly enough (disk full, I/O error) makes SQLite roll the whole
        // transaction back: the writes before it are lost, and the caller must hear so.
        if (sqlite3_get_autocommit(db_)) RaiseEngineError(ads::kIoError, "Writes to " + path_ + " were rolled back");
        batch->Commit("Writes to " + path_);
    }

    // A deferred transaction: its read starts with the next query and lasts while the
    // connection does (closing it ends the transaction).
    void HoldSnapshot() override {
        if (sqlite3_get_autocommit(db_)) Exec(db_, "BEGIN", "Read of " + path_);
    }

    void EndSnapshot() override {
        if (db_ && !batch_ && !sqlite3_get_autocommit(db_)) {
            Reposition();
            Exec(db_, "COMMIT", "Read of " + path_);
        }
    }

    void SetDurable(bool durable) override {
        // In WAL mode NORMAL syncs only at checkpoints: a commit is a write to the journal alone.
        Exec(db_, durable ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL", "Cannot set the sync mode of " + path_);
    }

private:
    // How many index entries of the order, every record counted, come below (`below`) or above the
    // current record in ascending key order: from the order's samples, by a walk back from the
    // record to a sampled one. Nothing without samples, or while this connection reads or writes
    // in a transaction of its own (the samples are of what is committed).
    std::optional<long long> SampledPlace(bool below) const {
        if (filterSql_ || !sqlite3_get_autocommit(db_)) return std::nullopt;
        const auto samples = PositionSamples::Process().Find(path_, orderName_);
        if (!samples) return std::nullopt;
        const auto place = [&](long long entriesBelow) { return below ? entriesBelow : samples->entries - 1 - entriesBelow; };
        if (const auto at = samples->placeOf.find(recNo_); at != samples->placeOf.end()) return place(at->second);
        long long steps = 0;
        for (const KeysetQuery& q : Keyset().Before(CurrentKey(), recNo_)) {
            Statement back(db_, "SELECT " + std::string(kRecNo) + " FROM " + QuoteName(table_) + Where(q.where) + " ORDER BY " +
                                    Keyset().OrderBy(q.ascending) + " LIMIT " + std::to_string(samples->every - steps),
                           "Position in " + path_);
            BindAll(back, q.binds);
            while (back.Step("Position in " + path_)) {
                ++steps;
                if (const auto at = samples->placeOf.find(sqlite3_column_int64(back.Get(), 0)); at != samples->placeOf.end()) {
                    return place(at->second + steps);
                }
            }
            if (steps >= samples->every) return std::nullopt;  // no sample where one should be
        }
        return place(steps);  // the walk reached the first entry
    }

    // The records shown (with the SQL filter when `withFilter`) in any of the disjoint `parts`.
    // The deleted mark is in no declared index: testing it would read every row beside its index
    // entry. So the records of each part are counted from an index alone, less the deleted ones
    // among them all: found from the engine's index of them, or where a file lacks it, by one
    // pass over the table.
    long long CountShown(bool withFilter, const std::vector<KeysetQuery>& parts) const {
        long long shown = 0;
        for (const KeysetQuery& part : parts) shown += CountWhere(withFilter, "", {}, part);
        return showDeleted_ ? shown : shown - CountDeleted(withFilter, parts);
    }

    // The records marked deleted in any of the disjoint `parts`.
    long long CountDeleted(bool withFilter, const std::vector<KeysetQuery>& parts) const {
        const std::string deleted = DeletedIndex() ? " INDEXED BY " + QuoteName(kDeletedIndex) : " NOT INDEXED";
        return CountWhere(withFilter, deleted, {std::string(kDeleted) + " <> 0"}, AnyOf(parts));
    }

    long long CountWhere(bool withFilter, const std::string& from, std::vector<std::string> where, const KeysetQuery& part) const {
        const bool filtered = withFilter && filterSql_;
        if (filtered) where.push_back("(" + filterSql_->sql + ")");
        where.insert(where.end(), part.where.begin(), part.where.end());
        Statement s(db_, "SELECT count(*) FROM " + QuoteName(table_) + from + Where(where), "Count of " + path_);
        int at = 1;
        if (filtered) {
            s.BindParams(at, filterSql_->params);
            at += static_cast<int>(filterSql_->params.size());
        }
        for (const EngineValue& v : part.binds) s.Bind(at++, v);
        s.Step("Count of " + path_);
        return static_cast<long long>(sqlite3_column_int64(s.Get(), 0));
    }

    // Whether the file holds the engine's index of deleted records. Tables get it when they are
    // made; a file made before gets it at its first count here, when this connection may make it.
    bool DeletedIndex() const {
        if (!deletedIndex_) {
            if (!HasIndex(kDeletedIndex) && !exclusive_) MakeIndex(DeletedIndexSql(table_), "Deleted index of " + path_);
            deletedIndex_ = HasIndex(kDeletedIndex);
        }
        return *deletedIndex_;
    }

    bool HasIndex(const std::string& name) const {
        Statement s(db_, "SELECT 1 FROM sqlite_master WHERE type = 'index' AND tbl_name = ? AND name = ?", "Index list of " + path_);
        s.Bind(1, table_);
        s.Bind(2, name);
        return s.Step("Index list of " + path_);
    }

    // Makes an index of the engine's own. Only a help: when it cannot be made (read-only file,
    // the writer busy) the reads work as before, and a writer that keeps the file busy is not
    // waited for long: the index can wait for a later open.
    void MakeIndex(const std::string& sql, const std::string& what) const {
        sqlite3_busy_timeout(db_, kEngineIndexWaitMs);
        try {
            Exec(db_, sql, what);
        } catch (const EADSDatabaseError&) {
        }
        sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    }

    // An index beside the declared ones that serves the filter: the fields the filter fixes to
    // a value (with the collation its comparison uses), then the columns of the current order,
    // so the rows of the filter are read in order without visiting any other row. Made once
    // per table file and kept (a reindex leaves it, a restructure makes a new file and the
    // next open makes it again); the declared-index list never shows it. Only a help: when it
    // cannot be made (read-only file, the writer busy, too many already) the filter works as
    // before.
    void FilterIndex() {
        if (fixedFields_.empty() || exclusive_) return;
        const FilterIndexPlan plan =
            PlanFilterIndex(fixedFields_, order_, fields_, [](const FieldDesc& f) { return QuoteName(f.name); });
        const std::string name = kFilterIndexPrefix + plan.name;
        try {
            Statement existing(db_, "SELECT count(*), sum(name = ?2) FROM sqlite_master WHERE type = 'index' AND tbl_name = ?1 "
                                    "AND substr(name, 1, length(?3)) = ?3", "Index list of " + path_);
            existing.Bind(1, table_);
            existing.Bind(2, name);
            existing.Bind(3, std::string(kFilterIndexPrefix));
            existing.Step("Index list of " + path_);
            if (sqlite3_column_int(existing.Get(), 1) > 0 || sqlite3_column_int(existing.Get(), 0) >= kMaxFilterIndexes) return;
            statements_.clear();
            sqlMemo_.clear();
            MakeIndex("CREATE INDEX IF NOT EXISTS " + QuoteName(name) + " ON " + QuoteName(table_) + " (" + plan.columns + ")",
                      "Filter index of " + path_);
        } catch (const EADSDatabaseError&) {
        }
    }

    // Runs a write; a duplicate key names the unique index it violates, as callers look for it
    // (the primary index, or another).
    void StepWrite(Statement& s, const std::string& what) {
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

    void RequireExclusive(const std::string& what) const {
        if (!exclusive_) RaiseEngineError(ads::kLockedByOther, what + " needs table " + path_ + " opened exclusively");
    }

    void CheckWidth(const std::vector<EngineValue>& values) const {
        if (values.size() != fields_.size()) RaiseEngineError(ads::kIoError, "Record of wrong width for " + path_);
    }

    int FieldIndex(const std::string& name) const {
        for (size_t i = 0; i < fields_.size(); ++i) {
            if (SameText(fields_[i].name, name)) return static_cast<int>(i);
        }
        return -1;
    }

    std::vector<size_t> IndexColumns(const std::string& indexName) const {
        if (SameText(indexName, orderName_)) return order_;
        for (const IndexDesc& index : Indexes()) {
            if (!SameText(index.name, indexName)) continue;
            std::vector<size_t> columns;
            for (const std::string& part : SplitIndexExpression(index.expression)) {
                const int at = FieldIndex(part);
                if (at >= 0) columns.push_back(static_cast<size_t>(at));
            }
            return columns;
        }
        RaiseEngineError(ads::kIndexDamaged, "Table " + path_ + " has no index " + indexName);
    }

    void ResolveTableName() {
        const std::string base = RemoveExtension(FileNameOf(path_));
        std::vector<std::string> tables;
        Statement s(db_, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'",
                    "Cannot read table " + path_);
        while (s.Step("Cannot read table " + path_)) tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s.Get(), 0)));
        if (std::find(tables.begin(), tables.end(), base) != tables.end()) {
            table_ = base;
        } else if (tables.size() == 1) {
            // A file renamed as a whole (a restructure renames its new file into place).
            table_ = tables.front();
            if (exclusive_) {
                Exec(db_, "ALTER TABLE " + QuoteName(table_) + " RENAME TO " + QuoteName(base), "Cannot rename table in " + path_);
                table_ = base;
            }
        } else if (tables.empty()) {
            RaiseEngineError(ads::kFileNotFound, "Table " + path_ + " not found: its file holds no table");
        } else {
            RaiseEngineError(ads::kStructureDamaged, "File " + path_ + " holds no table " + base);
        }
    }

    void LoadFields() {
        Statement s(db_, "SELECT name, type FROM pragma_table_info(?) ORDER BY cid", "Cannot read table " + path_);
        s.Bind(1, table_);
        bool hasRecNo = false, hasDeleted = false;
        while (s.Step("Cannot read table " + path_)) {
            const std::string name = reinterpret_cast<const char*>(sqlite3_column_text(s.Get(), 0));
            const auto* declared = reinterpret_cast<const char*>(sqlite3_column_text(s.Get(), 1));
            if (name == kRecNo) {
                hasRecNo = true;
                continue;
            }
            if (name == kDeleted) {
                hasDeleted = true;
                continue;
            }
            FieldDesc f;
            f.name = name;
            if (!ParseDeclaredType(declared ? declared : "", f)) RaiseEngineError(ads::kStructureDamaged, "Field " + name + " of " + path_ + " has an unknown type");
            fields_.push_back(f);
        }
        if (!hasRecNo || !hasDeleted || fields_.empty()) RaiseEngineError(ads::kStructureDamaged, "File " + path_ + " is not a table of this system");
    }

    std::string Columns() const {
        std::string columns = std::string(kRecNo) + ", " + kDeleted;
        for (const FieldDesc& f : fields_) columns += ", " + QuoteName(f.name);
        return columns;
    }

    Statement& Cached(const std::string& sql) {
        auto it = statements_.find(sql);
        if (it == statements_.end()) {
            it = statements_.emplace(sql, std::make_unique<Statement>(db_, sql, "Query of " + path_)).first;
        }
        return *it->second;
    }

    std::vector<std::string> BaseConditions(bool withFilter) const {
        std::vector<std::string> where;
        if (!showDeleted_) where.push_back(std::string(kDeleted) + " = 0");
        if (withFilter && filterSql_) where.push_back("(" + filterSql_->sql + ")");
        return where;
    }

    static std::string Where(const std::vector<std::string>& conditions) {
        std::string sql;
        for (const std::string& c : conditions) sql += (sql.empty() ? " WHERE " : " AND ") + c;
        return sql;
    }

    // The keyset queries of the current order.
    KeysetOrder Keyset() const {
        std::vector<std::string> columns;
        bool neverNull = true;
        for (size_t column : order_) {
            columns.push_back(QuoteName(fields_[column].name));
            neverNull = neverNull && fields_[column].Type() == FieldType::Char;
        }
        return KeysetOrder(std::move(columns), neverNull, kRecNo);
    }

    // The field values of the row `stmt` stands on (a query of Columns()).
    std::vector<EngineValue> RowValues(sqlite3_stmt* stmt) const {
        std::vector<EngineValue> values;
        values.reserve(fields_.size());
        for (size_t i = 0; i < fields_.size(); ++i) values.push_back(ReadColumn(stmt, static_cast<int>(i) + 2, fields_[i]));
        return values;
    }

    void Load(sqlite3_stmt* stmt) {
        recNo_ = sqlite3_column_int64(stmt, 0);
        deleted_ = sqlite3_column_int(stmt, 1) != 0;
        current_ = RowValues(stmt);
        onRecord_ = true;
        eof_ = bof_ = false;
    }

    void Clear(bool keepFlags) {
        onRecord_ = false;
        current_.assign(fields_.size(), std::monostate{});
        recNo_ = 0;
        deleted_ = false;
        if (!keepFlags) eof_ = bof_ = false;
    }

    // The first row in key order (ascending or descending) satisfying `extra` and the base
    // conditions; loads it when found. With a page direction, the rows after it are read ahead
    // for the next steps that way. A memo key names a query whose text depends only on the
    // order and filter, so it is built once.
    bool FetchFirst(const std::vector<std::string>& extra, const std::vector<EngineValue>& binds, bool ascending,
                    int pageDirection = 0, int memoKey = -1) {
        std::string* sql = memoKey >= 0 ? &sqlMemo_[memoKey] : nullptr;
        std::string built;
        if (!sql || sql->empty()) {
            std::vector<std::string> where = BaseConditions(true);
            where.insert(where.end(), extra.begin(), extra.end());
            built = "SELECT " + Columns() + " FROM " + QuoteName(table_) + Where(where) + " ORDER BY " + Keyset().OrderBy(ascending) +
                    (pageDirection ? " LIMIT " + std::to_string(kPageRows) : " LIMIT 1");
            if (sql) *sql = built;
        }
        Statement& s = Cached(sql ? *sql : built);
        const StatementUse use(s);
        int at = 1;
        if (filterSql_) {
            s.BindParams(at, filterSql_->params);
            at += static_cast<int>(filterSql_->params.size());
        }
        for (const EngineValue& v : binds) s.Bind(at++, v);
        // Taken before the read: a commit of another connection during it makes the rows read
        // ahead count as old.
        if (pageDirection) aheadVersion_ = DataVersion();
        const bool found = s.Step("Read of " + path_);
        if (found) Load(s.Get());
        if (found && pageDirection) {
            try {
                while (s.Step("Read of " + path_)) {
                    ahead_.emplace_back(sqlite3_column_int64(s.Get(), 0), RowValues(s.Get()));
                    aheadDeleted_.push_back(sqlite3_column_int(s.Get(), 1) != 0);
                }
            } catch (const EADSDatabaseError&) {
                Reposition();  // read-ahead is only a help; the next step reads again
            }
            aheadDirection_ = pageDirection;
        }
        return found;
    }

    // One step forward (+1) or back (-1) in the cursor's order: from the rows read ahead when
    // there are some for this direction, else from the table.
    bool Step(int direction) {
        if (aheadDirection_ == direction && !ahead_.empty() && DataVersion() == aheadVersion_) {
            auto [recNo, values] = std::move(ahead_.front());
            const bool deleted = aheadDeleted_.front();
            ahead_.pop_front();
            aheadDeleted_.pop_front();
            Place(recNo, std::move(values), deleted);
            return true;
        }
        Reposition();
        const bool ascending = (direction > 0) != descending_;
        return ascending ? Successor(direction) : Predecessor(direction);
    }

    // Changes when another connection (another process, or another table object here) commits
    // to the file; this connection's own commits leave it.
    long long DataVersion() {
        Statement& s = Cached("PRAGMA data_version");
        const StatementUse use(s);
        s.Step("Read of " + path_);
        return sqlite3_column_int64(s.Get(), 0);
    }

    void Reposition() {
        ahead_.clear();
        aheadDeleted_.clear();
        aheadDirection_ = 0;
    }

    void ConfigChanged() {
        changed_ = true;
        Reposition();
        sqlMemo_.clear();
    }

    // Makes a known row current without reading it again.
    void Place(long long recNo, std::vector<EngineValue> values, bool deleted) {
        recNo_ = recNo;
        current_ = std::move(values);
        deleted_ = deleted;
        onRecord_ = true;
        eof_ = bof_ = false;
    }

    using Move = std::function<bool()>;

    // Runs a move, then skips records that fail a filter tested in C++; sets Eof/Bof when it
    // runs off the end (both when a move to an end finds nothing: the view is empty).
    bool Walk(const Move& move, bool forward, bool toEnd = false) {
        while (move()) {
            if (!filterCpp_ || filterCpp_->Matches(ValuesRecord(current_, fields_))) return true;
        }
        Clear(false);
        (forward ? eof_ : bof_) = true;
        if (toEnd) eof_ = bof_ = true;
        return false;
    }

    // The first record in the cursor's order (+1) or the last (-1), and then the steps on.
    Move Extreme(int direction) {
        return [this, direction, started = false]() mutable {
            if (started) return Step(direction);
            started = true;
            const bool ascending = (direction > 0) != descending_;
            return FetchFirst({}, {}, ascending, direction, ascending ? 3 : 4);
        };
    }

    std::vector<EngineValue> CurrentKey() const {
        std::vector<EngineValue> key;
        for (size_t column : order_) key.push_back(current_[column]);
        return key;
    }

    // Binds the filter's values, then `binds`.
    void BindAll(Statement& s, const std::vector<EngineValue>& binds) const {
        int at = 1;
        if (filterSql_) {
            s.BindParams(at, filterSql_->params);
            at += static_cast<int>(filterSql_->params.size());
        }
        for (const EngineValue& v : binds) s.Bind(at++, v);
    }

    // The next record after the current one in ascending key order; `direction` is the step
    // the caller makes, for reading ahead.
    bool Successor(int direction) { return FetchAny(Keyset().After(CurrentKey(), recNo_), direction, 1); }

    // The record before the current one in ascending key order.
    bool Predecessor(int direction) { return FetchAny(Keyset().Before(CurrentKey(), recNo_), direction, 2); }

    // Runs the queries of a neighbour search in turn until one finds a row. A row-value query
    // is kept prepared under `memoKey` and reads ahead in `direction`.
    bool FetchAny(const std::vector<KeysetQuery>& queries, int direction, int memoKey) {
        for (const KeysetQuery& q : queries) {
            if (q.rowValue ? FetchFirst(q.where, q.binds, q.ascending, direction, memoKey) : FetchFirst(q.where, q.binds, q.ascending)) {
                return true;
            }
        }
        return false;
    }

    // For a nearest seek: the first row whose leading segments come after `key`.
    Move Beyond(const std::vector<EngineValue>& key, bool ascending) {
        return [this, queries = Keyset().Beyond(key, ascending), started = false]() mutable {
            if (started) return Step(+1);
            started = true;
            return FetchAny(queries, 0, -1);
        };
    }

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
    // Rows read ahead by the last forward or backward step, served by the next steps in the
    // same direction while no other connection has written to the file; dropped by anything
    // else than re-reading or writing the current record without moving its key.
    std::deque<std::pair<long long, std::vector<EngineValue>>> ahead_;
    std::deque<bool> aheadDeleted_;
    int aheadDirection_ = 0;  // +1 Next, -1 Prior
    long long aheadVersion_ = 0;  // DataVersion() when they were read: served only while it holds
    std::map<int, std::string> sqlMemo_;  // step queries of the current order and filter

    std::vector<size_t> order_;
    std::string orderName_;
    bool descending_ = false;
    std::optional<Expression> filter_;  // as set; rows read by record number are tested with it
    std::optional<SqlFragment> filterSql_;
    std::optional<Expression> filterCpp_;
    std::vector<FixedField> fixedFields_;  // the fields the filter holds equal to a value
    bool showDeleted_ = false;
    std::uint64_t stamp_ = 0;   // the last ChangeStamp
    long long dataVersion_ = 0;  // SQLite's data_version when it was taken
    bool changed_ = false;       // a write, or another order, filter or deleted setting, since
    std::unique_ptr<Transaction> batch_;  // open between BeginWrites and EndWrites

    bool onRecord_ = false, eof_ = false, bof_ = false, deleted_ = false;
    long long recNo_ = 0;
    std::vector<EngineValue> current_;
    std::set<long long> locks_;
};

}  // namespace

std::string DeclaredType(const FieldDesc& field) {
    if (!FieldTypeOfLetter(field.type)) return {};
    return std::string(Describe(field.Type()).sqlType) + "(" + std::to_string(field.length) + "," + std::to_string(field.decimals) + ")";
}

bool ParseDeclaredType(const std::string& declared, FieldDesc& field) {
    const size_t open = declared.find('(');
    const std::optional<FieldType> type = FieldTypeOfSqlType(UpperCase(Trim(declared.substr(0, open))));
    if (!type) return false;
    field.type = Describe(*type).letter;
    if (open != std::string::npos) {
        const std::string args = declared.substr(open + 1, declared.find(')') - open - 1);
        field.length = static_cast<int>(StrToIntDef0(GetToken(args, 1, ',')));
        field.decimals = static_cast<int>(StrToIntDef0(GetToken(args, 2, ',')));
    }
    return true;
}

ExprSchema ExprSchemaOf(const std::vector<FieldDesc>& fields) {
    ExprSchema schema;
    for (const FieldDesc& f : fields) {
        ExprType type = ExprType::Text;
        switch (f.Type()) {
            case FieldType::Logical: type = ExprType::Logical; break;
            case FieldType::Numeric: case FieldType::Double: case FieldType::Integer: case FieldType::AutoInc: type = ExprType::Number; break;
            case FieldType::Date: type = ExprType::Date; break;
            default: break;
        }
        schema.push_back({f.name, type});
    }
    return schema;
}

ExprValue ToExprValue(const EngineValue& value, const FieldDesc& field) {
    const ExprType type = ExprSchemaOf({field}).front().type;
    if (IsNull(value)) return ExprValue::Null(type);
    switch (type) {
        case ExprType::Logical: return ExprValue::OfLogical(std::get<long long>(value) != 0);
        case ExprType::Number:
            return ExprValue::OfNumber(std::holds_alternative<double>(value) ? std::get<double>(value)
                                                                            : static_cast<double>(std::get<long long>(value)));
        case ExprType::Date: return ExprValue::OfDate(std::get<std::string>(value));
        case ExprType::Text:
            if (const auto* b = std::get_if<Blob>(&value)) return ExprValue::OfText(b->bytes);
            return ExprValue::OfText(std::get<std::string>(value));
    }
    return ExprValue::Null(type);
}

bool SqliteEngine::Exists(const std::string& path) const { return ::access(path.c_str(), F_OK) == 0; }

namespace {

// The file image of a new table with its indexes, built in memory and marked for WAL (the file
// format's read and write versions 2), so it is complete before any other process can see it.
std::string NewTableImage(const std::string& path, const std::vector<FieldDesc>& fields, const std::vector<IndexDesc>& indexes) {
    const std::string what = "Cannot create table " + path;
    const std::string table = RemoveExtension(FileNameOf(path));
    std::string columns = std::string(kRecNo) + " INTEGER PRIMARY KEY, " + kDeleted + " INTEGER NOT NULL DEFAULT 0";
    for (const FieldDesc& f : fields) {
        columns += ", " + QuoteName(f.name) + " " + DeclaredType(f);
        if (f.Type() == FieldType::Char) columns += " NOT NULL DEFAULT '' COLLATE RTRIM";
        if (f.Type() == FieldType::Date || f.Type() == FieldType::TimeStamp) columns += " COLLATE RTRIM";
    }
    const Connection db = OpenConnection(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, what);
    Exec(db.get(), "CREATE TABLE " + QuoteName(table) + " (" + columns + ")", what);
    for (const IndexDesc& index : indexes) Exec(db.get(), CreateIndexSql(table, fields, index), what);
    Exec(db.get(), DeletedIndexSql(table), what);
    sqlite3_int64 size = 0;
    const std::unique_ptr<unsigned char, decltype(&sqlite3_free)> bytes(sqlite3_serialize(db.get(), "main", &size, 0), &sqlite3_free);
    if (!bytes || size < 100) RaiseEngineError(ads::kIoError, what + ": out of memory");
    std::string image(reinterpret_cast<const char*>(bytes.get()), static_cast<size_t>(size));
    image[18] = image[19] = 2;
    return image;
}

// The folder of a file's path, "." for a bare name.
std::string FolderPathOf(const std::string& path) {
    const std::string folder = FolderOf(path);
    return folder.empty() ? "." : folder;
}

// Makes the file of `path` durable in its folder.
void SyncFolderOf(const std::string& path) {
    const int fd = ::open(FolderPathOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// True when the file at `path` holds no table: what a creation killed before it finished left
// (an empty file, or a database without tables).
bool HoldsNoTable(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    if (st.st_size == 0) return true;
    try {
        const Connection db = OpenConnection(path, SQLITE_OPEN_READONLY, "Cannot read " + path);
        Statement s(db.get(), "SELECT count(*) FROM sqlite_master WHERE type = 'table'", "Cannot read " + path);
        return s.Step("Cannot read " + path) && sqlite3_column_int(s.Get(), 0) == 0;
    } catch (const EADSDatabaseError&) {
        return false;
    }
}

// Deletes the files of a table no one uses, its write-ahead log and its index with it.
void UnlinkFiles(const std::vector<std::string>& files) {
    for (const std::string& file : files) {
        if (::unlink(file.c_str()) != 0 && errno != ENOENT) {
            RaiseEngineError(ads::kIoError, "Cannot delete " + file + ": " + std::strerror(errno));
        }
    }
}

}  // namespace

void SqliteEngine::CreateTable(const std::string& path, const std::vector<FieldDesc>& fields, const std::vector<IndexDesc>& indexes) {
    const std::string what = "Cannot create table " + path;
    const std::string image = NewTableImage(path, fields, indexes);
    // Written to a file without a name, then linked under its name in one step: a process killed
    // at any moment leaves either no table or the whole table, and of several processes creating
    // the same table at once the first one's link wins.
    const int fd = ::open(FolderPathOf(path).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd < 0) RaiseEngineError(ads::kIoError, what + ": " + std::strerror(errno));
    const auto fail = [&](int error) {
        ::close(fd);
        RaiseEngineError(ads::kIoError, what + ": " + std::strerror(error));
    };
    for (size_t written = 0; written < image.size();) {
        const ssize_t n = ::write(fd, image.data() + written, image.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) fail(n < 0 ? errno : ENOSPC);
        written += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0) fail(errno);
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    const auto link = [&] { return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno; };
    int error = link();
    if (error == EEXIST && HoldsNoTable(path)) {
        // Left by a creation that was killed: made again while no one has it open.
        const LockFile lock = OpenTableLock(path);
        if (lock.Set(0, 1, F_WRLCK) == 0 && HoldsNoTable(path)) {
            UnlinkFiles({path, path + "-wal", path + "-shm"});
            error = link();
        }
    }
    ::close(fd);
    if (error == EEXIST) RaiseEngineError(ads::kIoError, what + ": the file exists");
    if (error != 0) RaiseEngineError(ads::kIoError, what + ": " + std::strerror(error));
    SyncFolderOf(path);
}

void SqliteEngine::ReplaceTable(const std::string& path, const std::string& replacement) {
    PositionSamples::Process().Forget(path);
    // The table at `path` was closed with its journal folded in, so its -wal and -shm hold
    // nothing; they go first, so they can never be taken for the new file's.
    UnlinkFiles({path + "-wal", path + "-shm"});
    if (::rename(replacement.c_str(), path.c_str()) != 0) {
        RaiseEngineError(ads::kIoError, "Cannot replace table " + path + ": " + std::strerror(errno));
    }
    SyncFolderOf(path);
}

std::unique_ptr<EngineTable> SqliteEngine::Open(const std::string& path, bool exclusive) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) RaiseEngineError(ads::kFileNotFound, "Table " + path + " not found");
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) RaiseEngineError(ads::kReadOnlyFile, "Table " + path + " is read-only");
    return std::make_unique<SqliteTable>(path, exclusive);
}

bool SqliteEngine::Remove(const std::string& path) {
    const LockFile lock = OpenTableLock(path);
    // Every open of the table holds byte 0; the exclusive lock is had only when none does, and
    // keeps a new open out until the files are gone.
    if (lock.Set(0, 1, F_WRLCK) != 0) return false;
    PositionSamples::Process().Forget(path);
    UnlinkFiles({path, path + "-wal", path + "-shm", lock.Path()});
    return true;
}

Engine& EmbeddedEngine() {
    static SqliteEngine engine;
    return engine;
}

}  // namespace kv
