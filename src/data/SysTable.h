#pragma once
// Sys_Table: the system table, one record per domain, with the installation's settings memo.
#include "data/TableClasses.h"

namespace kv {

// Process-wide values the system table sets when it opens.
struct TSysSettings {
    double turnaroundWarningHours = 0;
    std::string defaultPassword;  // for new users; empty: the installation's fallback applies
    int maxScribeLength = 4;
    bool zeroFillScribe = true;
    bool prefixSiteToScribe = false;
    bool debug = false;
    bool timeZoneApplied = false;  // the clock adjustment is made once per process
};

TSysSettings& SysSettings();

class Sys_Table : public TSchemaTable {
public:
    Sys_Table();
    // The class's open operation, then LoadParams and LoadSysSettings.
    void Open(int serverType, const std::string& folder) override;
    // Reads the MISC memo settings.
    void LoadParams() override;
    // The process-wide settings from the current (first) record.
    void LoadSysSettings();
};

}  // namespace kv
