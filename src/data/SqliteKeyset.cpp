/*
 * Builds the SQL text and bound values for moving through a table in an index order by key instead
 * of by offset. KeysetOrder holds the quoted key columns and the record-number column that breaks
 * ties. Each of its queries has placeholders that match its binds one for one, and most methods
 * return a list of queries to run in turn until one yields a row. AnyOf folds such a list into a
 * single OR condition.
 */
#include "data/SqliteKeyset.h"

#include <algorithm>

#include "data/EngineValues.h"

namespace kv {

KeysetQuery AnyOf(const std::vector<KeysetQuery>& parts) {
    KeysetQuery any;
    std::string condition;
    for (const KeysetQuery& part : parts) {
        // A part with no conditions matches every record, so the union has no condition either.
        // Parts {a IS ?} and {a > ?, b > ?} give ((a IS ?) OR (a > ? AND b > ?)), with the binds
        // in the same order.
        if (part.where.empty()) return {};
        std::string all;
        for (const std::string& c : part.where) all += (all.empty() ? "(" : " AND ") + c;
        condition += (condition.empty() ? "(" : " OR ") + all + ")";
        any.binds.insert(any.binds.end(), part.binds.begin(), part.binds.end());
    }
    if (!condition.empty()) any.where.push_back(condition + ")");
    return any;
}

KeysetOrder::KeysetOrder(std::vector<std::string> columns, bool neverNull, std::string recNoColumn)
    : columns_(std::move(columns)), neverNull_(neverNull), recNo_(std::move(recNoColumn)) {}

std::string KeysetOrder::OrderBy(bool ascending) const {
    const char* direction = ascending ? " ASC" : " DESC";
    std::string sql;
    for (const std::string& column : columns_) sql += column + direction + ", ";
    // Columns a and b with record column r, read ascending, give a ASC, b ASC, r ASC; the record
    // number makes the order total.
    return sql + recNo_ + direction;
}

// The row value "(key columns, record number) op (?, ..., ?)".
std::string KeysetOrder::RowValueCondition(const char* op) const {
    std::string left = "(", right = "(";
    for (const std::string& column : columns_) {
        left += column + ", ";
        right += "?, ";
    }
    // Columns a and b, record column r and op > give (a, b, r) > (?, ?, ?).
    return left + recNo_ + ") " + op + " " + right + "?)";
}

KeysetQuery KeysetOrder::Equal(const std::vector<EngineValue>& key, bool ascending) const {
    KeysetQuery q;
    q.ascending = ascending;
    for (size_t i = 0; i < key.size() && i < columns_.size(); ++i) {
        // IS is used rather than = so that a null key segment matches null. Only as many segments
        // as both key and columns have are used.
        q.where.push_back(columns_[i] + " IS ?");
        q.binds.push_back(key[i]);
    }
    return q;
}

std::vector<KeysetQuery> KeysetOrder::After(const std::vector<EngineValue>& key, long long recNo) const {
    // Every key segment known: one seek with a row value.
    if (std::none_of(key.begin(), key.end(), IsNull)) {
        // The key's binds come first, then recNo. A row (1, NULL) against the key (1, 2) compares
        // as unknown and is dropped, which is correct here because that row sorts before the key.
        KeysetQuery q{{RowValueCondition(">")}, key, true, true};
        q.binds.emplace_back(recNo);
        return {q};
    }
    return Stepwise(key, recNo, true);
}

std::vector<KeysetQuery> KeysetOrder::Before(const std::vector<EngineValue>& key, long long recNo) const {
    // A row value compares as "less" only when no segment is null: certain only when none can be.
    if (neverNull_) {
        // For the key (5) and the row (NULL), NULL < 5 is unknown, so the row would be lost
        // although it sorts first; with neverNull no row holds a null.
        KeysetQuery q{{RowValueCondition("<")}, key, false, true};
        q.binds.emplace_back(recNo);
        return {q};
    }
    return Stepwise(key, recNo, false);
}

std::vector<KeysetQuery> KeysetOrder::Past(const std::vector<EngineValue>& key, long long recNo, bool below) const {
    std::vector<KeysetQuery> parts;
    KeysetQuery prefix;
    prefix.ascending = !below;
    for (size_t j = 0; j <= key.size() && j <= columns_.size(); ++j) {
        const auto part = [&](std::string condition, const EngineValue* bind) {
            KeysetQuery q = prefix;
            q.where.push_back(std::move(condition));
            if (bind) q.binds.push_back(*bind);
            parts.push_back(std::move(q));
        };
        if (j == key.size() || j == columns_.size()) {
            const EngineValue at{recNo};
            part(recNo_ + (below ? " < ?" : " > ?"), &at);
            break;
        }
        // Null sorts before every value.
        const std::string& column = columns_[j];
        // For the key (5, 'x') with recNo 7, reading above gives a > 5, then a IS 5 AND b > 'x',
        // then a IS 5 AND b IS 'x' AND r > 7. A null key segment becomes IS NOT NULL.
        if (!below) part(IsNull(key[j]) ? column + " IS NOT NULL" : column + " > ?", IsNull(key[j]) ? nullptr : &key[j]);
        else if (!IsNull(key[j])) {
            part(column + " < ?", &key[j]);
            // Below a value lie the smaller values and, when nulls can occur, the nulls. Nothing
            // lies below a null segment, so no part is added there.
            if (!neverNull_) part(column + " IS NULL", nullptr);
        }
        prefix.where.push_back(column + " IS ?");
        prefix.binds.push_back(key[j]);
    }
    return parts;
}

// From the longest equal prefix to the shortest, the first row past the key at that segment.
std::vector<KeysetQuery> KeysetOrder::Stepwise(const std::vector<EngineValue>& key, long long recNo, bool forward) const {
    KeysetQuery prefix = Equal(key, forward);
    std::vector<KeysetQuery> queries;
    {
        KeysetQuery same = prefix;
        same.where.push_back(recNo_ + (forward ? " > ?" : " < ?"));
        same.binds.emplace_back(recNo);
        queries.push_back(same);
    }
    // For the key (5, NULL) forward, the queries are r > ? under a IS 5 AND b IS NULL, then a IS 5
    // AND b IS NOT NULL, then a > 5: nearest first.
    for (size_t j = prefix.where.size(); j-- > 0;) {
        prefix.where.pop_back();
        prefix.binds.pop_back();
        const std::string& column = columns_[j];
        const bool null = IsNull(key[j]);
        KeysetQuery q = prefix;
        if (forward) {
            q.where.push_back(null ? column + " IS NOT NULL" : column + " > ?");
            if (!null) q.binds.push_back(key[j]);
            queries.push_back(q);
        } else if (!null) {
            q.where.push_back(column + " < ?");
            q.binds.push_back(key[j]);
            queries.push_back(q);
            // Reading backwards, the smaller values come before the nulls, which sort first. The
            // query is reused with its last condition swapped and its bind dropped.
            q.where.back() = column + " IS NULL";
            q.binds.pop_back();
            queries.push_back(q);
        }
    }
    return queries;
}

std::vector<KeysetQuery> KeysetOrder::Beyond(const std::vector<EngineValue>& key, bool ascending) const {
    KeysetQuery prefix = Equal(key, ascending);
    std::vector<KeysetQuery> queries;
    for (size_t j = prefix.where.size(); j-- > 0;) {
        prefix.where.pop_back();
        prefix.binds.pop_back();
        const std::string& column = columns_[j];
        KeysetQuery q = prefix;
        if (ascending) {
            q.where.push_back(IsNull(key[j]) ? column + " IS NOT NULL" : column + " > ?");
            if (!IsNull(key[j])) q.binds.push_back(key[j]);
        } else {
            // In descending order nothing lies before a null segment, so that segment adds no
            // query.
            if (IsNull(key[j])) continue;
            q.where.push_back("(" + column + " < ? OR " + column + " IS NULL)");
            q.binds.push_back(key[j]);
        }
        queries.push_back(q);
    }
    return queries;
}

}  // namespace kv
