#pragma once
// The daily purge of a writer's log tables.
#include <string>

#include "data/Engine.h"

namespace kv {

// Deletes the tables (*.adt in any case) of `folder` in `engine` (that of the log tables:
// CommLog_Table::StorageEngine) last written more than `keepDays` days before today, each with its companion
// files (on the server: the day it was made, as a daily log table is written on its day). A table
// in use by any process is left for a later purge. Returns the number of tables deleted.
int PurgeOldLogTables(const std::string& folder, int keepDays, Engine& engine);

}  // namespace kv
