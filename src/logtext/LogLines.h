#pragma once
// The lines of a daily log table as text: found without regard to the case of its file name,
// filtered by level, printed once or followed while another process appends to it.
#include <array>
#include <functional>
#include <iosfwd>
#include <string>

namespace kv {

class TKstAdsTable;

// The name (without extension) of the table of `folder` that `fileName` names without regard to
// case, with or without its extension (the controller asks for "261216.adt", the file is
// 261216.ADT). Raises EVeltError "No log table NAME in FOLDER" when there is none.
std::string FindLogTable(const std::string& folder, const std::string& fileName);

// The columns a log line is shown in.
enum LogColumn { kLogDate, kLogTime, kLogLevel, kLogServer, kLogProcess, kLogMessage, kLogOther, kLogColumns };
// "Date", "Time", "Level", "Server", "Process", "Message", "Other".
const char* LogColumnCaption(int column);

// One log record as shown: the record number (the order lines are written in), the level as a
// number (-1 when LEVEL is not a digit) and the text of each column; "Other" holds the other
// non-empty fields as NAME=value separated by blanks.
struct LogLine {
    long long recNo = 0;
    int level = -1;
    std::array<std::string, kLogColumns> text;
};

// The current record of a log table.
LogLine LogLineOf(TKstAdsTable& log);

// A log line as one text: date, time, level, the server and process when set, the message, then
// the other non-empty fields.
std::string LogLineText(const LogLine& line);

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
