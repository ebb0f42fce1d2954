// kvctl: the operator's command line over the service control table. docs/kvctl.md describes it.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>

#include "InitCommand.h"
#include "ServiceEditing.h"
#include "ServiceStatus.h"
#include "controller/ControlChannel.h"
#include "controller/ControllerCore.h"
#include "data/AdsError.h"
#include "data/CorvelloSystem.h"
#include "data/Installation.h"
#include "data/ServiceRecord.h"
#include "data/TableClasses.h"
#include "platform/Process.h"
#include "platform/ServiceProcess.h"
#include "logtext/LogLines.h"
#include "util/DateText.h"
#include "util/Dialogs.h"
#include "util/Exceptions.h"
#include "util/ScopeExit.h"
#include "util/StrUtil.h"
#include "util/SysInfo.h"

using namespace kv;
namespace R = kv::ServiceRecord;

namespace {

// Exit codes (docs/kvctl.md).
enum Exit {
    // Codes shared with the control channel keep the channel's values, so a controller's answer
    // code can be passed on as the exit code. Action does this, and codes outside this list, such
    // as 7 in the usage text, pass through unchanged.
    kOk = kControlOk,
    kFailed = kControlFailed,
    kBadInput = kControlBadInput,
    kNoService = kControlNoService,
    kLocked = 4,
    kNoInstallation = 5,
    kNoController = kControlNoController,
    kTimedOut = 8,
};

// An error that ends the command with its exit code.
struct CommandError {
    // The process exit code, one of Exit or a code passed on from the controller.
    int code;
    std::string message;
};

// Printed on stdout for `kvctl --help`, and on stderr with exit 2 when no command is given.
constexpr const char* kUsage =
    "Usage: kvctl [OPTIONS] COMMAND [ARGUMENTS]\n"
    "The operator's command line for the services of the service control table.\n"
    "Commands:\n"
    "  status [CODE]              the controller of this machine, then its services (or one): mode, loaded,\n"
    "                             responding, status, PID, since\n"
    "  start CODE                 the controller starts a service\n"
    "  stop CODE                  the controller stops a service (without a controller: its stop flag)\n"
    "  kill CODE                  the controller ends a service that does not respond (asks; --yes answers)\n"
    "  restart CODE               the controller stops, then starts a service\n"
    "  reload                     the controller reads the service table again and checks its services now\n"
    "  wait CODE --state S        waits until a service is running or stopped (--timeout SECONDS, default 60)\n"
    "  add CODE FIELD=VALUE ...   a new service record\n"
    "  set CODE FIELD=VALUE ...   changes fields of a service record\n"
    "  remove CODE [--force]      deletes a service record (refused while the service runs, unless --force)\n"
    "  disable CODE [--force]     keeps a service stopped: the controller leaves it alone, also after a restart\n"
    "  enable CODE                lets the controller supervise a disabled service again\n"
    "  rename OLD NEW             gives a service a new code (refused while the service runs)\n"
    "  export FILE                writes the service records to FILE (the export format)\n"
    "  import FILE                reads service records from FILE\n"
    "  logs [CODE] [-f]           today's log of the controller (or of a service); -f follows it\n"
    "  init ROOT [OPTIONS]        makes a new installation (kvctl init --help)\n"
    "Options:\n"
    "  --server NAME              the services of server NAME instead of this machine's\n"
    "  --json                     status as JSON\n"
    "  --yes                      answers the questions of kill with Yes\n"
    "  --force                    remove a service record even while the service runs\n"
    "  --wait SECONDS             how long a record locked by another program is waited for (default 5)\n"
    "  /RootPath=FOLDER, /Source=MODE  the installation, as for kvctrl\n"
    "  --help                     this text; COMMAND --help: the command's own\n"
    "  --state running|stopped    the state wait waits for\n"
    "  --timeout SECONDS          how long wait waits (default 60)\n"
    "Exit codes: 0 done, 1 the action failed, 2 bad input, 3 no such service, 4 record locked,\n"
    "5 the installation could not be opened, 6 no controller runs for this machine, 7 not allowed to\n"
    "command the controller, 8 wait timed out.\n";

// The keys are also the list of known commands: main rejects any command missing here, and
// NeedWords prints the entry when the word count is wrong. "init" has no entry because main
// handles it before parsing.
const std::map<std::string, std::string>& CommandHelp() {
    static const std::map<std::string, std::string> help = {
        {"status", "Usage: kvctl status [CODE] [--json] [--server NAME]\n"
                   "Shows code, mode, loaded, responding, status, PID and start date-time of each service.\n"},
        {"start", "Usage: kvctl start CODE\nThe running controller of this machine starts the service as its window's\n"
                  "Start does and waits until it is loaded (at most 15 seconds); its log gets the same lines.\n"
                  "Without a controller nothing is started (exit 6).\n"},
        {"stop", "Usage: kvctl stop CODE\nThe running controller stops the service as its window's Close does (its stop\n"
                 "flag, then up to 5 minutes of waiting). Without a controller kvctl sets the stop flag and waits itself.\n"},
        {"kill", "Usage: kvctl kill CODE [--yes]\nThe running controller ends a service that no longer responds: the close\n"
                 "request, then the process. Without --yes the question is answered No. Needs a controller.\n"},
        {"restart", "Usage: kvctl restart CODE\nThe running controller stops the service (when it runs), then starts it.\n"},
        {"reload", "Usage: kvctl reload\nThe running controller reads the service table again and checks its services now.\n"},
        {"wait", "Usage: kvctl wait CODE --state running|stopped [--timeout SECONDS]\nWaits until the service's recorded\n"
                 "process runs (or no longer runs); exit 8 after the timeout (default 60 seconds).\n"},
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
    // waitSeconds bounds the wait for a locked record, and timeoutSeconds bounds the wait command.
    int waitSeconds = 5, level = 0, timeoutSeconds = 60;
    std::string state;  // wait --state
};

// The whole text must be a non-negative int. "5s" is refused because not every character was used,
// "-1" fails the sign test, and an out-of-range value throws inside stoi and is refused as -1.
int NumberOption(const std::string& name, const std::string& text) {
    size_t used = 0;
    int value = -1;
    try {
        value = std::stoi(text, &used);
    } catch (const std::exception&) {  // no number, or out of range: refused below
        value = -1;
    }
    if (used == text.size() && value >= 0) return value;
    throw CommandError{kBadInput, name + " needs a number, got \"" + text + "\""};
}

// "/Name=value": a switch of the installation; a path such as "/tmp/x" is not one.
bool IsSwitch(const std::string& arg) {
    const auto equals = arg.find('=');
    // "/RootPath=/srv/kv" is a switch. "/tmp/x" has no '=', "/a/b=c" has a '/' before the '=', and
    // "/=x" has no name, so none of these is one.
    if (arg.empty() || arg[0] != '/' || equals == std::string::npos || equals < 2) return false;
    for (size_t i = 1; i < equals; ++i) {
        if (!std::isalpha(static_cast<unsigned char>(arg[i]))) return false;
    }
    return true;
}

// Options may appear anywhere after the program name. The first plain word is the command and the
// rest are its words, in order.
Arguments ParseArguments(int argc, char** argv) {
    Arguments a;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](const std::string& name) -> std::string {
            // Takes the value from "--name=value", or else consumes the next argument, whatever it
            // is.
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
        } else if (arg.rfind("--timeout", 0) == 0) {
            a.timeoutSeconds = NumberOption("--timeout", value("--timeout"));
        } else if (arg.rfind("--state", 0) == 0) {
            a.state = LowerCase(value("--state"));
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

// CommandHelp().at() needs a known command; main has checked that before Run calls any handler.
void NeedWords(const Arguments& a, size_t least, size_t most) {
    if (a.words.size() < least || a.words.size() > most) {
        throw CommandError{kBadInput, "Wrong arguments for " + a.command + "\n" + CommandHelp().at(a.command)};
    }
}

std::string ServerOf(const Arguments& a) { return a.server.empty() ? UpperCase(CorvelloSystem().serverName) : a.server; }

std::string UserName() {
    std::string user = Installation().currentUser;
    if (user.empty() && std::getenv("USER")) user = std::getenv("USER");
    // Cut to 10 characters after upper-casing: "administrator" is stamped as "ADMINISTRA".
    return UpperCase(user).substr(0, 10);
}

// Moves `table` to the record of `code` on `server`; false when there is none.
bool FindService(TKstAdsTable& table, const std::string& code, const std::string& server) {
    // A linear scan from the first record. Code and server are trimmed and compared without regard
    // to case. On a match the table stays on that record; on no match it ends at Eof.
    for (table.First(); !table.Eof(); table.Next()) {
        if (SameText(Trim(table.vStr(R::kCode)), code) && SameText(Trim(table.vStr(R::kServerName)), server)) return true;
    }
    return false;
}

void NeedService(TKstAdsTable& table, const std::string& code, const std::string& server) {
    if (!FindService(table, code, server)) throw CommandError{kNoService, "No service " + UpperCase(code) + " on " + server};
}

// Waits up to `seconds` for another program's lock on the current record to go, then edits it.
void EditUnlocked(TKstAdsTable& table, int seconds) {
    // Polls once a second. With seconds 0 a locked record fails at once, and with --wait 5 it is
    // slept on at most five times.
    for (int waited = 0; table.RecordIsLocked(); ++waited) {
        if (waited >= seconds) {
            throw CommandError{kLocked, "Service " + Trim(table.vStr(R::kCode)) + " is locked by another program (waited " +
                                            std::to_string(seconds) + " seconds)"};
        }
        ::sleep(1);
    }
    table.SetRetryLimit(0);
    table.Edit();
}

// words[0] is the service code and every later word is one FIELD=value. CODE is refused as a field
// because the code is positional.
std::vector<FieldAssignment> Assignments(const Arguments& a) {
    std::vector<FieldAssignment> list;
    for (size_t i = 1; i < a.words.size(); ++i) {
        const FieldAssignment assignment = ParseAssignment(a.words[i]);
        if (assignment.field == R::kCode) throw CommandError{kBadInput, "The code is given before the fields"};
        list.push_back(assignment);
    }
    RefuseRepeatedFields(list);
    return list;
}

std::string ControlSocket() { return ControlSocketPath(Installation().systemFolder, CorvelloSystem().serverName); }

// The controller's answer lines as they come: what it is doing on stderr, its output on stdout.
void PrintAnswerLine(const std::string& kind, const std::string& text) {
    // Flushed per line so that the controller's output appears as it arrives, even through a pipe.
    if (kind == "line") {
        std::printf("%s\n", text.c_str());
        std::fflush(stdout);
    } else {
        std::fprintf(stderr, "kvctl: %s\n", text.c_str());
    }
}

// What `kvctl status` says of the controller of this machine, above the services.
std::string ControllerLine() {
    std::map<std::string, std::string> values;
    std::string why;
    // Collects the key=value lines of the info answer. A later line with the same key replaces an
    // earlier one.
    const auto answer = SendControlRequest(ControlSocket(), {"info", {}}, [&values](const std::string& kind, const std::string& text) {
        const auto equals = text.find('=');
        if (kind == "line" && equals != std::string::npos) values[text.substr(0, equals)] = text.substr(equals + 1);
    }, why);
    const std::string server = UpperCase(CorvelloSystem().serverName);
    // No answer means nothing listens on the socket. An answer with a code other than kOk is shown
    // with its message.
    if (!answer) return "Controller of " + server + ": not running\n";
    if (answer->code != kOk) return "Controller of " + server + ": " + answer->message + "\n";
    // A key the controller did not send shows as empty text.
    return "Controller of " + server + ": running, PID " + values["pid"] + ", since " + values["since"] + ", " + values["mode"] + "\n";
}

// Lists the services of the chosen server, or the single one named. A named code with no record
// gives kNoService, while a server with no services prints just the header.
int Status(const Arguments& a, JobCtrl_Table& table) {
    NeedWords(a, 0, 1);
    const std::string server = ServerOf(a);
    std::vector<ServiceStatusRow> rows;
    for (table.First(); !table.Eof(); table.Next()) {
        if (!SameText(Trim(table.vStr(R::kServerName)), server)) continue;
        if (!a.words.empty() && !SameText(Trim(table.vStr(R::kCode)), a.words[0])) continue;
        rows.push_back(StatusRowOf(table));
    }
    if (!a.words.empty() && rows.empty()) throw CommandError{kNoService, "No service " + UpperCase(a.words[0]) + " on " + server};
    // The controller line is left out of JSON so that the output stays one parseable array, and it
    // is shown only for this machine, whose controller socket is the one asked.
    if (!a.json && SameText(server, CorvelloSystem().serverName)) std::fputs(ControllerLine().c_str(), stdout);
    std::fputs((a.json ? StatusJson(rows) : StatusText(rows)).c_str(), stdout);
    return kOk;
}

// Shows deleted records too while it lives (a process-wide setting of the table layer).
class DeletedRecordsShown {
public:
    // The setting in force before is saved and restored by the destructor, so it is put back when
    // the scope is left, on an exception too. Copying is deleted so that the restore happens
    // exactly once.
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
    // The table is on the removed record that Add found with FindPriKey.
    EditUnlocked(table, a.waitSeconds);
    // This guard covers only the clearing and the assignments. SaveServiceRecord guards the save
    // itself.
    ScopeExit cancel([&table] { table.Cancel(); });
    for (const FieldDesc& field : table.Fields()) table.Clear(field.name);
    ApplyAssignments(table, values);
    cancel.Release();
    SaveServiceRecord(table, UserName());
    // Reached only after the post succeeded.
    table.Recall();
}

// Adds a service, or takes back the record of a removed one with the same code. Either way the
// values go through the editor's checks and save.
int Add(const Arguments& a, JobCtrl_Table& table) {
    // NeedWords is called only to raise its usage error when no code was given.
    if (a.words.empty()) NeedWords(a, 1, 1000);
    const std::vector<FieldAssignment> fields = Assignments(a);
    std::string server = ServerOf(a);
    for (const FieldAssignment& f : fields) {
        // A SERVERNAME field replaces the --server or default server for the existence check and
        // the message.
        if (f.field == R::kServerName) server = UpperCase(f.value);
    }
    // FindService runs without deleted records shown, so only a live record of this code on this
    // server counts as existing.
    if (FindService(table, a.words[0], server)) throw CommandError{kFailed, "Service " + UpperCase(a.words[0]) + " exists on " + server};
    // The defaults come first and the fields given follow. ApplyAssignments writes them in order,
    // so "mode=automatic" overwrites MANUAL.
    std::vector<FieldAssignment> values = {{R::kCode, a.words[0]}, {R::kServerName, server}, {R::kMode, R::kModeManual}};
    values.insert(values.end(), fields.begin(), fields.end());
    bool reused = false;
    {
        const DeletedRecordsShown shown;
        // FindPriKey with deleted records shown also finds a removed record. IsDeleted separates
        // that record from a live one.
        reused = table.FindPriKey({UpperCase(a.words[0])}) && table.IsDeleted();
        if (reused) ReuseRemovedRecord(a, table, values);
    }
    // A new record: insert state, then the same checks and save as an edit.
    if (!reused) {
        table.AppendRec();
        ScopeExit cancel([&table] { table.Cancel(); });
        ApplyAssignments(table, values);
        cancel.Release();
        SaveServiceRecord(table, UserName());
    }
    std::printf("Added %s on %s\n", Trim(table.vStr(R::kCode)).c_str(), server.c_str());
    return kOk;
}

int Set(const Arguments& a, JobCtrl_Table& table) {
    // Needs the code and at least one field. The assignments are parsed before the record is
    // looked up, so bad syntax fails first.
    NeedWords(a, 2, 1000);
    const std::vector<FieldAssignment> fields = Assignments(a);
    NeedService(table, a.words[0], ServerOf(a));
    EditUnlocked(table, a.waitSeconds);
    ScopeExit cancel([&table] { table.Cancel(); });
    ApplyAssignments(table, fields);
    cancel.Release();
    SaveServiceRecord(table, UserName());
    return kOk;
}

// Whether the current record's service runs, judged without a controller: on this machine while its
// recorded PID is the service's own process (a PID freed and taken by another program does not count),
// elsewhere while its record says it is loaded.
bool RunsByItsRecord(TKstAdsTable& table, bool here) {
    const ServiceStatusRow row = StatusRowOf(table);
    // The marker pairs the service code with this installation's identity.
    const ServiceMarker marker{Trim(table.vStr(R::kCode)), InstallationIdentity()};
    const bool unit = table.vBool(R::kWinService);  // a systemd unit carries no marker
    const std::optional<LocalTime> started = RecordedStart(table);
    return RunsByRecord(row, here, [&](long long pid) {
        return IdentifyServiceProcess(static_cast<pid_t>(pid), unit ? nullptr : &marker, started) == ServiceProcessState::Service;
    });
}

// Refuses a change that needs the current service stopped while it runs. `anyway` names the switch
// that overrides the refusal (empty: none does).
void RefuseWhileRunning(TKstAdsTable& table, const std::string& server, const std::string& change, const std::string& anyway) {
    // A service counts as on this machine when the server named is this machine's. The message
    // then reads for example "Service X is running (PID 123): stop it first (kvctl stop X), or
    // remove it anyway with --force".
    if (!RunsByItsRecord(table, SameText(server, CorvelloSystem().serverName))) return;
    const ServiceStatusRow row = StatusRowOf(table);
    throw CommandError{kFailed, "Service " + row.code + " is running" + (row.pid.empty() ? "" : " (PID " + row.pid + ")") +
                                    ": stop it first (kvctl stop " + row.code + ")" +
                                    (anyway.empty() ? "" : ", or " + change + " it anyway with " + anyway)};
}

// The order is find, the running check, the lock wait, then the delete. A running service is
// refused before the record is locked.
int Remove(const Arguments& a, JobCtrl_Table& table) {
    NeedWords(a, 1, 1);
    const std::string server = ServerOf(a);
    NeedService(table, a.words[0], server);
    // A record removed under a running service leaves a process no controller watches any more.
    if (!a.force) RefuseWhileRunning(table, server, "remove", "--force");
    EditUnlocked(table, a.waitSeconds);
    // The delete goes directly through the table, without the editor's checks or last-modified
    // stamp.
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
    const std::string code = Trim(table.vStr(R::kCode));
    // The record is edited only when the flag actually changes. A repeated disable or enable
    // writes nothing and still reports success.
    if (table.vBool(R::kInactive) != inactive) {
        EditUnlocked(table, a.waitSeconds);
        ScopeExit cancel([&table] { table.Cancel(); });
        table.sBool(R::kInactive, inactive);
        cancel.Release();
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
    // With a server engine (serverType not 0) nothing is moved, and only a note is returned.
    if (Installation().serverType != 0) return "its log stays under " + oldCode + " (the server's log tables are not moved)";
    std::error_code error;
    // With no log folder under the old code there is nothing to move, and the empty note prints
    // nothing.
    if (!std::filesystem::is_directory(from, error)) return {};
    if (std::filesystem::exists(to, error)) return "its log stays in " + from + " (" + to + " exists)";
    std::filesystem::rename(from, to, error);
    if (error) return "its log stays in " + from + " (" + error.message() + ")";
    return "log folder moved to " + to;
}

// Checks and runs a code change. The new code goes through the same checks as a CODE field, the
// old record must exist and not run, and no record may already hold the new code.
int Rename(const Arguments& a, JobCtrl_Table& table) {
    NeedWords(a, 2, 2);
    const std::string server = ServerOf(a);
    const std::string oldCode = UpperCase(Trim(a.words[0]));
    const FieldAssignment code{R::kCode, a.words[1]};
    // CheckedValue applies the editor's upper-casing and length limit for CODE. Because it returns
    // an empty value unchecked, the test below is needed.
    const std::string newCode = UpperCase(Trim(CheckedValue(table, code)));
    if (newCode.empty()) throw CommandError{kBadInput, "The new code is empty"};
    NeedService(table, oldCode, server);
    RefuseWhileRunning(table, server, "rename", "");
    // FindPriKey below moves the cursor. The record number brings the table back to the service
    // being renamed.
    const long long record = table.RecNo();
    {
        // The code is the table's unique key, also while a removed record holds it.
        const DeletedRecordsShown shown;
        // A removed record holding the new code blocks the rename as well, since it still occupies
        // the unique key.
        if (table.FindPriKey({newCode})) {
            throw CommandError{kFailed, "Code " + newCode + (table.IsDeleted() ? " belongs to a removed service record" : " is taken")};
        }
    }
    table.GetRec(record);
    EditUnlocked(table, a.waitSeconds);
    ScopeExit cancel([&table] { table.Cancel(); });
    table.sStr(R::kCode, newCode);
    cancel.Release();
    SaveServiceRecord(table, UserName());
    // Runs only after the save succeeded, so a refused rename never moves the log folder.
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
    // Checked first so that an unreadable file ends with bad input (2) before the import starts.
    if (::access(a.words[0].c_str(), R_OK) != 0) throw CommandError{kBadInput, "Cannot read " + a.words[0]};
    const int count = table.Import(true, a.waitSeconds, false, false);
    std::printf("Imported %d records\n", count);
    return kOk;
}

// Without a controller a service is still stopped as its record protocol says: its stop flag
// set, then waited for up to 5 minutes, as the window's Close waits.
int StopWithoutController(const Arguments& a, JobCtrl_Table& table) {
    const std::string code = UpperCase(a.words[0]);
    // The check is for this machine because Action handles only this machine's services.
    if (!RunsByItsRecord(table, true)) throw CommandError{kFailed, "Service is not running"};
    EditUnlocked(table, a.waitSeconds);
    // The stop flag is posted directly, without the editor's checks or the last-modified stamp.
    table.sBool(R::kStopFlag, true);
    table.PostRec();
    if (Trim(table.vStr(R::kProgram)) == kRuntimeProgram) {
        SignalMarkedProcess(PidFromText(table.vStr(R::kPid)), ServiceMarkerOf(code), kRuntimeRecordSignal);
    }
    std::fprintf(stderr, "kvctl: no controller runs; waiting for job %s to stop...\n", code.c_str());
    // Up to 600 polls half a second apart, which is 5 minutes. Refresh re-reads the record so the
    // check sees what the service wrote.
    for (int waited = 0; RunsByItsRecord(table, true); ++waited) {
        if (waited >= 600) throw CommandError{kFailed, code + " would not stop after 5 minutes"};
        ::usleep(500'000);
        table.Refresh();
    }
    return kOk;
}

// start, stop, kill, restart, reload: asked of the running controller of this machine, which acts
// as on its window's commands and answers. kvctl supervises nothing itself.
int Action(const Arguments& a, JobCtrl_Table& table) {
    const std::string server = UpperCase(CorvelloSystem().serverName);
    if (!a.server.empty() && a.server != server) throw CommandError{kBadInput, a.command + " acts on this machine's services only"};
    ControlRequest request{a.command, {}};
    if (a.command == "reload") {
        NeedWords(a, 0, 0);
    } else {
        NeedWords(a, 1, 1);
        NeedService(table, a.words[0], server);
        // Checked for every action, stop included.
        if (table.vBool(R::kInactive)) throw CommandError{kFailed, "Service " + UpperCase(a.words[0]) + " is inactive"};
        request.words = {UpperCase(a.words[0])};
        // "yes" as the second word is how kill's question is answered Yes.
        if (a.command == "kill" && a.yes) request.words.push_back("yes");
    }
    std::string why;
    const std::optional<ControlResult> answer = SendControlRequest(ControlSocket(), request, PrintAnswerLine, why);
    if (!answer && a.command == "stop") {
        StopWithoutController(a, table);
    } else if (!answer) {
        throw CommandError{kNoController, "No controller runs for this installation on " + server + ": " + a.command +
                                              " needs one (start it: systemctl start kvctrl, or kvctrl /headless)"};
    } else if (answer->code != kOk) {
        // The controller's own code becomes kvctl's exit code.
        throw CommandError{answer->code, answer->message};
    } else if (a.command == "reload") {
        std::printf("%s\n", answer->message.c_str());
        return kOk;
    }
    // Reached after a successful action on a service, or after the stop fallback. The record is
    // re-read so the status line shows its state after the action.
    table.Refresh();
    NeedService(table, a.words[0], server);
    std::fputs(StatusText({StatusRowOf(table)}).c_str(), stdout);
    if (a.command == "stop" && R::ModeForSupervision(table.vStr(R::kMode)) == R::Mode::Automatic) {
        const std::string code = UpperCase(a.words[0]);
        std::printf("%s is automatic: the controller starts it again when it starts; to keep it stopped: kvctl disable %s\n",
                    code.c_str(), code.c_str());
    }
    return kOk;
}

// Waits until the service is running or stopped, as its record and process say.
int Wait(const Arguments& a, JobCtrl_Table& table) {
    NeedWords(a, 1, 1);
    if (a.state != "running" && a.state != "stopped") throw CommandError{kBadInput, "--state needs running or stopped"};
    const std::string server = ServerOf(a);
    NeedService(table, a.words[0], server);
    // The loop re-reads the record on each pass. A record removed while waiting ends the wait with
    // kNoService.
    const bool wanted = a.state == "running";
    for (int waited = 0;; ++waited) {
        table.Refresh();
        NeedService(table, a.words[0], server);
        const bool running = RunsByItsRecord(table, SameText(server, CorvelloSystem().serverName));
        if (running == wanted) break;
        // The loop polls four times a second, so a timeout of 60 allows 240 passes and a timeout
        // of 0 allows one check.
        if (waited >= a.timeoutSeconds * 4) {
            throw CommandError{kTimedOut, "Service " + UpperCase(a.words[0]) + " is not " + a.state + " after " +
                                              std::to_string(a.timeoutSeconds) + " seconds"};
        }
        ::usleep(250'000);
    }
    std::fputs(StatusText({StatusRowOf(table)}).c_str(), stdout);
    return kOk;
}

int Logs(const Arguments& a) {
    NeedWords(a, 0, 1);
    // The controller's log folder is "kvctrl_" followed by the machine name, and a service's
    // folder is its upper-cased code.
    const std::string folder = Installation().logsFolder +
                               (a.words.empty() ? "kvctrl_" + CorvelloSystem().serverName : UpperCase(a.words[0]));
    const std::string table = FindLogTable(folder, DateToYYMMDD(TodayText()));
    LogPrintOptions options;
    options.follow = a.follow;
    options.minimumLevel = a.level;
    PrintLog(folder, table, options, std::cout);
    return kOk;
}

// logs needs no service table, so it is handled before the table is opened. Everything not matched
// falls through to Action: main has already rejected unknown commands, so only start, stop, kill,
// restart and reload reach it.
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
    if (a.command == "wait") return Wait(a, table);
    return Action(a, table);
}

int Fail(int code, const std::string& message) {
    std::fprintf(stderr, "kvctl: %s\n", message.c_str());
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    // init makes the installation every other command needs: it has options of its own.
    if (argc > 1 && std::strcmp(argv[1], "init") == 0) return RunInitCommand(argc - 2, argv + 2);
    // --version is recognized only as the sole argument.
    if (argc == 2 && std::string_view(argv[1]) == "--version") {
        std::puts("kvctl 6.00");
        return kOk;
    }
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
    // A command's help is printed before the installation is opened, so it works without one.
    if (a.help) {
        std::fputs(help->second.c_str(), stdout);
        return kOk;
    }
    // The /Name=value switches are set before StartInstallation, which opens the installation. Any
    // failure there ends with 5.
    SetProgramArguments(a.switches);
    try {
        StartInstallation({});
    } catch (const std::exception& error) {
        return Fail(kNoInstallation, error.what());
    }
    // The handlers are tried in this order. Controller and command errors keep their own codes,
    // database errors give 1, EVeltError and EFileError give 2, and any other exception gives 1.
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
