/*
 * Names the Global Edit operations in menu order and computes the new value of one field for each
 * operation. Also tells which tables' changes can be offered to remote users.
 */
#include "globaledit/GlobalEditOperations.h"

#include <algorithm>

#include "data/PersonNames.h"
#include "util/StrUtil.h"

namespace kv {

// Each name's position is the GlobalEditOperation value the dialog casts from its combo index.
const std::array<const char*, 19> kGlobalEditOperations = {
    "Change field to uppercase",
    "Change field to lowercase",
    "Change field to propercase",
    "Change field to blanks",
    "Change field to specified value",
    "Change field to TRUE",
    "Change field to FALSE",
    "Copy value from one field to another field",
    "Change name format to FIRST LAST",
    "Change name format to LAST, FIRST",
    "Change field to LAST name only",
    "Zero-fill a field",
    "Delete records that match the filter expression",
    "Undelete all records",
    "Fix abbreviations",
    "Calculate Initials from a name",
    "Replace string",
    "Remove leading blanks",
    "Remove leading zeros",
};

namespace {

// find_first_not_of gives npos for an empty or all-zero string, and min clamps that to the size.
// So "000" becomes "" and "0042" becomes "42".
std::string WithoutLeadingZeros(const std::string& s) { return s.substr(std::min(s.find_first_not_of('0'), s.size())); }

}  // namespace

std::string GlobalEditValue(GlobalEditOperation op, const std::string& v, const GlobalEditArgs& args) {
    switch (op) {
        case geUpperCase: return UpperCase(v);
        case geLowerCase: return LowerCase(v);
        case geProperCase: return ProperCase(v);
        case geBlank: return {};
        case geSetValue: return args.newValue;
        case geFirstLast: return ToFirstLast(v);
        case geLastFirst: return ToLastFirst(v);
        case geLastNameOnly: return LastNameOf(v);
        // Text holding anything other than digits, signs or dots is returned unchanged. With
        // fillLength 5, " 042" trims to "042", loses its zeros to become "42", then pads to
        // "00042".
        case geZeroFill: {
            const std::string digits = WithoutLeadingZeros(Trim(v));
            if (Trim(v).find_first_not_of("+-.0123456789") != std::string::npos) return v;
            // A longer number keeps all its digits.
            if (digits.size() >= static_cast<size_t>(args.fillLength)) return digits;
            return PadLeft(digits, static_cast<size_t>(args.fillLength), '0');
        }
        case geInitials: return InitialsOf(v);
        case geReplaceString: return ReplaceString(v, args.oldValue, args.newValue);
        case geTrimBlanks: return Trim(v);
        case geRemoveLeadingZeros: return WithoutLeadingZeros(Trim(v));
        // Any operation without a case here, such as copy, delete or undelete, leaves the value as
        // it is.
        default: return v;
    }
}

bool IsRemoteExportTable(const std::string& tableName) {
    static const char* const kTables[] = {"CALCS.ADT",  "DEVICE.ADT",   "FIELDS.ADT", "FORMS.ADT", "GENDICT.ADT",  "RSDEFORMATS.ADT",
                                          "SITES.ADT",  "SYS.ADT",      "TEMPLATE.ADT", "USERGRP.ADT", "USERS.ADT", "WORKFLOW.ADT"};
    // The name is upper-cased first, so "sites.adt" matches. A name with a folder in front matches
    // nothing, because the whole string is compared.
    const std::string upper = UpperCase(tableName);
    return std::any_of(std::begin(kTables), std::end(kTables), [&](const char* t) { return upper == t; });
}

}  // namespace kv
