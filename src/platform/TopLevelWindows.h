#pragma once
// Top-level windows of other programs: found by the beginning of their title, asked to close,
// shown, hidden and brought to the front. The controller reaches them only through this
// interface, so its logic is tested with a fake.
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kv {

using WindowId = std::uint32_t;

struct TopLevelWindow {
    WindowId id = 0;
    std::string title;
    pid_t pid = 0;  // the process the window names as its own (_NET_WM_PID); 0 when it names none
};

class WindowSystem {
public:
    virtual ~WindowSystem() = default;
    // The top-level client windows, topmost first, as they are now (held: at the last look);
    // valid until the next call.
    virtual const std::vector<TopLevelWindow>& TopLevelWindows() = 0;
    // Those of them whose title begins with `prefix` (compared without regard to case), topmost
    // first; the other windows cost nothing.
    virtual std::vector<TopLevelWindow> TopLevelWindowsTitled(const std::string& prefix) = 0;
    // Held, the lists answer from one look at the display, taken at the first call after it was
    // held and again after any wait or any request sent through this object (one look for all
    // the lookups of a supervision pass); released (the start), every call looks anew.
    virtual void HoldLists(bool hold) = 0;
    // Asks the window to close (the close request of its protocol).
    virtual void PostClose(WindowId window) = 0;
    virtual void Show(WindowId window) = 0;
    virtual void Hide(WindowId window) = 0;
    virtual void BringToFront(WindowId window) = 0;
    virtual bool IsViewable(WindowId window) = 0;
};

// The X11 windows of $DISPLAY, on a connection of its own. With no display it lists no window
// and says why once in the error file.
std::unique_ptr<WindowSystem> MakeXWindowSystem();

// True when a window naming `windowPid` belongs to the process `owner`: it is that process or
// one of the session `owner` leads (a started program runs in a session of its own, so the
// windows of the helpers it starts count as its own).
bool WindowBelongsTo(pid_t windowPid, pid_t owner);

// The window, topmost first, whose title begins with `text` (trailing blanks removed, compared
// without regard to case); none for a blank text. With a known `owner` process, its own windows
// come first, then windows that name no process; a window that names another process is never
// taken. With `owner` 0 the first window whose title matches.
std::optional<WindowId> FindWindowByTitle(WindowSystem& windows, const std::string& text, pid_t owner = 0);

// Posts a close request to the window found by `text` (and `owner`, as FindWindowByTitle) and
// waits up to 21 seconds, checking once a second, for it to go. Returns at once when there is no
// such window.
void CloseWindowAndWait(WindowSystem& windows, const std::string& text, pid_t owner = 0);

}  // namespace kv
