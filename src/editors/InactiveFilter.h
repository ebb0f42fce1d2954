#pragma once
// The hide-inactive filter of the service editor's lookup.
#include <string>

namespace kv {

class TKstAdsTable;

// The filter text: the base filter while inactive records are shown; otherwise the base filter
// narrowed to records whose INACTIVE is false or null.
std::string InactiveFilterText(const std::string& baseFilter, bool showInactive);

// Applies the filter to `table`. With `rememberBaseFilter` the table's current filter (trimmed)
// first becomes `baseFilter`; a filter set meanwhile is otherwise replaced.
void ApplyInactiveFilter(TKstAdsTable& table, std::string& baseFilter, bool rememberBaseFilter, bool showInactive);

}  // namespace kv
