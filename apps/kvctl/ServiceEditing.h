#pragma once
// What kvctl does to a service record before it is written: field=value arguments checked
// against the record's fields, the service editor's upper-casing and its checks before saving.
#include <string>
#include <vector>

namespace kv {

class TKstAdsTable;

struct FieldAssignment {
    std::string field;  // upper case
    std::string value;
};

// "FIELD=value" (the value may be empty or hold "="); raises EVeltError otherwise.
FieldAssignment ParseAssignment(const std::string& text);

// The value as it is stored: checked against the field's type and length and upper-cased where
// the editor upper-cases it. Raises EVeltError: an unknown field, a field kvctl does not set, a
// value too long, a date not "MM/DD/YYYY" or one no calendar has, a number or a logical value
// that is none, a run mode not in the editor's list, a schedule time or days of the week the
// schedule cannot serve (the service editor's rules).
std::string CheckedValue(const TKstAdsTable& jobCtrl, const FieldAssignment& assignment);

// Raises EVeltError naming the first field given more than once.
void RefuseRepeatedFields(const std::vector<FieldAssignment>& assignments);

// Checks every assignment first, then writes them into the record (edit or insert state).
void ApplyAssignments(TKstAdsTable& jobCtrl, const std::vector<FieldAssignment>& assignments);

// Saves the record in edit or insert state as the service editor does: its checks, the
// last-modified stamp by `user`, the post. On a failure the edit is cancelled (nothing written)
// and the error raised again.
void SaveServiceRecord(TKstAdsTable& jobCtrl, const std::string& user);

}  // namespace kv
