#pragma once
// The operations of global edit, in the order the operator's list shows them, and what each
// does to one field value. No table and no widget here.
#include <array>
#include <string>

namespace kv {

enum GlobalEditOperation {
    geUpperCase, geLowerCase, geProperCase, geBlank, geSetValue, geSetTrue, geSetFalse, geCopyField,
    geFirstLast, geLastFirst, geLastNameOnly, geZeroFill, geDeleteRecords, geUndeleteAll, geFixAbbreviations,
    geInitials, geReplaceString, geTrimBlanks, geRemoveLeadingZeros,
};

// The texts of the operation list, indexed by GlobalEditOperation.
extern const std::array<const char*, 19> kGlobalEditOperations;

// The operation's arguments that shape a value.
struct GlobalEditArgs {
    std::string oldValue, newValue;  // the Old Value and New Value boxes
    int fillLength = 0;              // zero-fill length
};

// The new text of `v` under an operation that changes one text in place (upper, lower, proper,
// blank, set to the New Value, the name formats, zero-fill, fix abbreviations, replace, trim,
// leading zeros) and of the initials written to the target. Other operations give `v`.
std::string GlobalEditValue(GlobalEditOperation op, const std::string& v, const GlobalEditArgs& args);

// Tables remote users keep copies of (CALCS.ADT, ..., USERS.ADT, WORKFLOW.ADT): every changed
// record gets DateModified, and changes may be sent to the remote users.
bool IsRemoteExportTable(const std::string& tableName);

}  // namespace kv
