#pragma once
// The lines of a daily log table as text: found without regard to the case of its file name,
// filtered by level, printed once or followed while another process appends to it.
#include <functional>
#include <iosfwd>
#include <string>

namespace kv {

class TKstAdsTable;

// The name (without extension) of the table in `folder` whose file name matches `fileName`
// without regard to case; `fileName` may carry the extension or not. Raises EVeltError
// "No log table NAME in FOLDER" when there is none.
std::string FindLogTable(const std::string& folder, const std::string& fileName);

// The current log record as one line: date, time, level, the routine and server when set, the
// message, then the other non-empty fields as NAME=value.
std::string LogLineText(TKstAdsTable& log);

struct LogPrintOptions {
    int minimumLevel = 0;  // lines of this level ("0" information, "1" warning, "2" error) or higher
    bool follow = false;
    int pollMilliseconds = 500;
    // Asked between polls while following: true ends the follow.
    std::function<bool()> stop = [] { return false; };
};

// Writes the lines of the log table `tableName` in `folder` to `out`, one per line. Following, it
// then waits for records appended after the last one printed and prints them as they come,
// reading only the new records.
void PrintLog(const std::string& folder, const std::string& tableName, const LogPrintOptions& options,
              std::ostream& out);

}  // namespace kv
