#pragma once
// The maintenance log: what operators did in the maintenance windows, one communication log
// table per day (yymmdd.ADT) in the logs folder "kvfile", shared by every maintenance window of
// the process.
#include <functional>
#include <string>

#include "data/CommLogTable.h"

namespace kv {

// The process-wide log table object; nullptr until InitMaintLogFile made one.
CommLog_Table* MaintLogTable();
// Site and user written into every log record; empty unless a host sets them.
std::string& MaintLogSite();
std::string& MaintLogUser();

// Opens the log table of today unless it is open already: with Source "1" in system/logs/kvfile
// under the installation root; otherwise under the root as the database server sees it, on the
// shared connection, through the folder retry when one is installed (the host makes the folder
// after a failed open and the open is tried once more; a second failure raises).
void InitMaintLogFile();

// How an open of the log folder on the host is retried after the host made the folder; the
// program that reaches the host installs it (RetryAfterMakeDirectory).
using MaintLogFolderRetry = std::function<void(const std::string& folder, const std::function<void()>& open)>;
void SetMaintLogFolderRetry(MaintLogFolderRetry retry);

// Writes one record for `table` (nothing when the log table is not open): "statusdesc" = the
// action, "msg" = the table name, then the whole action when "statusdesc" cannot hold it (a
// path), then the key as `   KEY="key"` when asked and the table has indexes.
void WriteMaintLog(TKstAdsTable& table, const std::string& action, bool withKey);

// Closes and frees the log table object (process end, tests).
void CloseMaintLog();

// A key as the window shows and logs it: trailing blanks and control characters removed.
std::string KeyDisplayText(const std::string& key);

}  // namespace kv
