/*
 * Turns log table records into LogLine values and text, finds a log table by file name, and prints
 * a table through a LogPager. LogLineOf fills the fixed columns from the record's own fields and
 * gathers every other non-empty, non-logical field into the Other column. LogLineText joins those
 * columns into one line. PrintLog reads the pager page by page; when following, it pauses and
 * reads again until stop returns true.
 */
#include "LogLines.h"

#include <chrono>
#include <filesystem>
#include <ostream>
#include <thread>

#include "data/CommLogTable.h"
#include "kvlogv/LogPager.h"
#include "util/Exceptions.h"
#include "util/StrUtil.h"

namespace kv {

// Takes the stem of fileName, so both log.adt and log give LOG, upper-cases it, and accepts it
// only if folder + NAME + ".ADT" is a regular file. Because the parts are simply joined, folder
// must end with a separator. A file system error counts as not found.
std::string FindLogTable(const std::string& folder, const std::string& fileName) {
    // The table layer names its files in upper case, so that is the one file that can be meant.
    const std::string wanted = UpperCase(std::filesystem::path(fileName).stem().string());
    std::error_code ec;
    if (!wanted.empty() && std::filesystem::is_regular_file(folder + wanted + ".ADT", ec)) return wanted;
    throw EVeltError("No log table " + fileName + " in " + folder);
}

const char* LogColumnCaption(int column) {
    static const char* const captions[kLogColumns] = {"Date", "Time", "Level", "Server", "Process", "Message", "Other"};
    // A column outside 0..kLogColumns-1 gets an empty caption.
    return column >= 0 && column < kLogColumns ? captions[column] : "";
}

LogLine LogLineOf(TKstAdsTable& log) {
    static const std::vector<std::string> ownColumns = {"DATE", "TIME", "LEVEL", "SERVERNAME", "ROUTINE", "MSG", "TIMESTAMP"};
    LogLine line;
    line.recNo = log.RecNo();
    line.text[kLogDate] = Trim(log.vStr("DATE"));
    line.text[kLogTime] = Trim(log.vStr("TIME"));
    line.text[kLogLevel] = Trim(log.vStr("LEVEL"));
    line.text[kLogServer] = Trim(log.vStr("SERVERNAME"));
    line.text[kLogProcess] = Trim(log.vStr("ROUTINE"));
    line.text[kLogMessage] = Trim(log.vStr("MSG"));
    const std::string& level = line.text[kLogLevel];
    // Only a single digit sets the numeric level; for example, "2" gives 2. Any other text leaves
    // line.level at its default.
    if (level.size() == 1 && std::isdigit(static_cast<unsigned char>(level[0]))) line.level = level[0] - '0';
    std::string& other = line.text[kLogOther];
    for (const FieldDesc& field : log.Fields()) {
        // TIMESTAMP is in the own list although no column shows it, so it never appears in Other.
        // Logical ('L') fields are left out as well.
        if (std::find(ownColumns.begin(), ownColumns.end(), field.name) != ownColumns.end() || field.type == 'L') continue;
        const std::string value = Trim(log.vStr(field.name));
        // Fields are joined with single spaces; for example, fields A and B with values x and y
        // give "A=x B=y".
        if (!value.empty()) other += (other.empty() ? "" : " ") + field.name + "=" + value;
    }
    return line;
}

std::string LogLineText(const LogLine& line) {
    // The server is added only when set, and the process only when set, followed by a colon. The
    // Other text comes last and is also added only when non-empty.
    std::string text = line.text[kLogDate] + " " + line.text[kLogTime] + " " + line.text[kLogLevel];
    if (!line.text[kLogServer].empty()) text += " " + line.text[kLogServer];
    if (!line.text[kLogProcess].empty()) text += " " + line.text[kLogProcess] + ":";
    text += " " + line.text[kLogMessage];
    if (!line.text[kLogOther].empty()) text += " " + line.text[kLogOther];
    return text;
}

void PrintLog(const std::string& folder, const std::string& tableName, const LogPrintOptions& options,
              std::ostream& out) {
    constexpr size_t kPage = 512;
    LogPager pager(folder, tableName, kPage);
    LogFilter filter;
    filter.minimumLevel = options.minimumLevel;
    pager.SetFilter(filter);
    // The first pass always runs. Each further pass runs only while following and while stop()
    // returns false, and it starts after the poll pause.
    for (bool first = true; first || (options.follow && !options.stop()); first = false) {
        if (!first) std::this_thread::sleep_for(std::chrono::milliseconds(options.pollMilliseconds));
        // Only the records after the last one printed are read.
        do {
            // Pages of kPage lines are read until the pager reports its end, so a table of any
            // size is printed in full in one pass. Each page is printed first and then handed to
            // the pager with Append.
            std::vector<LogLine> lines = pager.ReadNewer(kPage);
            for (const LogLine& line : lines) out << LogLineText(line) << '\n';
            pager.Append(std::move(lines));
        } while (!pager.AtEnd());
        out.flush();
    }
}

}  // namespace kv
