/*
 * Finds a window by title, preferring one that names the owner process, and closes it, working
 * only through the WindowSystem interface.
 */
#include "platform/TopLevelWindows.h"

#include <unistd.h>

#include "util/MessagePump.h"
#include "util/StrUtil.h"

namespace kv {

bool WindowBelongsTo(pid_t windowPid, pid_t owner) {
    // getsid yields -1 for an ended process, which never equals a positive owner.
    return windowPid > 0 && owner > 0 && (windowPid == owner || ::getsid(windowPid) == owner);
}

std::optional<WindowId> FindWindowByTitle(WindowSystem& windows, const std::string& text, pid_t owner) {
    const std::string prefix = TrimRight(text);
    // A title counts with its first 254 characters.
    if (prefix.empty() || prefix.size() > 254) return std::nullopt;
    std::optional<WindowId> unnamed;
    for (const TopLevelWindow& w : windows.TopLevelWindowsTitled(prefix)) {
        if (owner <= 0 || WindowBelongsTo(w.pid, owner)) return w.id;
        // The first window naming no process is kept as a fallback; one naming another process is
        // skipped.
        if (w.pid <= 0 && !unnamed) unnamed = w.id;
    }
    return unnamed;
}

void CloseWindowAndWait(WindowSystem& windows, const std::string& text, pid_t owner) {
    const std::optional<WindowId> window = FindWindowByTitle(windows, text, owner);
    if (!window) return;
    windows.PostClose(*window);
    for (int i = 0; i < 21; ++i) {
        WaitTicks(18);
        if (!FindWindowByTitle(windows, text, owner)) return;
    }
}

}  // namespace kv
