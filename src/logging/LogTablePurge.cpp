/*
 * Deletes a folder's .ADT tables last written more than keepDays before today, and counts each one
 * the engine removes.
 */
#include "logging/LogTablePurge.h"

#include <chrono>

#include "data/Engine.h"
#include "util/DateText.h"
#include "util/FileUtil.h"
#include "util/MessagePump.h"
#include "util/StrUtil.h"
#include "util/Trace.h"

namespace kv {

int PurgeOldLogTables(const std::string& folder, int keepDays, Engine& engine) {
    const LocalTime today = StrToDateTime(TodayText());
    int removed = 0;
    for (const StoredTable& table : engine.TablesIn(folder)) {
        if (!MatchesMask(UpperCase(FileNameOf(table.path)), "*.ADT")) continue;
        try {
            // Age is counted in whole days. For example with keepDays 30, a table written 31 days
            // ago is removed and one written 30 days ago is kept.
            const auto age = std::chrono::floor<std::chrono::days>(today - StrToDateTime(table.lastWritten)).count();
            if (age > keepDays && engine.Remove(table.path)) ++removed;
        } catch (const std::exception&) {  // one table that cannot be deleted does not stop the purge
            TraceIgnored("PurgeOldLogTables: one table");
        }
        ProcessMessages();
    }
    return removed;
}

}  // namespace kv
