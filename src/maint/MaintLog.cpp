/*
 * Keeps one process-wide log table object, which InitMaintLogFile replaces whenever the day's file
 * name changes. WriteMaintLog writes only once that object exists and is active, and it re-runs
 * InitMaintLogFile first so that records written after midnight go into the new day's table. Site,
 * user and the folder retry are process-wide too and are set by the host.
 */
#include "maint/MaintLog.h"

#include <memory>

#include "data/Installation.h"
#include "util/DateText.h"
#include "util/FileUtil.h"
#include "util/StrUtil.h"
#include "util/SysInfo.h"
#include "util/Trace.h"

namespace kv {

namespace {
std::unique_ptr<CommLog_Table>& LogObject() {
    static std::unique_ptr<CommLog_Table> log;
    return log;
}

MaintLogFolderRetry& FolderRetry() {
    static MaintLogFolderRetry retry;
    return retry;
}
}  // namespace

CommLog_Table* MaintLogTable() { return LogObject().get(); }

std::string& MaintLogSite() {
    static std::string site;
    return site;
}

std::string& MaintLogUser() {
    static std::string user;
    return user;
}

void CloseMaintLog() {
    try {
        LogObject().reset();
    } catch (const std::exception&) {  // a table that will not close is let go all the same
        TraceIgnored("CloseMaintLog");
    }
}

void SetMaintLogFolderRetry(MaintLogFolderRetry retry) { FolderRetry() = std::move(retry); }

void InitMaintLogFile() {
    const std::string name = DateToYYMMDD(TodayText()) + ".ADT";
    CommLog_Table* current = MaintLogTable();
    // Names are compared without regard to case, so each write on the same day costs no reopen.
    if (current && current->Active() && UpperCase(current->TableName()) == UpperCase(name)) return;
    // The old table is closed before the open; if the open throws, no log object is left and
    // writes do nothing.
    CloseMaintLog();
    auto log = std::make_unique<CommLog_Table>();
    const TInstallation& g = Installation();
    if (g.sourceMode == '1') {
        log->OpenLog(g.serverType, g.rootFolder + "system/logs/kvfile/", DateToYYMMDD(TodayText()), false);
    } else {
        const std::string folder = AddBackslash(g.hostRootPath) + "system/logs/kvfile/";
        const auto open = [&] { log->OpenLog(1, folder, DateToYYMMDD(TodayText()), true); };
        FolderRetry() ? FolderRetry()(folder, open) : open();
    }
    LogObject() = std::move(log);
}

std::string KeyDisplayText(const std::string& key) {
    std::string text;
    for (char c : TrimRight(key)) {
        // Trailing blanks are removed first, then bytes below 32, 0x7F and 0xFF: a key of "AB", a
        // byte 1, "C" and two blanks shows as "ABC".
        if (static_cast<unsigned char>(c) >= 32 && c != '\x7F' && c != '\xFF') text += c;
    }
    return text;
}

void WriteMaintLog(TKstAdsTable& table, const std::string& action, bool withKey) {
    CommLog_Table* log = MaintLogTable();
    if (!log || !log->Active()) return;
    InitMaintLogFile();
    // The pointer is read again because InitMaintLogFile may have replaced the table object.
    log = MaintLogTable();
    std::string key;
    if (!table.IndexDefNames().empty()) key = KeyDisplayText(table.CurrentKey());
    log->AppendRec();
    log->sStr("DATE", TodayText());
    log->sStr("TIME", NowTimeText());
    log->sStr("SITE", MaintLogSite());
    log->sStr("USER", MaintLogUser());
    log->sStr("LEVEL", "0");
    log->sStr("STATUSDESC", action);
    log->sStr("SERVERNAME", ComputerName());
    std::string msg = table.TableName();
    // An action longer than its field (one that names a file) is kept whole in the message.
    const int status = log->FieldIndex("STATUSDESC");
    // Example: with a 30-character STATUSDESC, a 45-character action also goes into MSG after
    // three blanks; if the field is unknown, nothing is appended.
    if (status >= 0 && action.size() > static_cast<size_t>(log->Fields()[static_cast<size_t>(status)].length)) msg += "   " + action;
    if (withKey) {
        msg += "   KEY=\"" + key + "\"";
        log->sStr("NAME", key);
    }
    log->sStr("MSG", msg);
    log->PostRec();
}

}  // namespace kv
