#include "editors/ServiceSave.h"

#include "data/AdsTable.h"
#include "util/DateText.h"
#include "util/StrUtil.h"
#include "util/SysInfo.h"

namespace kv {

bool ApplyThisMachine(TKstAdsTable& jobCtrl, const std::string& serverNameText) {
    const std::string machine = UpperCase(ComputerName());
    if (UpperCase(serverNameText) == machine) return false;
    jobCtrl.sStr("SERVERNAME", machine);
    return true;
}

void ServiceBeforeSave(TKstAdsTable& jobCtrl, const std::function<void()>& saveParams, const std::string& user) {
    if (!jobCtrl.Modified()) return;
    saveParams();
    jobCtrl.sStr("DateLastModified", TodayText() + " " + NowTimeText());
    jobCtrl.sStr("UserLastModified", user);
}

}  // namespace kv
