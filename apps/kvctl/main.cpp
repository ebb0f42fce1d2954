// kvctl: the operator's command line over the service control table. docs/kvctl.md describes it.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>

#include "ServiceEditing.h"
#include "ServiceStatus.h"
#include "controller/ControllerCore.h"
#include "data/AdsError.h"
#include "data/CorvelloSystem.h"
#include "data/Installation.h"
#include "data/TableClasses.h"
#include "platform/Process.h"
#include "platform/ServiceProcess.h"
#include "kvlogv/LogLines.h"
#include "util/DateText.h"
#include "util/Dialogs.h"
#include "util/Exceptions.h"
#include "util/StrUtil.h"
#include "util/SysInfo.h"

using namespace kv;

namespace {

// Exit codes (docs/kvctl.md).
enum Exit { kOk = 0, kFailed = 1, kBadInput = 2, kNoService = 3, kLocked = 4, kNoInstallation = 5 };

// An error that ends the command with its exit code.
struct CommandError {
    int code;
    std::string message;
};

constexpr const char* kUsage =
    "Usage: kvctl [OPTIONS] COMMAND [ARGUMENTS]\n"
    "The operator's command line for the services of the service control table.\n"
    "Commands:\n"
    "  status [CODE]              the services of this machine (or one): mode, loaded, responding, status, PID, since\n"
    "  start CODE                 starts a service\n"
    "  stop CODE                  asks a service to stop and waits for it\n"
    "  kill CODE                  ends a service that does not respond (asks; --yes answers)\n"
    "  restart CODE               stop, then start\n"
    "  add CODE FIELD=VALUE ...   a new service record\n"
    "  set CODE FIELD=VALUE ...   changes fields of a service record\n"
    "  remove CODE [--force]      deletes a service record (refused while the service runs, unless --force)\n"
    "  disable CODE [--force]     keeps a service stopped: the controller leaves it alone, also after a restart\n"
    "  enable CODE                lets the controller supervise a disabled service again\n"
    "  rename OLD NEW             gives a service a new code (refused while the service runs)\n"
    "  export FILE                writes the service records to FILE (the export format)\n"
    "  import FILE                reads service records from FILE\n"
    "  logs [CODE] [-f]           today's log of the controller (or of a service); -f follows it\n"
    "Options:\n"
    "  --server NAME              the services of server NAME instead of this machine's\n"
    "  --json                     status as JSON\n"
    "  --yes                      answers the questions of kill with Yes\n"
    "  --force                    remove a service record even while the service runs\n"
    "  --wait SECONDS             how long a record locked by another program is waited for (default 5)\n"
    "  /RootPath=FOLDER, /Source=MODE  the installation, as for kvctrl\n"
    "  --help                     this text; COMMAND --help: the command's own\n"
    "Exit codes: 0 done, 1 the action failed, 2 bad input, 3 no such service, 4 record locked,\n"
    "5 the installation could not be opened.\n";

const std::map<std::string, std::string>& CommandHelp() {
    static const std::map<std::string, std::string> help = {
        {"status", "Usage: kvctl status [CODE] [--json] [--server NAME]\n"
                   "Shows code, mode, loaded, responding, status, PID and start date-time of each service.\n"},
        {"start", "Usage: kvctl start CODE\nStarts the service on this machine as the controller does and waits\n"
                  "until it is loaded (at most 15 seconds). The controller's log gets the same lines.\n"},
        {"stop", "Usage: kvctl stop CODE\nSets the service's stop flag and waits up to 5 minutes for it to end.\n"},
        {"kill", "Usage: kvctl kill CODE [--yes]\nEnds a service that no longer responds: the close request, then\n"
                 "the process. Without --yes the question is answered No.\n"},
        {"restart", "Usage: kvctl restart CODE\nStops the service (when it runs), then starts it.\n"},
        {"add", "Usage: kvctl add CODE FIELD=VALUE ... [--server NAME]\nAdds a service record; SERVERNAME is this\n"
                "machine unless given. The service editor's checks apply: PROGRAM is required, a schedule\n"
                "day needs SCHTIME1. Codes, server names, days of the week and the mode are upper-cased.\n"
                "The code of a removed service is taken back: its record is written anew and undeleted.\n"},
        {"set", "Usage: kvctl set CODE FIELD=VALUE ... [--server NAME] [--wait SECONDS]\nChanges fields of a service\n"
                "record with the service editor's checks; an empty value clears a field.\n"},
        {"remove", "Usage: kvctl remove CODE [--server NAME] [--wait SECONDS] [--force]\nDeletes the service record.\n"
                   "A service that runs is not removed (stop it first) unless --force is given.\n"},
        {"disable", "Usage: kvctl disable CODE [--server NAME] [--wait SECONDS] [--force]\nMarks the service record\n"
                    "inactive (INACTIVE): no controller starts, restarts or schedules the service until it is enabled,\n"
                    "also after the controller restarts. A service that runs is not disabled (stop it first) unless --force.\n"},
        {"enable", "Usage: kvctl enable CODE [--server NAME] [--wait SECONDS]\nMarks the service record active again:\n"
                   "the controller supervises it from its next pass (an automatic service it starts at its next start).\n"},
        {"rename", "Usage: kvctl rename OLD NEW [--server NAME] [--wait SECONDS]\nGives the service OLD the code NEW.\n"
                   "Refused while the service runs and when NEW is taken. Its log folder moves along.\n"},
        {"export", "Usage: kvctl export FILE\nWrites every service record to FILE in the export format.\n"},
        {"import", "Usage: kvctl import FILE\nReads the records of FILE into the service control table (by code).\n"},
        {"logs", "Usage: kvctl logs [CODE] [-f] [--level N]\nPrints today's log of the controller of this machine,\n"
                 "or of the service CODE; -f keeps printing the lines written after.\n"},
    };
    return help;
}

struct Arguments {
    std::string command;
    std::vector<std::string> words;  // after the command
    std::vector<std::string> switches;  // "/NAME=value", for the installation
    std::string server;
    bool json = false, yes = false, follow = false, help = false, force = false;
    int waitSeconds = 5, level = 0;
};

int NumberOption(const std::string& name, const std::string& text) {
    try {
        size_t used = 0;
        const int value = std::stoi(text, &used);
        if (used == text.size() && value >= 0) return value;
    } catch (const std::exception&) {
    }
    throw CommandError{kBadInput, name + " needs a number, got \"" + text + "\""};
}

// "/Name=value": a switch of the installation; a path such as "/tmp/x" is not one.
bool IsSwitch(const std::string& arg) {
    const auto equals = arg.find('=');
    if (arg.empty() || arg[0] != '/' || equals == std::string::npos || equals < 2) return false;
    for (size_t i = 1; i < equals; ++i) {
        if (!std::isalpha(static_cast<unsigned char>(arg[i]))) return false;
    }
    return true;
}

Arguments ParseArguments(int argc, char** argv) {
    Arguments a;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](const std::string& name) -> std::string {
            if (arg.size() > name.size() && arg.compare(0, name.size() + 1, name + "=") == 0) return arg.substr(name.size() + 1);
            if (i + 1 >= argc) throw CommandError{kBadInput, name + " needs a value"};
            return argv[++i];
        };
        if (arg == "--help" || arg == "-h") {
            a.help = true;
        } else if (arg == "--json") {
            a.json = true;
        } else if (arg == "--yes" || arg == "-y") {
            a.yes = true;
        } else if (arg == "--force") {
            a.force = true;
        } else if (arg == "-f" || arg == "--follow") {
            a.follow = true;
        } else if (arg.rfind("--server", 0) == 0) {
            a.server = UpperCase(value("--server"));
        } else if (arg.rfind("--wait", 0) == 0) {
            a.waitSeconds = NumberOption("--wait", value("--wait"));
        } else if (arg.rfind("--level", 0) == 0) {
            a.level = NumberOption("--level", value("--level"));
        } else if (IsSwitch(arg)) {
            a.switches.push_back(arg);
        } else if (arg.size() > 1 && arg[0] == '-' && a.command.empty()) {
            throw CommandError{kBadInput, "Unknown option " + arg};
        } else if (a.command.empty()) {
            a.command = arg;
        } else {
            a.words.push_back(arg);
        }
    }
    return a;
}

void NeedWords(const Arguments& a, size_t least, size_t most) {
    if (a.words.size() < least || a.words.size() > most) {
        throw CommandError{kBadInput, "Wrong arguments for " + a.command + "\n" + CommandHelp().at(a.command)};
    }
}

// The controller core without a window: what it shows goes to stderr.
class ConsoleView : public ControllerView {
public:
    void ShowStatusText(int panel, const std::string& text) override {
        if (panel == 2 && !text.empty()) std::fprintf(stderr, "%s\n", text.c_str());
    }
    void Minimize() override {}
    void RefreshGrid() override {}
    void SetServiceCheckTimer(bool, int) override {}
    void SetWatchdogTimer(bool) override {}
};

std::string ServerOf(const Arguments& a) { return a.server.empty() ? UpperCase(CorvelloSystem().serverName) : a.server; }

std::string UserName() {
    std::string user = Installation().currentUser;
    if (user.empty() && std::getenv("USER")) user = std::getenv("USER");
    return UpperCase(user).substr(0, 10);
}

// Moves `table` to the record of `code` on `server`; false when there is none.
bool FindService(TKstAdsTable& table, const std::string& code, const std::string& server) {
    for (table.First(); !table.Eof(); table.Next()) {
        if (SameText(Trim(table.vStr("CODE")), code) && SameText(Trim(table.vStr("SERVERNAME")), server)) return true;
    }
    return false;
}

void NeedService(TKstAdsTable& table, const std::string& code, const std::string& server) {
    if (!FindService(table, code, server)) throw CommandError{kNoService, "No service " + UpperCase(code) + " on " + server};
}

// Waits up to `seconds` for another program's lock on the current record to go, then edits it.
void EditUnlocked(TKstAdsTable& table, int seconds) {
    for (int waited = 0; table.RecordIsLocked(); ++waited) {
        if (waited >= seconds) {
            throw CommandError{kLocked, "Service " + Trim(table.vStr("CODE")) + " is locked by another program (waited " +
                                            std::to_string(seconds) + " seconds)"};
        }
        ::sleep(1);
    }
    table.SetRetryLimit(0);
    table.Edit();
}

std::vector<FieldAssignment> Assignments(const Arguments& a) {
    std::vector<FieldAssignment> list;
    for (size_t i = 1; i < a.words.size(); ++i) {
        const FieldAssignment assignment = ParseAssignment(a.words[i]);
        if (assignment.field == "CODE") throw CommandError{kBadInput, "The code is given before the fields"};
        list.push_back(assignment);
    }
    RefuseRepeatedFields(list);
    return list;
}

int Status(const Arguments& a, JobCtrl_Table& table) {
    NeedWords(a, 0, 1);
    const std::string server = ServerOf(a);
    std::vector<ServiceStatusRow> rows;
    for (table.First(); !table.Eof(); table.Next()) {
        if (!SameText(Trim(table.vStr("SERVERNAME")), server)) continue;
        if (!a.words.empty() && !SameText(Trim(table.vStr("CODE")), a.words[0])) continue;
        rows.push_back(StatusRowOf(table));
    }
    if (!a.words.empty() && rows.empty()) throw CommandError{kNoService, "No service " + UpperCase(a.words[0]) + " on " + server};
    std::fputs((a.json ? StatusJson(rows) : StatusText(rows)).c_str(), stdout);
    return kOk;
}

// Shows deleted records too while it lives (a process-wide setting of the table layer).
class DeletedRecordsShown {
public:
    DeletedRecordsShown() : before_(TKstAdsTable::ShowDeleted()) { TKstAdsTable::SetShowDeleted(true); }
    ~DeletedRecordsShown() { TKstAdsTable::SetShowDeleted(before_); }
    DeletedRecordsShown(const DeletedRecordsShown&) = delete;
    DeletedRecordsShown& operator=(const DeletedRecordsShown&) = delete;

private:
    bool before_;
};

// A removed record keeps its code in the unique index until the table is packed, and packing needs
// the shared table to itself. So a removed code is taken back: the removed record is written anew
// (every field blank, as in a new record, then the values given), saved with the editor's checks,
// and only then undeleted; a refused value leaves it removed and unchanged.
void ReuseRemovedRecord(const Arguments& a, JobCtrl_Table& table, const std::vector<FieldAssignment>& values) {
    EditUnlocked(table, a.waitSeconds);
    try {
        for (const FieldDesc& field : table.Fields()) table.Clear(field.name);
        ApplyAssignments(table, values);
    } catch (...) {
        table.Cancel();
        throw;
    }
    SaveServiceRecord(table, UserName());
    table.Recall();
}

int Add(const Arguments& a, JobCtrl_Table& table) {
    if (a.words.empty()) NeedWords(a, 1, 1000);
    const std::vector<FieldAssignment> fields = Assignments(a);
    std::string server = ServerOf(a);
    for (const FieldAssignment& f : fields) {
        if (f.field == "SERVERNAME") server = UpperCase(f.value);
    }
    if (FindService(table, a.words[0], server)) throw CommandError{kFailed, "Service " + UpperCase(a.words[0]) + " exists on " + server};
    std::vector<FieldAssignment> values = {{"CODE", a.words[0]}, {"SERVERNAME", server}, {"MODE", "MANUAL"}};
    values.insert(values.end(), fields.begin(), fields.end());
    bool reused = false;
    {
        const DeletedRecordsShown shown;
        reused = table.FindPriKey({UpperCase(a.words[0])}) && table.IsDeleted();
        if (reused) ReuseRemovedRecord(a, table, values);
    }
    if (!reused) {
        table.AppendRec();
        try {
            ApplyAssignments(table, values);
        } catch (...) {
            table.Cancel();
            throw;
        }
        SaveServiceRecord(table, UserName());
    }
    std::printf("Added %s on %s\n", Trim(table.vStr("CODE")).c_str(), server.c_str());
    return kOk;
}

int Set(const Arguments& a, JobCtrl_Table& table) {
    NeedWords(a, 2, 1000);
    const std::vector<FieldAssignment> fields = Assignments(a);
    NeedService(table, a.words[0], ServerOf(a));
    EditUnlocked(table, a.waitSeconds);
    try {
        ApplyAssignments(table, fields);
    } catch (...) {
        table.Cancel();
        throw;
    }
    SaveServiceRecord(table, UserName());
    return kOk;
}

// Refuses a change that needs the current service stopped while it runs: on this machine while its
// recorded PID is the service's own process, elsewhere while its record says it is loaded.
// `anyway` names the switch that overrides the refusal (empty: none does).
void RefuseWhileRunning(TKstAdsTable& table, const std::string& server, const std::string& change, const std::string& anyway) {
    const ServiceStatusRow row = StatusRowOf(table);
    const bool here = SameText(server, CorvelloSystem().serverName);
    const ServiceMarker marker{Trim(table.vStr("CODE")), InstallationIdentity()};
    const bool unit = table.vBool("WINSERVICE");  // a systemd unit carries no marker
    const std::optional<LocalTime> started = RecordedStart(table);
    const auto isService = [&](long long pid) {
        return IdentifyServiceProcess(static_cast<pid_t>(pid), unit ? nullptr : &marker, started) == ServiceProcessState::Service;
    };
    if (!RunsByRecord(row, here, isService)) return;
    throw CommandError{kFailed, "Service " + row.code + " is running" + (row.pid.empty() ? "" : " (PID " + row.pid + ")") +
                                    ": stop it first (kvctl stop " + row.code + ")" +
                                    (anyway.empty() ? "" : ", or " + change + " it anyway with " + anyway)};
}

int Remove(const Arguments& a, JobCtrl_Table& table) {
    NeedWords(a, 1, 1);
    const std::string server = ServerOf(a);
    NeedService(table, a.words[0], server);
    // A record removed under a running service leaves a process no controller watches any more.
    if (!a.force) RefuseWhileRunning(table, server, "remove", "--force");
    EditUnlocked(table, a.waitSeconds);
    table.DeleteRec();
    std::printf("Removed %s\n", UpperCase(a.words[0]).c_str());
    return kOk;
}

// disable and enable: the record's INACTIVE flag, which takes the service out of every
// controller's table (its filter reads only active records of its machine).
int SetInactive(const Arguments& a, JobCtrl_Table& table) {
    NeedWords(a, 1, 1);
    const std::string server = ServerOf(a);
    NeedService(table, a.words[0], server);
    const bool inactive = a.command == "disable";
    // A disabled service that still runs would go on unwatched: no controller sees it any more.
    if (inactive && !a.force) RefuseWhileRunning(table, server, "disable", "--force");
    const std::string code = Trim(table.vStr("CODE"));
    if (table.vBool("INACTIVE") != inactive) {
        EditUnlocked(table, a.waitSeconds);
        try {
            table.sBool("INACTIVE", inactive);
        } catch (...) {
            table.Cancel();
            throw;
        }
        SaveServiceRecord(table, UserName());
    }
    std::printf("%s %s on %s\n", inactive ? "Disabled" : "Enabled", code.c_str(), server.c_str());
    return kOk;
}

// Moves the service's log folder (logs folder + CODE, where kvrun and the services write) to its
// new code; a folder the new code has already is left as it is, and so are the log tables of the
// server engine (schemas named after the folder), which `kvctl logs OLD` still reads.
std::string MoveLogFolder(const std::string& oldCode, const std::string& newCode) {
    const std::string logs = Installation().logsFolder;
    const std::string from = logs + oldCode, to = logs + newCode;
    if (Installation().serverType != 0) return "its log stays under " + oldCode + " (the server's log tables are not moved)";
    std::error_code error;
    if (!std::filesystem::is_directory(from, error)) return {};
    if (std::filesystem::exists(to, error)) return "its log stays in " + from + " (" + to + " exists)";
    std::filesystem::rename(from, to, error);
    if (error) return "its log stays in " + from + " (" + error.message() + ")";
    return "log folder moved to " + to;
}

int Rename(const Arguments& a, JobCtrl_Table& table) {
    NeedWords(a, 2, 2);
    const std::string server = ServerOf(a);
    const std::string oldCode = UpperCase(Trim(a.words[0]));
    const FieldAssignment code{"CODE", a.words[1]};
    const std::string newCode = UpperCase(Trim(CheckedValue(table, code)));
    if (newCode.empty()) throw CommandError{kBadInput, "The new code is empty"};
    NeedService(table, oldCode, server);
    RefuseWhileRunning(table, server, "rename", "");
    const long long record = table.RecNo();
    {
        // The code is the table's unique key, also while a removed record holds it.
        const DeletedRecordsShown shown;
        if (table.FindPriKey({newCode})) {
            throw CommandError{kFailed, "Code " + newCode + (table.IsDeleted() ? " belongs to a removed service record" : " is taken")};
        }
    }
    table.GetRec(record);
    EditUnlocked(table, a.waitSeconds);
    try {
        table.sStr("CODE", newCode);
    } catch (...) {
        table.Cancel();
        throw;
    }
    SaveServiceRecord(table, UserName());
    const std::string logNote = MoveLogFolder(oldCode, newCode);
    std::printf("Renamed %s to %s on %s%s\n", oldCode.c_str(), newCode.c_str(), server.c_str(),
                logNote.empty() ? "" : ("; " + logNote).c_str());
    return kOk;
}

int ExportOrImport(const Arguments& a, JobCtrl_Table& table) {
    NeedWords(a, 1, 1);
    table.SetExportFileName(a.words[0]);
    if (a.command == "export") {
        table.ExportRec(true, "", false);
        return kOk;
    }
    if (::access(a.words[0].c_str(), R_OK) != 0) throw CommandError{kBadInput, "Cannot read " + a.words[0]};
    const int count = table.Import(true, a.waitSeconds, false, false);
    std::printf("Imported %d records\n", count);
    return kOk;
}

// start, stop, kill, restart: the controller core's own actions on this machine's services.
int Action(const Arguments& a, JobCtrl_Table& grid) {
    NeedWords(a, 1, 1);
    const std::string server = UpperCase(CorvelloSystem().serverName);
    if (!a.server.empty() && a.server != server) throw CommandError{kBadInput, a.command + " acts on this machine's services only"};
    // A server program counts as running only while its window exists: without the display its
    // window is on, a started service could never be seen and a running one never stopped.
    if (!std::getenv("DISPLAY")) throw CommandError{kFailed, "No X display (DISPLAY is not set): " + a.command + " needs the services' display"};
    NeedService(grid, a.words[0], server);
    if (grid.vBool("INACTIVE")) throw CommandError{kFailed, "Service " + UpperCase(a.words[0]) + " is inactive"};
    const TInstallation& g = Installation();
    JobCtrl_Table others;
    others.Open(g.serverType, g.sharedFolder);
    others.ApplyFilter("((INACTIVE=.F.) OR (INACTIVE=NULL)) AND (SERVERNAME=\"" + CorvelloSystem().serverName + "\")");
    CommLog_Table log;
    auto platform = MakeLinuxPlatform();
    ConsoleView view;
    TCtrlCore core(*platform, view, grid, others, log);
    core.OpenCtrlLog(g.logsFolder + "kvctrl_" + CorvelloSystem().serverName);
    core.SetFirstCheck(false);
    SetOperatorDialogs({[&a](const std::string& question) {
                            std::fprintf(stderr, "%s %s\n", question.c_str(), a.yes ? "Yes" : "No (--yes answers Yes)");
                            return a.yes;
                        },
                        [](const std::string& message, int) { std::fprintf(stderr, "%s\n", message.c_str()); }});
    try {
        if (a.command == "start") {
            core.StartServiceCommand();
        } else if (a.command == "stop") {
            core.CloseService();
        } else if (a.command == "kill") {
            core.KillNonRespondingService();
        } else {
            if (core.ServiceIsRunning(grid)) core.CloseService();
            core.StartServiceCommand();
        }
    } catch (const EVeltError& refusal) {  // "Service is not running" and the like
        throw CommandError{kFailed, refusal.what()};
    }
    grid.Refresh();
    NeedService(grid, a.words[0], server);
    const bool running = core.ServiceIsRunning(grid);
    const bool wanted = a.command == "start" || a.command == "restart";
    if (running != wanted) {
        throw CommandError{kFailed, "Service " + UpperCase(a.words[0]) + (wanted ? " is not running" : " is still running")};
    }
    std::fputs(StatusText({StatusRowOf(grid)}).c_str(), stdout);
    return kOk;
}

int Logs(const Arguments& a) {
    NeedWords(a, 0, 1);
    const std::string folder = Installation().logsFolder +
                               (a.words.empty() ? "kvctrl_" + CorvelloSystem().serverName : UpperCase(a.words[0]));
    const std::string table = FindLogTable(folder, DateToYYMMDD(TodayText()));
    LogPrintOptions options;
    options.follow = a.follow;
    options.minimumLevel = a.level;
    PrintLog(folder, table, options, std::cout);
    return kOk;
}

int Run(const Arguments& a) {
    if (a.command == "logs") return Logs(a);
    JobCtrl_Table table;
    table.Open(Installation().serverType, Installation().sharedFolder);
    if (a.command == "status") return Status(a, table);
    if (a.command == "add") return Add(a, table);
    if (a.command == "set") return Set(a, table);
    if (a.command == "remove") return Remove(a, table);
    if (a.command == "disable" || a.command == "enable") return SetInactive(a, table);
    if (a.command == "rename") return Rename(a, table);
    if (a.command == "export" || a.command == "import") return ExportOrImport(a, table);
    return Action(a, table);
}

int Fail(int code, const std::string& message) {
    std::fprintf(stderr, "kvctl: %s\n", message.c_str());
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    Arguments a;
    try {
        a = ParseArguments(argc, argv);
    } catch (const CommandError& error) {
        return Fail(error.code, error.message);
    }
    if (a.command.empty()) {
        std::fputs(kUsage, a.help ? stdout : stderr);
        return a.help ? kOk : kBadInput;
    }
    const auto help = CommandHelp().find(a.command);
    if (help == CommandHelp().end()) return Fail(kBadInput, "Unknown command " + a.command + " (kvctl --help lists them)");
    if (a.help) {
        std::fputs(help->second.c_str(), stdout);
        return kOk;
    }
    SetProgramArguments(a.switches);
    try {
        StartInstallation({});
    } catch (const std::exception& error) {
        return Fail(kNoInstallation, error.what());
    }
    try {
        return Run(a);
    } catch (const CommandError& error) {
        return Fail(error.code, error.message);
    } catch (const EADSDatabaseError& error) {
        return Fail(kFailed, error.what());
    } catch (const EVeltError& error) {
        return Fail(kBadInput, error.what());
    } catch (const EFileError& error) {
        return Fail(kBadInput, error.what());
    } catch (const std::exception& error) {
        return Fail(kFailed, error.what());
    }
}
