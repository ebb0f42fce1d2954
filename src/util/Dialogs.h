#pragma once
// The operator questions and messages the libraries below the windows need. The application
// installs the real dialogs; until then a question is answered No and a message goes nowhere,
// so nothing below the windows ever waits for a person who is not there.
#include <functional>
#include <string>

namespace kv {

struct OperatorDialogs {
    std::function<bool(const std::string& question)> confirm;  // Yes = true
    std::function<void(const std::string& message)> error;
};

// Installs the dialogs; empty members restore the defaults.
void SetOperatorDialogs(OperatorDialogs dialogs);
// Asks a yes/no question.
bool ConfirmMsg(const std::string& question);
// Shows an error message with an OK button.
void ErrMsg(const std::string& message);

}  // namespace kv
