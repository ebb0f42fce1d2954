#pragma once
// The application exception handler: every exception that escapes an event handler ends here.
// A refusal is shown and the program goes on; a database error (of the general class or the
// engine's) is shown, written to the error file and ends the controller, unless it is the
// recoverable "5066" the operator may continue, or the lost connection of a server
// installation, which is reconnected. A termination signal during that reconnect ends the
// program at once with exit code 0.
// While one of its boxes is open, a further exception opens no box on top of it: it is written
// to the error file (and still ends the program when it would).
#include <exception>
#include <functional>
#include <string>

class QObject;

namespace kv {

void HandleAppException(const std::exception& error);

// How the handler ends the process: `terminate` after an error (std::_Exit(1)), `end` with an
// exit code after a termination signal ended a wait for the database server (std::_Exit), unless
// a test replaces them.
void SetTerminateHandler(std::function<void()> terminate, std::function<void(int)> end = {});

// Writes why the program ends to stderr as "program: message", for terminals and service
// managers; the operator reads it in the dialog.
void WriteHaltToStderr(const std::string& message);

// Runs an event handler; an escaping exception goes to HandleAppException.
template <typename F>
void Guarded(F&& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        HandleAppException(e);
    }
}

// The system-down watch of the exception handler: every 10 seconds in source mode "1", a
// going-down marker shows the notice for 10 seconds (through `showNotice` when given, else the
// status window) and ends the process.
void StartSystemDownWatch(QObject* owner, std::function<void(const std::string&)> showNotice = {});

}  // namespace kv
