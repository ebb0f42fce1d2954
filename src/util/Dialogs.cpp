#include "util/Dialogs.h"

namespace kv {

namespace {
OperatorDialogs& Installed() {
    static OperatorDialogs dialogs;
    return dialogs;
}
}  // namespace

void SetOperatorDialogs(OperatorDialogs dialogs) { Installed() = std::move(dialogs); }

bool ConfirmMsg(const std::string& question) { return Installed().confirm ? Installed().confirm(question) : false; }

void ErrMsg(const std::string& message) {
    if (Installed().error) Installed().error(message);
}

}  // namespace kv
