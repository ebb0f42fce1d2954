#include "logging/LogTablePurge.h"

#include <chrono>
#include <filesystem>
#include <vector>

#include "data/Engine.h"
#include "util/DateText.h"
#include "util/FileUtil.h"
#include "util/MessagePump.h"
#include "util/StrUtil.h"

namespace kv {

int PurgeOldLogTables(const std::string& folder, int keepDays) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return 0;
    const LocalTime today = StrToDateTime(TodayText());
    std::vector<std::string> tables;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
        if (entry.is_regular_file(ec) && MatchesMask(UpperCase(entry.path().filename().string()), "*.ADT")) {
            tables.push_back(entry.path().string());
        }
    }
    int removed = 0;
    for (const std::string& path : tables) {
        try {
            const auto age = std::chrono::floor<std::chrono::days>(today - StrToDateTime(FileDateText(path))).count();
            if (age > keepDays && EmbeddedEngine().Remove(path)) ++removed;
        } catch (const std::exception&) {  // one table that cannot be deleted does not stop the purge
        }
        ProcessMessages();
    }
    return removed;
}

}  // namespace kv
