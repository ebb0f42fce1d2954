/*
 * Picks the alerts table's server type and folder from the installation settings and opens it
 * there, creating the folder first whenever server type 2 is chosen.
 */
#include "editors/AlertsPlacement.h"

#include "data/Installation.h"
#include "data/TableClasses.h"
#include "util/FileUtil.h"

namespace kv {

TablePlace AlertsTablePlace() {
    if (Installation().sourceMode == '1') return {Installation().serverType, Installation().sharedFolder};
    return {2, AddBackslash(Installation().hostRootPath) + "system/shared/"};
}

void OpenAlertsTable(TSchemaTable& alerts) {
    const TablePlace place = AlertsTablePlace();
    if (place.serverType == 2) ForceDirectoryEx(place.folder);  // an internet-server table is not given its folder
    alerts.Open(place.serverType, place.folder);
}

}  // namespace kv
