#pragma once
// Sorting a maintenance grid by its column headers, without widgets: a column sorts by a declared
// index whose first key is its field, so a sort is a walk of that index, never a read of the
// whole table; a column without one cannot sort.
#include <optional>
#include <string>
#include <vector>

#include "data/Engine.h"

namespace kv {

// An order of the grid: an index ("" for record order), walked backwards when `reversed`.
struct GridOrder {
    std::string index;
    bool reversed = false;
    bool operator==(const GridOrder&) const = default;
};

// The first declared index whose first key is `field` (names without regard to case); "" when none.
std::string IndexForColumn(const std::vector<IndexDesc>& indexes, const std::string& field);

// The order after a click on the header of `field` while the grid shows `current`: the column's
// index walked as declared, or, when the grid already shows that index, the same index walked the
// other way. Nothing when the column cannot sort.
std::optional<GridOrder> OrderAfterHeaderClick(const std::vector<IndexDesc>& indexes, const std::string& field,
                                               const GridOrder& current);

// Whether the rows of `order` are in ascending order of the index's first key (a descending
// index walked backwards is ascending).
bool Ascending(const std::vector<IndexDesc>& indexes, const GridOrder& order);

// The first key of the order's index; "" in record order.
std::string FirstKeyOf(const std::vector<IndexDesc>& indexes, const std::string& index);

}  // namespace kv
