#pragma once
// The checks an alert record passes before it is saved, in the order the alerts editor applies
// them: a description, an event type, a recipient, a schedule, then what the event type needs.
#include <functional>
#include <string>

namespace kv {

class TKstAdsTable;

// The controls the checks point at.
enum class AlertControl { Description, EventType, Hours, EventValue, Email1, DayOfMonth, TableName, TablePath, Folder, Sites };

// The page a control lives on: "Main", "Sites", "Schedule", "Table", "Folder/File" or "Email".
std::string AlertPageOf(AlertControl control);

// Reads the current record of `alerts` (vStr, vInt, vReal, vBool) and, at the first failure,
// calls `show`(the offending control) so the window can switch to its page and focus it, then
// raises: EFileError "Description is required" for an empty DESC; otherwise EVeltError with the
// check's message. A numeric field holding 0 is set; only an empty (null) one is not.
void ValidateAlertRecord(const TKstAdsTable& alerts, const std::function<void(AlertControl)>& show);

}  // namespace kv
