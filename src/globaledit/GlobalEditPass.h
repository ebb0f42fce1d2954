#pragma once
// A global edit pass over a table: the checks made before it starts, and the pass itself, which
// walks the table in physical order, changes one field (or deletes or recalls records) where the
// filter matches, and counts what it visited and changed. Test mode changes nothing. No widget.
#include <functional>
#include <string>

#include "globaledit/GlobalEditOperations.h"

namespace kv {

class TKstAdsTable;

struct GlobalEditRequest {
    GlobalEditOperation op = geUpperCase;
    std::string sourceField, targetField;
    std::string valueExpression;  // New Value Expression (set-value only)
    std::string filter;           // only records it matches are changed
    GlobalEditArgs args;
    bool testMode = false;
};

// The checks in the operator's order, each raising EFileError with its message. For zero-fill
// `askFillLength` is asked for the length ("" when the operator cancels: returns false and
// nothing is done); the length is stored in the request.
bool ValidateGlobalEdit(TKstAdsTable& table, GlobalEditRequest& request,
                        const std::function<std::string()>& askFillLength);

struct GlobalEditCounts {
    long long visited = 0, total = 0, modified = 0;
};

// "Processing n of m. Modified = k" while running, "Processed n of m. Modified = k" at the end.
std::string GlobalEditStatus(bool done, const GlobalEditCounts& counts);

// Runs the pass. `status` gets the progress text once per record (then pending messages are
// processed); `stopRequested` is asked before each record. On every way out - the end, a stop,
// an error - deleted records are hidden again process-wide, the table is back on its primary
// index and its views are enabled; an error then continues to the caller. A filter or value
// expression that does not evaluate raises "Invalid Filter expression" or
// "Invalid New Value Expression: " + the expression at the record where it happens; records
// already posted stay changed. A record another program holds stops the pass without waiting,
// before that record changes, with EFileError "Record N of PATH is in-use by another program".
GlobalEditCounts RunGlobalEdit(TKstAdsTable& table, const GlobalEditRequest& request,
                               const std::function<void(const std::string&)>& status,
                               const std::function<bool()>& stopRequested);

}  // namespace kv
