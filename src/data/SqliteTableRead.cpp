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
    return cursor_.Walk(Extreme(+1), true, true);
}

bool SqliteTable::Last() {
    Reposition();
    return cursor_.Walk(Extreme(-1), false, true);
}

bool SqliteTable::Next() {
    if (cursor_.Eof()) return false;
    if (cursor_.Bof() || !cursor_.OnRecord()) return First();
    return cursor_.Walk([this] { return Step(+1); }, true);
}

bool SqliteTable::Prior() {
    if (cursor_.Bof()) return false;
    if (cursor_.Eof() || !cursor_.OnRecord()) return Last();
    return cursor_.Walk([this] { return Step(-1); }, false);
}

bool SqliteTable::Go(long long recNo) {
    // The current record read again keeps the rows read ahead of it while its key stays the
    // same: they still follow it.
    const bool again = cursor_.OnRecord(recNo);
    const std::vector<EngineValue> key = again ? cursor_.CurrentKey() : std::vector<EngineValue>{};
    Statement& s = Cached("SELECT " + Columns() + " FROM " + QuoteName(table_) + " WHERE " + kRecNo + " = ?");
    const StatementUse use(s);
    s.Bind(1, EngineValue{recNo});
    const bool found = s.Step("Go to record of " + path_);
    if (found) cursor_.Place(ReadRow(s.Get()));
    if (!again || !found || cursor_.CurrentKey() != key) Reposition();
    return found;
}

bool SqliteTable::Refresh() {
    if (!cursor_.OnRecord()) return false;
    if (!Go(cursor_.RecNo()) || !cursor_.CurrentShown()) {
        cursor_.Clear(true);
        return false;
    }
    return true;
}

// The first record whose leading segments equal the key, or seeking the nearest, the first at or
// after it in the order.
bool SqliteTable::Seek(const std::vector<EngineValue>& key, bool nearest) {
    Reposition();
    const std::vector<EngineValue> values = cursor_.SeekKey(key);
    const KeysetOrder keys = Keyset();
    std::vector<KeysetQuery> queries{keys.Equal(values, !cursor_.Descending())};
    if (nearest) {
        for (KeysetQuery& q : keys.Beyond(values, !cursor_.Descending())) queries.push_back(std::move(q));
    }
    return cursor_.Walk(cursor_.SeekMoves([this, queries] { return FetchAny(queries, 0, -1); },
                                          [this](int direction) { return Step(direction); }, values, nearest),
                        true);
}

std::vector<std::string> SqliteTable::BaseConditions(bool withFilter) const { return cursor_.Conditions(kDeleted, withFilter); }

// The keyset queries of the current order.
KeysetOrder SqliteTable::Keyset() const { return cursor_.Keyset(KeysetSql()); }

// The field values of the row `stmt` stands on (a query of Columns()).
std::vector<EngineValue> SqliteTable::RowValues(sqlite3_stmt* stmt) const {
    std::vector<EngineValue> values;
    values.reserve(fields_.size());
    for (size_t i = 0; i < fields_.size(); ++i) values.push_back(ReadColumn(stmt, static_cast<int>(i) + 2, fields_[i]));
    return values;
}

// The row `stmt` stands on (a query of Columns()).
CursorRow SqliteTable::ReadRow(sqlite3_stmt* stmt) const {
    return {sqlite3_column_int64(stmt, 0), sqlite3_column_int(stmt, 1) != 0, RowValues(stmt)};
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
        built = "SELECT " + Columns() + " FROM " + QuoteName(table_) + CursorState::Where(where) + " ORDER BY " +
                Keyset().OrderBy(ascending) + (pageDirection ? " LIMIT " + std::to_string(ReadAhead::kPageRows) : " LIMIT 1");
        if (sql) *sql = built;
    }
    Statement& s = Cached(sql ? *sql : built);
    const StatementUse use(s);
    BindAll(s, q.binds);
    // Taken before the read: a commit of another connection during it makes the rows read
    // ahead count as old.
    if (pageDirection) aheadVersion_ = DataVersion();
    const bool found = s.Step("Read of " + path_);
    if (found) cursor_.Place(ReadRow(s.Get()));
    if (found && pageDirection) {
        cursor_.Ahead().Start(pageDirection);
        try {
            while (s.Step("Read of " + path_)) cursor_.Ahead().Keep(ReadRow(s.Get()));
        } catch (const EADSDatabaseError&) {
            Reposition();  // read-ahead is only a help; the next step reads again
        }
    }
    return found;
}

// One step forward (+1) or back (-1) in the cursor's order: from the rows read ahead when
// there are some for this direction, else from the table.
bool SqliteTable::Step(int direction) {
    if (cursor_.Ahead().Holds(direction) && DataVersion() == aheadVersion_) {
        cursor_.Place(*cursor_.Ahead().Take(direction));
        return true;
    }
    Reposition();
    return cursor_.Ascending(direction) ? Successor(direction) : Predecessor(direction);
}

// Changes when another connection (another process, or another table object here) commits
// to the file; this connection's own commits leave it.
long long SqliteTable::DataVersion() {
    Statement& s = Cached("PRAGMA data_version");
    const StatementUse use(s);
    s.Step("Read of " + path_);
    return sqlite3_column_int64(s.Get(), 0);
}

void SqliteTable::Reposition() { cursor_.Ahead().Drop(); }

// The first record in the cursor's order (+1) or the last (-1), and then the steps on.
SqliteTable::Move SqliteTable::Extreme(int direction) {
    return [this, direction, started = false]() mutable {
        if (started) return Step(direction);
        started = true;
        const bool ascending = cursor_.Ascending(direction);
        KeysetQuery all;
        all.ascending = ascending;
        return FetchFirst(all, direction, ascending ? 3 : 4);
    };
}

// Binds the filter's values, then `binds`.
void SqliteTable::BindAll(Statement& s, const std::vector<EngineValue>& binds) const {
    int at = 1;
    if (const auto& filter = cursor_.FilterSql()) {
        s.BindParams(at, filter->params);
        at += static_cast<int>(filter->params.size());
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

// A keyset query's conditions; "?" binds by place, after the filter's values.
std::vector<std::string> SqliteTable::Conditions(const KeysetQuery& q) const { return Keyset().Where(q, 0); }

// The next record after the current one in ascending key order; `direction` is the step the
// caller makes, for reading ahead.
bool SqliteTable::Successor(int direction) {
    return FetchAny(Keyset().After(cursor_.CurrentKey(), cursor_.RecNo()), direction, 1);
}

// The record before the current one in ascending key order.
bool SqliteTable::Predecessor(int direction) {
    return FetchAny(Keyset().Before(cursor_.CurrentKey(), cursor_.RecNo()), direction, 2);
}

}  // namespace kv::sqlite
