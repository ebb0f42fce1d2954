#include "platform/TopLevelWindows.h"

#include <xcb/xcb.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include <cstdlib>
#include <cstring>

#include "platform/XAtoms.h"

#include "util/ErrorFile.h"
#include "util/MessagePump.h"
#include "util/StrUtil.h"

namespace kv {

bool WindowBelongsTo(pid_t windowPid, pid_t owner) {
    return windowPid > 0 && owner > 0 && (windowPid == owner || ::getsid(windowPid) == owner);
}

std::optional<WindowId> FindWindowByTitle(WindowSystem& windows, const std::string& text, pid_t owner) {
    const std::string prefix = UpperCase(TrimRight(text));
    if (prefix.empty()) return std::nullopt;
    std::optional<WindowId> unnamed;
    for (const TopLevelWindow& w : windows.TopLevelWindows()) {
        if (w.title.size() < prefix.size() || UpperCase(w.title.substr(0, 254)).compare(0, prefix.size(), prefix) != 0) {
            continue;
        }
        if (owner <= 0 || WindowBelongsTo(w.pid, owner)) return w.id;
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

namespace {

class XWindowSystem final : public WindowSystem {
public:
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
        if (xcb_connection_has_error(connection_)) {
            xcb_disconnect(connection_);
            connection_ = nullptr;
            Unavailable(std::string("cannot connect to display ") + display);
            return false;
        }
        // A started service must not inherit the connection.
        const int fd = xcb_get_file_descriptor(connection_);
        ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        wmState_ = Atom("WM_STATE");
        wmProtocols_ = Atom("WM_PROTOCOLS");
        wmDeleteWindow_ = Atom("WM_DELETE_WINDOW");
        netWmName_ = Atom("_NET_WM_NAME");
        netWmPid_ = Atom("_NET_WM_PID");
        utf8String_ = Atom("UTF8_STRING");
        netActiveWindow_ = Atom("_NET_ACTIVE_WINDOW");
        netSupportingWmCheck_ = Atom("_NET_SUPPORTING_WM_CHECK");
        return true;
    }

    ~XWindowSystem() override {
        if (connection_) xcb_disconnect(connection_);
    }

    std::vector<TopLevelWindow> TopLevelWindows() override {
        // A supervision pass asks several times per service within a few milliseconds: one
        // walk serves them for a moment. Every change this object makes drops the list.
        const auto now = std::chrono::steady_clock::now();
        if (cacheValid_ && now - cachedAt_ < std::chrono::milliseconds(200)) return cache_;
        cache_ = Walk();
        cachedAt_ = now;
        cacheValid_ = true;
        return cache_;
    }

    std::vector<TopLevelWindow> Walk() {
        std::vector<TopLevelWindow> result;
        if (!Connected()) return result;
        // Stacking order is bottom first; a window that vanishes meanwhile is an error of its
        // own request, which leaves it out. Requests go out together, then the replies are read.
        const std::vector<xcb_window_t> children = Children(root_);
        std::vector<xcb_get_property_cookie_t> states;
        std::vector<xcb_get_window_attributes_cookie_t> attributes;
        for (xcb_window_t child : children) {
            states.push_back(xcb_get_property(connection_, 0, child, wmState_, XCB_ATOM_ANY, 0, 0));
            attributes.push_back(xcb_get_window_attributes(connection_, child));
        }
        std::vector<xcb_window_t> clients;
        for (size_t i = 0; i < children.size(); ++i) {
            xcb_get_property_reply_t* state = xcb_get_property_reply(connection_, states[i], nullptr);
            xcb_get_window_attributes_reply_t* attr = xcb_get_window_attributes_reply(connection_, attributes[i], nullptr);
            const bool hasState = state && state->type != XCB_NONE;
            const bool overrideRedirect = !attr || attr->override_redirect;
            std::free(state);
            std::free(attr);
            if (hasState) {
                clients.push_back(children[i]);
            } else if (xcb_window_t inner = FindClient(children[i], 3); inner != XCB_NONE) {
                clients.push_back(inner);
            } else if (!overrideRedirect) {
                clients.push_back(children[i]);  // no window manager: the window itself, when titled
            }
        }
        std::vector<xcb_get_property_cookie_t> netNames, names, pids;
        for (xcb_window_t client : clients) {
            netNames.push_back(xcb_get_property(connection_, 0, client, netWmName_, utf8String_, 0, 1024));
            names.push_back(xcb_get_property(connection_, 0, client, XCB_ATOM_WM_NAME, XCB_ATOM_ANY, 0, 1024));
            pids.push_back(xcb_get_property(connection_, 0, client, netWmPid_, XCB_ATOM_CARDINAL, 0, 1));
        }
        for (size_t i = 0; i < clients.size(); ++i) {
            std::string title = Value(xcb_get_property_reply(connection_, netNames[i], nullptr));
            std::string plain = Value(xcb_get_property_reply(connection_, names[i], nullptr));
            const std::string pidValue = Value(xcb_get_property_reply(connection_, pids[i], nullptr));
            if (title.empty()) title = std::move(plain);
            std::uint32_t pid = 0;
            if (pidValue.size() == sizeof pid) std::memcpy(&pid, pidValue.data(), sizeof pid);
            if (!title.empty()) result.push_back({clients[i], title, static_cast<pid_t>(pid)});
        }
        return result;
    }

    // The text of a property reply (freed here); empty for none.
    static std::string Value(xcb_get_property_reply_t* reply) {
        std::string value;
        if (reply && reply->type != XCB_NONE) {
            value.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                         static_cast<size_t>(xcb_get_property_value_length(reply)));
        }
        std::free(reply);
        return value;
    }

    void PostClose(WindowId window) override {
        if (!Connected()) return;
        cacheValid_ = false;
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = wmProtocols_;
        event.data.data32[0] = wmDeleteWindow_;
        event.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
        xcb_flush(connection_);
    }

    void Show(WindowId window) override {
        if (!Connected()) return;
        cacheValid_ = false;
        xcb_map_window(connection_, window);
        xcb_flush(connection_);
    }

    void Hide(WindowId window) override {
        if (!Connected()) return;
        cacheValid_ = false;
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
        cacheValid_ = false;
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
        const bool viewable = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(reply);
        return viewable;
    }

private:
    void Unavailable(const std::string& why) {
        // Said once: a controller without a display still supervises by process.
        static bool said = false;
        if (!said) WriteErrorFile("XWINDOWS", "", "Windows cannot be found: " + why, 1, -1, false);
        said = true;
    }

    xcb_atom_t Atom(const char* name) { return InternAtom(connection_, name); }

    std::vector<xcb_window_t> Children(xcb_window_t parent) {
        std::vector<xcb_window_t> children;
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
        if (depth == 0) return XCB_NONE;
        for (xcb_window_t child : Children(frame)) {
            if (HasProperty(child, wmState_)) return child;
            if (xcb_window_t inner = FindClient(child, depth - 1); inner != XCB_NONE) return inner;
        }
        return XCB_NONE;
    }

    xcb_connection_t* connection_ = nullptr;
    std::vector<TopLevelWindow> cache_;
    std::chrono::steady_clock::time_point cachedAt_;
    bool cacheValid_ = false;
    xcb_window_t root_ = XCB_NONE;
    xcb_atom_t wmState_ = XCB_NONE, wmProtocols_ = XCB_NONE, wmDeleteWindow_ = XCB_NONE, netWmName_ = XCB_NONE,
               netWmPid_ = XCB_NONE,
               utf8String_ = XCB_NONE, netActiveWindow_ = XCB_NONE, netSupportingWmCheck_ = XCB_NONE;
};

}  // namespace

std::unique_ptr<WindowSystem> MakeXWindowSystem() { return std::make_unique<XWindowSystem>(); }

}  // namespace kv
