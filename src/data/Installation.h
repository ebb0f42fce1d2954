#pragma once
// Installation values and start-up: where the installation lives, how its tables are reached,
// who the process is. Fixed once at start (StartInstallation), read by every layer after.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "util/Exceptions.h"
#include <memory>

namespace kv {

// A start-up check that ends the program after its message.
class EHalt : public Exception {
public:
    explicit EHalt(const std::string& message, bool shown = false) : Exception(message), shown_(shown) {}
    // The message was already shown to the operator (the system-down notice).
    bool Shown() const { return shown_; }

private:
    bool shown_;
};

struct TCredentials {
    std::string windowsUser, windowsPassword;
    std::string adsUser, adsPassword;
    std::string systemUser, systemPassword;
};

struct TInstallation {
    std::string programId;      // KVCTRL
    std::string processIdText;
    std::string programFolder;  // %HOME%, with "/"
    // The folder ads.ini was found in: the program folder of an installation that keeps its programs
    // in its bin folder, else a configuration folder such as /etc/kvctrl. version.ini and the
    // credentials file are read from it.
    std::string configFolder;
    std::string adsIniFile;
    std::string rootFolder;     // %ROOT%
    std::string publicFolder;   // %PUBLIC%
    std::string systemFolder, sharedFolder, usersFolder, sitesFolder, emailFolder, emailNsFolder, voiceFolder,
        logsFolder, errorsFolder, miscFolder, webFolder, faxFilesFolder, webFilesFolder;
    std::string tempFolder;
    std::string userSettingsFolder;
    std::string hostRootPath;    // gHostRoot_Path
    std::string dataDictionary;  // gDataDictionary
    bool allowHttpCompression = true;
    int serverType = 0;    // 0 local engine, 1 remote server
    char sourceMode = '3';
    TCredentials credentials;
    std::string serverDateTime;  // the "/ServerDateTime=" switch
    std::string siteCode, siteDup, hostUrl, currentUser;
    // The signed-in user's password and site code for users (nobody signs in to the controller).
    std::string userPassword, siteCodeForUsers;
    bool connectionUp = false;
};

// The second line of the halts for a missing or incomplete installation: how to make one.
inline constexpr const char* kMakeInstallationHint = "An installation is made with: kvctl init ROOT (see docs/install.md)";

// Where ads.ini is looked for: the program folder, the file CORVELLO_ADS_INI names, the search
// path (current folder, PATH), then the system's configuration file /etc/kvctrl/ads.ini.
// Empty when none is found.
std::string FindAdsIni(const std::string& programFolder);

// The process's installation values.
TInstallation& Installation();

// The folder of version.ini and the credentials file, and the ads.ini read at start: the program
// folder's until start-up has found one.
std::string ConfigFolder();
std::string AdsIniFile();

// What start-up needs from outside the data layer.
struct StartOptions {
    std::string programFolder;  // empty: the folder of the running executable
    std::string programId;      // empty: the running executable's name
    // Asked before the system-down check halts: shows the maintenance notice for a moment.
    std::function<void(const std::string& notice)> showSystemDown;
    // False: the installation's folders are not created (kvrun, which makes only its service's
    // log folder, and that only for a service that has a record).
    bool createFolders = true;
};

// The start of every program (in order): identity, folders, ads.ini, credentials, switches,
// folders created, server type, system-down check, system settings. Raises EHalt with the exact
// message when the program must stop. The root folder is the /RootPath= switch; else, when ads.ini
// lies in the program folder, the folder that holds the program's bin folder; else (ads.ini in a
// configuration folder) ads.ini's RootPath: the programs then live apart from the installation.
void StartInstallation(const StartOptions& options);

// The engine of the tables: the embedded one, or for server type 1 the server engine over the
// PostgreSQL connection `connInfo` (a libpq connection string); halts when that is empty.
void ChooseTableEngine(int serverType, const std::string& connInfo);

// Computes the folders of the layout from the root folder.
void SetRootFolder(const std::string& root);

// The credentials file (program folder + Corvello.dat), unscrambled with the installation's key
// (setting CORVELLO_CREDENTIALS_KEY); missing or empty elements give the defaults. A file of more
// than kCredentialsFileLimit bytes is refused (EVeltError, as ReadFileWithin).
inline constexpr std::size_t kCredentialsFileLimit = 64 * 1024;
TCredentials LoadCredentials(const std::string& programFolder);
// The scrambling of the credentials file: byte i XOR key[i mod key length]. Its own inverse.
std::string ScrambleCredentials(const std::string& bytes, const std::string& key);

// The process-wide data-dictionary connection. With the embedded engine a connection is the
// folder of the dictionary: tables bound to it are opened there.
class TAdsConnection {
public:
    TAdsConnection(std::string name, std::string connectPath) : name_(std::move(name)), path_(std::move(connectPath)) {}
    const std::string& Name() const { return name_; }
    const std::string& ConnectPath() const { return path_; }
    // The folder the connection's tables live in.
    std::string Folder() const;
    // Raises EADSDatabaseError (file not found) when the dictionary's folder cannot be reached.
    void Connect();
    bool IsConnected() const { return connected_; }
    // Connected and the folder still reachable.
    bool IsAlive() const;

private:
    std::string name_, path_;
    bool connected_ = false;
};

// The connection, absent until OpenAdsConnection made it.
TAdsConnection* DatabaseConnection();
void FreeDatabaseConnection();

// The host service's "CheckAdsConnection" request (the host request channel installs it).
void SetCheckAdsConnection(std::function<void()> check);

// Makes and connects the connection "Corvello" (algorithm C). Raises EVeltError for a blank
// root path or dictionary, the engine's error when it cannot connect.
void OpenAdsConnection(bool quiet);

// %ROOT%, %HOME% and %PUBLIC% replaced, doubled "/" collapsed (a leading "//" stays).
std::string ExpandRootMacros(const std::string& text);
// As ExpandRootMacros when asked, a trailing "/" added, then %TODAY%/%MMDDYY%, %YYMMDD%,
// %HHMMSS% and %HHMM% of today and `time` (now when empty).
std::string ExpandPathMacros(const std::string& text, const std::string& time, bool expandRoot);

}  // namespace kv
