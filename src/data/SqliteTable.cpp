// The embedded engine's table: opening it, its structure, and the order and filter settings.
#include "data/SqliteTable.h"

#include <fcntl.h>

#include <algorithm>
#include <cstring>

#include "data/EngineValues.h"
#include "data/KeyText.h"
#include "data/SqliteEngine.h"
#include "data/SqliteFunctions.h"
#include "util/FileUtil.h"
#include "util/StrUtil.h"
#include "util/Trace.h"

namespace kv::sqlite {

LockFile OpenTableLock(const std::string& tablePath) {
    LockFile lock;
    const std::string path = FolderOf(tablePath) + "." + FileNameOf(tablePath) + ".lock";
    if (const int e = lock.Open(path, true); e != 0) RaiseEngineError(ads::kIoError, "Cannot open lock file " + path + ": " + std::strerror(e));
    return lock;
}

std::string CreateIndexSql(const std::string& table, const std::vector<FieldDesc>& fields, const IndexDesc& index) {
    std::string columns;
    for (size_t at : DeclaredIndexFields(index, fields)) {
        if (!columns.empty()) columns += ", ";
        columns += QuoteName(fields[at].name) + (index.descending ? " DESC" : "");
    }
    return std::string("CREATE ") + (index.unique ? "UNIQUE " : "") + "INDEX " + QuoteName(index.name) + " ON " +
           QuoteName(table) + " (" + columns + ")";
}

std::string DeletedIndexSql(const std::string& table) {
    return "CREATE INDEX IF NOT EXISTS " + QuoteName(kDeletedIndex) + " ON " + QuoteName(table) + " (" + kDeleted + ") WHERE " +
           kDeleted + " <> 0";
}

SqliteTable::SqliteTable(const std::string& path, bool exclusive) : path_(path), exclusive_(exclusive), lock_(OpenTableLock(path)) {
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
    cursor_.Clear(false);
}

std::vector<IndexDesc> SqliteTable::Indexes() const {
    if (!indexes_) indexes_ = ReadIndexes();
    return *indexes_;
}

// The index list as stored; cached until this table object changes the indexes (others
// cannot: that needs exclusive use).
std::vector<IndexDesc> SqliteTable::ReadIndexes() const {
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

void SqliteTable::CreateIndex(const IndexDesc& index) {
    RequireExclusive("Create index");
    const std::string sql = CreateIndexSql(table_, fields_, index);
    indexes_.reset();
    Exec(db_, sql, "Cannot create index " + index.name + " of " + path_);
}

void SqliteTable::DropIndexes() {
    RequireExclusive("Drop indexes");
    statements_.clear();
    for (const IndexDesc& index : Indexes()) Exec(db_, "DROP INDEX " + QuoteName(index.name), "Cannot drop index of " + path_);
    indexes_.reset();
    ConfigChanged();
    cursor_.ClearOrder();
}

void SqliteTable::CloseKeepingExclusiveUse() {
    RequireExclusive("Closing for a file swap");
    statements_.clear();
    // The last connection: the journal is folded into the file and removed.
    Exec(db_, "PRAGMA wal_checkpoint(TRUNCATE)", "Cannot close table " + path_);
    connection_.reset();
    db_ = nullptr;        // lock_ keeps others out until this object ends
}

void SqliteTable::Zap() {
    RequireExclusive("Zap");
    Transaction t(db_, "Zap " + path_);
    Reposition();
    Exec(db_, "DELETE FROM " + QuoteName(table_), "Zap " + path_);
    t.Commit("Zap " + path_);
    changed_ = true;
    cursor_.Clear(false);
}

void SqliteTable::SetOrder(const std::string& indexName) {
    ConfigChanged();
    if (cursor_.SetOrder(indexName, Indexes())) FilterIndex();
}

void SqliteTable::SetReversed(bool reversed) {
    if (cursor_.SetReversed(reversed)) ConfigChanged();
}

// A filter runs in SQLite's SQL; one too long or too deep for it is tested on each record by
// the evaluator.
void SqliteTable::SetFilter(const std::optional<Expression>& filter) {
    ConfigChanged();
    const bool compiled =
        cursor_.SetFilter(filter, SqlDialect::Sqlite, [this](const Expression& f) -> std::optional<SqlFragment> {
            try {
                SqlFragment sql = f.ToSql();
                // Nesting deeper than SQLite's parser takes is refused only when the SQL is prepared,
                // so it is tried where the queries put it deepest: after another condition.
                Statement(db_, "SELECT 1 FROM " + QuoteName(table_) + " WHERE " + kDeleted + " = 0 AND (" + sql.sql + ")",
                          "Filter of " + path_);
                return sql;
            } catch (const std::exception&) {
                return std::nullopt;
            }
        });
    if (compiled) FilterIndex();
}

void SqliteTable::SetShowDeleted(bool show) {
    if (cursor_.SetShowDeleted(show)) ConfigChanged();
}

std::string SqliteTable::ExtractKey(const std::string& indexName) const { return cursor_.ExtractKey(indexName, Indexes()); }

std::vector<EngineValue> SqliteTable::KeyValues(const std::string& indexName, const std::string& key) const {
    return cursor_.KeyValues(indexName, key, Indexes());
}

bool SqliteTable::HasIndex(const std::string& name) const {
    Statement s(db_, "SELECT 1 FROM sqlite_master WHERE type = 'index' AND tbl_name = ? AND name = ?", "Index list of " + path_);
    s.Bind(1, table_);
    s.Bind(2, name);
    return s.Step("Index list of " + path_);
}

// Makes an index of the engine's own. Only a help: when it cannot be made (read-only file,
// the writer busy) the reads work as before, and a writer that keeps the file busy is not
// waited for long: the index can wait for a later open.
void SqliteTable::MakeIndex(const std::string& sql, const std::string& what) const {
    sqlite3_busy_timeout(db_, kEngineIndexWaitMs);
    try {
        Exec(db_, sql, what);
    } catch (const EADSDatabaseError&) {  // an index only speeds reading up: without it the table reads all the same
        TraceIgnored("SQLite: making an index");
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
void SqliteTable::FilterIndex() {
    if (cursor_.FixedFields().empty() || exclusive_) return;
    const FilterIndexPlan plan =
        PlanFilterIndex(cursor_.FixedFields(), cursor_.Order(), fields_, [](const FieldDesc& f) { return QuoteName(f.name); });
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
    } catch (const EADSDatabaseError&) {  // the index only speeds the filter up
        TraceIgnored("SQLite: a filter index");
    }
}

void SqliteTable::RequireExclusive(const std::string& what) const {
    if (!exclusive_) RaiseEngineError(ads::kLockedByOther, what + " needs table " + path_ + " opened exclusively");
}

void SqliteTable::CheckWidth(const std::vector<EngineValue>& values) const {
    if (values.size() != fields_.size()) RaiseEngineError(ads::kIoError, "Record of wrong width for " + path_);
}

int SqliteTable::FieldIndex(const std::string& name) const {
    for (size_t i = 0; i < fields_.size(); ++i) {
        if (SameText(fields_[i].name, name)) return static_cast<int>(i);
    }
    return -1;
}

void SqliteTable::ResolveTableName() {
    const std::string base = RemoveExtension(FileNameOf(path_));
    std::vector<std::string> tables;
    Statement s(db_, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' AND name <> ?",
                "Cannot read table " + path_);
    s.Bind(1, std::string(kChangesTable));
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

void SqliteTable::LoadFields() {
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

std::string SqliteTable::Columns() const {
    std::string columns = std::string(kRecNo) + ", " + kDeleted;
    for (const FieldDesc& f : fields_) columns += ", " + QuoteName(f.name);
    return columns;
}

Statement& SqliteTable::Cached(const std::string& sql) {
    auto it = statements_.find(sql);
    if (it == statements_.end()) {
        it = statements_.emplace(sql, std::make_unique<Statement>(db_, sql, "Query of " + path_)).first;
    }
    return *it->second;
}

void SqliteTable::ConfigChanged() {
    changed_ = true;
    watching_ = false;
    Reposition();
    sqlMemo_.clear();
}

}  // namespace kv::sqlite
