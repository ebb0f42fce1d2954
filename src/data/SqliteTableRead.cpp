// The embedded engine's cursor moves: the ends, steps in the order with rows read ahead, a record
// by its number, and seeks, all by key through the keyset order.
#include "data/SqliteTable.h"

#include "data/EngineValues.h"

namespace kv::sqlite {

namespace {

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

// Key columns as stored (character, date and timestamp columns collate RTRIM); null sorts first.
const KeysetDialect& KeysetSql() {
    static const KeysetDialect dialect{[](const FieldDesc& f) { return QuoteName(f.name); },
                                       [](size_t, const FieldDesc*) { return std::string("?"); }, kRecNo, false};
    return dialect;
}

}  // namespace

bool SqliteTable::First() {
    Reposition();
    return Walk(Extreme(+1), true, true);
}

bool SqliteTable::Last() {
    Reposition();
    return Walk(Extreme(-1), false, true);
}

bool SqliteTable::Next() {
    if (eof_) return false;
    if (bof_ || !onRecord_) return First();
    return Walk([this] { return Step(+1); }, true);
}

bool SqliteTable::Prior() {
    if (bof_) return false;
    if (eof_ || !onRecord_) return Last();
    return Walk([this] { return Step(-1); }, false);
}

bool SqliteTable::Go(long long recNo) {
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

bool SqliteTable::Refresh() {
    if (!onRecord_) return false;
    const long long recNo = recNo_;
    if (!Go(recNo) || !RowShown(current_, fields_, deleted_, showDeleted_, filter_)) {
        Clear(true);
        return false;
    }
    return true;
}

bool SqliteTable::Seek(const std::vector<EngineValue>& key, bool nearest) {
    Reposition();
    if (order_.empty() || key.size() > order_.size()) RaiseEngineError(ads::kIndexDamaged, "Seek without an index on " + path_);
    std::vector<EngineValue> values;
    for (size_t i = 0; i < key.size(); ++i) values.push_back(NormalizeValue(key[i], fields_[order_[i]]));
    // The first record whose leading segments equal the key...
    if (FetchFirst(Keyset().Equal(values, !descending_))) return true;
    if (!nearest) {
        Clear(false);
        eof_ = true;
        return false;
    }
    // ...or, seeking the nearest, the first one after that key.
    std::vector<EngineValue> padded = values;
    return Walk(descending_ ? Beyond(padded, false) : Beyond(padded, true), true);
}

std::vector<std::string> SqliteTable::BaseConditions(bool withFilter) const {
    std::vector<std::string> where;
    if (!showDeleted_) where.push_back(std::string(kDeleted) + " = 0");
    if (withFilter && filterSql_) where.push_back("(" + filterSql_->sql + ")");
    return where;
}

std::string SqliteTable::Where(const std::vector<std::string>& conditions) {
    std::string sql;
    for (const std::string& c : conditions) sql += (sql.empty() ? " WHERE " : " AND ") + c;
    return sql;
}

// The keyset queries of the current order.
KeysetOrder SqliteTable::Keyset() const {
    std::vector<const FieldDesc*> segments;
    for (size_t column : order_) segments.push_back(&fields_[column]);
    return KeysetOrder(KeysetSql(), std::move(segments));
}

// The field values of the row `stmt` stands on (a query of Columns()).
std::vector<EngineValue> SqliteTable::RowValues(sqlite3_stmt* stmt) const {
    std::vector<EngineValue> values;
    values.reserve(fields_.size());
    for (size_t i = 0; i < fields_.size(); ++i) values.push_back(ReadColumn(stmt, static_cast<int>(i) + 2, fields_[i]));
    return values;
}

void SqliteTable::Load(sqlite3_stmt* stmt) {
    recNo_ = sqlite3_column_int64(stmt, 0);
    deleted_ = sqlite3_column_int(stmt, 1) != 0;
    current_ = RowValues(stmt);
    onRecord_ = true;
    eof_ = bof_ = false;
}

void SqliteTable::Clear(bool keepFlags) {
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
bool SqliteTable::FetchFirst(const KeysetQuery& q, int pageDirection, int memoKey) {
    const bool ascending = q.ascending;
    std::string* sql = memoKey >= 0 ? &sqlMemo_[memoKey] : nullptr;
    std::string built;
    if (!sql || sql->empty()) {
        std::vector<std::string> where = BaseConditions(true);
        const std::vector<std::string> extra = Conditions(q);
        where.insert(where.end(), extra.begin(), extra.end());
        built = "SELECT " + Columns() + " FROM " + QuoteName(table_) + Where(where) + " ORDER BY " + Keyset().OrderBy(ascending) +
                (pageDirection ? " LIMIT " + std::to_string(ReadAhead::kPageRows) : " LIMIT 1");
        if (sql) *sql = built;
    }
    Statement& s = Cached(sql ? *sql : built);
    const StatementUse use(s);
    int at = 1;
    if (filterSql_) {
        s.BindParams(at, filterSql_->params);
        at += static_cast<int>(filterSql_->params.size());
    }
    for (const EngineValue& v : q.binds) s.Bind(at++, v);
    // Taken before the read: a commit of another connection during it makes the rows read
    // ahead count as old.
    if (pageDirection) aheadVersion_ = DataVersion();
    const bool found = s.Step("Read of " + path_);
    if (found) Load(s.Get());
    if (found && pageDirection) {
        ahead_.Start(pageDirection);
        try {
            while (s.Step("Read of " + path_)) {
                ahead_.Keep({sqlite3_column_int64(s.Get(), 0), sqlite3_column_int(s.Get(), 1) != 0, RowValues(s.Get())});
            }
        } catch (const EADSDatabaseError&) {
            Reposition();  // read-ahead is only a help; the next step reads again
        }
    }
    return found;
}

// One step forward (+1) or back (-1) in the cursor's order: from the rows read ahead when
// there are some for this direction, else from the table.
bool SqliteTable::Step(int direction) {
    if (ahead_.Holds(direction) && DataVersion() == aheadVersion_) {
        CursorRow row = *ahead_.Take(direction);
        Place(row.recNo, std::move(row.values), row.deleted);
        return true;
    }
    Reposition();
    const bool ascending = (direction > 0) != descending_;
    return ascending ? Successor(direction) : Predecessor(direction);
}

// Changes when another connection (another process, or another table object here) commits
// to the file; this connection's own commits leave it.
long long SqliteTable::DataVersion() {
    Statement& s = Cached("PRAGMA data_version");
    const StatementUse use(s);
    s.Step("Read of " + path_);
    return sqlite3_column_int64(s.Get(), 0);
}

void SqliteTable::Reposition() {
    ahead_.Drop();
}

// Makes a known row current without reading it again.
void SqliteTable::Place(long long recNo, std::vector<EngineValue> values, bool deleted) {
    recNo_ = recNo;
    current_ = std::move(values);
    deleted_ = deleted;
    onRecord_ = true;
    eof_ = bof_ = false;
}

// Runs a move, then skips records that fail a filter tested in C++; sets Eof/Bof when it
// runs off the end (both when a move to an end finds nothing: the view is empty).
bool SqliteTable::Walk(const Move& move, bool forward, bool toEnd) {
    while (move()) {
        if (!filterCpp_ || filterCpp_->Matches(ValuesRecord(current_, fields_))) return true;
    }
    Clear(false);
    (forward ? eof_ : bof_) = true;
    if (toEnd) eof_ = bof_ = true;
    return false;
}

// The first record in the cursor's order (+1) or the last (-1), and then the steps on.
SqliteTable::Move SqliteTable::Extreme(int direction) {
    return [this, direction, started = false]() mutable {
        if (started) return Step(direction);
        started = true;
        const bool ascending = (direction > 0) != descending_;
        KeysetQuery all;
        all.ascending = ascending;
        return FetchFirst(all, direction, ascending ? 3 : 4);
    };
}

std::vector<EngineValue> SqliteTable::CurrentKey() const {
    std::vector<EngineValue> key;
    for (size_t column : order_) key.push_back(current_[column]);
    return key;
}

// Binds the filter's values, then `binds`.
void SqliteTable::BindAll(Statement& s, const std::vector<EngineValue>& binds) const {
    int at = 1;
    if (filterSql_) {
        s.BindParams(at, filterSql_->params);
        at += static_cast<int>(filterSql_->params.size());
    }
    for (const EngineValue& v : binds) s.Bind(at++, v);
}

// Runs the queries of a neighbour search in turn until one finds a row. A row-value query
// is kept prepared under `memoKey` and reads ahead in `direction`.
bool SqliteTable::FetchAny(const std::vector<KeysetQuery>& queries, int direction, int memoKey) {
    for (const KeysetQuery& q : queries) {
        if (q.rowValue ? FetchFirst(q, direction, memoKey) : FetchFirst(q)) {
            return true;
        }
    }
    return false;
}

// For a nearest seek: the first row whose leading segments come after `key`.
SqliteTable::Move SqliteTable::Beyond(const std::vector<EngineValue>& key, bool ascending) {
    return [this, queries = Keyset().Beyond(key, ascending), started = false]() mutable {
        if (started) return Step(+1);
        started = true;
        return FetchAny(queries, 0, -1);
    };
}

// A keyset query's conditions; "?" binds by place, after the filter's values.
std::vector<std::string> SqliteTable::Conditions(const KeysetQuery& q) const { return Keyset().Where(q, 0); }

// The next record after the current one in ascending key order; `direction` is the step the
// caller makes, for reading ahead.
bool SqliteTable::Successor(int direction) { return FetchAny(Keyset().After(CurrentKey(), recNo_), direction, 1); }

// The record before the current one in ascending key order.
bool SqliteTable::Predecessor(int direction) { return FetchAny(Keyset().Before(CurrentKey(), recNo_), direction, 2); }

}  // namespace kv::sqlite
