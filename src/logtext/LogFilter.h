#pragma once
// What the operator narrows a log table to: a lowest level, a text and a date range.
#include <string>
#include <vector>

#include "data/Engine.h"

namespace kv {

struct LogFilter {
    int minimumLevel = 0;      // lines of this level or higher: 0 information, 1 warning, 2 error
    std::string text;          // found in any text field, without regard to case; blank: any line
    std::string fromDate, toDate;  // "MM/DD/YYYY", both ends included; blank: open
};

// The table filter expression for `filter` over a log table's `fields`; "" when it lets every
// line through. The text only ever becomes a quoted literal. Raises EVeltError
// "Not a date MM/DD/YYYY: "TEXT"" for a date that is none.
std::string LogFilterExpression(const LogFilter& filter, const std::vector<FieldDesc>& fields);

}  // namespace kv
