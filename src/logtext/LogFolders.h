#pragma once
// Where the daily log tables are: the tables of one folder, and the folders of the programs
// beside it under the logs folder.
#include <string>
#include <vector>

namespace kv {

// The daily log tables of `folder` (files YYMMDD.ADT, as the table layer names them), names without extension, newest
// first. None when the folder cannot be read.
std::vector<std::string> DailyLogTables(const std::string& folder);

// The log folders to offer for `path` (each with a trailing "/"), sorted by name: when `path`
// holds daily tables, it and the folders beside it (one level up) that hold some; otherwise
// (the logs folder itself) its subfolders that hold some, or `path` alone when none does.
std::vector<std::string> LogFolders(const std::string& path);

// The folder of that list to show first: `path` when it holds daily tables, else the listed
// folder with the newest table (the first by name among equals).
std::string StartFolder(const std::string& path);

}  // namespace kv
