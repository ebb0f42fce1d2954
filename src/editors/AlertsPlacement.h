#pragma once
// Where the alerts editor opens the alerts table. Unlike the configuration tables, which stay
// in the shared folder in source modes "1" and "2", the alerts table is opened by path only in
// source mode "1"; in every other mode (including "2") it lives in the shared folder under the
// dictionary root and is opened as an internet-server table.
#include <string>

namespace kv {

class TSchemaTable;

struct TablePlace {
    int serverType = 0;
    std::string folder;
};

// The place of the alerts table for the installation's source mode, server type and folders.
TablePlace AlertsTablePlace();
// Opens `alerts` (an Alerts_Table) there, making the folder under the root when needed.
void OpenAlertsTable(TSchemaTable& alerts);

}  // namespace kv
