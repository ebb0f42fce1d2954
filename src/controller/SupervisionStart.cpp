/*
 * Opens this machine's service tables with the active-services filter, on both the shared and the
 * private job control table. It then opens the controller's log under the server name, writes its
 * start line, and resets the service records from the private table before arming the first check.
 */
#include "controller/SupervisionStart.h"

#include "data/CorvelloSystem.h"
#include "data/Installation.h"
#include "logging/ComLog.h"

namespace kv {

std::string ServiceFilter() {
    return "((INACTIVE=.F.) OR (INACTIVE=NULL)) AND (SERVERNAME=\"" + CorvelloSystem().serverName + "\")";
}

void StartSupervision(TDM& dm, JobCtrl_Table& privateJobCtrl, TCtrlCore& core, const std::string& startedText) {
    const TInstallation& g = Installation();
    dm.JobCtrl().Open(g.serverType, g.sharedFolder);
    dm.JobCtrl().ApplyFilter(ServiceFilter());
    privateJobCtrl.Open(g.serverType, g.sharedFolder);
    privateJobCtrl.ApplyFilter(ServiceFilter());
    dm.Sys().Open(g.serverType, g.sharedFolder);
    dm.Sys().CloseTable();
    core.OpenCtrlLog(g.logsFolder + "kvctrl_" + CorvelloSystem().serverName);
    core.WriteCtrlLog(0, startedText);
    ComLog().ResetLog();
    core.ResetServiceRecords(privateJobCtrl);
    core.SetFirstCheck(true);
}

}  // namespace kv
