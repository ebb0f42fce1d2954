#pragma once
// The daily purge of a writer's log tables.
#include <string>

namespace kv {

// Deletes the tables (*.adt in any case) of `folder` last written more than `keepDays` days
// before today, each with its companion files. A table in use by any process is left for a
// later purge. Returns the number of tables deleted.
int PurgeOldLogTables(const std::string& folder, int keepDays);

}  // namespace kv
