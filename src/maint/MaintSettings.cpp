/*
 * Reads the maintenance settings: the password from the environment only, and the guide address
 * from ads.ini with the environment value as its default.
 */
#include "maint/MaintSettings.h"

#include "data/Installation.h"
#include "util/IniFile.h"
#include "util/SysInfo.h"

namespace kv {

std::string MaintenancePassword() { return GetEnvVar("CORVELLO_MAINTENANCE_PASSWORD"); }

std::string SystemManagerGuideUrl() {
    const IniFile ads(AdsIniFile());
    return ads.ReadString("corvello", "SystemManagerGuideURL", GetEnvVar("CORVELLO_SYSTEM_MANAGER_GUIDE_URL"));
}

}  // namespace kv
