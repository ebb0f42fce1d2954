/*
 * Opens the system table and copies settings from its current record into one process-wide
 * TSysSettings that every caller of SysSettings() shares. Open runs the schema table's open first,
 * then LoadParams and then LoadSysSettings, so the settings memo is read before the record's
 * fields.
 */
#include "data/SysTable.h"

#include "data/Installation.h"
#include "util/DateText.h"
#include "util/FileUtil.h"
#include "util/StrUtil.h"
#include "util/Trace.h"

namespace kv {

TSysSettings& SysSettings() {
    static TSysSettings settings;
    return settings;
}

Sys_Table::Sys_Table() : TSchemaTable(TableClassDefOf("Sys_Table")) {}

void Sys_Table::Open(int serverType, const std::string& folder) {
    TSchemaTable::Open(serverType, folder);
    LoadParams();
    LoadSysSettings();
}

void Sys_Table::LoadParams() {
    // With the table closed or RecNo() at 0, nothing is read and the settings keep their defaults
    // or earlier values.
    if (!Active() || RecNo() == 0) return;
    SaveMemoToStrings("MISC");
    TSysSettings& s = SysSettings();
    s.debug = MemoBool("debug", false);
    s.maxScribeLength = MemoInt("MaxScribeLength", 4);
    s.zeroFillScribe = MemoBool("ZeroFillScribe", true);
    s.prefixSiteToScribe = MemoBool("PrefixSiteToScribe", false);
}

void Sys_Table::LoadSysSettings() {
    if (!Active() || RecNo() == 0) return;
    TInstallation& g = Installation();
    TSysSettings& s = SysSettings();
    const std::string voice = Trim(vStr("VQNFPATH"));
    if (!voice.empty() && g.sourceMode == '1') {
        ForceDirectory(voice);
        g.voiceFolder = AddBackslash(voice);
    }
    // The time-zone adjustment is skipped in source mode '1' and is applied at most once per
    // process.
    if (g.sourceMode != '1' && vBool("ADJUSTTZ") && !s.timeZoneApplied) {
        long long offset = 0;
        if (!g.serverDateTime.empty()) {
            try {
                offset = MinutesFromTo(g.serverDateTime, TodayText() + " " + NowTimeText());
            } catch (const std::exception&) {  // an unreadable server time means no offset
                TraceIgnored("the server time offset");
            }
        }
        SetTimeZone(vStr("TIMEZONE"), static_cast<int>(offset));
        s.timeZoneApplied = true;
    }
    // Only a positive value replaces the warning hours.
    if (vReal("TATWARNHRS") > 0) s.turnaroundWarningHours = vReal("TATWARNHRS");
    s.defaultPassword = vStr("DEFAULTPW");
}

}  // namespace kv
