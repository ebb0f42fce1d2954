/*
 * Builds the device lookup's filter text and checks its typed print options. The filter starts
 * from the condition for active devices and adds a clause for the device type and one for the
 * location. The page checks parse each text with PageNumber and report the first fault together
 * with the field it belongs to.
 */
#include "lookup/DeviceFilter.h"

#include "util/StrUtil.h"

namespace kv {

namespace {

// The page number of a text: -1 unless it is a whole number.
long long PageNumber(const std::string& text) {
    const std::string t = Trim(text);
    // More than nine digits counts as no number, which keeps stoll in range. For example, " 12 "
    // gives 12 and "1a" gives -1.
    if (t.empty() || t.size() > 9 || !IsAllDigits(t)) return -1;
    return std::stoll(t);
}

bool OneOf(const std::string& type, const char* types) {
    // Types of more than one letter never match, so "LP" is not treated as a printer type.
    return type.size() == 1 && std::string(types).find(type[0]) != std::string::npos;
}

}  // namespace

std::string DeviceLookupFilter(const std::string& deviceTypeText, bool limitToLocation, char sourceMode) {
    // A device whose INACTIVE value is null is listed as active.
    std::string filter = "((INACTIVE=.F.) OR (INACTIVE=NULL))";
    const std::string type = UpperCase(Trim(deviceTypeText));
    if (OneOf(type, "LPS")) {
        filter += " AND (DEVTYPE=\"P\" .OR. DEVTYPE=\"S\" .OR. DEVTYPE=\"L\")";
    } else if (type == "O") {
        filter += " AND (DEVTYPE=\"O\" .OR. DEVTYPE=\"N\" .OR. DEVTYPE=\"E\" .OR. DEVTYPE=\"F\" .OR. DEVTYPE=\"R\" .OR. "
                  "DEVTYPE=\"D\")";
    } else if (!type.empty()) {
        filter += " AND (DEVTYPE=\"" + type + "\")";
    }
    if (limitToLocation) {
        // Any other source mode adds no location clause, even when limiting is asked for.
        if (sourceMode == '2') filter += " AND (LOCATION=\"R\")";
        else if (sourceMode == '1') filter += " AND (LOCATION=\"H\")";
    }
    return filter;
}

bool PrintOptionsEnabled(const std::string& deviceType) { return OneOf(UpperCase(Trim(deviceType)), "DLPS"); }

bool PrintOptionsChecked(const std::string& deviceType) { return OneOf(UpperCase(Trim(deviceType)), "LNPS"); }

std::optional<TPrintOptionFault> CheckPrintOptions(const TPrintOptions& options) {
    const long long from = PageNumber(options.fromPage);
    const long long to = PageNumber(options.toPage);
    if (from < 1 || from > 999) return TPrintOptionFault{TPrintOptionFault::FromPage, "Invalid \"From\" page number"};
    if (to < 1 || to > 999) return TPrintOptionFault{TPrintOptionFault::ToPage, "Invalid \"To\" page number"};
    if (from > to) return TPrintOptionFault{TPrintOptionFault::FromPage, "\"From\" page is greater than \"To\" page"};
    // Copies has no upper bound here. A blank or non-numeric text gives -1 and fails.
    if (PageNumber(options.copies) < 1) return TPrintOptionFault{TPrintOptionFault::Copies, "\"Copies\" must be at least 1"};
    return std::nullopt;
}

TPrintRange& PrintRange() {
    // A single instance for the whole process, created on the first call.
    static TPrintRange range;
    return range;
}

}  // namespace kv
