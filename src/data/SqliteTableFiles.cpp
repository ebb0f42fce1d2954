// The embedded engine's tables of a folder: its table files.
#include <filesystem>

#include "data/SqliteEngine.h"
#include "util/FileUtil.h"
#include "util/StrUtil.h"

namespace kv {

// The table files (*.adt in any case) by their modification day.
std::vector<StoredTable> SqliteEngine::TablesIn(const std::string& folder) const {
    namespace fs = std::filesystem;
    std::error_code ec;
    std::vector<StoredTable> tables;
    if (!fs::is_directory(folder, ec)) return tables;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
        if (entry.is_regular_file(ec) && MatchesMask(UpperCase(entry.path().filename().string()), "*.ADT")) {
            tables.push_back({entry.path().string(), FileDateText(entry.path().string())});
        }
    }
    return tables;
}

}  // namespace kv
