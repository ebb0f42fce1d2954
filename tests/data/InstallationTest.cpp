/*
 * Tests starting an installation from a program folder inside a temporary tree. It checks how the
 * root, shared, logs and errors folders, host root, data dictionary, server type and source mode
 * come from ads.ini, system.ini, version.ini, the RemoteADS marker, program switches and
 * environment variables. It also checks which cases halt and with which text, loading credentials
 * from a scrambled file, path macros, and the system table pushing its values into the process
 * settings. StartInstallation and Installation() are process-wide state, so the fixture rebuilds
 * the tree before each test and clears switches and environment variables afterwards.
 */
#include "data/Installation.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <random>

#include "TempFolder.h"
#include "TestHelpers.h"
#include "data/CorvelloSystem.h"
#include "data/PgEngine.h"
#include "data/SysTable.h"
#include "util/DateText.h"
#include "util/FileUtil.h"
#include "util/SysInfo.h"

using namespace kv;
using kv::test::MessageOf;


namespace {

// An installation tree in a temporary folder: root/bin with ads.ini.
class InstallationTree : public ::testing::Test {
protected:
    // APPDATA is pointed inside the temporary folder before anything starts, so whatever start-up
    // resolves through it stays in the test's tree. The default ads.ini's RootPath becomes the
    // host root, while the local root is the parent of bin.
    void SetUp() override {
        setenv("APPDATA", (dir.Path() + "appdata").c_str(), 1);
        std::filesystem::create_directories(dir / "root/bin");
        dir.Write("root/bin/ads.ini", "[corvello]\nRootPath=/srv/host\nDataDictionaryName=corvelloshared\n");
        SetProgramArguments({});
    }
    // Clears everything a test may have set. InitDateFormats is re-run so date settings changed by
    // the system-table test do not leak into later tests.
    void TearDown() override {
        SetProgramArguments({});
        unsetenv("APPDATA");
        unsetenv("CORVELLO_CREDENTIALS_KEY");
        unsetenv("CORVELLO_ADS_INI");
        InitDateFormats();
    }
    // The program name "kvctrl" becomes the program id "KVCTRL", which also names the maintenance
    // marker file. The notice callback is optional.
    void Start(std::function<void(const std::string&)> notice = {}) {
        StartInstallation({dir / "root/bin", "kvctrl", std::move(notice)});
    }
    // Returns "(started)" when no halt happens, so a missing halt shows up as a readable mismatch
    // instead of an uncaught exception.
    std::string HaltMessage() {
        try {
            Start();
        } catch (const EHalt& e) {
            return e.what();
        }
        return "(started)";
    }
    kv::test::TempFolder dir;
};

}  // namespace

TEST_F(InstallationTree, FindsItsFoldersAndSettings) {
    Start();
    const TInstallation& g = Installation();
    EXPECT_EQ(g.programId, "KVCTRL");
    EXPECT_EQ(g.programFolder, dir.Path() + "root/bin/");
    EXPECT_EQ(g.rootFolder, dir.Path() + "root/");
    EXPECT_EQ(g.sharedFolder, dir.Path() + "root/system/shared/");
    EXPECT_EQ(g.errorsFolder, dir.Path() + "root/system/logs/errors/");
    // Start creates these folders under the root. system/misc is checked to stay absent.
    for (const char* created : {"public", "system/shared", "system/users", "system/sites", "system/voice",
                                "system/web/FaxFiles", "system/web/files"}) {
        EXPECT_TRUE(std::filesystem::is_directory(dir / ("root/" + std::string(created)))) << created;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "root/system/misc"));
    EXPECT_EQ(g.hostRootPath, "/srv/host/");
    EXPECT_EQ(g.dataDictionary, "corvelloshared.add");
    EXPECT_EQ(g.serverType, 0);
    EXPECT_EQ(g.sourceMode, '3');  // no system.ini
    EXPECT_EQ(CorvelloSystem().version, "6.00");
    EXPECT_EQ(CorvelloSystem().build, "");
    // No Corvello.dat exists here, so all three users are the defaults.
    EXPECT_EQ(g.credentials.adsUser, "ADSSYS");
    EXPECT_EQ(g.credentials.systemUser, "ZSYS");
    EXPECT_EQ(g.credentials.windowsUser, "Corvello_Apps");

    // A second setup: the RemoteADS marker selects server type 1. system.ini's Source=12 gives
    // source mode '1' from its first character. A DataDictionaryName that already ends in ".ADD"
    // is kept as written, whereas "corvelloshared" above gained ".add".
    dir.Write("root/system/RemoteADS", "");
    dir.Write("root/system/shared/system.ini", "[system]\nSource=12\nsitecode=0200\n");
    dir.Write("root/bin/version.ini", "[corvello]\nVersion=7.1\nBuild=345\n");
    dir.Write("root/bin/ads.ini", "[corvello]\nDataDictionaryName=X.ADD\n");
    // Machines that share their tables need the database server; without its connection the
    // program halts rather than using a one-machine engine.
    EXPECT_EQ(HaltMessage(),
              "uGlobal.Initialization: Server type 1 (RemoteADS) needs the PostgreSQL connection: set PostgresConnection in "
              "section [corvello] of the ADS.INI file or CORVELLO_POSTGRES_CONNECTION");
    // The failed start leaves the embedded engine as the table engine.
    EXPECT_EQ(&TableEngine(), &EmbeddedEngine());
    // No server exists at this connection string, yet Start succeeds, so choosing PgEngine does
    // not need a live connection during start.
    setenv("CORVELLO_POSTGRES_CONNECTION", "host=/nowhere dbname=kv", 1);
    Start();
    unsetenv("CORVELLO_POSTGRES_CONNECTION");
    EXPECT_NE(dynamic_cast<PgEngine*>(&TableEngine()), nullptr);
    EXPECT_EQ(g.serverType, 1);
    EXPECT_EQ(g.sourceMode, '1');
    EXPECT_EQ(g.siteCode, "0200");
    EXPECT_EQ(g.dataDictionary, "X.ADD");
    EXPECT_EQ(CorvelloSystem().version, "7.1");
    EXPECT_EQ(CorvelloSystem().build, "345");
    // Removing the marker and starting again switches back to the embedded engine.
    EraseFile(dir / "root/system/RemoteADS");
    Start();
    EXPECT_EQ(&TableEngine(), &EmbeddedEngine());
}

TEST_F(InstallationTree, SwitchesAndHalts) {
    // Switch names match regardless of case (/ROOTPATH here, /source and /RootPath below). An
    // empty /Source= falls back to mode '3', as with no system.ini.
    SetProgramArguments({"/ROOTPATH=" + dir.Path() + "other", "/Source="});
    Start();
    EXPECT_EQ(Installation().rootFolder, dir.Path() + "other/");
    EXPECT_EQ(Installation().sourceMode, '3');
    SetProgramArguments({"/source=1"});
    Start();
    EXPECT_EQ(Installation().sourceMode, '1');
    // The halts of a missing or incomplete installation name the command that makes one.
    const std::string noRoot = std::string("uGlobal.Initialization: No RootPath specified in the ADS.INI file\n") + kMakeInstallationHint;
    // An empty /RootPath= switch halts even though ads.ini still names a root.
    SetProgramArguments({"/RootPath="});
    EXPECT_EQ(HaltMessage(), noRoot);
    // An empty host root in ads.ini halts Source "3" instead of using the current folder.
    dir.Write("root/bin/ads.ini", "[corvello]\nRootPath=\nDataDictionaryName=corvelloshared\n");
    SetProgramArguments({"/Source=3"});
    EXPECT_EQ(HaltMessage(), noRoot);
    // The root switch gives the one machine's host root too.
    SetProgramArguments({"/Source=3", "/RootPath=" + dir.Path() + "other"});
    Start();
    EXPECT_EQ(Installation().hostRootPath, dir.Path() + "other/");
    SetProgramArguments({"/Source=1"});
    Start();  // source "1" keeps its tables under the root it has
    EXPECT_EQ(Installation().sourceMode, '1');
    // Restores the default settings so the maintenance and missing-settings checks below start
    // from a working tree.
    SetProgramArguments({});
    dir.Write("root/bin/ads.ini", "[corvello]\nRootPath=/srv/host\nDataDictionaryName=corvelloshared\n");

    // A file named after the program id in the shared folder stops the start. The same text goes
    // to the notice callback and to the EHalt, which is marked as already shown.
    dir.Write("root/system/shared/KVCTRL.down", "");
    // The fake clock records the wait instead of sleeping. 50 ticks of 55 ms each gives 2750 ms.
    FakeClock clock(MakeLocalTime(2019, 11, 26, 9));
    ScopedClock scope(clock);
    std::string shown;
    try {
        Start([&](const std::string& notice) { shown = notice; });
        ADD_FAILURE();
    } catch (const EHalt& e) {
        EXPECT_TRUE(e.Shown());
        EXPECT_EQ(std::string(e.what()), "Corvello Transcription is temporarily down for maintenance.");
    }
    EXPECT_EQ(shown, "Corvello Transcription is temporarily down for maintenance.");
    EXPECT_EQ(clock.TickMilliseconds(), 50 * 55);  // the notice stays for 50 ticks
    EraseFile(dir / "root/system/shared/KVCTRL.down");

    // With ads.ini removed, PATH pointing at a missing folder, and CORVELLO_ADS_INI naming a
    // missing file, no settings file can be found anywhere. PATH is restored afterwards.
    EraseFile(dir / "root/bin/ads.ini");
    const std::string path = GetEnvVar("PATH");
    setenv("PATH", (dir / "nowhere").c_str(), 1);
    setenv("CORVELLO_ADS_INI", (dir / "nowhere/ads.ini").c_str(), 1);  // named, and missing: no other is looked for
    EXPECT_EQ(HaltMessage(), std::string("uGlobal.Initialization: Cannot locate the ADS.INI file\n") + kMakeInstallationHint);
    unsetenv("CORVELLO_ADS_INI");
    setenv("PATH", path.c_str(), 1);
}

// Programs installed apart from their installation (/usr/bin) with its settings in a configuration
// folder (/etc/kvctrl): the root is ads.ini's RootPath, never the folder around the programs.
TEST_F(InstallationTree, SettingsApartFromThePrograms) {
    std::filesystem::create_directories(dir / "usr/bin");
    std::filesystem::create_directories(dir / "etc/kvctrl");
    dir.Write("etc/kvctrl/ads.ini", "[corvello]\nRootPath=" + dir.Path() + "var/lib/kvctrl\n");
    dir.Write("etc/kvctrl/version.ini", "[corvello]\nVersion=7.2\n");
    // Naming the settings file sets the configuration folder to its folder, separate from the
    // programs' folder.
    setenv("CORVELLO_ADS_INI", (dir / "etc/kvctrl/ads.ini").c_str(), 1);
    StartInstallation({dir / "usr/bin", "kvctrl", {}});
    const TInstallation& g = Installation();
    EXPECT_EQ(g.programFolder, dir.Path() + "usr/bin/");
    EXPECT_EQ(g.configFolder, dir.Path() + "etc/kvctrl/");
    EXPECT_EQ(AdsIniFile(), dir.Path() + "etc/kvctrl/ads.ini");
    EXPECT_EQ(g.rootFolder, dir.Path() + "var/lib/kvctrl/");
    EXPECT_EQ(g.hostRootPath, dir.Path() + "var/lib/kvctrl/");
    EXPECT_EQ(g.logsFolder, dir.Path() + "var/lib/kvctrl/system/logs/");
    EXPECT_TRUE(std::filesystem::is_directory(dir / "var/lib/kvctrl/system/shared"));
    EXPECT_FALSE(std::filesystem::exists(dir / "system"));  // nothing beside the programs' folder
    EXPECT_FALSE(std::filesystem::exists(dir / "usr/system"));
    EXPECT_EQ(CorvelloSystem().version, "7.2");  // from the folder of ads.ini
    // Such an ads.ini must name the root.
    dir.Write("etc/kvctrl/ads.ini", "[corvello]\n");
    try {
        StartInstallation({dir / "usr/bin", "kvctrl", {}});
        ADD_FAILURE() << "started without a root";
    } catch (const EHalt& e) {
        EXPECT_EQ(std::string(e.what()), std::string("uGlobal.Initialization: No RootPath specified in the ADS.INI file\n") + kMakeInstallationHint);
    }
}

TEST_F(InstallationTree, CredentialsRoundTripThroughTheScrambling) {
    const std::string key = "K3y-9char";
    setenv("CORVELLO_CREDENTIALS_KEY", key.c_str(), 1);
    const std::string doc = "<WindowsUserID>win&amp;user</WindowsUserID>\r\n<ADSUserID>dbuser</ADSUserID>\r\n"
                            "<ADSPassword>s3cr&lt;t</ADSPassword>\r\n<CorvelloUserID></CorvelloUserID>\r\n";
    // The document uses entity escapes (&amp;, &lt;) that loading turns back into & and <. The
    // scrambling key comes from CORVELLO_CREDENTIALS_KEY.
    dir.Write("root/bin/Corvello.dat", ScrambleCredentials(doc, key));
    const TCredentials c = LoadCredentials(dir / "root/bin");
    EXPECT_EQ(c.windowsUser, "win&user");
    EXPECT_EQ(c.adsUser, "dbuser");
    EXPECT_EQ(c.adsPassword, "s3cr<t");
    EXPECT_EQ(c.systemUser, "ZSYS");  // present but empty: the default

    // 4096 bytes from a fixed seed give the same unreadable file on every run. Loading it yields
    // the default users instead of an error.
    std::mt19937 random(3);
    std::string junk;
    for (int i = 0; i < 4096; ++i) junk += static_cast<char>(random());
    dir.Write("root/bin/Corvello.dat", junk);
    EXPECT_EQ(LoadCredentials(dir / "root/bin").adsUser, "ADSSYS");

    // A file past the limit is refused before it is read.
    std::filesystem::resize_file(dir / "root/bin/Corvello.dat", std::uintmax_t{1} << 30);
    EXPECT_EQ(MessageOf([&] { LoadCredentials(dir / "root/bin"); }),
              "File " + (dir / "root/bin/Corvello.dat") + " passes the limit of 65536 bytes");
    // Without the key, a correctly scrambled file also falls back to the defaults.
    unsetenv("CORVELLO_CREDENTIALS_KEY");
    dir.Write("root/bin/Corvello.dat", ScrambleCredentials(doc, key));
    EXPECT_EQ(LoadCredentials(dir / "root/bin").adsUser, "ADSSYS");  // no key: nothing can be read
}

TEST_F(InstallationTree, BadSettingsFilesGiveDefaults) {
    std::mt19937 random(9);
    std::string binary;
    // A binary ads.ini gives the default dictionary "corvelloshared" with ".add" appended. In
    // system.ini the malformed lines are skipped and the later well-formed "[system]" section's
    // "Source = 2 " is trimmed to '2'. A 10240-character version is kept whole.
    for (int i = 0; i < 2000; ++i) binary += static_cast<char>(random());
    dir.Write("root/bin/ads.ini", binary);
    std::filesystem::create_directories(dir / "root/system/shared");
    dir.Write("root/system/shared/system.ini", "garbage\n[system\nSource\n=x\n[system]\nSource = 2 \n");
    dir.Write("root/bin/version.ini", "[corvello]\nVersion=" + std::string(10240, '9') + "\n");
    Start();
    EXPECT_EQ(Installation().dataDictionary, "corvelloshared.add");
    EXPECT_EQ(Installation().sourceMode, '2');
    EXPECT_EQ(CorvelloSystem().version.size(), 10240u);
}

TEST_F(InstallationTree, PathMacros) {
    Start();
    FakeClock clock(MakeLocalTime(2019, 11, 26, 14, 5, 9));
    ScopedClock scope(clock);
    const std::string root = Installation().rootFolder;
    // Macro names match regardless of case, doubled slashes inside a path collapse, and trailing
    // blanks are trimmed.
    EXPECT_EQ(ExpandRootMacros("%root%logs//x  "), root + "logs/x");
    // A leading double slash (a network share) is kept while the inner one collapses.
    EXPECT_EQ(ExpandRootMacros("//server//share"), "//server/share");
    EXPECT_EQ(ExpandRootMacros("%HOME%"), Installation().programFolder);
    EXPECT_EQ(ExpandPathMacros("%ROOT%LOGS/%YYMMDD%", "", true), root + "LOGS/191126/");
    // The clock reads 14:05, yet %HHMM% gives 0830, so a non-empty second argument supplies the
    // time used.
    EXPECT_EQ(ExpandPathMacros("/x/%MMDDYY%_%HHMM%", "08:30", false), "/x/112619_0830/");
}

TEST_F(InstallationTree, SystemTableSetsTheProcessSettings) {
    Start();
    // The server time is 15:35:09 while the local fake clock reads 14:05:09.
    Installation().sourceMode = '2';
    Installation().serverDateTime = "11/26/2019 15:35:09";
    FakeClock clock(MakeLocalTime(2019, 11, 26, 14, 5, 9), 300, false);
    ScopedClock scope(clock);
    {
        Sys_Table sys;
        sys.Open(0, Installation().sharedFolder);
        sys.AppendRec();
        sys.sStr("DOMAIN", "D1");
        sys.sBool("ADJUSTTZ", true);
        sys.sStr("TIMEZONE", "EST");
        sys.sReal("TATWARNHRS", 4.5);
        // MISC holds name=value lines separated by CRLF, read here as maxScribeLength and
        // zeroFillScribe.
        sys.sStr("MISC", "MaxScribeLength=6\r\nZeroFillScribe=0");
        sys.PostRec();
    }
    SysSettings() = TSysSettings{};
    Sys_Table sys;
    sys.Open(0, Installation().sharedFolder);
    EXPECT_EQ(SysSettings().maxScribeLength, 6);
    EXPECT_FALSE(SysSettings().zeroFillScribe);
    EXPECT_DOUBLE_EQ(SysSettings().turnaroundWarningHours, 4.5);
    EXPECT_EQ(NowTimeText(), "15:35:09");  // the server's clock, 90 minutes ahead
    // Undoes the date formats and settings this test changed, so later tests start clean.
    InitDateFormats();
    SysSettings() = TSysSettings{};
}
