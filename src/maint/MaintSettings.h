#pragma once
// Installation settings of the maintenance windows.
#include <string>

namespace kv {

// The password Global edit asks for: the environment setting CORVELLO_MAINTENANCE_PASSWORD.
// Empty when not set, and then no answer is accepted.
std::string MaintenancePassword();

// The address of the system manager guide: ads.ini (program folder) section "corvello" key
// "SystemManagerGuideURL", else the environment setting CORVELLO_SYSTEM_MANAGER_GUIDE_URL.
std::string SystemManagerGuideUrl();

}  // namespace kv
