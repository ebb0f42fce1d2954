#pragma once
// CommLog_Table: the communication log record, one table per program and day.
#include "data/TableClasses.h"

namespace kv {

class CommLog_Table : public TSchemaTable {
public:
    // In the installation's engine as chosen when the log is opened: a writer made before the
    // installation started (the process's own log writer) still logs where its tables are.
    CommLog_Table();
    explicit CommLog_Table(Engine& engine);
    // Opens (creating when missing) the log table `tableName` in `folder`.
    void OpenLog(int serverType, const std::string& folder, const std::string& tableName, bool useSharedConnection);

private:
    bool followsInstallation_ = false;
};

// The controller's own log line: DATE, TIME, LEVEL and the upper-cased MSG, nothing else.
// Raises when the table cannot take it.
void WriteCtrlLog(CommLog_Table& log, int level, const std::string& message);

}  // namespace kv
