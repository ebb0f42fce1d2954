#pragma once
// What a dialog that borrows a shared table changes and gives back: the table's index, filter
// text and filtering switch. The record position is kept by the table itself (SavePosition).
#include <optional>
#include <string>

namespace kv {

class TKstAdsTable;

struct TTableViewState {
    std::optional<std::string> indexName;  // none: the index is not given back
    std::string filter;
    bool filtered = false;
};

// The table's current index, filter and filtering switch.
TTableViewState SaveTableView(const TKstAdsTable& table);
// Gives the filter (or no filter) back, then the index when one was saved, then returns to the
// position the table saved last (SavePosition); a position that cannot be reached is ignored.
void RestoreTableView(TKstAdsTable& table, const TTableViewState& state);

}  // namespace kv
