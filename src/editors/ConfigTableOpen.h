#pragma once
// How the program configuration editor opens the configuration table: placed like the other
// configuration tables, and in source mode "2" checked against its declared fields (and
// restructured when they differ) as it is opened.

namespace kv {

class TSchemaTable;

// Opens `config` (a Config_Table) with the installation's server type in its shared folder.
void OpenConfigTable(TSchemaTable& config);

}  // namespace kv
