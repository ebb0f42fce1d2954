#include "logging/Reconnect.h"

#include <syslog.h>

#include "data/DataModule.h"
#include "data/Installation.h"
#include "logging/ComLog.h"
#include "platform/Process.h"
#include "util/Dialogs.h"
#include "util/FileUtil.h"
#include "util/IniFile.h"
#include "util/MessagePump.h"
#include "util/StderrLine.h"
#include "util/StrUtil.h"
#include "util/TerminationRequest.h"

namespace kv {

namespace {
const char* const kConnectedTables[] = {"Doctors_Table", "Address_Table", "Orders_Table"};

bool gReconnecting = false;

std::function<void(const std::string&)>& ReconnectLog() {
    static std::function<void(const std::string&)> write;
    return write;
}

// A line of the reconnect, logged as an error.
void LogLine(const std::string& line) {
    LogMsg(line, 0, true);
    if (ReconnectLog()) ReconnectLog()(line);
}

// Opens again the server tables closed for the reconnect; raises while the server does not answer.
void ReopenServerTables() {
    if (!TableEngine().Reachable()) throw EADSDatabaseError(ads::kConnectionLost, "The database server does not answer");
    for (TKstAdsTable* t : TKstAdsTable::TablesOn(TableEngine())) {
        if (t->ClosedForReconnect()) t->ReopenAfterReconnect();
    }
}

// A termination signal ends the wait for the server: the program's end cannot wait for it.
void EndOnTerminationRequest() {
    if (!TerminationRequested()) return;
    CloseStatusWindow();
    throw ETerminationRequested("ended by a termination signal while the database server did not answer");
}

VoiceClientStarter& Starter() {
    static VoiceClientStarter starter;
    return starter;
}
}  // namespace

void ReconnectDatabase(TDM* dm) {
    TInstallation& g = Installation();
    if (gReconnecting) return;  // a handler run inside the loop's waits
    g.connectionUp = false;
    // On the server engine every table of the process lives behind the connection, and the server
    // may restart under any program: every open table is closed, and opened again (with its
    // index, filter and record) once the server answers, whatever the source mode.
    const bool server = g.serverType == 1;
    if (!server) {
        if (g.sourceMode == '1') return;
        if (DatabaseConnection() && DatabaseConnection()->IsAlive()) return;
    }
    struct Flag {
        Flag() { gReconnecting = true; }
        ~Flag() { gReconnecting = false; }
    } reconnecting;
    std::vector<TSchemaTable*> behind;
    if (server) {
        for (TKstAdsTable* t : TKstAdsTable::OpenTablesOn(TableEngine())) t->CloseForReconnect();
    } else if (dm) {
        for (const char* name : kConnectedTables) {
            TSchemaTable& t = dm->Table(name);
            if (t.Active() && t.DatabaseFolder() == AddBackslash(DatabaseConnection() ? DatabaseConnection()->Folder() : "")) {
                t.CloseForReconnect();
                behind.push_back(&t);
            }
        }
    }
    FreeDatabaseConnection();
    const std::string lost = "Lost connection to Database server";
    // A server installation's log is on the lost server: the line is told at once on the error
    // output and logged once the server is back.
    if (server)
        WriteStderrLine(LOG_ERR, LowerCase(g.programId) + ": " + lost);
    else
        LogLine(lost);
    if (g.sourceMode == '3') IniFile(AdsIniFile()).WriteInteger("settings", "Retry_ADS_Connects", 1);
    int attempt = 0;
    while (true) {
        try {
            if (server) {
                ReopenServerTables();
            } else {
                OpenAdsConnection(false);
            }
            break;
        } catch (const std::exception&) {
            FreeDatabaseConnection();
        }
        ++attempt;
        ProcessMessages();
        EndOnTerminationRequest();
        if (StatusWindowCancelled()) {
            CloseStatusWindow();
            if (!ConfirmMsg("Continue trying to Reconnect? (if NO, program will be halted)")) {
                LogLine("Reconnect aborted by user. Program halted.");
                throw EHalt("Reconnect aborted by user. Program halted.", true);
            }
        }
        UpdateStatusText("Lost connection to Database server. Attempting to re-connect...\r\rAttempt #" +
                         std::to_string(attempt));
        WaitTicks(36);
        EndOnTerminationRequest();
    }
    CloseStatusWindow();
    if (server) LogLine(lost);
    LogLine("Reconnected to Advantage after lost connection. Tries=" + std::to_string(attempt));
    for (TSchemaTable* t : behind) t->Reattach(*DatabaseConnection());
    g.connectionUp = true;
}

bool Reconnecting() { return gReconnecting; }

void SetReconnectLog(std::function<void(const std::string&)> write) { ReconnectLog() = std::move(write); }

void SetVoiceClientStarter(VoiceClientStarter starter) { Starter() = std::move(starter); }

void ReloadVoiceClient() {
    if (!FileFound(Installation().programFolder + "kvvclient")) {
        throw EVeltError("Could not locate the Voice Client program (kvvclient) in the \\bin folder");
    }
    for (const char* name : {"kvvclient.exe", "kvvcli~1.exe", "kvplay.exe", "kvplayaes.exe"}) KillProcessByExeName(name);
    if (Starter()) Starter()();
}

}  // namespace kv
