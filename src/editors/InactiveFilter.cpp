/*
 * Composes and applies the lookup's hide-inactive filter on top of a remembered base filter.
 */
#include "editors/InactiveFilter.h"

#include "data/AdsTable.h"
#include "util/StrUtil.h"

namespace kv {

std::string InactiveFilterText(const std::string& baseFilter, bool showInactive) {
    if (showInactive) return baseFilter;
    // The parentheses keep an "or" in the base filter from binding past the added condition; e.g.
    // "A or B" becomes "(A or B) and (...)".
    if (!baseFilter.empty()) return "(" + baseFilter + ") and ((Inactive = False) or (Inactive = Null))";
    return "(Inactive = False) or (Inactive = Null)";
}

void ApplyInactiveFilter(TKstAdsTable& table, std::string& baseFilter, bool rememberBaseFilter, bool showInactive) {
    if (rememberBaseFilter) baseFilter = Trim(table.Filter());
    table.ApplyFilter(InactiveFilterText(baseFilter, showInactive));
}

}  // namespace kv
