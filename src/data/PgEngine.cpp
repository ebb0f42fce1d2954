#include "data/PgEngine.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <cstdint>
#include <functional>
#include <set>

#include "data/CursorState.h"
#include "data/EngineValues.h"
#include "data/KeyText.h"
#include "data/PgConnection.h"
#include "data/SqliteEngine.h"
#include "util/Clock.h"
#include "util/DateText.h"
#include "util/FileUtil.h"
#include "util/StrUtil.h"
#include "util/Trace.h"

namespace kv {

namespace {

constexpr const char* kRecNo = "\"_RECNO\"";
constexpr const char* kDeleted = "\"_DELETED\"";
constexpr int kEngineIndexWaitMs = 1000;  // the longest an engine's own index waits for the table's writers
constexpr size_t kMaxName = 63;   // PostgreSQL's identifier length
constexpr const char* kMadePrefix = "made ";  // the table's comment: the day it was made
constexpr int kAutoIncLock = -1;  // second key of the advisory lock an append with autoincrements takes
// The largest record number: 32 bits, as the record numbers of the xBase tables, so that a
// record's lock key holds it whole beside its table's (RecordLockKey).
constexpr long long kMaxRecNo = 4294967295LL;

[[noreturn]] void Raise(int code, const std::string& message) { throw EADSDatabaseError(code, message); }

// A name that fits an identifier (of `max` bytes): kept when short enough, else its end behind a
// hash of the whole.
std::string FitName(const std::string& name, size_t max = kMaxName) {
    if (name.size() <= max) return name;
    std::uint32_t hash = 2166136261u;
    for (unsigned char c : name) hash = (hash ^ c) * 16777619u;
    char head[10];
    std::snprintf(head, sizeof head, "%08x~", hash);
    return head + name.substr(name.size() - (max - 9));
}

std::string Qualified(const PgTableName& n) { return PgQuote(n.schema) + "." + PgQuote(n.table); }

const char* PgType(const FieldDesc& f) {
    switch (f.Type()) {
        case FieldType::Numeric:
        case FieldType::Double: return "float8";
        case FieldType::Integer:
        case FieldType::AutoInc: return "int8";
        case FieldType::Logical: return "int2";
        case FieldType::Binary: return "bytea";
        default: return "text";
    }
}

// The lowest value of a key segment: an empty (null) segment sorts as it, before every value.
const char* KeyFloor(const FieldDesc& f) {
    switch (f.Type()) {
        case FieldType::Numeric:
        case FieldType::Double: return "'-Infinity'::float8";
        case FieldType::Integer:
        case FieldType::AutoInc: return "'-9223372036854775808'::int8";
        case FieldType::Logical: return "'-1'::int2";
        case FieldType::Char: return nullptr;  // never null
        default: return "''";
    }
}

// A field as a key segment, and a bound value compared with it.
std::string KeyColumn(const FieldDesc& f) {
    const char* floor = KeyFloor(f);
    return floor ? "coalesce(" + PgQuote(f.name) + ", " + floor + ")" : PgQuote(f.name);
}
std::string KeyParam(const FieldDesc& f, size_t n) {
    const std::string p = "$" + std::to_string(n) + "::" + PgType(f);
    const char* floor = KeyFloor(f);
    return floor ? "coalesce(" + p + ", " + floor + ")" : p;
}

// Key columns and values with null folded into the lowest value, as the indexes hold them.
const KeysetDialect& KeysetSql() {
    static const KeysetDialect dialect{KeyColumn,
                                       [](size_t n, const FieldDesc* f) {
                                           return f ? KeyParam(*f, n) : "$" + std::to_string(n) + "::int8";
                                       },
                                       kRecNo, true};
    return dialect;
}

// The comment of an index: its declared name, expression and options.
std::string IndexComment(const IndexDesc& i) {
    return i.name + "|" + i.expression + "|" + (i.unique ? "UNIQUE" : "") + "|" + (i.descending ? "DESC" : "");
}
bool ParseIndexComment(const std::string& comment, IndexDesc& i) {
    if (std::count(comment.begin(), comment.end(), '|') != 3) return false;
    i.name = GetToken(comment, 1, '|');
    i.expression = GetToken(comment, 2, '|');
    i.unique = GetToken(comment, 3, '|') == "UNIQUE";
    i.descending = GetToken(comment, 4, '|') == "DESC";
    return !i.name.empty();
}

using Row = CursorRow;

// Makes a declared index of a table (inside the caller's transaction): its key columns as the
// engine compares them, and the declaration kept in the index's comment.
void MakeIndex(PgConnection& db, const PgTableName& table, const std::vector<FieldDesc>& fields, const IndexDesc& index,
               const std::string& what) {
    std::string columns;
    for (size_t at : DeclaredIndexFields(index, fields)) {
        if (!columns.empty()) columns += ", ";
        columns += "(" + KeyColumn(fields[at]) + ")" + (index.descending ? " DESC" : "");
    }
    const std::string physical = FitName(table.table + "/" + index.name);
    db.Run(std::string("CREATE ") + (index.unique ? "UNIQUE " : "") + "INDEX " + PgQuote(physical) + " ON " + Qualified(table) +
               " (" + columns + ")",
           what);
    db.Run("COMMENT ON INDEX " + PgQuote(table.schema) + "." + PgQuote(physical) + " IS " + db.Literal(IndexComment(index)), what);
}

class PgTable final : public EngineTable {
public:
    PgTable(const std::string& connInfo, const std::string& path, PgTableName name, bool exclusive)
        : path_(path), name_(std::move(name)), table_(Qualified(name_)), exclusive_(exclusive), db_(connInfo) {
        const std::string what = "Cannot open table " + path_;
        const PgResult found = db_.Exec(
            "SELECT c.oid FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
            "WHERE n.nspname = $1 AND c.relname = $2 AND c.relkind = 'r'",
            PgParams().Text(name_.schema).Text(name_.table), what);
        if (found.Rows() == 0) Raise(ads::kFileNotFound, "Table " + path_ + " not found");
        oid_ = found.Text(0, 0);
        lockKey_ = static_cast<std::int32_t>(static_cast<std::uint32_t>(std::stoul(oid_)));
        const PgResult use = db_.Exec(exclusive ? "SELECT pg_try_advisory_lock($1::int4, 0)" : "SELECT pg_try_advisory_lock_shared($1::int4, 0)",
                                      PgParams().Add(static_cast<long long>(lockKey_)), what);
        if (use.Text(0, 0) != "t") {
            Raise(ads::kLockedByOther, exclusive ? "Table " + path + " is open in another process; exclusive use refused"
                                                 : "Table " + path + " is opened exclusively by another process");
        }
        LoadFields();
        cursor_.Clear(false);
    }

    const std::vector<FieldDesc>& Fields() const override { return fields_; }
    bool Exclusive() const override { return exclusive_; }

    std::vector<IndexDesc> Indexes() const override {
        if (!indexes_) {
            std::vector<IndexDesc> result;
            const PgResult list = db_.Exec("SELECT obj_description(indexrelid, 'pg_class') FROM pg_index "
                                           "WHERE indrelid = $1::oid AND NOT indisprimary ORDER BY indexrelid",
                                           PgParams().Text(oid_), "Index list of " + path_);
            for (int r = 0; r < list.Rows(); ++r) {
                IndexDesc index;
                if (!list.Null(r, 0) && ParseIndexComment(list.Text(r, 0), index)) result.push_back(index);
            }
            indexes_ = result;
        }
        return *indexes_;
    }

    void CreateIndex(const IndexDesc& index) override {
        RequireExclusive("Create index");
        indexes_.reset();
        const std::string what = "Cannot create index " + index.name + " of " + path_;
        PgTransaction t(db_, what);
        MakeIndex(db_, name_, fields_, index, what);
        t.Commit();
    }

    void DropIndexes() override {
        RequireExclusive("Drop indexes");
        const std::string what = "Cannot drop index of " + path_;
        const PgResult list = db_.Exec(
            "SELECT c.relname FROM pg_index i JOIN pg_class c ON c.oid = i.indexrelid "
            "WHERE i.indrelid = $1::oid AND NOT i.indisprimary AND left(c.relname, length($2)) <> $2",
            PgParams().Text(oid_).Text(kEngineIndexPrefix), what);
        for (int r = 0; r < list.Rows(); ++r) db_.Run("DROP INDEX " + PgQuote(name_.schema) + "." + PgQuote(list.Text(r, 0)), what);
        indexes_.reset();
        Reposition();
        cursor_.ClearOrder();
    }

    void CloseKeepingExclusiveUse() override {
        RequireExclusive("Closing for a table swap");  // the session keeps the lock until this object ends
    }

    void Zap() override {
        RequireExclusive("Zap");
        Reposition();
        db_.Exec("DELETE FROM " + table_, "Zap " + path_);
        cursor_.Clear(false);
    }

    void SetOrder(const std::string& indexName) override {
        Reposition();
        if (cursor_.SetOrder(indexName, Indexes())) FilterIndex();
    }

    std::string Order() const override { return cursor_.OrderName(); }

    void SetReversed(bool reversed) override {
        if (cursor_.SetReversed(reversed)) Reposition();
    }

    bool Reversed() const override { return cursor_.Reversed(); }

    // A filter runs in the server's SQL; one the server cannot run is tested on each row read by
    // the evaluator.
    void SetFilter(const std::optional<Expression>& filter) override {
        Reposition();
        const bool compiled =
            cursor_.SetFilter(filter, SqlDialect::Postgres, [](const Expression& f) -> std::optional<SqlFragment> {
                try {
                    return f.ToSql(SqlDialect::Postgres);
                } catch (const EExpressionError&) {
                    return std::nullopt;
                }
            });
        if (compiled) FilterIndex();
    }

    void SetShowDeleted(bool show) override {
        if (cursor_.SetShowDeleted(show)) Reposition();
    }

    bool First() override {
        return FilterFallback([this] {
            Reposition();
            return cursor_.Walk(Extreme(+1), true, true);
        });
    }
    bool Last() override {
        return FilterFallback([this] {
            Reposition();
            return cursor_.Walk(Extreme(-1), false, true);
        });
    }
    bool Next() override {
        if (cursor_.Eof()) return false;
        if (cursor_.Bof() || !cursor_.OnRecord()) return First();
        return FilterFallback([this] { return cursor_.Walk([this] { return Step(+1); }, true); });
    }
    bool Prior() override {
        if (cursor_.Bof()) return false;
        if (cursor_.Eof() || !cursor_.OnRecord()) return Last();
        return FilterFallback([this] { return cursor_.Walk([this] { return Step(-1); }, false); });
    }

    bool Go(long long recNo) override {
        Reposition();
        const PgResult r = db_.Exec("SELECT " + Columns() + " FROM " + table_ + " WHERE " + kRecNo + " = $1::int8",
                                    PgParams().Add(recNo), "Go to record of " + path_);
        if (r.Rows() == 0) return false;
        cursor_.Place(ReadRow(r, 0));
        return true;
    }

    bool Refresh() override {
        if (!cursor_.OnRecord()) return false;
        if (!Go(cursor_.RecNo()) || !cursor_.CurrentShown()) {
            cursor_.Clear(true);
            return false;
        }
        return true;
    }

    bool Seek(const std::vector<EngineValue>& key, bool nearest) override {
        return FilterFallback([&] { return SeekKey(key, nearest); });
    }

    bool Eof() const override { return cursor_.Eof(); }
    bool Bof() const override { return cursor_.Bof(); }
    long long RecNo() const override { return cursor_.RecNo(); }
    const std::vector<EngineValue>& Current() const override { return cursor_.Current(); }
    bool CurrentDeleted() const override { return cursor_.CurrentDeleted(); }

    long long Count(bool respectFilter) const override {
        const std::string what = "Count of " + path_;
        if (!respectFilter || !cursor_.Filter()) {
            return std::stoll(db_.Exec("SELECT count(*) FROM " + table_ + Where({}, false), what).Text(0, 0));
        }
        return FilterFallback([&] {
            if (cursor_.FilterSql())
                return std::stoll(db_.Exec("SELECT count(*) FROM " + table_ + Where({}), FilterParams(), what).Text(0, 0));
            const PgResult all = db_.Exec("SELECT " + Columns() + " FROM " + table_ + Where({}), what);
            long long count = 0;
            for (int r = 0; r < all.Rows(); ++r) count += cursor_.Keeps(ReadRow(all, r).values);
            return count;
        });
    }

    long long Position(bool fromEnd) const override {
        if (!cursor_.OnRecord()) Raise(ads::kNoCurrentRecord, "No current record in " + path_);
        // Before the record in the cursor's order: below its key in ascending order, above it in
        // a descending index; after it the other way round.
        const std::string what = "Position in " + path_;
        return FilterFallback([&] {
            // One row-value range of the order's index, which the server walks as a range.
            const KeysetOrder keys = Keyset();
            const std::vector<EngineValue> key = cursor_.CurrentKey();
            const long long recNo = cursor_.RecNo();
            const KeysetQuery past = AnyOf(fromEnd == cursor_.Descending() ? keys.Before(key, recNo) : keys.After(key, recNo));
            PgParams params = FilterParams();
            const std::vector<std::string> condition = keys.Where(past, params.Size());
            for (const EngineValue& v : past.binds) params.Add(v);
            if (!cursor_.Evaluated())
                return std::stoll(db_.Exec("SELECT count(*) FROM " + table_ + Where(condition), params, what).Text(0, 0));
            const PgResult rows = db_.Exec("SELECT " + Columns() + " FROM " + table_ + Where(condition), params, what);
            long long count = 0;
            for (int r = 0; r < rows.Rows(); ++r) count += cursor_.Keeps(ReadRow(rows, r).values);
            return count;
        });
    }

    // Positions are counted by the server, where the table's data lives; nothing is kept here.
    void PreparePositions() override {}
    bool PositionsPrepared() const override { return true; }

    void Interrupt() override { db_.Cancel(); }

    long long Insert(std::vector<EngineValue> values) override {
        CheckWidth(values);
        Reposition();
        const std::string what = "Append to " + path_;
        PgTransaction t(db_, what);
        bool locked = false;
        for (size_t i = 0; i < fields_.size(); ++i) {
            values[i] = NormalizeValue(values[i], fields_[i]);
            if (fields_[i].Type() == FieldType::AutoInc && IsNull(values[i])) {
                // Appends that number records one after another, until each commits.
                if (!locked) db_.Exec("SELECT pg_advisory_xact_lock($1::int4, $2::int4)", PgParams().Add(static_cast<long long>(lockKey_)).Add(static_cast<long long>(kAutoIncLock)), what);
                locked = true;
                const PgResult next = db_.Exec("SELECT coalesce(max(" + PgQuote(fields_[i].name) + "), 0) + 1 FROM " + table_, what);
                values[i] = std::stoll(next.Text(0, 0));
            }
        }
        std::string names, marks;
        PgParams params;
        for (size_t i = 0; i < fields_.size(); ++i) {
            names += ", " + PgQuote(fields_[i].name);
            marks += ", $" + std::to_string(i + 1) + "::" + PgType(fields_[i]);
            params.Add(values[i]);
        }
        long long recNo = 0;
        try {
            const PgResult r = db_.Exec("INSERT INTO " + table_ + " (" + kDeleted + names + ") VALUES (0" + marks + ") RETURNING " + kRecNo,
                                        params, what);
            recNo = std::stoll(r.Text(0, 0));
        } catch (const EADSDatabaseError& e) {
            RaiseDuplicate(e, what);
        }
        t.Commit();
        cursor_.Place(Row{recNo, false, std::move(values)});
        return recNo;
    }

    void Update(long long recNo, std::vector<EngineValue> values, const std::vector<size_t>& columns) override {
        CheckWidth(values);
        if (columns.empty()) return;
        Reposition();
        for (size_t i = 0; i < values.size(); ++i) values[i] = NormalizeValue(values[i], fields_[i]);
        std::string sets;
        PgParams params;
        int at = 0;
        for (size_t i : columns) {
            const FieldDesc& f = fields_.at(i);
            ++at;
            sets += (at > 1 ? ", " : "") + PgQuote(f.name) + " = $" + std::to_string(at) + "::" + PgType(f);
            params.Add(values[i]);
        }
        params.Add(recNo);
        const std::string what = "Post to " + path_;
        try {
            db_.Exec("UPDATE " + table_ + " SET " + sets + " WHERE " + kRecNo + " = $" + std::to_string(at + 1) + "::int8", params,
                     what);
        } catch (const EADSDatabaseError& e) {
            RaiseDuplicate(e, what);
        }
        cursor_.Written(recNo, std::move(values));
    }

    void SetDeleted(long long recNo, bool deleted) override {
        Reposition();
        db_.Exec(std::string("UPDATE ") + table_ + " SET " + kDeleted + " = $1::int2 WHERE " + kRecNo + " = $2::int8",
                 PgParams().Add(deleted ? 1LL : 0LL).Add(recNo), std::string(deleted ? "Delete in " : "Recall in ") + path_);
        cursor_.MarkedDeleted(recNo, deleted);
    }

    void LockRecord(long long recNo) override {
        if (locks_.count(recNo)) return;
        if (recNo <= 0 || recNo > kMaxRecNo) Raise(ads::kIoError, "Record " + std::to_string(recNo) + " of " + path_ + " cannot be locked");
        const PgResult r = db_.Exec("SELECT pg_try_advisory_lock($1::int8)", PgParams().Add(RecordLockKey(recNo)), "Cannot lock record of " + path_);
        if (r.Text(0, 0) != "t") Raise(ads::kLockedByOther, "Record " + std::to_string(recNo) + " of " + path_ + " is locked by another user");
        locks_.insert(recNo);
    }

    void UnlockRecord(long long recNo) override {
        if (!locks_.count(recNo)) Raise(ads::kNotLocked, "Record " + std::to_string(recNo) + " of " + path_ + " is not locked");
        db_.Exec("SELECT pg_advisory_unlock($1::int8)", PgParams().Add(RecordLockKey(recNo)), "Cannot unlock record of " + path_);
        locks_.erase(recNo);
    }

    bool HoldsLock(long long recNo) const override { return locks_.count(recNo) != 0; }

    std::string ExtractKey(const std::string& indexName) const override { return cursor_.ExtractKey(indexName, Indexes()); }

    std::vector<EngineValue> KeyValues(const std::string& indexName, const std::string& key) const override {
        return cursor_.KeyValues(indexName, key, Indexes());
    }

    // Record numbers and deleted marks travel with the records; values are matched by field name
    // and take the target's sizes.
    void CopyContentsTo(EngineTable& targetTable) override {
        auto* target = dynamic_cast<PgTable*>(&targetTable);
        if (!target) Raise(ads::kIoError, "Copy between engines is not supported");
        const std::string what = "Copy " + path_ + " to " + target->path_;
        const PgResult all = db_.Exec("SELECT " + Columns() + " FROM " + table_ + " ORDER BY " + kRecNo, what);
        std::string names, marks;
        for (size_t i = 0; i < target->fields_.size(); ++i) {
            names += ", " + PgQuote(target->fields_[i].name);
            marks += ", $" + std::to_string(i + 3) + "::" + PgType(target->fields_[i]);
        }
        const std::string insert = "INSERT INTO " + target->table_ + " (" + kRecNo + ", " + kDeleted + names + ") VALUES ($1::int8, $2::int2" +
                                   marks + ")";
        PgTransaction t(target->db_, what);
        for (int r = 0; r < all.Rows(); ++r) {
            const Row row = ReadRow(all, r);
            PgParams params;
            params.Add(row.recNo).Add(row.deleted ? 1LL : 0LL);
            for (const FieldDesc& f : target->fields_) {
                const int at = FieldIndex(f.name);
                params.Add(NormalizeValue(at < 0 ? EngineValue{} : row.values[static_cast<size_t>(at)], f));
            }
            target->db_.Exec(insert, params, what);
        }
        target->db_.Exec("SELECT setval(pg_get_serial_sequence($1, '_RECNO'), coalesce(max(" + std::string(kRecNo) + "), 0) + 1, false) FROM " +
                             target->table_,
                         PgParams().Text(target->table_), what);
        t.Commit();
    }

private:
    // A duplicate key names the unique index it violates, as callers look for it.
    [[noreturn]] void RaiseDuplicate(const EADSDatabaseError& e, const std::string& what) const {
        if (e.Code() != ads::kDuplicateKey) throw e;
        std::string index = "?";
        const std::string message = e.what();
        for (const IndexDesc& i : Indexes()) {
            if (message.find("[" + FitName(name_.table + "/" + i.name) + "]") != std::string::npos) index = i.name;
        }
        throw EADSDatabaseError(ads::kDuplicateKey, what + ": duplicate key in index " + index);
    }

    // The first record whose leading segments equal the key, or seeking the nearest, the first at
    // or after it in the index's order.
    bool SeekKey(const std::vector<EngineValue>& key, bool nearest) {
        Reposition();
        const std::vector<EngineValue> values = cursor_.SeekKey(key);
        const KeysetOrder keys = Keyset();
        std::vector<KeysetQuery> queries{keys.Equal(values, !cursor_.Descending())};
        if (nearest) {
            for (KeysetQuery& q : keys.Beyond(values, !cursor_.Descending())) queries.push_back(std::move(q));
        }
        return cursor_.Walk(cursor_.SeekMoves([this, queries] { return FetchAny(queries, +1); },
                                              [this](int direction) { return Step(direction); }, values, nearest),
                            true);
    }

    // The key of a record's lock in the one-key (bigint) space of advisory locks, apart from the
    // two-key space of the table's own locks: the table's OID in the high 32 bits, the record
    // number in the low 32, so no two records of any tables share a key.
    long long RecordLockKey(long long recNo) const {
        return static_cast<long long>((static_cast<std::uint64_t>(static_cast<std::uint32_t>(lockKey_)) << 32) |
                                      static_cast<std::uint64_t>(recNo));
    }

    void RequireExclusive(const std::string& what) const {
        if (!exclusive_) Raise(ads::kLockedByOther, what + " needs table " + path_ + " opened exclusively");
    }

    void CheckWidth(const std::vector<EngineValue>& values) const {
        if (values.size() != fields_.size()) Raise(ads::kIoError, "Record of wrong width for " + path_);
    }

    int FieldIndex(const std::string& name) const {
        for (size_t i = 0; i < fields_.size(); ++i) {
            if (SameText(fields_[i].name, name)) return static_cast<int>(i);
        }
        return -1;
    }

    void LoadFields() {
        const PgResult columns = db_.Exec("SELECT attname, col_description(attrelid, attnum) FROM pg_attribute "
                                          "WHERE attrelid = $1::oid AND attnum > 0 AND NOT attisdropped ORDER BY attnum",
                                          PgParams().Text(oid_), "Cannot read table " + path_);
        bool hasRecNo = false, hasDeleted = false;
        for (int r = 0; r < columns.Rows(); ++r) {
            const std::string name = columns.Text(r, 0);
            if (name == "_RECNO") {
                hasRecNo = true;
                continue;
            }
            if (name == "_DELETED") {
                hasDeleted = true;
                continue;
            }
            FieldDesc f;
            f.name = name;
            if (columns.Null(r, 1) || !ParseDeclaredType(columns.Text(r, 1), f))
                Raise(ads::kStructureDamaged, "Field " + name + " of " + path_ + " has an unknown type");
            fields_.push_back(f);
        }
        if (!hasRecNo || !hasDeleted || fields_.empty()) Raise(ads::kStructureDamaged, "Table " + path_ + " is not a table of this system");
    }

    std::string Columns() const {
        std::string columns = std::string(kRecNo) + ", " + kDeleted;
        for (const FieldDesc& f : fields_) columns += ", " + PgQuote(f.name);
        return columns;
    }

    // The conditions of the rows shown and `extra`; the compiled filter's values, `withFilter`,
    // are the statement's first (FilterParams).
    std::string Where(const std::vector<std::string>& extra, bool withFilter = true) const {
        std::vector<std::string> where = extra;
        for (std::string& c : cursor_.Conditions(kDeleted, withFilter)) where.push_back(std::move(c));
        return CursorState::Where(where);
    }

    KeysetOrder Keyset() const { return cursor_.Keyset(KeysetSql()); }

    // An index beside the declared ones that serves the filter: the fields it fixes, as its
    // compiled comparison reads them, then the current order's key columns and the record number,
    // so the filtered rows come in order without a visit to any other row. Made once per table
    // and kept: without a declaration comment the index list never shows it, a reindex leaves
    // it, a restructure's new table gets it at its next such filter. Only a help: when it cannot
    // be made (too many already, the table's writers busy, no right to) the filter works as before.
    void FilterIndex() {
        if (cursor_.FixedFields().empty() || exclusive_) return;
        const FilterIndexPlan plan = PlanFilterIndex(cursor_.FixedFields(), cursor_.Order(), fields_,
                                                     [](const FieldDesc& f) { return "(" + KeyColumn(f) + ")"; });
        // Index names are per schema (folder): the table's name keeps them apart.
        const std::string prefix = kFilterIndexPrefix;
        const std::string name = prefix + FitName(name_.table + "/" + plan.name, kMaxName - prefix.size());
        const std::string what = "Filter index of " + path_;
        try {
            const PgResult existing = db_.Exec(
                "SELECT count(*), count(*) FILTER (WHERE c.relname = $2) FROM pg_index i JOIN pg_class c "
                "ON c.oid = i.indexrelid WHERE i.indrelid = $1::oid AND left(c.relname, length($3)) = $3",
                PgParams().Text(oid_).Text(name).Text(prefix), what);
            if (existing.Text(0, 1) != "0" || std::stoi(existing.Text(0, 0)) >= kMaxFilterIndexes) return;
            PgTransaction t(db_, what);
            db_.Run("SET LOCAL lock_timeout = " + std::to_string(kEngineIndexWaitMs), what);
            db_.Run("SET LOCAL client_min_messages = warning", what);  // another's index made meanwhile is no news
            db_.Run("CREATE INDEX IF NOT EXISTS " + PgQuote(name) + " ON " + table_ + " (" + plan.columns + ", " + kRecNo + ")",
                    what);
            t.Commit();
        } catch (const EADSDatabaseError&) {  // the index only speeds the filter up
            TraceIgnored("PostgreSQL: a filter index");
        }
    }

    PgParams FilterParams() const {
        PgParams params;
        if (cursor_.FilterSql()) params.Bind(cursor_.FilterSql()->params);
        return params;
    }

    // Runs a read; when the server fails on the compiled filter's values (an overflow, a number
    // out of its range), the evaluator takes the filter over and the read runs again.
    template <typename Read>
    auto FilterFallback(const Read& read) const -> decltype(read()) {
        try {
            return read();
        } catch (const EADSDatabaseError& e) {
            if (e.Code() != ads::kExpressionError || !cursor_.FilterSql()) throw;
        }
        cursor_.EvaluateFilter();
        return read();
    }

    Row ReadRow(const PgResult& r, int row) const {
        Row result;
        result.recNo = std::stoll(r.Text(row, 0));
        result.deleted = r.Text(row, 1) != "0";
        for (size_t i = 0; i < fields_.size(); ++i) result.values.push_back(r.Value(row, static_cast<int>(i) + 2, fields_[i]));
        return result;
    }

    // The first row in the query's key order (ascending or descending) satisfying its conditions;
    // with a step direction, the rows after it are kept for the next steps that way.
    bool Fetch(const KeysetQuery& q, int direction) {
        const KeysetOrder keys = Keyset();
        PgParams params = FilterParams();
        const std::vector<std::string> extra = keys.Where(q, params.Size());
        for (const EngineValue& v : q.binds) params.Add(v);
        const PgResult r = db_.Exec("SELECT " + Columns() + " FROM " + table_ + Where(extra) + " ORDER BY " + keys.OrderBy(q.ascending) +
                                        " LIMIT " + std::to_string(direction ? ReadAhead::kPageRows : 1),
                                    params, "Read of " + path_);
        if (r.Rows() == 0) return false;
        cursor_.Place(ReadRow(r, 0));
        cursor_.Ahead().Start(direction);
        for (int i = 1; i < r.Rows(); ++i) cursor_.Ahead().Keep(ReadRow(r, i));
        return true;
    }

    // One step forward (+1) or back (-1) in the cursor's order: from the rows read ahead when
    // there are some for this direction, else from the table after the current key.
    bool Step(int direction) {
        if (std::optional<Row> row = cursor_.Ahead().Take(direction)) {
            cursor_.Place(std::move(*row));
            return true;
        }
        Reposition();
        const KeysetOrder keys = Keyset();
        const std::vector<EngineValue> key = cursor_.CurrentKey();
        return FetchAny(cursor_.Ascending(direction) ? keys.After(key, cursor_.RecNo()) : keys.Before(key, cursor_.RecNo()),
                        direction);
    }

    // Runs the queries of a neighbour search in turn until one finds a row.
    bool FetchAny(const std::vector<KeysetQuery>& queries, int direction) {
        for (const KeysetQuery& q : queries) {
            if (Fetch(q, direction)) return true;
        }
        return false;
    }

    void Reposition() { cursor_.Ahead().Drop(); }

    using Move = std::function<bool()>;

    Move Extreme(int direction) {
        return [this, direction, started = false]() mutable {
            if (started) return Step(direction);
            started = true;
            KeysetQuery all;
            all.ascending = cursor_.Ascending(direction);
            return Fetch(all, direction);
        };
    }

    std::string path_;
    PgTableName name_;
    std::string table_;
    bool exclusive_;
    mutable PgConnection db_;
    std::string oid_;
    std::int32_t lockKey_ = 0;
    std::vector<FieldDesc> fields_;
    mutable std::optional<std::vector<IndexDesc>> indexes_;
    CursorState cursor_{fields_, path_};
    std::set<long long> locks_;
};

std::string ColumnDefinition(const FieldDesc& f) {
    std::string sql = PgQuote(f.name) + " " + PgType(f);
    switch (f.Type()) {
        case FieldType::Char: return sql + " COLLATE \"C\" NOT NULL DEFAULT ''";
        case FieldType::Date:
        case FieldType::TimeStamp: return sql + " COLLATE \"C\"";
        default: return sql;
    }
}

}  // namespace

PgTableName PgTableNameOf(const std::string& path, const std::string& rootFolder) {
    std::string folder = RemoveBackslash(FolderOf(path));
    const std::string root = RemoveBackslash(rootFolder);
    if (!root.empty() && folder.rfind(root + "/", 0) == 0) folder = folder.substr(root.size() + 1);
    else if (!root.empty() && folder == root) folder = ".";
    std::string table = UpperCase(FileNameOf(path));
    if (ExtractExt(table) == "ADT") table = RemoveExtension(table);
    return {FitName(folder), FitName(table)};
}

PgEngine::PgEngine(std::string connInfo, std::string rootFolder) : connInfo_(std::move(connInfo)), rootFolder_(std::move(rootFolder)) {}

PgEngine::~PgEngine() = default;

PgConnection& PgEngine::Session() const {
    // A child process never speaks on its parent's session (nor ends it): it makes its own.
    if (session_ && sessionPid_ != ::getpid()) (void)session_.release();
    if (!session_ || !session_->Alive()) {
        session_.reset();
        try {
            session_ = std::make_unique<PgConnection>(connInfo_);
        } catch (const EADSDatabaseError& e) {
            // A server that answered before and no longer does is a lost connection, not a setting.
            if (answered_) throw EADSDatabaseError(ads::kConnectionLost, e.what());
            throw;
        }
        answered_ = true;
        sessionPid_ = ::getpid();
    }
    return *session_;
}

bool PgEngine::Reachable() const {
    try {
        Session();
        return true;
    } catch (const EADSDatabaseError&) {
        return false;
    }
}

bool PgEngine::Exists(const std::string& path) const {
    const PgTableName n = PgTableNameOf(path, rootFolder_);
    return Session()
               .Exec("SELECT 1 FROM pg_class c JOIN pg_namespace s ON s.oid = c.relnamespace WHERE s.nspname = $1 AND c.relname = $2 AND c.relkind = 'r'",
                     PgParams().Text(n.schema).Text(n.table), "Cannot look for table " + path)
               .Rows() > 0;
}

void PgEngine::CreateTable(const std::string& path, const std::vector<FieldDesc>& fields,
                           const std::vector<IndexDesc>& indexes) {
    const std::string what = "Cannot create table " + path;
    if (Exists(path)) Raise(ads::kIoError, what + ": the table exists");
    const PgTableName n = PgTableNameOf(path, rootFolder_);
    PgConnection& db = Session();
    std::string columns = std::string(kRecNo) + " int8 GENERATED BY DEFAULT AS IDENTITY (MAXVALUE " + std::to_string(kMaxRecNo) +
                          ") PRIMARY KEY CHECK (" + kRecNo + " BETWEEN 1 AND " + std::to_string(kMaxRecNo) + "), " + kDeleted +
                          " int2 NOT NULL DEFAULT 0";
    for (const FieldDesc& f : fields) columns += ", " + ColumnDefinition(f);
    try {
        db.Run("CREATE SCHEMA IF NOT EXISTS " + PgQuote(n.schema), what);
    } catch (const EADSDatabaseError& e) {
        if (e.Code() != ads::kDuplicateKey) throw;  // made by another at the same moment
    }
    PgTransaction t(db, what);
    db.Run("CREATE TABLE " + Qualified(n) + " (" + columns + ")", what);
    for (const FieldDesc& f : fields) {
        db.Run("COMMENT ON COLUMN " + Qualified(n) + "." + PgQuote(f.name) + " IS " + db.Literal(DeclaredType(f)), what);
    }
    db.Run("COMMENT ON TABLE " + Qualified(n) + " IS " + db.Literal(kMadePrefix + FormatDate(CurrentClock().LocalNow())), what);
    // The indexes in the same transaction: others see the table whole or not at all, and one whose
    // indexes cannot be made is never left behind.
    for (const IndexDesc& index : indexes) MakeIndex(db, n, fields, index, what);
    t.Commit();
}

std::unique_ptr<EngineTable> PgEngine::Open(const std::string& path, bool exclusive) {
    return std::make_unique<PgTable>(connInfo_, path, PgTableNameOf(path, rootFolder_), exclusive);
}

bool PgEngine::Remove(const std::string& path) {
    const PgTableName n = PgTableNameOf(path, rootFolder_);
    const std::string what = "Cannot delete table " + path;
    PgConnection& db = Session();
    const PgResult found = db.Exec("SELECT c.oid::int4 FROM pg_class c JOIN pg_namespace s ON s.oid = c.relnamespace "
                                   "WHERE s.nspname = $1 AND c.relname = $2 AND c.relkind = 'r'",
                                   PgParams().Text(n.schema).Text(n.table), what);
    if (found.Rows() == 0) return true;
    const PgParams key = PgParams().Text(found.Text(0, 0));
    // Every open of the table holds its lock shared; the exclusive one is had only when none does.
    if (db.Exec("SELECT pg_try_advisory_lock($1::int4, 0)", key, what).Text(0, 0) != "t") return false;
    try {
        db.Run("DROP TABLE " + Qualified(n), what);
    } catch (...) {
        db.Exec("SELECT pg_advisory_unlock($1::int4, 0)", key, what);
        throw;
    }
    db.Exec("SELECT pg_advisory_unlock($1::int4, 0)", key, what);
    return true;
}

std::vector<StoredTable> PgEngine::TablesIn(const std::string& folder) const {
    const std::string schema = PgTableNameOf(AddBackslash(folder) + "T", rootFolder_).schema;
    const PgResult found = Session().Exec("SELECT c.relname, obj_description(c.oid, 'pg_class') FROM pg_class c JOIN pg_namespace s "
                                          "ON s.oid = c.relnamespace WHERE s.nspname = $1 AND c.relkind = 'r' ORDER BY c.relname",
                                          PgParams().Text(schema), "Cannot list the tables of " + folder);
    std::vector<StoredTable> tables;
    for (int r = 0; r < found.Rows(); ++r) {
        const std::string name = found.Text(r, 0), comment = found.Null(r, 1) ? "" : found.Text(r, 1);
        // A table made before its day was recorded has none: it is never taken for an old one.
        const std::string made = comment.rfind(kMadePrefix, 0) == 0 ? comment.substr(std::strlen(kMadePrefix)) : FormatDate(CurrentClock().LocalNow());
        tables.push_back({AddBackslash(folder) + name + (name.find('.') == std::string::npos ? ".ADT" : ""), made});
    }
    return tables;
}

void PgEngine::ReplaceTable(const std::string& path, const std::string& replacement) {
    const PgTableName n = PgTableNameOf(path, rootFolder_), r = PgTableNameOf(replacement, rootFolder_);
    const std::string what = "Cannot replace table " + path;
    PgConnection& db = Session();
    PgTransaction t(db, what);
    db.Run("DROP TABLE IF EXISTS " + Qualified(n), what);
    if (n.schema != r.schema) db.Run("ALTER TABLE " + Qualified(r) + " SET SCHEMA " + PgQuote(n.schema), what);
    db.Run("ALTER TABLE " + PgQuote(n.schema) + "." + PgQuote(r.table) + " RENAME TO " + PgQuote(n.table), what);
    t.Commit();
}

}  // namespace kv
