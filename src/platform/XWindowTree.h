#pragma once
// The top-level client windows of an X display, mirrored from the server's structure and
// property events instead of walked window by window: while nothing changes a look costs one
// round trip whatever the number of windows (and held lists look once for many lookups), and a
// window that appears, is renamed, reparented or destroyed costs requests for that window alone.
#include <xcb/xcb.h>

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/TopLevelWindows.h"
#include "platform/WindowTitleIndex.h"

namespace kv {

class XWindowTree {
public:
    // Starts watching the root window of `connection` (kept open by the caller).
    explicit XWindowTree(xcb_connection_t* connection);

    // The client windows that carry a title, topmost first, as the server has them now: every
    // change the server made before this call is in it (held: before the last look). Valid
    // until the next call.
    const std::vector<TopLevelWindow>& Windows();
    // Those whose title begins with `prefix` (without regard to case), topmost first; found
    // through the title index, without comparing the others.
    std::vector<TopLevelWindow> Titled(const std::string& prefix);

    // Held, the lists answer from one look at the server, taken at the first call and again
    // after any wait (WaitsBegun) or LookAgain; released, every call looks.
    void Hold(bool hold);
    // The next call looks at the server (a request of this process changed the display).
    void LookAgain() { looked_ = false; }

private:
    // A child of the root window: a client window itself or a window manager's frame around one.
    struct TopChild {
        bool overrideRedirect = true;
        bool resolved = false;      // hasState and inner are current
        bool hasState = false;      // it carries WM_STATE (a managed client)
        xcb_window_t inner = XCB_NONE;  // the client inside a frame
        std::vector<xcb_window_t> watched;  // the windows looked at to find `inner`
    };
    struct Client {
        std::string title;
        pid_t pid = 0;
    };

    void Update();
    void Sync();
    void Handle(const xcb_generic_event_t* event);
    void Changed(xcb_window_t parent);
    void Unresolve(xcb_window_t window);
    void Forget(xcb_window_t window);
    void ReadStack();
    void Resolve();
    // What Resolve read of a window inside a root child.
    struct Below {
        bool hasState = false;
        bool childrenRead = false;
        std::vector<xcb_window_t> children;  // topmost first
        xcb_window_t listed = XCB_NONE;      // the topmost child the window manager lists as its client
    };
    bool Unread(const std::unordered_map<xcb_window_t, Below>& read, xcb_window_t top, xcb_window_t window, int depth,
                std::vector<std::pair<xcb_window_t, xcb_window_t>>& unread) const;
    void ReadChildren(std::unordered_map<xcb_window_t, Below>& read,
                      const std::vector<std::pair<xcb_window_t, xcb_window_t>>& windows,
                      const std::unordered_set<xcb_window_t>& listed);
    xcb_window_t ClientIn(const std::unordered_map<xcb_window_t, Below>& read, xcb_window_t window, int depth,
                          xcb_window_t& formerTop) const;
    void Watch(xcb_window_t top, xcb_window_t window);
    void Unwatch(xcb_window_t top, TopChild& child);
    void ReadClients();

    xcb_connection_t* connection_;
    xcb_window_t root_;
    xcb_atom_t wmState_, netWmName_, netWmPid_, utf8String_, netClientList_;
    std::vector<xcb_window_t> stack_;  // the root's children, topmost first
    std::vector<xcb_window_t> toResolve_;  // root children changed since they were looked at
    std::unordered_map<xcb_window_t, TopChild> children_;
    std::unordered_map<xcb_window_t, xcb_window_t> ownerOf_;  // watched window -> its root child
    std::unordered_map<xcb_window_t, Client> clients_;        // titles and processes read
    std::unordered_set<xcb_window_t> formerTops_;  // every window seen as a root child, until destroyed
    std::vector<TopLevelWindow> windows_;
    WindowTitleIndex index_;  // of windows_
    bool held_ = false;
    bool looked_ = false;       // held, and looked since
    long long waitsAtLook_ = 0;  // WaitsBegun when it looked
    bool stackChanged_ = true;
    bool listChanged_ = true;
};

}  // namespace kv
