// Keyset navigation over an index order in SQL: the ORDER BY of the order and the conditions that
// find a record's neighbours by its key, never by an offset, so a step costs the same at record
// 10 as at record 1,000,000. Text and values only; the table runs them.
#pragma once

#include <string>
#include <vector>

#include "data/Engine.h"

namespace kv {

// One query of a neighbour search: conditions ANDed with the table's own (deleted mark, filter),
// their values in order, and the direction to read. A row-value query's text depends only on the
// order, so the table may keep it prepared and read ahead from it.
struct KeysetQuery {
    std::vector<std::string> where;
    std::vector<EngineValue> binds;
    bool ascending = true;
    bool rowValue = false;
};

// The records of any of `parts`, as one query of one condition (none for a part without any).
KeysetQuery AnyOf(const std::vector<KeysetQuery>& parts);

class KeysetOrder {
public:
    // `columns`: the order's key columns as quoted SQL names; ties are broken by `recNoColumn`.
    // `neverNull`: no segment can hold null (character segments), which lets a step back use one
    // row value too.
    KeysetOrder(std::vector<std::string> columns, bool neverNull, std::string recNoColumn);

    // ORDER BY the key in ascending (or descending) order, ties by record number.
    std::string OrderBy(bool ascending) const;

    // The records whose leading segments equal `key` (null equal to null).
    KeysetQuery Equal(const std::vector<EngineValue>& key, bool ascending) const;

    // The record after (before) (key, recNo) in ascending key order, as queries to try in turn
    // until one finds a row. Null sorts before every value, as SQLite orders it; a key holding
    // null is stepped past segment by segment, since a row value cannot compare a null.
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
    std::string RowValueCondition(const char* op) const;
    std::vector<KeysetQuery> Stepwise(const std::vector<EngineValue>& key, long long recNo, bool forward) const;

    std::vector<std::string> columns_;
    bool neverNull_;
    std::string recNo_;
};

}  // namespace kv
