#pragma once
// The device lookup's rules: which devices it lists for a device type, and the print options
// (copies and page range) it checks before it lets the choice go.
#include <optional>
#include <string>

namespace kv {

// The filter of the device lookup: the active devices, of the family of `deviceType` when one is
// given ("L", "P", "S": printers; "O": the other outputs; any other type itself), at the
// installation's location when `limitToLocation` (Source "2": remote, Source "1": host).
std::string DeviceLookupFilter(const std::string& deviceType, bool limitToLocation, char sourceMode);

// The print options can be edited for device types "D", "L", "P" and "S".
bool PrintOptionsEnabled(const std::string& deviceType);
// They are checked on closing for device types "L", "N", "P" and "S".
bool PrintOptionsChecked(const std::string& deviceType);

// The print options as typed.
struct TPrintOptions {
    std::string copies = "1", fromPage = "1", toPage = "999";
};

// The first fault of the print options, with the field to focus.
struct TPrintOptionFault {
    enum Field { FromPage, ToPage, Copies } field;
    std::string message;
};

// Pages must be whole numbers 1-999, the first not after the last, copies at least 1.
std::optional<TPrintOptionFault> CheckPrintOptions(const TPrintOptions& options);

// The process-wide print range the device lookup leaves for the printing that follows.
struct TPrintRange {
    int firstPage = 1, lastPage = 999;
};
TPrintRange& PrintRange();

}  // namespace kv
