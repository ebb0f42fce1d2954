/*
 * Builds the SQL pieces of keyset navigation: an ORDER BY with the record number breaking ties,
 * and condition lists with bound values for the rows equal to, next to or past a key. Every
 * builder appends conditions through Compare, which puts a mark in the text and pushes the value
 * and its field in the same order; Where later turns each mark into the dialect's numbered
 * placeholder. Neighbour and seek builders return queries from the nearest part to the farthest,
 * to be tried in turn; Past returns disjoint parts for a count.
 */
#include "data/Keyset.h"

#include <algorithm>

#include "data/EngineValues.h"

namespace kv {

namespace {
// Stands for a value in a condition until KeysetOrder::Where writes the engine's placeholder.
constexpr char kValueMark = '\x1f';
// Where replaces these marks left to right, so binds must be pushed in the order their marks
// appear.
const std::string kMark(1, kValueMark);
}  // namespace

KeysetQuery AnyOf(const std::vector<KeysetQuery>& parts) {
    KeysetQuery any;
    std::string condition;
    for (const KeysetQuery& part : parts) {
        // A part without conditions matches every record, so the union does too and the result has
        // no condition; an empty parts list gives the same.
        if (part.where.empty()) return {};
        std::string all;
        for (const std::string& c : part.where) all += (all.empty() ? "(" : " AND ") + c;
        // Parts {a, b} and {c} give ((a AND b) OR (c)); binds are appended part by part, matching
        // the order of the marks.
        condition += (condition.empty() ? "(" : " OR ") + all + ")";
        any.binds.insert(any.binds.end(), part.binds.begin(), part.binds.end());
        any.bindFields.insert(any.bindFields.end(), part.bindFields.begin(), part.bindFields.end());
    }
    if (!condition.empty()) any.where.push_back(condition + ")");
    return any;
}

KeysetOrder::KeysetOrder(const KeysetDialect& dialect, std::vector<const FieldDesc*> segments)
    : dialect_(dialect), segments_(std::move(segments)) {
    for (const FieldDesc* f : segments_) columns_.push_back(dialect_.column(*f));
}

std::string KeysetOrder::OrderBy(bool ascending) const {
    const char* direction = ascending ? " ASC" : " DESC";
    std::string sql;
    for (const std::string& column : columns_) sql += column + direction + ", ";
    // Columns name and code ascending give name ASC, code ASC, then the record number ASC, so
    // equal keys still have one fixed order.
    return sql + dialect_.recNo + direction;
}

std::vector<std::string> KeysetOrder::Where(const KeysetQuery& query, size_t before) const {
    std::vector<std::string> where;
    size_t n = 0;
    for (const std::string& condition : query.where) {
        std::string sql;
        for (char c : condition) {
            if (c != kValueMark) {
                sql += c;
                continue;
            }
            // n counts marks across all conditions: with before 2 and three marks the placeholders
            // are 3, 4 and 5; bindFields.at throws when marks outnumber bound fields.
            sql += dialect_.param(before + n + 1, query.bindFields.at(n));
            ++n;
        }
        where.push_back(std::move(sql));
    }
    return where;
}

// A character segment is never null; with nulls folded, none compares as null.
bool KeysetOrder::CanBeNull(size_t segment) const {
    return !dialect_.nullsFolded && segments_[segment]->Type() != FieldType::Char;
}

bool KeysetOrder::Null(const EngineValue& value) const { return !dialect_.nullsFolded && IsNull(value); }

void KeysetOrder::Compare(KeysetQuery& q, size_t j, const char* op, const EngineValue& value) const {
    const bool recNo = j >= columns_.size();
    // The record number column keeps =.
    if (!recNo && std::string(op) == "=" && !dialect_.nullsFolded) op = "IS";  // null equal to null
    q.where.push_back((recNo ? dialect_.recNo : columns_[j]) + " " + op + " " + kMark);
    q.binds.push_back(value);
    q.bindFields.push_back(recNo ? nullptr : segments_[j]);
}

// "(key columns, record number) op (values)".
KeysetQuery KeysetOrder::RowValue(const std::vector<EngineValue>& key, long long recNo, const char* op, bool ascending) const {
    KeysetQuery q;
    q.ascending = ascending;
    q.rowValue = true;
    std::string left = "(", right = "(";
    for (size_t j = 0; j < columns_.size(); ++j) {
        left += columns_[j] + ", ";
        right += kMark + ", ";
        // key must hold a value for every key column.
        q.binds.push_back(key[j]);
        q.bindFields.push_back(segments_[j]);
    }
    q.where.push_back(left + dialect_.recNo + ") " + op + " " + right + kMark + ")");
    q.binds.emplace_back(recNo);
    q.bindFields.push_back(nullptr);
    return q;
}

KeysetQuery KeysetOrder::Equal(const std::vector<EngineValue>& key, bool ascending) const {
    KeysetQuery q;
    q.ascending = ascending;
    for (size_t i = 0; i < key.size() && i < columns_.size(); ++i) Compare(q, i, "=", key[i]);
    return q;
}

std::vector<KeysetQuery> KeysetOrder::After(const std::vector<EngineValue>& key, long long recNo) const {
    // Every key segment known: one seek with a row value.
    if (std::none_of(key.begin(), key.end(), [this](const EngineValue& v) { return Null(v); })) return {RowValue(key, recNo, ">", true)};
    return Stepwise(key, recNo, true);
}

std::vector<KeysetQuery> KeysetOrder::Before(const std::vector<EngineValue>& key, long long recNo) const {
    // A row value compares as "less" only when no segment is null: certain only when none can be.
    bool anyNullable = false;
    // After checks only the key's values, because no row past it holds null where the key has a
    // value; going back, a row with null in a later segment can lie before the key yet compare as
    // unknown, so nullable segments decide.
    for (size_t j = 0; j < segments_.size(); ++j) anyNullable = anyNullable || CanBeNull(j);
    if (!anyNullable) return {RowValue(key, recNo, "<", false)};
    return Stepwise(key, recNo, false);
}

std::vector<KeysetQuery> KeysetOrder::Past(const std::vector<EngineValue>& key, long long recNo, bool below) const {
    std::vector<KeysetQuery> parts;
    KeysetQuery prefix;
    prefix.ascending = !below;
    for (size_t j = 0; j <= key.size() && j <= columns_.size(); ++j) {
        if (j == key.size() || j == columns_.size()) {
            KeysetQuery q = prefix;
            Compare(q, columns_.size(), below ? "<" : ">", EngineValue{recNo});
            parts.push_back(std::move(q));
            break;
        }
        // Null sorts before every value.
        if (!below) {
            KeysetQuery q = prefix;
            if (Null(key[j])) q.where.push_back(columns_[j] + " IS NOT NULL");
            else Compare(q, j, ">", key[j]);
            parts.push_back(std::move(q));
        } else if (!Null(key[j])) {
            KeysetQuery q = prefix;
            Compare(q, j, "<", key[j]);
            parts.push_back(std::move(q));
            if (CanBeNull(j)) {
                KeysetQuery n = prefix;
                n.where.push_back(columns_[j] + " IS NULL");
                parts.push_back(std::move(n));
            }
        }
        // Key (5, 7), recNo 12, above: a > 5; a = 5 AND b > 7; a = 5 AND b = 7 AND record number >
        // 12.
        Compare(prefix, j, "=", key[j]);
    }
    return parts;
}

// From the longest equal prefix to the shortest, the first row past the key at that segment.
std::vector<KeysetQuery> KeysetOrder::Stepwise(const std::vector<EngineValue>& key, long long recNo, bool forward) const {
    std::vector<KeysetQuery> queries;
    KeysetQuery same = Equal(key, forward);
    // The whole key stepped by record number is tried first, so rows with an equal key come before
    // any longer step.
    Compare(same, columns_.size(), forward ? ">" : "<", EngineValue{recNo});
    queries.push_back(same);
    for (size_t j = std::min(key.size(), columns_.size()); j-- > 0;) {
        KeysetQuery q = Equal({key.begin(), key.begin() + static_cast<std::ptrdiff_t>(j)}, forward);
        const bool null = Null(key[j]);
        if (forward) {
            if (null) q.where.push_back(columns_[j] + " IS NOT NULL");
            else Compare(q, j, ">", key[j]);
            queries.push_back(q);
        } else if (!null) {
            KeysetQuery n = q;
            Compare(q, j, "<", key[j]);
            queries.push_back(q);
            if (CanBeNull(j)) {
                n.where.push_back(columns_[j] + " IS NULL");
                queries.push_back(n);
            }
        }
    }
    return queries;
}

std::vector<KeysetQuery> KeysetOrder::Beyond(const std::vector<EngineValue>& key, bool ascending) const {
    const size_t length = std::min(key.size(), columns_.size());
    std::vector<KeysetQuery> queries;
    for (size_t j = length; j-- > 0;) {
        // No query keeps rows equal to the key on all its segments, and none uses a record number.
        KeysetQuery q = Equal({key.begin(), key.begin() + static_cast<std::ptrdiff_t>(j)}, ascending);
        if (ascending) {
            if (Null(key[j])) q.where.push_back(columns_[j] + " IS NOT NULL");
            else Compare(q, j, ">", key[j]);
        } else {
            if (Null(key[j])) continue;
            if (CanBeNull(j)) {
                Compare(q, j, "<", key[j]);
                // Smaller values and nulls are joined in one condition here; its single mark keeps
                // the bind order.
                q.where.back() = "(" + q.where.back() + " OR " + columns_[j] + " IS NULL)";
            } else {
                Compare(q, j, "<", key[j]);
            }
        }
        queries.push_back(q);
    }
    return queries;
}

}  // namespace kv
