#pragma once
// Log lines as CSV, for the clipboard and for export files.
#include <string>
#include <vector>

#include "logtext/LogLines.h"

namespace kv {

// A header of the column captions, then one CSV line per log line (RFC 4180 quoting), each
// ended by CR LF.
std::string LogCsv(const std::vector<LogLine>& lines);

}  // namespace kv
