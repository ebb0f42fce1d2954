/*
 * Maps a clicked column to an index order by comparing the column's field with each index's first
 * key, matching names without regard to case. The first declared such index is chosen, and a click
 * on a column whose index is already shown reverses that index.
 */
#include "maint/GridSort.h"

#include <algorithm>

#include "util/StrUtil.h"

namespace kv {

namespace {
const IndexDesc* Find(const std::vector<IndexDesc>& indexes, const std::string& name) {
    const auto it = std::find_if(indexes.begin(), indexes.end(), [&](const IndexDesc& i) { return SameText(i.name, name); });
    return it == indexes.end() ? nullptr : &*it;
}
}  // namespace

std::string FirstKeyOf(const std::vector<IndexDesc>& indexes, const std::string& index) {
    const IndexDesc* found = index.empty() ? nullptr : Find(indexes, index);
    // The first key is the expression's first ';'-separated part, trimmed; an unknown or empty
    // index name gives "".
    return found ? Trim(GetToken(found->expression, 1, ';')) : std::string();
}

std::string IndexForColumn(const std::vector<IndexDesc>& indexes, const std::string& field) {
    for (const IndexDesc& i : indexes) {
        if (!field.empty() && SameText(FirstKeyOf(indexes, i.name), field)) return i.name;
    }
    return {};
}

std::optional<GridOrder> OrderAfterHeaderClick(const std::vector<IndexDesc>& indexes, const std::string& field,
                                               const GridOrder& current) {
    const std::string index = IndexForColumn(indexes, field);
    if (index.empty()) return std::nullopt;
    // Any index of this column shown now (not only the first one) is turned round.
    if (!current.index.empty() && SameText(FirstKeyOf(indexes, current.index), field)) {
        return GridOrder{current.index, !current.reversed};
    }
    return GridOrder{index, false};
}

bool Ascending(const std::vector<IndexDesc>& indexes, const GridOrder& order) {
    const IndexDesc* found = Find(indexes, order.index);
    // Descending and reversed cancel each other out. In record order no index is found, so the
    // order counts as ascending unless it is reversed.
    return (found && found->descending) == order.reversed;
}

}  // namespace kv
