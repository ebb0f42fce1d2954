/*
 * Carries out one control-channel request on the controller. "info" and "reload" are answered at
 * once. Start, stop, restart and kill make the named service the grid's current row, then call the
 * core's window commands. While such a command runs, its questions and messages go to the client.
 * Afterwards the service's running state is compared with what the command wanted, and the row
 * that was current before is made current again.
 */
#include "controller/ControlCommands.h"

#include "data/CorvelloSystem.h"
#include "data/ServiceRecord.h"
#include "util/Dialogs.h"
#include "util/Exceptions.h"
#include "util/StrUtil.h"

namespace kv {

namespace R = ServiceRecord;

namespace {

// While a client's command runs, the questions it raises are answered as the request says and
// the messages go to the client: nobody at the controller's screen is asked for it, and a
// message box would hold the command until someone clicked it away.
class ClientDialogs {
public:
    // Saves the installed dialogs and installs copies in which a question is answered `yes` and
    // echoed to the client, and messages become output lines. The destructor puts the saved set
    // back, so the window's own dialogs return when the command's scope ends.
    ClientDialogs(bool yes, const std::function<void(const std::string&, const std::string&)>& send)
        : before_(InstalledOperatorDialogs()) {
        OperatorDialogs dialogs = before_;
        dialogs.confirm = [yes, send](const std::string& question) {
            send("progress", question + " " + (yes ? "Yes" : "No"));
            return yes;
        };
        dialogs.error = [send, fatal = before_.error](const std::string& message, int kind) {
            if (kind == 5) return;
            send("line", message);
            if (kind == 0 && fatal) fatal(message, kind);  // ends the program, as it always does
        };
        SetOperatorDialogs(std::move(dialogs));
    }
    ~ClientDialogs() { SetOperatorDialogs(before_); }
    ClientDialogs(const ClientDialogs&) = delete;
    ClientDialogs& operator=(const ClientDialogs&) = delete;

private:
    OperatorDialogs before_;
};

class ProgressToClient {
public:
    ProgressToClient(TCtrlCore& core, const std::function<void(const std::string&, const std::string&)>& send) : core_(core) {
        // The pass a command ends with names each service it checks: not worth a line to the client.
        core_.SetProgressListener([send](const std::string& text) {
            if (text.rfind("Checking ", 0) != 0) send("progress", text);
        });
    }
    // The listener lives only as long as this object: clearing it stops later passes from writing
    // to a client that has already been answered.
    ~ProgressToClient() { core_.SetProgressListener({}); }
    ProgressToClient(const ProgressToClient&) = delete;
    ProgressToClient& operator=(const ProgressToClient&) = delete;

private:
    TCtrlCore& core_;
};

}  // namespace

ControlCommands::ControlCommands(TCtrlCore& core, TSchemaTable& grid, ControllerInfo info)
    : core_(core), grid_(grid), info_(std::move(info)) {}

// Walks the whole grid from its first row, comparing trimmed codes without regard to case. When no
// row matches, the grid is left at Eof rather than on any service, which is why callers move back
// to a saved row.
bool ControlCommands::MoveTo(const std::string& code) {
    if (!grid_.Active()) return false;
    for (grid_.First(); !grid_.Eof(); grid_.Next()) {
        if (SameText(Trim(grid_.vStr(R::kCode)), code)) return true;
    }
    return false;
}

ControlResult ControlCommands::Run(const ControlRequest& request,
                                   const std::function<void(const std::string&, const std::string&)>& send) {
    const std::string& command = request.command;
    if (command == "info") {
        send("line", "pid=" + std::to_string(info_.pid));
        send("line", "since=" + info_.since);
        send("line", std::string("mode=") + (info_.windowed ? "windowed" : "headless"));
        return {kControlOk, ""};
    }
    if (command == "reload") {
        // The pass runs through the timer handler, which drops it while another pass runs or a
        // reconnect is under way, yet the answer is still kControlOk.
        if (grid_.Active()) grid_.Refresh();
        core_.TimerServiceCheckTimer();
        return {kControlOk, "The service table was read again and a supervision pass ran"};
    }
    if (command == "start" || command == "stop" || command == "restart" || command == "kill") return Act(request, send);
    return {kControlBadInput, "Unknown command " + command};
}

ControlResult ControlCommands::Act(const ControlRequest& request,
                                   const std::function<void(const std::string&, const std::string&)>& send) {
    const std::string& command = request.command;
    // Only "kill CODE yes" answers the confirmation Yes. With "kill CODE" alone, the kill question
    // is answered No and the kill returns without acting; the check below then finds the service
    // still running and reports kControlFailed.
    const bool yes = request.words.size() == 2 && command == "kill" && request.words[1] == "yes";
    if (request.words.empty() || (request.words.size() > 1 && !yes)) return {kControlBadInput, "Wrong arguments for " + command};
    const std::string code = UpperCase(Trim(request.words[0]));
    // The row is saved only when the grid is open and stands on a real row (RecNo not 0). An empty
    // code means there is nothing to restore.
    const std::string previous = grid_.Active() && !grid_.Eof() && grid_.RecNo() != 0 ? Trim(grid_.vStr(R::kCode)) : "";
    if (!MoveTo(code)) {
        if (!previous.empty()) MoveTo(previous);
        return {kControlNoService, "No active service " + code + " on " + CorvelloSystem().serverName};
    }
    ControlResult result{kControlOk, ""};
    {
        const ClientDialogs dialogs(yes, send);
        const ProgressToClient progress(core_, send);
        try {
            if (command == "start") {
                core_.StartServiceCommand();
            } else if (command == "stop") {
                core_.CloseService();
            } else if (command == "kill") {
                core_.KillNonRespondingService();
            } else {
                // A stopped service is not closed first, since CloseService raises when nothing
                // runs. The row is sought again before the start because the stop ends with a pass
                // that refreshes the grid.
                if (core_.ServiceIsRunning(grid_)) core_.CloseService();
                MoveTo(code);
                core_.StartServiceCommand();
            }
        } catch (const EVeltError& refusal) {  // "Service is not running" and the like
            result = {kControlFailed, refusal.what()};
        }
    }
    if (result.code == kControlOk) {
        if (!MoveTo(code)) {
            result = {kControlNoService, "Service " + code + " is gone from the service table"};
        } else {
            // Stop and kill succeed only when the process is gone; start and restart succeed only
            // when it runs.
            const bool wanted = command == "start" || command == "restart";
            if (core_.ServiceIsRunning(grid_) != wanted) {
                result = {kControlFailed, "Service " + code + (wanted ? " is not running" : " is still running")};
            } else {
                result.message = code + (command == "start" ? " started" : command == "stop" ? " stopped" : command == "kill" ? " killed" : " restarted");
            }
        }
    }
    if (!previous.empty()) MoveTo(previous);
    return result;
}

}  // namespace kv
