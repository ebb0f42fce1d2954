/*
 * Builds the CSV text of log lines: a header of the column captions, then each line's column texts
 * passed through CsvValue, every row ending in CR LF.
 */
#include "logtext/LogCsv.h"

#include "util/StrUtil.h"

namespace kv {

std::string LogCsv(const std::vector<LogLine>& lines) {
    std::string csv;
    for (int column = 0; column < kLogColumns; ++column) csv += (column ? "," : "") + std::string(LogColumnCaption(column));
    csv += "\r\n";
    for (const LogLine& line : lines) {
        for (int column = 0; column < kLogColumns; ++column) csv += (column ? "," : "") + CsvValue(line.text[column]);
        csv += "\r\n";
    }
    return csv;
}

}  // namespace kv
