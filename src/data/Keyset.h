// Keyset navigation over an index order in SQL, for every engine: the ORDER BY of the order, the
// conditions that find a record's neighbours by its key (never by an offset, so a step costs the
// same at record 10 as at record 1,000,000), the ranges before and after a record for a count, and
// the conditions of a seek. Text and values only; the table runs them. What differs between
// engines (how a key column and a value to bind are written, whether null sorts as a value of its
// own) comes from the engine's KeysetDialect.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "data/Engine.h"

namespace kv {

// How an engine's SQL writes the parts of a keyset condition.
struct KeysetDialect {
    // A key segment's field as the order compares it (quoted, with the collation of its column).
    std::function<std::string(const FieldDesc&)> column;
    // The placeholder of the statement's n-th bound value (counted from 1) compared with `field`'s
    // key column, or with the record number when `field` is null.
    std::function<std::string(size_t n, const FieldDesc* field)> param;
    // The record number column, which breaks ties.
    std::string recNo;
    // The key columns and placeholders turn null into a value below every other: nothing compares
    // as null, so equality is "=" and every step is one row value. Otherwise null sorts before
    // every value, as SQLite orders it, and is compared with IS.
    bool nullsFolded = false;
};

// One query of a neighbour search: conditions ANDed with the table's own (deleted mark, filter),
// their values in order, and the direction to read. A row-value query's text depends only on the
// order, so the table may keep it prepared and read ahead from it. The conditions hold a mark in
// place of each value: KeysetOrder::Where writes them out for a statement.
struct KeysetQuery {
    std::vector<std::string> where;
    std::vector<EngineValue> binds;
    std::vector<const FieldDesc*> bindFields;  // the field each value is compared with; null: the record number
    bool ascending = true;
    bool rowValue = false;
};

// The records of any of `parts`, as one query of one condition (none for a part without any).
KeysetQuery AnyOf(const std::vector<KeysetQuery>& parts);

class KeysetOrder {
public:
    // `segments`: the order's key fields, which outlive the object.
    KeysetOrder(const KeysetDialect& dialect, std::vector<const FieldDesc*> segments);

    // ORDER BY the key in ascending (or descending) order, ties by record number.
    std::string OrderBy(bool ascending) const;

    // The conditions of `query` as SQL, its values bound after the `before` values the statement
    // binds ahead of them.
    std::vector<std::string> Where(const KeysetQuery& query, size_t before) const;

    // The records whose leading segments equal `key` (null equal to null).
    KeysetQuery Equal(const std::vector<EngineValue>& key, bool ascending) const;

    // The record after (before) (key, recNo) in ascending key order, as queries to try in turn
    // until one finds a row: disjoint parts of the records past it, in order. A key holding null
    // is stepped past segment by segment where a row value cannot compare a null.
    std::vector<KeysetQuery> After(const std::vector<EngineValue>& key, long long recNo) const;
    std::vector<KeysetQuery> Before(const std::vector<EngineValue>& key, long long recNo) const;

    // Every record below (`below`) or above (key, recNo) in ascending key order, for a count, as
    // disjoint parts whose counts add up: per segment, the records equal to the key before it and
    // past it there. Each part is one range of the order's index, which a count walks without
    // testing a row value on every entry.
    std::vector<KeysetQuery> Past(const std::vector<EngineValue>& key, long long recNo, bool below) const;

    // For a nearest seek: the first row whose leading segments come after `key` in the given
    // direction, as queries to try in turn.
    std::vector<KeysetQuery> Beyond(const std::vector<EngineValue>& key, bool ascending) const;

private:
    bool CanBeNull(size_t segment) const;
    bool Null(const EngineValue& value) const;
    // Adds "column op value" for segment `j` (the record number when j is past the segments).
    void Compare(KeysetQuery& q, size_t j, const char* op, const EngineValue& value) const;
    KeysetQuery RowValue(const std::vector<EngineValue>& key, long long recNo, const char* op, bool ascending) const;
    std::vector<KeysetQuery> Stepwise(const std::vector<EngineValue>& key, long long recNo, bool forward) const;

    const KeysetDialect& dialect_;
    std::vector<const FieldDesc*> segments_;
    std::vector<std::string> columns_;
};

// A row a cursor read: its record number, deleted mark and field values.
struct CursorRow {
    long long recNo = 0;
    bool deleted = false;
    std::vector<EngineValue> values;
};

// The rows a step read past the one it placed the cursor on (a page of kPageRows in all), kept
// for the next steps the same way, so a walk reads the table once per page.
class ReadAhead {
public:
    static constexpr int kPageRows = 32;

    // The rows that follow are read for steps in `direction` (+1 forward, -1 back).
    void Start(int direction) {
        rows_.clear();
        direction_ = direction;
    }
    void Keep(CursorRow row) { rows_.push_back(std::move(row)); }
    bool Holds(int direction) const { return direction_ == direction && !rows_.empty(); }
    // The next row for a step in `direction`; none when none is kept that way.
    std::optional<CursorRow> Take(int direction) {
        if (!Holds(direction)) return std::nullopt;
        CursorRow row = std::move(rows_.front());
        rows_.pop_front();
        return row;
    }
    void Drop() { Start(0); }

private:
    std::deque<CursorRow> rows_;
    int direction_ = 0;
};

}  // namespace kv
