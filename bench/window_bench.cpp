// Finding the windows of 200 services by title and process, as a supervision pass does, with no
// other window on the display and with 200 unrelated top-level windows beside them; and the
// first look at such a display. Runs on the
// display of $DISPLAY (./scripts/bench starts a private one, bare and under a window manager).
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "RatioReporter.h"
#include "platform/TopLevelWindows.h"
#include "platform/XAtoms.h"

using namespace kv;

namespace {

constexpr int kServices = 200;

std::string Numbered(const char* format, int i) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, i);
    return buffer;
}

// Mapped top-level windows on one connection of their own (an X server takes 256 clients), each
// naming this process.
class WindowCrowd {
public:
    WindowCrowd() : c_(xcb_connect(nullptr, nullptr)) {
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        netWmName_ = InternAtom(c_, "_NET_WM_NAME");
        netWmPid_ = InternAtom(c_, "_NET_WM_PID");
        utf8_ = InternAtom(c_, "UTF8_STRING");
    }
    ~WindowCrowd() { xcb_disconnect(c_); }

    void Add(const std::string& title) {
        const xcb_window_t window = xcb_generate_id(c_);
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window, root_, 10, 10, 200, 40, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        const auto length = static_cast<uint32_t>(title.size());
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, length, title.data());
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window, netWmName_, utf8_, 8, length, title.data());
        const auto pid = static_cast<std::uint32_t>(::getpid());
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window, netWmPid_, XCB_ATOM_CARDINAL, 32, 1, &pid);
        xcb_map_window(c_, window);
        windows_.push_back(window);
    }

    void Clear() {
        for (xcb_window_t window : windows_) xcb_destroy_window(c_, window);
        windows_.clear();
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    }

    // Waits until every window is shown and `count` windows have been listed with no change
    // among the root's children for a second on end (a window manager frames new windows and
    // removes the frames of destroyed ones one by one).
    void Settle(WindowSystem& windows, size_t count) {
        for (int i = 0, steady = 0, before = -1; i < 1200 && steady < 20; ++i) {
            const int now = RootChildren();
            steady = AllShown() && windows.TopLevelWindows().size() == count && now == before ? steady + 1 : 0;
            before = now;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

private:
    int RootChildren() {
        xcb_query_tree_reply_t* reply = xcb_query_tree_reply(c_, xcb_query_tree(c_, root_), nullptr);
        const int children = reply ? xcb_query_tree_children_length(reply) : 0;
        std::free(reply);
        return children;
    }

    bool AllShown() {
        std::vector<xcb_get_window_attributes_cookie_t> cookies;
        for (xcb_window_t window : windows_) cookies.push_back(xcb_get_window_attributes(c_, window));
        bool shown = true;
        for (xcb_get_window_attributes_cookie_t cookie : cookies) {
            xcb_get_window_attributes_reply_t* reply = xcb_get_window_attributes_reply(c_, cookie, nullptr);
            shown = shown && reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
            std::free(reply);
        }
        return shown;
    }

    xcb_connection_t* c_;
    xcb_window_t root_ = XCB_NONE;
    xcb_atom_t netWmName_ = XCB_NONE, netWmPid_ = XCB_NONE, utf8_ = XCB_NONE;
    std::vector<xcb_window_t> windows_;
};

struct Display {
    WindowCrowd services;
    WindowCrowd unrelated;
    std::unique_ptr<WindowSystem> windows = MakeXWindowSystem();
    std::vector<std::string> codes;

    Display() {
        for (int i = 0; i < kServices; ++i) {
            codes.push_back(Numbered("KVS%03d", i));
            services.Add(codes.back() + " - Idle");
        }
        services.Settle(*windows, kServices);
    }
};

Display& Shared() {
    static Display display;
    return display;
}

// Shows `unrelated` more windows for the life of the object.
class Unrelated {
public:
    Unrelated(Display& display, int unrelated) : display_(display) {
        for (int i = 0; i < unrelated; ++i) display_.unrelated.Add(Numbered("Unrelated window %03d", i));
        display_.unrelated.Settle(*display_.windows, kServices + unrelated);
    }
    ~Unrelated() { display_.unrelated.Clear(); }

private:
    Display& display_;
};

void FindEach(benchmark::State& state, Display& display) {
    const pid_t self = ::getpid();
    for (const std::string& code : display.codes) {
        if (!FindWindowByTitle(*display.windows, code, self)) state.SkipWithError("a service window was not found");
    }
}

// Each service's window found by its code and process, each lookup looking at the display.
void BM_FindServiceWindows(benchmark::State& state) {
    Display& display = Shared();
    Unrelated shown(display, static_cast<int>(state.range(0)));
    for (auto _ : state) FindEach(state, display);
    state.SetItemsProcessed(state.iterations() * kServices);
}
BENCHMARK(BM_FindServiceWindows)->Arg(0)->Arg(200);

// A supervision pass: the same lookups with the lists held, one look at the display for all.
void BM_SupervisionPass(benchmark::State& state) {
    Display& display = Shared();
    Unrelated shown(display, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        display.windows->HoldLists(true);
        FindEach(state, display);
        display.windows->HoldLists(false);
    }
    state.SetItemsProcessed(state.iterations() * kServices);
}
BENCHMARK(BM_SupervisionPass)->Arg(0)->Arg(200);

// The first look of a new connection: every window's frame, client, title and process read.
void BM_FirstLook(benchmark::State& state) {
    Display& display = Shared();
    Unrelated shown(display, static_cast<int>(state.range(0)));
    const size_t expected = kServices + static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        const std::unique_ptr<WindowSystem> fresh = MakeXWindowSystem();
        if (fresh->TopLevelWindows().size() != expected) state.SkipWithError("a window was not listed");
    }
}
BENCHMARK(BM_FirstLook)->Arg(0)->Arg(200);

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("DISPLAY")) {
        std::printf("window_bench: skipped, no X display\n");
        return 0;
    }
    return bench::RunWithRatios(
        argc, argv,
        {{"BM_SupervisionPass/200", "BM_SupervisionPass/0",
          "a pass over 200 services among 200 unrelated windows vs none (goal <= 1.2)"},
         {"BM_FindServiceWindows/200", "BM_FindServiceWindows/0", "the same lookups, each looking at the display"},
         {"BM_FindServiceWindows/0", "BM_SupervisionPass/0", "looking at each lookup vs once a pass"},
         {"BM_FirstLook/200", "BM_FirstLook/0", "the first look at 400 windows vs 200"}});
}
