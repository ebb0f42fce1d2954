/*
 * Keeps one process-wide set of operator callbacks and forwards each question or message to it,
 * with a fixed answer or no effect when a callback is empty.
 */
#include "util/Dialogs.h"

#include <algorithm>

namespace kv {

namespace {
OperatorDialogs& Installed() {
    // A function-local static, so it exists before any caller that runs during static
    // initialization.
    static OperatorDialogs dialogs;
    return dialogs;
}
}  // namespace

void SetOperatorDialogs(OperatorDialogs dialogs) { Installed() = std::move(dialogs); }

OperatorDialogs InstalledOperatorDialogs() { return Installed(); }

// Without a confirm callback every question is answered No.
bool ConfirmMsg(const std::string& question) { return Installed().confirm ? Installed().confirm(question) : false; }

void ErrMsg(const std::string& message, int kind) {
    // Without an error callback nothing happens, even for kind 0.
    if (Installed().error) Installed().error(message, kind);
}

void UpdateStatusText(const std::string& text) {
    if (Installed().updateStatus) Installed().updateStatus(text);
}

void CloseStatusWindow() {
    if (Installed().closeStatus) Installed().closeStatus();
}

bool StatusWindowCancelled() { return Installed().statusCancelled && Installed().statusCancelled(); }

std::string ShortPathText(const std::string& path) {
    const size_t slashes = static_cast<size_t>(std::count(path.begin(), path.end(), '/'));
    if (slashes == 0) {
        std::string p = path;
        while (!p.empty() && p.back() == ' ') p.pop_back();
        // Trailing blanks go first, and an all-blank path gives an empty text.
        return p.empty() ? p : p + "/";
    }
    if (slashes < 3) return path;
    size_t at = path.size();
    // Steps back over three slashes: "/a/b/c/d.txt" gives ".../b/c/d.txt".
    for (int seen = 0; seen < 3; ++seen) at = path.rfind('/', at - 1);
    return "..." + path.substr(at);
}

}  // namespace kv
