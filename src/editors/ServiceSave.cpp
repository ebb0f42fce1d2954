/*
 * Writes the editor's own values into a service record: this machine's server name, and on save
 * the parameters and the last-modified stamp.
 */
#include "editors/ServiceSave.h"

#include "data/AdsTable.h"
#include "data/ServiceRecord.h"
#include "util/DateText.h"
#include "util/StrUtil.h"
#include "util/SysInfo.h"

namespace kv {

bool ApplyThisMachine(TKstAdsTable& jobCtrl, const std::string& serverNameText) {
    const std::string machine = UpperCase(ComputerName());
    // Both sides are upper-cased, so "kvsrv" against machine KVSRV writes nothing and returns
    // false.
    if (UpperCase(serverNameText) == machine) return false;
    jobCtrl.sStr(ServiceRecord::kServerName, machine);
    return true;
}

void ServiceBeforeSave(TKstAdsTable& jobCtrl, const std::function<void()>& saveParams, const std::string& user) {
    // An unmodified record neither saves its parameters nor gets a new stamp.
    if (!jobCtrl.Modified()) return;
    // The parameters are saved before the stamp, so a throw here skips both stamp lines.
    saveParams();
    jobCtrl.sStr(ServiceRecord::kDateLastModified, TodayText() + " " + NowTimeText());
    jobCtrl.sStr(ServiceRecord::kUserLastModified, user);
}

}  // namespace kv
