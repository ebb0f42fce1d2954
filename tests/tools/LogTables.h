#pragma once
// Daily log tables with chosen lines, for the log viewer's tests.
#include <string>
#include <vector>

#include "data/CommLogTable.h"

namespace kv::test {

struct SampleLine {
    std::string date, time, level, message;
    std::string name = {}, site = {};  // two of the other fields
};

// Appends the lines to the log table `tableName` of `folder` (created when missing).
inline void WriteLines(const std::string& folder, const std::string& tableName, const std::vector<SampleLine>& lines) {
    CommLog_Table log;
    log.OpenLog(0, folder, tableName, false);
    for (const SampleLine& line : lines) {
        log.AppendRec();
        log.sStr("DATE", line.date);
        log.sStr("TIME", line.time);
        log.sStr("LEVEL", line.level);
        log.sStr("MSG", line.message);
        if (!line.name.empty()) log.sStr("NAME", line.name);
        if (!line.site.empty()) log.sStr("SITE", line.site);
        log.PostRec();
    }
}

}  // namespace kv::test
