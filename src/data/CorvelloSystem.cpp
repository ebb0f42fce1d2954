/*
 * Holds the process-wide TCorvelloSystem and reads and writes the INI files behind it, and decides
 * whether the system is down for maintenance. CorvelloSystem returns one static built on its first
 * call. The local settings file is named from installationId, so that field must be set before
 * ReadLocalSettings or WriteLocalSettings do anything. ReadSystemIni and ReadLocalSettings also
 * copy their values into Installation().
 */
#include "data/CorvelloSystem.h"

#include "data/Installation.h"
#include "util/DateText.h"
#include "util/FileUtil.h"
#include "util/IniFile.h"
#include "util/StrUtil.h"
#include "util/SysInfo.h"
#include "util/Trace.h"

namespace kv {

TCorvelloSystem& CorvelloSystem() {
    static TCorvelloSystem system;
    return system;
}

void TCorvelloSystem::Create() {
    serverName = ComputerName();
    const IniFile versionIni(ConfigFolder() + "version.ini");
    version = versionIni.ReadString("corvello", "Version", "");
    // A missing or empty Version falls back to 6.00, the same as the field's default.
    if (version.empty()) version = "6.00";
    build = versionIni.ReadString("corvello", "Build", "");
    try {
        ReadLocalSettings();
    } catch (const std::exception&) {  // read again later in start-up
        TraceIgnored("reading the local settings");
    }
}

void TCorvelloSystem::ReadSystemIni() {
    const IniFile systemIni(Installation().sharedFolder + "system.ini");
    sourceText = systemIni.ReadString("system", "Source", "3");
    newReports = systemIni.ReadBool("system", "NewRepts", true);
    siteCode = systemIni.ReadString("system", "sitecode", "");
    siteDup = systemIni.ReadString("system", "SiteDup", "");
    // Only the first character of Source is the mode: "12" gives '1', and an empty value gives
    // '3'.
    Installation().sourceMode = sourceText.empty() ? '3' : sourceText[0];
    Installation().siteCode = siteCode;
    Installation().siteDup = siteDup;
}

std::string TCorvelloSystem::LocalSettingsFile() const {
    if (installationId.empty()) return {};
    return Installation().userSettingsFolder + "LocalSettings_" + installationId + ".ini";
}

void TCorvelloSystem::ReadLocalSettings() {
    const std::string file = LocalSettingsFile();
    if (file.empty()) return;
    const IniFile settings(file);
    // A longer user code is cut to 255 bytes, and the host address loses trailing blanks before it
    // is copied to the installation.
    lastUserCode = settings.ReadString("settings", "LastUserCode", "").substr(0, 255);
    hostAddress = TrimRight(settings.ReadString("settings", "HostURL", ""));
    componentsRegistered = settings.ReadBool("settings", "ComponentsRegistered", false);
    Installation().hostUrl = hostAddress;
}

void TCorvelloSystem::WriteLocalSettings() {
    const std::string file = LocalSettingsFile();
    if (file.empty()) return;
    IniFile settings(file);
    settings.WriteString("settings", "LastUserCode", lastUserCode);
    settings.WriteString("settings", "HostURL", hostAddress);
    settings.WriteBool("settings", "ComponentsRegistered", componentsRegistered);
}

bool SystemIsDown() {
    const TInstallation& g = Installation();
    return FileFound(g.sharedFolder + "system.down") || FileFound(g.sharedFolder + g.programId + ".down");
}

SystemDownStep NextSystemDownStep(const TInstallation& g, const std::function<bool()>& down) {
    // The order of checks matters: outside source mode '1' the watch stops before the exempt list
    // is consulted, and an exempt program never calls down().
    if (g.sourceMode != '1') return SystemDownStep::StopWatching;
    static const char* const kExempt[] = {"KVPURGE", "KVUTILS", "KVSTRUCT", "KVSETUP", "KVBUILDUPDATE", "KVSTARTSTOP"};
    for (const char* p : kExempt) {
        if (g.programId == p) return SystemDownStep::KeepWatching;
    }
    if (!down()) return SystemDownStep::KeepWatching;
    return g.programId == "KVREQSVR" ? SystemDownStep::End : SystemDownStep::EndAfterNotice;
}

void CheckSystemDown(const std::function<void(const std::string& notice)>& showNotice) {
    if (!SystemIsDown()) return;
    const std::string notice = "Corvello Transcription is temporarily down for maintenance.";
    if (showNotice) {
        showNotice(notice);
        DelayTicks(50, true);
    }
    // The second argument tells whether a notice was shown; without a callback the program halts
    // at once.
    throw EHalt(notice, static_cast<bool>(showNotice));
}

}  // namespace kv
