#pragma once
// TCorvelloSystem: this machine's name, the version and build of the software, and the values of
// system.ini and the local settings file. One per process, made during start-up.
#include <functional>
#include <string>

namespace kv {

struct TInstallation;

struct TCorvelloSystem {
    std::string serverName;
    std::string version = "6.00";
    std::string build;
    std::string lastUserCode;
    std::string hostAddress;
    bool componentsRegistered = false;
    std::string sourceText = "3";
    bool newReports = true;
    std::string siteCode, siteDup;
    // Names the local settings file; installation data (ads.ini "InstallationID").
    std::string installationId;

    // Server name and version.ini, then the local settings (a failure is ignored).
    void Create();
    // system.ini of the shared folder; sets the process-wide source mode, site and duplicate site.
    void ReadSystemIni();
    void ReadLocalSettings();
    void WriteLocalSettings();
    // The user settings folder + "LocalSettings_" + installation identifier + ".ini"; empty while
    // the identifier is.
    std::string LocalSettingsFile() const;
};

TCorvelloSystem& CorvelloSystem();

// The shared folder holds system.down or the program identifier + ".down" (KVCTRL.down).
bool SystemIsDown();
// When the system is down: the notice is shown (for about 50 ticks) and EHalt ends the program.
void CheckSystemDown(const std::function<void(const std::string& notice)>& showNotice);

// The running program's watch for the going-down markers: its period, which is also how long
// the notice stands before the program ends, and what it does at one look. Outside source mode
// "1" it stops; the maintenance programs keep running; the request server ends without a notice.
constexpr int kSystemDownWatchMs = 10000;
enum class SystemDownStep { StopWatching, KeepWatching, EndAfterNotice, End };
SystemDownStep NextSystemDownStep(const TInstallation& g, const std::function<bool()>& down);

}  // namespace kv
