#include "platform/OwnWindow.h"

#include <fcntl.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/XAtoms.h"

namespace kv {

namespace {

class XOwnWindow final : public OwnWindow {
public:
    XOwnWindow(xcb_connection_t* connection, const std::string& title, bool overrideRedirect) : c_(connection) {
        const int fd = xcb_get_file_descriptor(c_);
        ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        window_ = xcb_generate_id(c_);
        const uint32_t values[] = {screen->white_pixel, overrideRedirect ? 1u : 0u, XCB_EVENT_MASK_STRUCTURE_NOTIFY};
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen->root, 10, 10, 320, 80, 1,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
        protocols_ = Atom("WM_PROTOCOLS");
        deleteWindow_ = Atom("WM_DELETE_WINDOW");
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window_, protocols_, XCB_ATOM_ATOM, 32, 1, &deleteWindow_);
        // The window names its process, so a supervisor tells it from other windows of that title.
        const std::uint32_t pid = static_cast<std::uint32_t>(::getpid());
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window_, Atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
        SetTitle(title);
        xcb_map_window(c_, window_);
        Sync();
    }
    // The window is gone from the display when this returns.
    ~XOwnWindow() override {
        xcb_destroy_window(c_, window_);
        Sync();
        xcb_disconnect(c_);
    }

    WindowId Id() const override { return window_; }

    // The same title again is not written: each write is an event to every program that watches
    // the window's properties (a supervisor's window list reads the title again for it).
    void SetTitle(const std::string& title) override {
        if (titled_ && title == title_) return;
        const auto length = static_cast<uint32_t>(title.size());
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, length, title.data());
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window_, Atom("_NET_WM_NAME"), Atom("UTF8_STRING"), 8, length,
                            title.data());
        Sync();
        title_ = title;
        titled_ = true;
    }

    int EventFd() const override { return xcb_get_file_descriptor(c_); }
    bool CloseRequested() override {
        bool requested = false;
        while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) {
            if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE &&
                reinterpret_cast<xcb_client_message_event_t*>(event)->data.data32[0] == deleteWindow_) {
                requested = true;
            }
            std::free(event);
        }
        return requested;
    }

private:
    xcb_atom_t Atom(const char* name) { return InternAtom(c_, name); }

    // Waits for the server to have done every request sent, so other clients see the change.
    void Sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

    xcb_connection_t* c_;
    xcb_window_t window_ = XCB_NONE;
    xcb_atom_t protocols_ = XCB_NONE, deleteWindow_ = XCB_NONE;
    std::string title_;
    bool titled_ = false;  // an empty title is written too
};

}  // namespace

std::unique_ptr<OwnWindow> OwnWindow::Create(const std::string& title, bool overrideRedirect) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return nullptr;
    xcb_connection_t* c = xcb_connect(display, nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return nullptr;
    }
    return std::make_unique<XOwnWindow>(c, title, overrideRedirect);
}

}  // namespace kv
