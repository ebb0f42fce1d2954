// The X11 implementation of WindowSystem: its own xcb connection to $DISPLAY, the windows listed
// by a mirror of the server's window tree (XWindowTree).
#include <fcntl.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/TopLevelWindows.h"
#include "platform/XAtoms.h"
#include "platform/XWindowTree.h"
#include "util/ErrorFile.h"

namespace kv {

namespace {

// Every public operation first calls Connected, which may replace the connection, the tree and the
// atoms. tree_ is set exactly when connection_ is, and held_ keeps the hold state so a tree made
// after a reconnect inherits it.
class XWindowSystem final : public WindowSystem {
public:
    // Connecting at construction reports a missing display at once rather than at the first
    // lookup.
    XWindowSystem() { Connected(); }

    // Connects on first use, and again after the connection broke (the X server restarted).
    bool Connected() {
        // A live connection costs no request here; only a connection in error is torn down.
        if (connection_ && !xcb_connection_has_error(connection_)) return true;
        // The tree goes before the connection it points to is freed.
        tree_.reset();
        if (connection_) xcb_disconnect(connection_);
        connection_ = nullptr;
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display) {
            Unavailable("no DISPLAY is set");
            return false;
        }
        connection_ = xcb_connect(display, nullptr);
        // xcb_connect returns an object even on failure, and that object must still be freed.
        if (xcb_connection_has_error(connection_)) {
            xcb_disconnect(connection_);
            connection_ = nullptr;
            Unavailable(std::string("cannot connect to display ") + display);
            return false;
        }
        // A started service must not inherit the connection.
        const int fd = xcb_get_file_descriptor(connection_);
        ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
        // Uses the first screen's root, since the screen number from DISPLAY is not asked for.
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        // Atom ids belong to one server, so a reconnect to a restarted server interns them again.
        wmProtocols_ = Atom("WM_PROTOCOLS");
        wmDeleteWindow_ = Atom("WM_DELETE_WINDOW");
        netActiveWindow_ = Atom("_NET_ACTIVE_WINDOW");
        netSupportingWmCheck_ = Atom("_NET_SUPPORTING_WM_CHECK");
        tree_ = std::make_unique<XWindowTree>(connection_);
        // A hold set while disconnected carries over to the new tree.
        tree_->Hold(held_);
        return true;
    }

    ~XWindowSystem() override {
        if (connection_) xcb_disconnect(connection_);
    }

    const std::vector<TopLevelWindow>& TopLevelWindows() override {
        // none_ is a member, so the reference to an empty list stays valid while no display is
        // reachable.
        return Connected() ? tree_->Windows() : none_;
    }

    std::vector<TopLevelWindow> TopLevelWindowsTitled(const std::string& prefix) override {
        return Connected() ? tree_->Titled(prefix) : none_;
    }

    void HoldLists(bool hold) override {
        held_ = hold;
        if (tree_) tree_->Hold(hold);
    }

    void PostClose(WindowId window) override {
        if (!Connected()) return;
        // This request changes the display, so the next list looks at the server even while held.
        tree_->LookAgain();
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = wmProtocols_;
        event.data.data32[0] = wmDeleteWindow_;
        event.data.data32[1] = XCB_CURRENT_TIME;
        // With no event mask, the message goes to the client that created the window and asks it
        // to close itself; nothing waits for it to comply.
        xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
        xcb_flush(connection_);
    }

    void Show(WindowId window) override {
        if (!Connected()) return;
        tree_->LookAgain();
        xcb_map_window(connection_, window);
        xcb_flush(connection_);
    }

    void Hide(WindowId window) override {
        if (!Connected()) return;
        tree_->LookAgain();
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
        tree_->LookAgain();
        // A root that names a supporting window manager gets an EWMH activation request. Without
        // one, the window is raised and focused directly, and focus reverts to the pointer root.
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
        // A window that has gone gives no reply, and so false.
        xcb_get_window_attributes_reply_t* reply =
            xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, window), nullptr);
        const bool viewable = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(reply);
        return viewable;
    }

private:
    // said is a function static, so one message is written per process, not per instance or per
    // reconnect.
    void Unavailable(const std::string& why) {
        // Said once: a controller without a display still supervises by process.
        static bool said = false;
        if (!said) WriteErrorFile("XWINDOWS", "", "Windows cannot be found: " + why, 1, -1, false);
        said = true;
    }

    xcb_atom_t Atom(const char* name) { return InternAtom(connection_, name); }

    // Asking for zero data still reports the property's type, which is XCB_NONE when the property
    // is absent.
    bool HasProperty(xcb_window_t window, xcb_atom_t property) {
        xcb_get_property_reply_t* reply =
            xcb_get_property_reply(connection_, xcb_get_property(connection_, 0, window, property, XCB_ATOM_ANY, 0, 0), nullptr);
        const bool has = reply && reply->type != XCB_NONE;
        std::free(reply);
        return has;
    }

    // root_ and the atoms mean something only while connection_ is set, and are refreshed at each
    // reconnect.
    xcb_connection_t* connection_ = nullptr;
    std::unique_ptr<XWindowTree> tree_;
    bool held_ = false;
    const std::vector<TopLevelWindow> none_;
    xcb_window_t root_ = XCB_NONE;
    xcb_atom_t wmProtocols_ = XCB_NONE, wmDeleteWindow_ = XCB_NONE, netActiveWindow_ = XCB_NONE,
               netSupportingWmCheck_ = XCB_NONE;
};

}  // namespace

// The connection is tried during construction, so the returned object may already have reported
// that no display is available.
std::unique_ptr<WindowSystem> MakeXWindowSystem() { return std::make_unique<XWindowSystem>(); }

}  // namespace kv
