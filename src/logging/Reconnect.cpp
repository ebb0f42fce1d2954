#include "logging/Reconnect.h"

#include "data/DataModule.h"
#include "data/Installation.h"
#include "logging/ComLog.h"
#include "platform/Process.h"
#include "util/Dialogs.h"
#include "util/FileUtil.h"
#include "util/IniFile.h"
#include "util/MessagePump.h"

namespace kv {

namespace {
const char* const kConnectedTables[] = {"Doctors_Table", "Address_Table", "Orders_Table"};

VoiceClientStarter& Starter() {
    static VoiceClientStarter starter;
    return starter;
}
}  // namespace

void ReconnectDatabase(TDM* dm) {
    TInstallation& g = Installation();
    g.connectionUp = false;
    if (g.sourceMode == '1') return;
    if (DatabaseConnection() && DatabaseConnection()->IsAlive()) return;
    std::vector<TSchemaTable*> behind;
    if (dm) {
        for (const char* name : kConnectedTables) {
            TSchemaTable& t = dm->Table(name);
            if (t.Active() && t.DatabaseFolder() == AddBackslash(DatabaseConnection() ? DatabaseConnection()->Folder() : "")) {
                t.CloseForReconnect();
                behind.push_back(&t);
            }
        }
    }
    FreeDatabaseConnection();
    LogMsg("Lost connection to Database server", 0, true);
    if (g.sourceMode == '3') IniFile(g.programFolder + "ads.ini").WriteInteger("settings", "Retry_ADS_Connects", 1);
    int attempt = 0;
    while (true) {
        try {
            OpenAdsConnection(false);
            break;
        } catch (const std::exception&) {
            FreeDatabaseConnection();
        }
        ++attempt;
        ProcessMessages();
        if (StatusWindowCancelled()) {
            CloseStatusWindow();
            if (!ConfirmMsg("Continue trying to Reconnect? (if NO, program will be halted)")) {
                LogMsg("Reconnect aborted by user. Program halted.", 0, true);
                throw EHalt("Reconnect aborted by user. Program halted.", true);
            }
        }
        UpdateStatusText("Lost connection to Database server. Attempting to re-connect...\r\rAttempt #" +
                         std::to_string(attempt));
        WaitTicks(36);
    }
    CloseStatusWindow();
    LogMsg("Reconnected to Advantage after lost connection. Tries=" + std::to_string(attempt), 0, true);
    for (TSchemaTable* t : behind) t->Reattach(*DatabaseConnection());
    g.connectionUp = true;
}

void SetVoiceClientStarter(VoiceClientStarter starter) { Starter() = std::move(starter); }

void ReloadVoiceClient() {
    if (!FileFound(Installation().programFolder + "kvvclient")) {
        throw EVeltError("Could not locate the Voice Client program (kvvclient) in the \\bin folder");
    }
    for (const char* name : {"kvvclient.exe", "kvvcli~1.exe", "kvplay.exe", "kvplayaes.exe"}) KillProcessByExeName(name);
    if (Starter()) Starter()();
}

}  // namespace kv
