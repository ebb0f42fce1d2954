/*
 * Turns kvctl's FIELD=value arguments into checked values of a service control record and saves it
 * the way the service editor does. ParseAssignment splits each argument and RefuseRepeatedFields
 * rejects a field given twice. ApplyAssignments runs CheckedValue over every value before it
 * writes any, so a single bad value leaves the record untouched. SaveServiceRecord then runs the
 * editor's validation and before-save step and posts the record. A ScopeExit cancels the edit when
 * anything throws. Every refusal is raised as EVeltError.
 */
#include "ServiceEditing.h"

#include <chrono>
#include <regex>

#include "data/AdsTable.h"
#include "data/ServiceRecord.h"
#include "editors/ServiceFields.h"
#include "editors/ServiceSave.h"
#include "editors/ServiceValidation.h"
#include "util/Exceptions.h"
#include "util/ScopeExit.h"
#include "util/StrUtil.h"

namespace kv {

namespace R = ServiceRecord;

namespace {

// Written by the controller, by the service or by the save itself: never set by hand.
bool KeptByOthers(const std::string& field) {
    // The names are compared exactly. ParseAssignment upper-cases field names, so a field typed in
    // lower case matches too.
    static const std::vector<std::string> kept = {R::kDateLastModified, R::kUserLastModified, R::kIniParams, R::kMapping};
    for (const std::string& name : kept) {
        if (name == field) return true;
    }
    return false;
}

// MODE is always upper-cased. Other fields follow the editor's upperCase flag, matched by name
// without regard to case, and a field the editor does not list is kept as typed.
bool UpperCased(const std::string& field) {
    if (field == R::kMode) return true;
    for (const ServiceFieldEdit& edit : ServiceFieldEdits()) {
        if (SameText(edit.field, field)) return edit.upperCase;
    }
    return false;
}

// Returns 0 for a field the editor does not list. CheckedValue then falls back to the table's own
// field length, and it does the same when the editor's maxLength is 0.
int EditLimit(const std::string& field) {
    for (const ServiceFieldEdit& edit : ServiceFieldEdits()) {
        if (SameText(edit.field, field)) return edit.maxLength;
    }
    return 0;
}

// "MM/DD/YYYY" naming a day of the calendar (02/30/2020 names none).
bool IsDate(const std::string& text) {
    // Exactly two digits for month and day and four for the year, so "2/3/2020" is refused before
    // any calendar check.
    static const std::regex layout(R"((\d{2})/(\d{2})/(\d{4}))");
    std::smatch m;
    if (!std::regex_match(text, m, layout)) return false;
    // year_month_day::ok() checks that the month is 1 to 12 and the day exists in that month, leap
    // years included. "02/29/2024" passes, while "02/29/2023" and "13/01/2020" fail.
    const std::chrono::year_month_day date{std::chrono::year(std::stoi(m[3])), std::chrono::month(static_cast<unsigned>(std::stoi(m[1]))),
                                           std::chrono::day(static_cast<unsigned>(std::stoi(m[2])))};
    return date.ok();
}

bool IsNumber(const std::string& text) {
    // An optional sign, digits and an optional fraction. "1e3", ".5" and "5." are refused. The
    // sign and the point count toward the length limit in CheckedValue.
    static const std::regex number(R"([-+]?\d+(\.\d+)?)");
    return std::regex_match(text, number);
}

bool IsLogical(const std::string& text) {
    // Compared without regard to case, so "yes" and "False" are accepted. ApplyAssignments later
    // maps these same words to true or false.
    static const std::vector<std::string> words = {"T", "F", "TRUE", "FALSE", "Y", "N", "YES", "NO", "1", "0"};
    for (const std::string& word : words) {
        if (SameText(word, text)) return true;
    }
    return false;
}

}  // namespace

// Splits at the first '=', so "params=-- a=b" gives the field PARAMS and the value "-- a=b". A
// text with no '=' or one that starts with '=' is refused.
FieldAssignment ParseAssignment(const std::string& text) {
    const auto at = text.find('=');
    if (at == std::string::npos || at == 0) throw EVeltError("Expected FIELD=value, got \"" + text + "\"");
    return {UpperCase(text.substr(0, at)), text.substr(at + 1)};
}

// Checks in a fixed order: the field exists, kvctl may set it, the value is upper-cased where
// needed, then type-specific checks. Upper-casing comes before the length check, and both use the
// same text that will be stored.
std::string CheckedValue(const TKstAdsTable& jobCtrl, const FieldAssignment& assignment) {
    const std::string& field = assignment.field;
    const int index = jobCtrl.FieldIndex(field);
    if (index < 0) throw EVeltError("Unknown field " + field);
    if (KeptByOthers(field)) throw EVeltError("Field " + field + " is not set by kvctl");
    const FieldDesc& desc = jobCtrl.Fields()[static_cast<size_t>(index)];
    std::string value = UpperCased(field) ? UpperCase(assignment.value) : assignment.value;
    // An empty value means "clear the field". It skips every type check, so even a date or logical
    // field can be emptied.
    if (value.empty()) return value;
    switch (desc.type) {
        case 'C': {
            // The editor's limit takes precedence over the column length. With a limit of 10, an
            // 11-character value is refused.
            const int limit = EditLimit(field) > 0 ? EditLimit(field) : desc.length;
            if (static_cast<int>(value.size()) > limit) {
                throw EVeltError("Value of " + field + " too long: at most " + std::to_string(limit) + " characters");
            }
            if (field == R::kMode && R::ModeForSupervision(value) == R::Mode::Other) {
                throw EVeltError("MODE must be MANUAL, AUTOMATIC or SCHEDULED");
            }
            // The schedule time and day checks apply only to these named fields; other character
            // fields are checked for length alone.
            if ((field == R::kSchTime1 || field == R::kSchTime2 || field == R::kSchTime3 || field == R::kSchTime4) &&
                !IsScheduleTime(value)) {
                throw EVeltError("Value of " + field + " is not a time HH:MM on the 24-hour clock: \"" + value + "\"");
            }
            if (field == R::kSchDow && !IsScheduleDays(value)) {
                throw EVeltError("Value of " + field + " is not days of the week 1 (Sun) to 7 (Sat), or 0: \"" + value + "\"");
            }
            break;
        }
        case 'D':
            if (!IsDate(value)) throw EVeltError("Value of " + field + " is not a date MM/DD/YYYY: \"" + value + "\"");
            break;
        case 'N': {
            const int limit = EditLimit(field) > 0 ? EditLimit(field) : desc.length;
            if (!IsNumber(value)) throw EVeltError("Value of " + field + " is not a number: \"" + value + "\"");
            if (static_cast<int>(value.size()) > limit) {
                throw EVeltError("Value of " + field + " too long: at most " + std::to_string(limit) + " digits");
            }
            break;
        }
        case 'L':
            if (!IsLogical(value)) throw EVeltError("Value of " + field + " is not true or false: \"" + value + "\"");
            break;
        // Any field type other than C, D, N and L is refused, with the same message as a field
        // kvctl does not set.
        default:
            throw EVeltError("Field " + field + " is not set by kvctl");
    }
    return value;
}

// Compares every pair. Field names are already upper case, so "MODE=a mode=b" is caught and
// reported with both values.
void RefuseRepeatedFields(const std::vector<FieldAssignment>& assignments) {
    for (size_t i = 0; i < assignments.size(); ++i) {
        for (size_t j = 0; j < i; ++j) {
            if (assignments[j].field == assignments[i].field) {
                throw EVeltError("Field " + assignments[i].field + " is given twice (\"" + assignments[j].value + "\" and \"" +
                                 assignments[i].value + "\")");
            }
        }
    }
}

// The first pass only checks values, so a refusal throws before any field of the record changes.
// The second pass writes the checked values in the order given, so a later entry for the same
// field overwrites an earlier one.
void ApplyAssignments(TKstAdsTable& jobCtrl, const std::vector<FieldAssignment>& assignments) {
    std::vector<std::string> values;
    for (const FieldAssignment& assignment : assignments) values.push_back(CheckedValue(jobCtrl, assignment));
    for (size_t i = 0; i < assignments.size(); ++i) {
        const std::string& field = assignments[i].field;
        const std::string& value = values[i];
        // The lookup cannot return -1 here, because CheckedValue already refused unknown fields.
        const char type = jobCtrl.Fields()[static_cast<size_t>(jobCtrl.FieldIndex(field))].type;
        if (value.empty()) {
            jobCtrl.Clear(field);
        } else if (type == 'L') {
            const std::string upper = UpperCase(value);
            // The true words of IsLogical give true. Every other accepted word (F, FALSE, N, NO,
            // 0) gives false.
            jobCtrl.sBool(field, upper == "T" || upper == "TRUE" || upper == "Y" || upper == "YES" || upper == "1");
        } else {
            jobCtrl.sStr(field, value);
        }
    }
}

// The record must already be in edit or insert state. The guard cancels the edit on any exception
// from validation, the before-save step or PostRec. It is released only after the post succeeds.
void SaveServiceRecord(TKstAdsTable& jobCtrl, const std::string& user) {
    ScopeExit cancel([&jobCtrl] { jobCtrl.Cancel(); });
    // These eleven fields of the current record are what the editor's validation sees.
    const ServiceEditTexts texts{jobCtrl.vStr(R::kCode),     jobCtrl.vStr(R::kProgram), jobCtrl.vStr(R::kServerName),
                                 jobCtrl.vStr(R::kSchDom),   jobCtrl.vStr(R::kSchDow),  jobCtrl.vStr(R::kSchTime1),
                                 jobCtrl.vStr(R::kRunSecs),  jobCtrl.vStr(R::kSchMins), jobCtrl.vStr(R::kSchTime2),
                                 jobCtrl.vStr(R::kSchTime3), jobCtrl.vStr(R::kSchTime4)};
    // The callback passed here does nothing.
    ValidateServiceRecord(texts, [](ServiceEdit) {});
    ServiceBeforeSave(jobCtrl, [] {}, user);
    jobCtrl.PostRec();
    cancel.Release();
}

}  // namespace kv
