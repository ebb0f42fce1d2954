/*
 * Converts log records into display lines and text, and prints a table through a LogPager.
 * LogLineOf maps the known fields to fixed columns and folds the remaining fields into Other.
 * LogLineText joins those columns into one text. PrintLog reads with ReadNewer and then Append, so
 * each poll while following resumes after the last record printed.
 */
#include "logtext/LogLines.h"

#include <chrono>
#include <filesystem>
#include <ostream>
#include <thread>

#include "data/CommLogTable.h"
#include "logtext/LogPager.h"
#include "util/Exceptions.h"
#include "util/StrUtil.h"

namespace kv {

std::string FindLogTable(const std::string& folder, const std::string& fileName) {
    // The table layer names its files in upper case, so that is the one file that can be meant.
    const std::string wanted = UpperCase(std::filesystem::path(fileName).stem().string());
    // Looked up in the engine of the program's tables: on a server installation the logs live there.
    if (!wanted.empty() && TableEngine().Exists((std::filesystem::path(folder) / (wanted + ".ADT")).string())) return wanted;
    throw EVeltError("No log table " + fileName + " in " + folder);
}

const char* LogColumnCaption(int column) {
    static const char* const captions[kLogColumns] = {"Date", "Time", "Level", "Server", "Process", "Message", "Other"};
    // A column out of range gets an empty caption instead of an error.
    return column >= 0 && column < kLogColumns ? captions[column] : "";
}

LogLine LogLineOf(TKstAdsTable& log) {
    static const std::vector<std::string> ownColumns = {"DATE", "TIME", "LEVEL", "SERVERNAME", "ROUTINE", "MSG", "TIMESTAMP"};
    LogLine line;
    line.recNo = log.RecNo();
    const std::vector<FieldDesc>& fields = log.Fields();
    const std::vector<EngineValue>& values = log.RecordValues();
    // Character values are read as stored (right-trimmed); other types through the layer's text.
    const auto text = [&](size_t i) {
        const std::string* stored = std::get_if<std::string>(&values[i]);
        // A character field whose value is not a string reads as empty.
        if (fields[i].Type() == FieldType::Char) return stored ? *stored : std::string();
        return Trim(log.vStr(fields[i].name));
    };
    std::string& other = line.text[kLogOther];
    for (size_t i = 0; i < fields.size(); ++i) {
        const std::string& name = fields[i].name;
        const auto own = std::find(ownColumns.begin(), ownColumns.end(), name);
        if (own == ownColumns.end()) {
            // Logical fields are never shown in Other, whatever their value.
            if (fields[i].Type() == FieldType::Logical) continue;
            const std::string value = text(i);
            // For example, fields OPS "x" and CODE "" give Other "OPS=x", because empty values are
            // left out.
            if (!value.empty()) other += (other.empty() ? "" : " ") + name + "=" + value;
            continue;
        }
        // This array runs parallel to ownColumns. TIMESTAMP maps to -1, so it is recognised and
        // then skipped instead of landing in Other.
        static const int columns[] = {kLogDate, kLogTime, kLogLevel, kLogServer, kLogProcess, kLogMessage, -1};
        if (const int column = columns[own - ownColumns.begin()]; column >= 0) line.text[static_cast<size_t>(column)] = text(i);
    }
    const std::string& level = line.text[kLogLevel];
    // Only a single digit becomes the level: "2" gives 2, while "10" or "W" leave it at -1.
    if (level.size() == 1 && std::isdigit(static_cast<unsigned char>(level[0]))) line.level = level[0] - '0';
    return line;
}

std::string LogLineText(const LogLine& line) {
    // Date, time and level are always written, even when empty. Server and process are written
    // only when set, and the process is followed by a colon.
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
    // The first pass always runs. Further passes run only while following and while stop() returns
    // false, each after a sleep of pollMilliseconds.
    for (bool first = true; first || (options.follow && !options.stop()); first = false) {
        if (!first) std::this_thread::sleep_for(std::chrono::milliseconds(options.pollMilliseconds));
        // Only the records after the last one printed are read.
        do {
            std::vector<LogLine> lines = pager.ReadNewer(kPage);
            for (const LogLine& line : lines) out << LogLineText(line) << '\n';
            // Appending keeps the last line read at the window's end, so the next ReadNewer steps
            // on from it. Beyond 512 lines the oldest lines, already printed, are dropped.
            pager.Append(std::move(lines));
        } while (!pager.AtEnd());
        out.flush();
    }
}

}  // namespace kv
