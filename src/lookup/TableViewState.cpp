#include "lookup/TableViewState.h"

#include "data/AdsTable.h"
#include "util/Trace.h"

namespace kv {

TTableViewState SaveTableView(const TKstAdsTable& table) {
    return {table.CurrentIndexName(), table.Filter(), table.Filtered()};
}

void RestoreTableView(TKstAdsTable& table, const TTableViewState& state) {
    table.ApplyFilter(state.filtered ? state.filter : std::string());
    // An empty index name stands for the physical order.
    if (state.indexName) table.SetIndexName(state.indexName->empty() ? "NATURAL" : *state.indexName);
    try {
        table.RestorePosition();
    } catch (const std::exception&) {
        // The record is gone or outside the given-back filter: the table stays where it is.
        TraceIgnored("restoring a table view");
    }
}

}  // namespace kv
