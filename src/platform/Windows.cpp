/*
 * Talks to the X server through xcb to list, close, show, hide, raise and inspect top-level
 * windows, and offers title-only lookup helpers. XWindowSystem keeps one connection that Connected
 * reopens when it is missing or broken, and every public method checks it first. Each reconnect
 * re-reads the root window and re-interns the atoms the other methods use. TopLevelWindows walks
 * the root's children topmost first. For each it takes the client window carrying WM_STATE, one
 * found up to three levels below a frame, or a titled window that is not override-redirect. Each
 * request is flushed at once.
 */
#include "platform/Windows.h"

#include <xcb/xcb.h>
#include <fcntl.h>

#include <algorithm>

#include <cstdlib>
#include <cstring>

#include "util/ErrorFile.h"
#include "util/MessagePump.h"
#include "util/StrUtil.h"

namespace kv {

std::optional<WindowId> FindWindowByTitle(WindowSystem& windows, const std::string& text) {
    const std::string prefix = UpperCase(TrimRight(text));
    if (prefix.empty()) return std::nullopt;
    for (const TopLevelWindow& w : windows.TopLevelWindows()) {
        // Only the first 254 characters of a title count: the text "Editor  " becomes EDITOR and
        // matches the title "editor - notes".
        if (UpperCase(w.title.substr(0, 254)).compare(0, prefix.size(), prefix) == 0 && w.title.size() >= prefix.size()) {
            return w.id;
        }
    }
    return std::nullopt;
}

void CloseWindowAndWait(WindowSystem& windows, const std::string& text) {
    const std::optional<WindowId> window = FindWindowByTitle(windows, text);
    if (!window) return;
    windows.PostClose(*window);
    // Waits up to 21 times 18 ticks, returning as soon as no window matches the text.
    for (int i = 0; i < 21; ++i) {
        WaitTicks(18);
        if (!FindWindowByTitle(windows, text)) return;
    }
}

namespace {

class XWindowSystem final : public WindowSystem {
public:
    // Connecting at once reports a missing display at start rather than at the first lookup.
    XWindowSystem() { Connected(); }

    // Connects on first use, and again after the connection broke (the X server restarted).
    bool Connected() {
        if (connection_ && !xcb_connection_has_error(connection_)) return true;
        if (connection_) xcb_disconnect(connection_);
        connection_ = nullptr;
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display) {
            Unavailable("no DISPLAY is set");
            return false;
        }
        connection_ = xcb_connect(display, nullptr);
        // xcb_connect returns a connection object even on failure, so it must be freed with
        // xcb_disconnect.
        if (xcb_connection_has_error(connection_)) {
            xcb_disconnect(connection_);
            connection_ = nullptr;
            Unavailable(std::string("cannot connect to display ") + display);
            return false;
        }
        // A started service must not inherit the connection.
        const int fd = xcb_get_file_descriptor(connection_);
        ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
        // This is the root of the first screen in the setup. Atoms are interned again after every
        // reconnect, since a restarted server may number them differently.
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        wmState_ = Atom("WM_STATE");
        wmProtocols_ = Atom("WM_PROTOCOLS");
        wmDeleteWindow_ = Atom("WM_DELETE_WINDOW");
        netWmName_ = Atom("_NET_WM_NAME");
        utf8String_ = Atom("UTF8_STRING");
        netActiveWindow_ = Atom("_NET_ACTIVE_WINDOW");
        netSupportingWmCheck_ = Atom("_NET_SUPPORTING_WM_CHECK");
        return true;
    }

    ~XWindowSystem() override {
        if (connection_) xcb_disconnect(connection_);
    }

    std::vector<TopLevelWindow> TopLevelWindows() override {
        std::vector<TopLevelWindow> result;
        if (!Connected()) return result;
        // Stacking order is bottom first; a window that vanishes meanwhile is an error of its
        // own request, which leaves it out.
        for (xcb_window_t child : Children(root_)) {
            xcb_window_t client = XCB_NONE;
            if (HasProperty(child, wmState_)) {
                client = child;
            } else if (xcb_window_t inner = FindClient(child, 3); inner != XCB_NONE) {
                client = inner;
            } else if (!OverrideRedirect(child) && !Title(child).empty()) {
                client = child;  // no window manager: the window itself
            }
            if (client == XCB_NONE) continue;
            const std::string title = Title(client);
            // Windows without a title are left out. The pid stays 0, so FindWindowByTitle with an
            // owner treats these windows as naming no process.
            if (!title.empty()) result.push_back({client, title});
        }
        return result;
    }

    void PostClose(WindowId window) override {
        if (!Connected()) return;
        // A WM_DELETE_WINDOW client message under WM_PROTOCOLS; the program decides whether to
        // close.
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = wmProtocols_;
        event.data.data32[0] = wmDeleteWindow_;
        event.data.data32[1] = XCB_CURRENT_TIME;
        // Sent to the window itself with an empty event mask, which delivers it to the client that
        // created the window.
        xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
        xcb_flush(connection_);
    }

    void Show(WindowId window) override {
        if (!Connected()) return;
        xcb_map_window(connection_, window);
        xcb_flush(connection_);
    }

    void Hide(WindowId window) override {
        if (!Connected()) return;
        xcb_unmap_window(connection_, window);
        // ICCCM withdrawal: tell the window manager too.
        xcb_unmap_notify_event_t event{};
        event.response_type = XCB_UNMAP_NOTIFY;
        event.event = root_;
        event.window = window;
        xcb_send_event(connection_, 0, root_,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
        xcb_flush(connection_);
    }

    void BringToFront(WindowId window) override {
        if (!Connected()) return;
        // A _NET_SUPPORTING_WM_CHECK property on the root means an EWMH window manager runs, so it
        // is asked to activate the window. Without one, the window is raised and given focus
        // directly.
        if (HasProperty(root_, netSupportingWmCheck_)) {
            xcb_client_message_event_t event{};
            event.response_type = XCB_CLIENT_MESSAGE;
            event.format = 32;
            event.window = window;
            event.type = netActiveWindow_;
            event.data.data32[0] = 2;  // from a pager-like program: honoured by window managers
            event.data.data32[1] = XCB_CURRENT_TIME;
            xcb_send_event(connection_, 0, root_,
                           XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                           reinterpret_cast<const char*>(&event));
        } else {
            const uint32_t above = XCB_STACK_MODE_ABOVE;
            xcb_configure_window(connection_, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
            xcb_set_input_focus(connection_, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
        }
        xcb_flush(connection_);
    }

    bool IsViewable(WindowId window) override {
        if (!Connected()) return false;
        xcb_get_window_attributes_reply_t* reply =
            xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, window), nullptr);
        // Viewable means the window is mapped and all its ancestors are mapped; a failed reply
        // counts as not viewable.
        const bool viewable = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(reply);
        return viewable;
    }

private:
    // said is static, so one message covers every instance and every failed reconnect.
    void Unavailable(const std::string& why) {
        // Said once: a controller without a display still supervises by process.
        static bool said = false;
        if (!said) WriteErrorFile("XWINDOWS", "", "Windows cannot be found: " + why, 1, -1, false);
        said = true;
    }

    xcb_atom_t Atom(const char* name) {
        // only_if_exists 0 creates the atom when the server lacks it; a failed reply yields
        // XCB_NONE.
        xcb_intern_atom_reply_t* reply =
            xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : XCB_NONE;
        std::free(reply);
        return atom;
    }

    std::vector<xcb_window_t> Children(xcb_window_t parent) {
        std::vector<xcb_window_t> children;
        // The server lists children bottom first. An error reply, such as for a window that
        // vanished, gives no children.
        xcb_query_tree_reply_t* reply = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, parent), nullptr);
        if (!reply) return children;
        const xcb_window_t* list = xcb_query_tree_children(reply);
        children.assign(list, list + xcb_query_tree_children_length(reply));
        std::free(reply);
        std::reverse(children.begin(), children.end());  // topmost first
        return children;
    }

    bool HasProperty(xcb_window_t window, xcb_atom_t property) {
        xcb_get_property_reply_t* reply =
            xcb_get_property_reply(connection_, xcb_get_property(connection_, 0, window, property, XCB_ATOM_ANY, 0, 0), nullptr);
        const bool has = reply && reply->type != XCB_NONE;
        std::free(reply);
        return has;
    }

    // The client window below a window manager's frame: the first descendant with WM_STATE.
    xcb_window_t FindClient(xcb_window_t frame, int depth) {
        // A depth of 3 reaches three levels below the frame; 0 stops at once.
        if (depth == 0) return XCB_NONE;
        for (xcb_window_t child : Children(frame)) {
            if (HasProperty(child, wmState_)) return child;
            if (xcb_window_t inner = FindClient(child, depth - 1); inner != XCB_NONE) return inner;
        }
        return XCB_NONE;
    }

    bool OverrideRedirect(xcb_window_t window) {
        xcb_get_window_attributes_reply_t* reply =
            xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, window), nullptr);
        // A window whose attributes cannot be read counts as override-redirect, so the fallback
        // skips it.
        const bool redirect = !reply || reply->override_redirect;
        std::free(reply);
        return redirect;
    }

    std::string Property(xcb_window_t window, xcb_atom_t property, xcb_atom_t type) {
        xcb_get_property_reply_t* reply =
            xcb_get_property_reply(connection_, xcb_get_property(connection_, 0, window, property, type, 0, 1024), nullptr);
        std::string value;
        if (reply && reply->type != XCB_NONE) {
            value.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                         static_cast<size_t>(xcb_get_property_value_length(reply)));
        }
        std::free(reply);
        return value;
    }

    // _NET_WM_NAME, else WM_NAME.
    std::string Title(xcb_window_t window) {
        // A _NET_WM_NAME of a type other than UTF8_STRING comes back without a value, so WM_NAME
        // of any type is tried next.
        std::string title = Property(window, netWmName_, utf8String_);
        if (title.empty()) title = Property(window, XCB_ATOM_WM_NAME, XCB_ATOM_ANY);
        return title;
    }

    // Null until Connected succeeds, and null again after a failed reconnect.
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = XCB_NONE;
    xcb_atom_t wmState_ = XCB_NONE, wmProtocols_ = XCB_NONE, wmDeleteWindow_ = XCB_NONE, netWmName_ = XCB_NONE,
               utf8String_ = XCB_NONE, netActiveWindow_ = XCB_NONE, netSupportingWmCheck_ = XCB_NONE;
};

}  // namespace

std::unique_ptr<WindowSystem> MakeXWindowSystem() { return std::make_unique<XWindowSystem>(); }

}  // namespace kv
