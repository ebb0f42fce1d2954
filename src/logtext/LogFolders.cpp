/*
 * Finds daily log tables on disk and the program folders that hold them. DailyLogTables lists one
 * folder. LogFolders decides whether a path is a program's log folder or the logs folder above
 * them, and lists folders to match. StartFolder picks one entry of that list. Every directory walk
 * passes an error_code, so a folder that cannot be read simply yields nothing.
 */
#include "logtext/LogFolders.h"

#include <algorithm>
#include <filesystem>


namespace kv {

namespace fs = std::filesystem;

namespace {

// Needs six digits and the exact extension ".ADT", as in "261216.ADT". Neither "261216.adt" nor
// "backup.ADT" counts.
bool IsDailyTable(const fs::path& path) {
    const std::string stem = path.stem().string();
    return path.extension() == ".ADT" && stem.size() == 6 &&
           std::all_of(stem.begin(), stem.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

std::string WithSlash(std::string folder) {
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

// The subfolders of `parent` that hold daily tables.
std::vector<std::string> FoldersWithTables(const fs::path& parent) {
    std::vector<std::string> folders;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(parent, ec)) {
        if (entry.is_directory(ec) && !DailyLogTables(entry.path().string()).empty()) {
            folders.push_back(WithSlash(entry.path().string()));
        }
    }
    return folders;
}

}  // namespace

std::vector<std::string> DailyLogTables(const std::string& folder) {
    std::vector<std::string> tables;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        if (entry.is_regular_file(ec) && IsDailyTable(entry.path())) tables.push_back(entry.path().stem().string());
    }
    // Sorts by name in descending order. YYMMDD names sort by date, so the newest table comes
    // first.
    std::sort(tables.begin(), tables.end(), [](const std::string& a, const std::string& b) { return a > b; });
    return tables;
}

std::vector<std::string> LogFolders(const std::string& path) {
    const std::string self = WithSlash(fs::path(path).lexically_normal().string());
    // Because `self` ends in a slash, parent_path only drops that slash: "logs/prog/" gives
    // "logs/prog", and its parent_path is "logs".
    const fs::path folder = fs::path(self).parent_path();
    std::vector<std::string> folders;
    // A path without tables is taken to be the logs folder, so its subfolders are listed.
    // Otherwise its siblings under the parent are listed.
    if (DailyLogTables(self).empty()) {
        folders = FoldersWithTables(folder);
        if (folders.empty()) folders.push_back(self);
    } else {
        folders = FoldersWithTables(folder.parent_path());
        // `self` is added if the sibling scan missed it, so the list always holds at least one
        // folder.
        if (std::find(folders.begin(), folders.end(), self) == folders.end()) folders.push_back(self);
    }
    std::sort(folders.begin(), folders.end());
    return folders;
}

std::string StartFolder(const std::string& path) {
    const std::vector<std::string> folders = LogFolders(path);
    const std::string self = WithSlash(fs::path(path).lexically_normal().string());
    if (std::find(folders.begin(), folders.end(), self) != folders.end()) return self;
    // `newest` starts empty, so any table name beats it. The strict > keeps the first folder by
    // name among equally new tables. If no folder holds a table, `start` stays folders.front().
    std::string start = folders.front(), newest;
    for (const std::string& folder : folders) {
        const std::vector<std::string> tables = DailyLogTables(folder);
        if (!tables.empty() && tables.front() > newest) {
            newest = tables.front();
            start = folder;
        }
    }
    return start;
}

}  // namespace kv
