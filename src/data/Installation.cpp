/*
 * Holds the process-wide installation state and builds it at startup. Installation() returns one
 * function-local TInstallation. StartInstallation resets it and fills it in a fixed order:
 * identity and program folder, the ads.ini file and the credentials beside it, its settings, the
 * root folder and its subfolders, the server type and table engine, the system-down check, then
 * system settings and command-line switches. The folder helpers read the state it leaves. A second
 * static holds the single database connection, which OpenAdsConnection builds from hostRootPath
 * and dataDictionary, so StartInstallation must have filled those first.
 */
#include "data/Installation.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iterator>

#include "data/AdsError.h"
#include "data/CorvelloSystem.h"
#include "data/Engine.h"
#include "data/PgEngine.h"
#include "util/DateText.h"
#include "util/FileUtil.h"
#include "util/IniFile.h"
#include "util/StrUtil.h"
#include "util/SysInfo.h"
#include "util/Trace.h"
#include "util/XmlText.h"

namespace kv {

TInstallation& Installation() {
    static TInstallation installation;
    return installation;
}

// Falls back to the program folder while no ads.ini folder has been set.
std::string ConfigFolder() {
    const TInstallation& g = Installation();
    return g.configFolder.empty() ? g.programFolder : g.configFolder;
}

std::string AdsIniFile() {
    const TInstallation& g = Installation();
    return g.adsIniFile.empty() ? g.programFolder + "ads.ini" : g.adsIniFile;
}

// Each derived folder ends in '/' because AddBackslash gives the root one. Calling this again
// recomputes them all, which lets the /RootPath= switch replace the first root completely.
void SetRootFolder(const std::string& root) {
    TInstallation& g = Installation();
    g.rootFolder = AddBackslash(root);
    g.publicFolder = g.rootFolder + "public/";
    g.systemFolder = g.rootFolder + "system/";
    g.sharedFolder = g.systemFolder + "shared/";
    g.usersFolder = g.systemFolder + "users/";
    g.sitesFolder = g.systemFolder + "sites/";
    g.emailFolder = g.systemFolder + "email/";
    g.emailNsFolder = g.systemFolder + "email_ns/";
    g.voiceFolder = g.systemFolder + "voice/";
    g.logsFolder = g.systemFolder + "logs/";
    g.errorsFolder = g.logsFolder + "errors/";
    g.miscFolder = g.systemFolder + "misc/";
    g.webFolder = g.systemFolder + "web/";
    g.faxFilesFolder = g.webFolder + "FaxFiles/";
    g.webFilesFolder = g.webFolder + "files/";
}

namespace {
std::unique_ptr<TAdsConnection>& Connection() {
    static std::unique_ptr<TAdsConnection> connection;
    return connection;
}
std::function<void()>& CheckConnection() {
    static std::function<void()> check;
    return check;
}
}  // namespace

std::string TAdsConnection::Folder() const { return FolderOf(path_); }

void TAdsConnection::Connect() {
    // Connected only when the dictionary's folder exists and the table engine reports itself
    // reachable; otherwise this raises EADSDatabaseError with kFileNotFound.
    connected_ = std::filesystem::is_directory(Folder()) && TableEngine().Reachable();
    if (!connected_) throw EADSDatabaseError(ads::kFileNotFound, "Cannot connect to " + path_);
}

// Both conditions are checked again on each call, so a folder removed after Connect makes this
// false.
bool TAdsConnection::IsAlive() const { return connected_ && std::filesystem::is_directory(Folder()) && TableEngine().Reachable(); }

TAdsConnection* DatabaseConnection() { return Connection().get(); }

void FreeDatabaseConnection() { Connection().reset(); }

void SetCheckAdsConnection(std::function<void()> check) { CheckConnection() = std::move(check); }

void OpenAdsConnection(bool quiet) {
    const TInstallation& g = Installation();
    if (Trim(g.hostRootPath).empty()) throw EVeltError("OpenAdsConnection: gHostRoot_Path is blank");
    if (Trim(g.dataDictionary).empty()) throw EVeltError("OpenAdsConnection: gDataDictionary is blank");
    // The check runs only in source mode '3', when not quiet, and only if one was set through
    // SetCheckAdsConnection. Any std::exception it raises is traced and ignored, so the connection
    // is still opened.
    if (g.sourceMode == '3' && !quiet && CheckConnection()) {
        try {
            CheckConnection()();
        } catch (const std::exception&) {  // the request's failures are ignored
            TraceIgnored("OpenAdsConnection: the connection check");
        }
    }
    // Replaces any earlier connection; the path is the dictionary file in system/shared/ under the
    // host root.
    Connection() = std::make_unique<TAdsConnection>("Corvello", AddBackslash(g.hostRootPath) + "system/shared/" + g.dataDictionary);
    Connection()->Connect();
}

std::string ScrambleCredentials(const std::string& bytes, const std::string& key) {
    // Each byte is XORed with the key byte at its position modulo the key length, so applying it
    // twice with the same key restores the input; an empty key returns the bytes unchanged.
    if (key.empty()) return bytes;
    std::string out = bytes;
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char>(out[i] ^ key[i % key.size()]);
    return out;
}

TCredentials LoadCredentials(const std::string& programFolder) {
    std::string doc;
    // The key is installation data: a setting, never part of the program.
    const std::string key = GetEnvVar("CORVELLO_CREDENTIALS_KEY");
    std::string scrambled;
    // The file is read only when the key is set and the read succeeds within
    // kCredentialsFileLimit. Otherwise doc stays empty and every value below takes its fallback.
    if (!key.empty() && ReadFileWithin(AddBackslash(programFolder) + "Corvello.dat", kCredentialsFileLimit, scrambled)) {
        doc = ScrambleCredentials(scrambled, key);
    }
    // A missing or empty element gives the fallback, so a partial file mixes stored values with
    // defaults.
    auto value = [&](const char* element, const std::string& fallback) {
        const std::string v = XmlText(element, doc, "");
        return v.empty() ? fallback : v;
    };
    TCredentials c;
    c.windowsUser = value("WindowsUserID", "Corvello_Apps");
    // The passwords fall back to environment variables, and an unset variable gives an empty
    // password.
    c.windowsPassword = value("WindowsPassword", GetEnvVar("CORVELLO_DEFAULT_WINDOWS_PASSWORD"));
    c.adsUser = value("ADSUserID", "ADSSYS");
    c.adsPassword = value("ADSPassword", GetEnvVar("CORVELLO_DEFAULT_ADS_PASSWORD"));
    c.systemUser = value("CorvelloUserID", "ZSYS");
    c.systemPassword = value("CorvelloPassword", GetEnvVar("CORVELLO_DEFAULT_SYSTEM_PASSWORD"));
    return c;
}

std::string ExpandRootMacros(const std::string& text) {
    const TInstallation& g = Installation();
    // Only trailing blanks are trimmed. After the macros are replaced, each run of '/' collapses
    // to one, except the second slash of a leading "//", so a network path keeps its prefix. For
    // example, "%ROOT%/x" with root "/r/" gives "/r/x", and "//host//a" gives "//host/a".
    std::string s = TrimRight(text);
    s = ReplaceString(s, "%ROOT%", g.rootFolder);
    s = ReplaceString(s, "%HOME%", g.programFolder);
    s = ReplaceString(s, "%PUBLIC%", g.publicFolder);
    const bool network = s.rfind("//", 0) == 0;
    std::string collapsed;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '/' && !collapsed.empty() && collapsed.back() == '/' && !(network && i == 1)) continue;
        collapsed += s[i];
    }
    return collapsed;
}

std::string ExpandPathMacros(const std::string& text, const std::string& time, bool expandRoot) {
    std::string s = Trim(text);
    if (expandRoot) s = ExpandRootMacros(s);
    // A trailing separator is added before the date and time macros are replaced, so the result is
    // always a folder path.
    s = AddBackslash(s);
    const std::string today = TodayText();
    // An empty time means the current time; a given time is normalized first. %HHMM% takes the
    // first four characters of the HHMMSS text.
    const std::string hhmmss = TimeToHHMMSS(time.empty() ? NowTimeText() : NormalizeTime(time));
    // %TODAY% and %MMDDYY% produce the same text.
    s = ReplaceString(s, "%TODAY%", DateToMMDDYY(today));
    s = ReplaceString(s, "%MMDDYY%", DateToMMDDYY(today));
    s = ReplaceString(s, "%YYMMDD%", DateToYYMMDD(today));
    s = ReplaceString(s, "%HHMMSS%", hhmmss);
    return ReplaceString(s, "%HHMM%", hhmmss.substr(0, 4));
}

void ChooseTableEngine(int serverType, const std::string& connInfo) {
    // Any server type other than 1 clears the table engine; type 1 needs a non-blank connection
    // text, or startup halts.
    if (serverType != 1) {
        SetTableEngine(nullptr);
        return;
    }
    // Machines sharing tables never fall back to the one-machine engine.
    if (Trim(connInfo).empty()) {
        throw EHalt("uGlobal.Initialization: Server type 1 (RemoteADS) needs the PostgreSQL connection: set PostgresConnection "
                    "in section [corvello] of the ADS.INI file or CORVELLO_POSTGRES_CONNECTION");
    }
    SetTableEngine(std::make_unique<PgEngine>(connInfo, Installation().rootFolder));
}

namespace {
constexpr const char* kNoRootPath = "uGlobal.Initialization: No RootPath specified in the ADS.INI file";
constexpr const char* kSystemAdsIni = "/etc/kvctrl/ads.ini";
}  // namespace

// The search order is: the program folder, then the file named by an environment variable, then
// the executable search path, then the system file. When the variable is set, the search ends with
// it even if that file is missing, and the result is empty.
std::string FindAdsIni(const std::string& programFolder) {
    const std::string inProgramFolder = AddBackslash(programFolder) + "ads.ini";
    if (FileFound(inProgramFolder)) return inProgramFolder;
    const std::string named = GetEnvVar("CORVELLO_ADS_INI");
    if (!named.empty()) return FileFound(named) ? named : std::string();
    const std::string onPath = FindOnPath("ads.ini");
    if (!onPath.empty()) return onPath;
    return FileFound(kSystemAdsIni) ? kSystemAdsIni : std::string();
}

void StartInstallation(const StartOptions& options) {
    TInstallation& g = Installation();
    // Every field is reset, so a repeated start keeps nothing from an earlier one.
    g = TInstallation{};
    // 1. Identity.
    g.sourceMode = '4';
    const std::string exe = ProgramFolder().empty() ? std::string() : std::filesystem::read_symlink("/proc/self/exe").string();
    // The executable's file name, without its extension and upper-cased, becomes the program id
    // unless the options give one.
    g.programId = options.programId.empty() ? UpperCase(RemoveExtension(FileNameOf(exe))) : UpperCase(options.programId);
    g.processIdText = std::to_string(::getpid());
    InitDateFormats();
    // 3. Program folder.
    g.programFolder = AddBackslash(options.programFolder.empty() ? ProgramFolder() : options.programFolder);
    g.tempFolder = TempFolder();
    g.userSettingsFolder = AppDataFolder("corvello");
    // 5. ads.ini, the program folder first. Looked for before the credentials: its folder holds them.
    g.adsIniFile = FindAdsIni(g.programFolder);
    if (g.adsIniFile.empty()) throw EHalt(std::string("uGlobal.Initialization: Cannot locate the ADS.INI file\n") + kMakeInstallationHint);
    g.configFolder = AddBackslash(FolderOf(g.adsIniFile));
    // 4. Credentials.
    g.credentials = LoadCredentials(g.configFolder);
    // 6. Its settings.
    const IniFile ads(g.adsIniFile);
    g.hostRootPath = ads.ReadString("corvello", "RootPath", "");
    // RootPath gets a trailing separator only when it is set, so an empty value stays empty for
    // the checks below.
    if (!g.hostRootPath.empty()) g.hostRootPath = AddBackslash(g.hostRootPath);
    g.dataDictionary = ads.ReadString("corvello", "DataDictionaryName", "corvelloshared.add");
    // When the second '.'-separated token is not ADD in any case, ".add" is appended: "x" becomes
    // "x.add", and "x.ADD" stays as it is.
    if (!SameText(GetToken(g.dataDictionary, 2, '.'), "ADD")) g.dataDictionary += ".add";
    g.allowHttpCompression = ads.ReadBool("corvello", "AllowHTTPCompression", true);
    // 3. Root folder. Programs installed apart from their installation (/usr/bin) have no bin folder
    // of an installation around them: their ads.ini names the root, or /usr would be taken for one.
    SetRootFolder(g.configFolder == g.programFolder ? StripBinFolder(g.programFolder) : g.hostRootPath);
    // 7, 8. The root switch.
    std::string value;
    const bool rootSwitch = CmdLineHasSwitch("/RootPath=", value);
    // A /RootPath= switch overrides either choice and recomputes every derived folder.
    if (rootSwitch) SetRootFolder(value);
    if (Trim(g.rootFolder).empty()) throw EHalt(std::string(kNoRootPath) + "\n" + kMakeInstallationHint);
    // One machine: without a RootPath of the host's, the server sees the root the switch gave.
    if (rootSwitch && g.hostRootPath.empty()) g.hostRootPath = g.rootFolder;
    // 9. Folders.
    for (const std::string* folder : {&g.publicFolder, &g.sharedFolder, &g.usersFolder, &g.sitesFolder, &g.voiceFolder,
                                      &g.faxFilesFolder, &g.webFilesFolder}) {
        // Only these seven folders are forced into existence, and only when createFolders is set;
        // the other folders SetRootFolder derives are left alone.
        if (options.createFolders) ForceDirectory(*folder);
    }
    // 10. Server type.
    g.serverType = FileFound(g.systemFolder + "RemoteADS") ? 1 : 0;
    ChooseTableEngine(g.serverType, ads.ReadString("corvello", "PostgresConnection", GetEnvVar("CORVELLO_POSTGRES_CONNECTION")));
    // 11. A waiting update of the updater replaces it.
    if (FileFound(g.programFolder + "zurade.new") && CopyFileTo(g.programFolder + "zurade.new", g.programFolder + "zurade")) {
        EraseFile(g.programFolder + "zurade.new");
    }
    // 14. System-down check.
    static const char* const kExempt[] = {"KVUTILS", "KVSETUP", "KVPURGE", "KVREQSVR", "KVSTARTSTOP", "KVSTRUCT", "KVBUILDUPDATE"};
    // Programs listed in kExempt skip the system-down check; each name is compared exactly with
    // the upper-cased program id.
    if (std::none_of(std::begin(kExempt), std::end(kExempt), [&](const char* p) { return g.programId == p; })) {
        CheckSystemDown(options.showSystemDown);
    }
    // 15, 16. System settings.
    TCorvelloSystem& system = CorvelloSystem();
    system.installationId = ads.ReadString("corvello", "InstallationID", GetEnvVar("CORVELLO_INSTALLATION_ID"));
    system.Create();
    system.ReadSystemIni();
    system.ReadLocalSettings();
    // 17. Switches.
    if (CmdLineHasSwitch("/HostURL=", value)) {
        system.hostAddress = TrimRight(value);
        g.hostUrl = system.hostAddress;
        // /HostURL= sets both the system's host address and the installation's, and it is saved to
        // the local settings so later runs keep it.
        system.WriteLocalSettings();
    }
    // /Source= with no value means mode '3'; otherwise only its first character is used. Without
    // the switch the mode stays at the '4' set at the start.
    if (CmdLineHasSwitch("/Source=", value)) g.sourceMode = value.empty() ? '3' : value[0];
    // Source "3" reaches the configuration tables under the host's root: without one they would be
    // made under whatever the current folder is.
    if (g.sourceMode == '3' && Trim(g.hostRootPath).empty()) {
        throw EHalt(std::string(kNoRootPath) + "\n" + kMakeInstallationHint);
    }
    if (CmdLineHasSwitch("/ServerDateTime=", value)) g.serverDateTime = value;
}

}  // namespace kv
