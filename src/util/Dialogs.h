#pragma once
// The operator questions and messages the libraries below the windows need. The application
// installs the real dialogs; until then a question is answered No and a message goes nowhere,
// so nothing below the windows ever waits for a person who is not there.
#include <functional>
#include <string>

namespace kv {

struct OperatorDialogs {
    std::function<bool(const std::string& question)> confirm = {};  // Yes = true
    std::function<void(const std::string& message, int kind)> error = {};
    // The status window of long operations: show or update its text, close it, and whether its
    // Cancel button was pressed.
    std::function<void(const std::string& text)> updateStatus = {};
    std::function<void()> closeStatus = {};
    std::function<bool()> statusCancelled = {};
};

// Installs the dialogs; empty members restore the defaults.
void SetOperatorDialogs(OperatorDialogs dialogs);
// The dialogs installed now, to be put back after a stretch that answers otherwise.
OperatorDialogs InstalledOperatorDialogs();
// Asks a yes/no question.
bool ConfirmMsg(const std::string& question);
// Shows a message as its kind says: 0 error then the process ends (255), 1 error, 2 and 3
// warning, 4 plain message, 5 nothing, 6 the status window for about 6 seconds. "|" breaks lines.
void ErrMsg(const std::string& message, int kind = 1);

// The status window through the installed dialogs (nothing, and never cancelled, without them).
void UpdateStatusText(const std::string& text);
void CloseStatusWindow();
bool StatusWindowCancelled();

// A path shortened for messages: "..." and the last folders from the third "/" counted from
// the end; a path with fewer than three "/" unchanged; one without any gets a trailing "/".
std::string ShortPathText(const std::string& path);

}  // namespace kv
