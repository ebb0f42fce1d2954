#include "dialogs/ExceptionHandler.h"

#include <syslog.h>

#include <QTimer>
#include <cstdlib>

#include "dialogs/StatusWindow.h"

#include "data/AdsError.h"
#include "data/CorvelloSystem.h"
#include "data/Installation.h"
#include "logging/Reconnect.h"
#include "util/Dialogs.h"
#include "util/ErrorFile.h"
#include "util/MessagePump.h"

#include "util/StderrLine.h"
#include "util/StrUtil.h"
#include "util/TerminationRequest.h"

namespace kv {

namespace {
bool terminating = false;
int boxesOpen = 0;  // the handler's boxes showing now (their modal loops let timers run)

// Shows the handler's box, counted while it is open.
template <typename F>
auto InBox(F&& show) {
    struct Open {
        Open() { ++boxesOpen; }
        ~Open() { --boxesOpen; }
    } open;
    return show();
}

std::function<void()>& Terminate() {
    static std::function<void()> terminate = [] { std::_Exit(1); };
    return terminate;
}

std::function<void(int)>& EndProcess() {
    static std::function<void(int)> end = [](int code) { std::_Exit(code); };
    return end;
}
}  // namespace

void SetTerminateHandler(std::function<void()> terminate, std::function<void(int)> end) {
    Terminate() = terminate ? std::move(terminate) : [] { std::_Exit(1); };
    EndProcess() = end ? std::move(end) : [](int code) { std::_Exit(code); };
    kv::terminating = false;
}

void HandleAppException(const std::exception& error) {
    std::string message = error.what();
    if (message.empty() || terminating) return;
    try {
        const std::string program = Installation().programId;
        // An exception raised while a box of the handler is open (a timer ran in its modal loop)
        // opens no second box on top of it: it goes to the error file.
        const bool boxOpen = boxesOpen > 0;
        bool endProgram = false;
        // The database server went away under the program (stopped, restarted): every program
        // of a server installation waits for it and goes on; nothing is shown.
        if (const auto* database = dynamic_cast<const EADSDatabaseError*>(&error);
            database && database->Code() == ads::kConnectionLost && Installation().serverType == 1) {
            ReconnectDatabase(nullptr);
            return;
        }
        // Raised by a handler run inside a reconnect's waits, about a table closed for it.
        if (Reconnecting() && dynamic_cast<const EDatabaseError*>(&error)) return;
        // Every database error, the engine's and the table layer's (EADSDatabaseError, which
        // names where it happened) and the general class ("Field 'X' not found") alike.
        if (dynamic_cast<const EDatabaseError*>(&error)) {
            const auto* engine = dynamic_cast<const EADSDatabaseError*>(&error);
            const std::string extra = engine ? engine->Location() : std::string();
            if (message.find("5066") != std::string::npos &&
                (boxOpen || InBox([&] { return ConfirmMsg(message + "\rOK to continue?"); }))) {
                WriteErrorFile(program, extra, message, 2, -1, false);
                return;
            }
            if (!extra.empty()) message += " (" + extra + ")";
            endProgram = true;
        }
        if (endProgram) {
            terminating = true;
            message += ".  Program will be terminated";
            WriteHaltToStderr(message);
        } else if (boxOpen) {
            WriteErrorFile(program, "", message, 2, -1, false);
            return;
        }
        // The standard error box ends every message with a full stop, unless it ends already.
        const bool ended = message.back() == '.' || message.back() == '!' || message.back() == '?';
        if (!boxOpen) InBox([&] { ErrMsg(ended ? message : message + "."); });
        if (endProgram) {
            WriteErrorFile(program, "", message, 2, -1, false);
            Terminate()();
        }
    } catch (const ETerminationRequested& ended) {  // SIGTERM while the database server is away
        terminating = true;
        // The signal's own event has tried to log "ended"; a server installation's log is on the
        // server that does not answer.
        WriteStderrLine(LOG_NOTICE, LowerCase(Installation().programId.empty() ? "kvctrl" : Installation().programId) + ": " +
                                        ended.what() +
                                        (Installation().serverType == 1 ? "; \"ended\" is not in the log, which is on that server" : ""));
        EndProcess()(0);
    } catch (const EHalt& halt) {  // the operator ended a reconnect
        terminating = true;
        WriteHaltToStderr(halt.what());
        Terminate()();
    } catch (const std::exception& inner) {
        ErrMsg(std::string("FormAppExceptions: ") + inner.what());
    }
}

void WriteHaltToStderr(const std::string& message) {
    const std::string program = LowerCase(Installation().programId.empty() ? "kvctrl" : Installation().programId);
    WriteStderrLine(LOG_ERR, program + ": " + message);
}

void StartSystemDownWatch(QObject* owner, std::function<void(const std::string&)> showNotice) {
    if (!showNotice) showNotice = ShowStatus;
    auto* timer = new QTimer(owner);
    QObject::connect(timer, &QTimer::timeout, owner, [timer, showNotice] {
        const SystemDownStep step = NextSystemDownStep(Installation(), [] {
            try {
                return SystemIsDown();
            } catch (const std::exception&) {
                return false;  // an unreadable folder is looked at again at the next tick
            }
        });
        if (step == SystemDownStep::KeepWatching) return;
        timer->stop();
        if (step == SystemDownStep::StopWatching) return;
        if (step == SystemDownStep::EndAfterNotice) {
            showNotice("Corvello will be shutting down in 10 seconds...");
            SleepProcessingMessages(kSystemDownWatchMs);
        }
        std::_Exit(0);
    });
    timer->start(kSystemDownWatchMs);
}

}  // namespace kv
