/*
 * Keeps a table cursor's client-side state: the fields, the active index order and direction, the
 * filter with its compiled SQL, the show-deleted switch, and the current row with its record
 * number and BOF/EOF flags. SetOrder turns an index name into field columns, which CurrentKey,
 * Keyset, SeekKey and SeekMoves read. SetFilter stores the filter, which Keeps applies and whose
 * compiled SQL Conditions adds. Rows come in through Place and Walk, and Written and MarkedDeleted
 * keep the current row in step with the engine's own writes.
 */
#include "data/CursorState.h"

#include "data/EngineValues.h"
#include "data/KeyText.h"
#include "util/StrUtil.h"

namespace kv {

// An index's key columns; `strict`: a part naming no field raises, else it is left out.
std::vector<size_t> CursorState::Columns(const IndexDesc& index, bool strict) const {
    std::vector<size_t> columns;
    for (const std::string& part : SplitIndexExpression(index.expression)) {
        size_t at = 0;
        while (at < fields_.size() && !SameText(fields_[at].name, part)) ++at;
        if (at < fields_.size())
            columns.push_back(at);
        else if (strict)
            throw EADSDatabaseError(ads::kIndexDamaged, "Index " + index.name + " of " + path_ + " is damaged");
    }
    return columns;
}

bool CursorState::SetOrder(const std::string& indexName, const std::vector<IndexDesc>& indexes) {
    // Any new order drops a reversal; the direction comes back from the index itself.
    reversed_ = false;
    // An empty name means natural order with no key columns, and false is returned; true means an
    // index is now active.
    if (indexName.empty()) {
        order_.clear();
        orderName_.clear();
        descending_ = false;
        return false;
    }
    for (const IndexDesc& index : indexes) {
        if (!SameText(index.name, indexName)) continue;
        order_ = Columns(index, true);
        orderName_ = index.name;
        descending_ = index.descending;
        return true;
    }
    // An unknown name raises with reversed_ already cleared but the earlier order otherwise
    // unchanged.
    throw EADSDatabaseError(ads::kIndexDamaged, "Table " + path_ + " has no index " + indexName);
}

bool CursorState::SetReversed(bool reversed) {
    // Reversing needs an active index and returns true only when the direction changes.
    // descending_ flips with it, so reversing twice restores the index's own direction.
    if (orderName_.empty() || reversed == reversed_) return false;
    reversed_ = reversed;
    descending_ = !descending_;
    return true;
}

KeysetOrder CursorState::Keyset(const KeysetDialect& dialect) const {
    std::vector<const FieldDesc*> segments;
    for (size_t column : order_) segments.push_back(&fields_[column]);
    return KeysetOrder(dialect, std::move(segments));
}

std::vector<EngineValue> CursorState::CurrentKey() const {
    std::vector<EngineValue> key;
    for (size_t column : order_) key.push_back(current_[column]);
    return key;
}

std::vector<size_t> CursorState::IndexColumns(const std::string& indexName, const std::vector<IndexDesc>& indexes) const {
    // The active order is returned as is; any other index is resolved leniently, leaving out parts
    // that name no field.
    if (SameText(indexName, orderName_)) return order_;
    for (const IndexDesc& index : indexes) {
        if (SameText(index.name, indexName)) return Columns(index, false);
    }
    throw EADSDatabaseError(ads::kIndexDamaged, "Table " + path_ + " has no index " + indexName);
}

std::string CursorState::ExtractKey(const std::string& indexName, const std::vector<IndexDesc>& indexes) const {
    std::vector<FieldDesc> segments;
    std::vector<EngineValue> values;
    for (size_t column : IndexColumns(indexName, indexes)) {
        segments.push_back(fields_[column]);
        values.push_back(current_.at(column));
    }
    return EncodeKey(segments, values);
}

std::vector<EngineValue> CursorState::KeyValues(const std::string& indexName, const std::string& key,
                                                const std::vector<IndexDesc>& indexes) const {
    std::vector<FieldDesc> segments;
    for (size_t column : IndexColumns(indexName, indexes)) segments.push_back(fields_[column]);
    return DecodeKey(segments, key);
}

std::vector<EngineValue> CursorState::SeekKey(const std::vector<EngineValue>& key) const {
    // A key may be shorter than the order but not longer: with order [DATE, TIME], a one-value key
    // seeks on DATE alone.
    if (order_.empty() || key.size() > order_.size())
        throw EADSDatabaseError(ads::kIndexDamaged, "Seek without an index on " + path_);
    std::vector<EngineValue> values;
    for (size_t i = 0; i < key.size(); ++i) values.push_back(NormalizeValue(key[i], fields_[order_[i]]));
    return values;
}

std::function<bool()> CursorState::SeekMoves(std::function<bool()> fetch, std::function<bool(int)> step,
                                             std::vector<EngineValue> key, bool nearest) {
    // The first call fetches the sought row. Later calls step forward and, unless nearest, return
    // false once a key part differs from the current row. The lambda captures this, so the
    // CursorState must outlive it.
    return [this, fetch = std::move(fetch), step = std::move(step), key = std::move(key), nearest, started = false]() mutable {
        if (!started) {
            started = true;
            return fetch();
        }
        if (!step(+1)) return false;
        if (nearest) return true;
        for (size_t i = 0; i < key.size(); ++i) {
            if (!(current_[order_[i]] == key[i])) return false;
        }
        return true;
    };
}

bool CursorState::SetFilter(const std::optional<Expression>& filter, SqlDialect dialect, const Compile& compile) {
    filter_ = filter;
    filterSql_.reset();
    fixedFields_.clear();
    if (!filter) return false;
    filterSql_ = compile(*filter);
    // A filter the callback cannot compile is kept without SQL or fixed fields, and false is
    // returned.
    if (!filterSql_) return false;
    fixedFields_ = filter->FixedFields(dialect);
    return true;
}

bool CursorState::Keeps(const std::vector<EngineValue>& values) const {
    return !Evaluated() || filter_->Matches(ValuesRecord(values, fields_));
}

bool CursorState::SetShowDeleted(bool show) {
    if (show == showDeleted_) return false;
    showDeleted_ = show;
    return true;
}

std::vector<std::string> CursorState::Conditions(const std::string& deletedColumn, bool withFilter) const {
    std::vector<std::string> where;
    // Deleted rows are left out unless shown. With column DELETED and filter SQL "A > 1", Where
    // gives " WHERE DELETED = 0 AND (A > 1)"; no conditions give an empty string.
    if (!showDeleted_) where.push_back(deletedColumn + " = 0");
    if (withFilter && filterSql_) where.push_back("(" + filterSql_->sql + ")");
    return where;
}

std::string CursorState::Where(const std::vector<std::string>& conditions) {
    std::string sql;
    for (const std::string& c : conditions) sql += (sql.empty() ? " WHERE " : " AND ") + c;
    return sql;
}

void CursorState::Place(CursorRow row) {
    recNo_ = row.recNo;
    deleted_ = row.deleted;
    current_ = std::move(row.values);
    onRecord_ = true;
    eof_ = bof_ = false;
}

void CursorState::Clear(bool keepFlags) {
    onRecord_ = false;
    // One empty value per field is kept, so current_ can still be indexed by column.
    current_.assign(fields_.size(), std::monostate{});
    recNo_ = 0;
    deleted_ = false;
    if (!keepFlags) eof_ = bof_ = false;
}

bool CursorState::Walk(const std::function<bool()>& move, bool forward, bool toEnd) {
    while (move()) {
        if (Keeps(current_)) return true;
    }
    // When the moves run out with no kept row, the cursor leaves its record and sets EOF going
    // forward or BOF going back; toEnd sets both.
    Clear(false);
    (forward ? eof_ : bof_) = true;
    if (toEnd) eof_ = bof_ = true;
    return false;
}

bool CursorState::CurrentShown() const { return RowShown(current_, fields_, deleted_, showDeleted_, filter_); }

void CursorState::Written(long long recNo, std::vector<EngineValue> values) {
    // The new values are applied only when recNo is the current record; other records' writes
    // leave the current row untouched.
    if (OnRecord(recNo)) current_ = std::move(values);
}

void CursorState::MarkedDeleted(long long recNo, bool deleted) {
    if (OnRecord(recNo)) deleted_ = deleted;
}

}  // namespace kv
