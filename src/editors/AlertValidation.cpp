/*
 * Checks the current alert record and names the control to show for the first failure.
 * ValidateAlertRecord runs the common checks first. It then looks up the event type and applies
 * only the needs that type declares. AlertPageOf maps each control to the editor page it sits on.
 */
#include "editors/AlertValidation.h"

#include "data/AdsTable.h"
#include "editors/AlertTypes.h"
#include "util/Exceptions.h"

namespace kv {

std::string AlertPageOf(AlertControl control) {
    switch (control) {
        case AlertControl::Email1: return "Email";
        case AlertControl::DayOfMonth: return "Schedule";
        case AlertControl::TableName:
        case AlertControl::TablePath: return "Table";
        case AlertControl::Folder: return "Folder/File";
        case AlertControl::Sites: return "Sites";
        // Description, EventType, Hours and EventValue all fall here on the Main page.
        default: return "Main";
    }
}

namespace {

// A schedule exists when day of month, day of week or minutes is non-null, so 0 counts, or when
// any of the six times holds text.
bool ScheduleEmpty(const TKstAdsTable& alerts) {
    for (const char* day : {"SCHDOM", "SCHDOW", "SCHMINS"}) {
        if (!alerts.IsNull(day)) return false;
    }
    for (const char* time : {"SCHTIME1", "SCHTIME2", "SCHTIME3", "SCHTIME4", "SCHTIME5", "SCHTIME6"}) {
        if (!alerts.vStr(time).empty()) return false;
    }
    return true;
}

}  // namespace

void ValidateAlertRecord(const TKstAdsTable& alerts, const std::function<void(AlertControl)>& show) {
    // show runs before the throw, so the window has already moved to the control when the error
    // surfaces.
    const auto refuse = [&](AlertControl control, const std::string& message) {
        show(control);
        throw EVeltError(message);
    };
    if (alerts.vStr("DESC").empty()) {
        show(AlertControl::Description);
        throw EFileError("Description is required");
    }
    if (alerts.IsNull("ALERTTYPE")) refuse(AlertControl::EventType, "Please select an Event Type");
    const int code = alerts.vInt("ALERTTYPE");
    // Type 53 needs no email code; every other type needs EMAIL1.
    if (code != 53 && alerts.vStr("EMAIL1").empty())
        refuse(AlertControl::Email1, "Please specify at least one email code");
    if (ScheduleEmpty(alerts)) refuse(AlertControl::DayOfMonth, "Please specify a schedule for running this alert");

    const AlertEventType* type = AlertEventTypeOf(code);
    // A code outside the table passes once the common checks pass.
    if (!type) return;
    if (type->needsHours && alerts.vReal("ALERTHRS") == 0)
        refuse(AlertControl::Hours, "Please specify the number of hours before the alert is raised");
    if (type->needsEventValue && alerts.vStr("EVENTVAL").empty())
        refuse(AlertControl::EventValue, type->eventValueMessage);
    if (type->needsFolder && alerts.vStr("FOLDER").empty()) refuse(AlertControl::Folder, type->folderMessage);
    if (type->needsTable) {
        if (alerts.vStr("TABLENAME").empty()) refuse(AlertControl::TableName, "Please specify a table name");
        if (alerts.vStr("TABLEPATH").empty()) refuse(AlertControl::TablePath, "Please specify a table path");
    }
    if (type->needsSites && alerts.vStr("SITES").empty() && !alerts.vBool("ALLSITES"))
        refuse(AlertControl::Sites, "Please specify at least one Site code, or check \"All Sites\"");
}

}  // namespace kv
