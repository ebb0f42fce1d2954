// Window operations on a real X server (the test runs under Xvfb, bare and under openbox).
#include "platform/TopLevelWindows.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>

#include "TempInstallation.h"
#include "platform/OwnWindow.h"
#include "platform/Process.h"
#include "platform/XAtoms.h"
#include "util/Clock.h"
#include "util/MessagePump.h"
#include "util/StrUtil.h"

using namespace kv;

namespace {

std::string Helper() { return std::string(TEST_WINDOW_PROGRAM); }

// A test window in a process of its own, ended with the test.
class TestWindow {
public:
    TestWindow(const std::string& title, const std::string& options = "") {
        EXPECT_EQ(RunWinPgm(Helper(), "\"" + title + "\" " + options, false, &pid_), 0);
    }
    ~TestWindow() {
        if (IsProcessRunning(pid_)) {
            ::kill(pid_, SIGKILL);
            WaitForProcess(pid_);
        }
    }
    pid_t Pid() const { return pid_; }

private:
    pid_t pid_ = 0;
};

// How many windows the window manager lists as its clients (none without a window manager).
size_t ManagedWindowCount() {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    size_t count = 0;
    if (!xcb_connection_has_error(c)) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        const auto cookie = xcb_get_property(c, 0, root, InternAtom(c, "_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 0, 4096);
        if (xcb_get_property_reply_t* reply = xcb_get_property_reply(c, cookie, nullptr)) {
            count = static_cast<size_t>(xcb_get_property_value_length(reply)) / sizeof(xcb_window_t);
            std::free(reply);
        }
    }
    xcb_disconnect(c);
    return count;
}

class Windows : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (run by ctest under Xvfb)";
        windows = MakeXWindowSystem();
    }
    // A test ends once the window manager has let go of its windows. The server gives a closed
    // window's id to the next window made, and openbox, when it lags behind (on a loaded machine),
    // can leave the new window of an old id unmapped for good.
    void TearDown() override { EXPECT_TRUE(test::WaitFor([] { return ManagedWindowCount() == 0; })); }
    bool Found(const std::string& text) { return FindWindowByTitle(*windows, text).has_value(); }
    // Found and viewable: a window manager is done placing it.
    bool Shown(const std::string& text) {
        const auto window = FindWindowByTitle(*windows, text);
        return window && windows->IsViewable(*window);
    }
    std::unique_ptr<WindowSystem> windows;
};

}  // namespace

TEST_F(Windows, FindsByTitlePrefixTopmostFirst) {
    TestWindow first("KVCOMM - Idle");
    ASSERT_TRUE(test::WaitFor([&] { return Shown("kvcomm - idle"); }));
    TestWindow second("kvcomm2");
    ASSERT_TRUE(test::WaitFor([&] { return Shown("KVCOMM2"); }));
    const auto top = FindWindowByTitle(*windows, "KVCOMM  ");
    const auto below = FindWindowByTitle(*windows, "KVCOMM -");
    ASSERT_TRUE(top && below);
    EXPECT_EQ(top, FindWindowByTitle(*windows, "kvcomm2"));  // the newer window is on top
    windows->BringToFront(*below);
    EXPECT_TRUE(test::WaitFor([&] { return FindWindowByTitle(*windows, "KVCOMM") == below; }));
    EXPECT_FALSE(Found("   "));
    EXPECT_FALSE(Found("KVCOMMX"));
}

TEST_F(Windows, ClosesAWindowAndWaitsForIt) {
    if (::access("/usr/bin/xmessage", X_OK) == 0) {
        pid_t pid = 0;
        ASSERT_EQ(RunWinPgm("/usr/bin/xmessage", "-title \"KVXMSG test\" hello", false, &pid), 0);
        ASSERT_TRUE(test::WaitFor([&] { return Found("KVXMSG"); }));
        CloseWindowAndWait(*windows, "kvxmsg");
        EXPECT_FALSE(Found("KVXMSG"));
        EXPECT_TRUE(test::WaitFor([&] { return !IsProcessRunning(pid); }));
    }
    TestWindow mine("KVOWN window");
    ASSERT_TRUE(test::WaitFor([&] { return Found("KVOWN"); }));
    CloseWindowAndWait(*windows, "KVOWN");
    EXPECT_TRUE(test::WaitFor([&] { return !IsProcessRunning(mine.Pid()); }));
    CloseWindowAndWait(*windows, "NO SUCH WINDOW");  // returns at once
}

TEST_F(Windows, AWindowThatIgnoresTheCloseRequestIsWaitedFor21Seconds) {
    TestWindow stubborn("KVSTUBBORN", "--ignore-close");
    ASSERT_TRUE(test::WaitFor([&] { return Found("KVSTUBBORN"); }));
    FakeClock clock(MakeLocalTime(2019, 1, 1));
    ScopedClock scope(clock);
    CloseWindowAndWait(*windows, "KVSTUBBORN");
    EXPECT_EQ(clock.TickMilliseconds(), 21000);
    EXPECT_TRUE(Found("KVSTUBBORN"));
}

// A window names its process; with a known process its own window is taken before a window of
// another program titled alike, even one above it, and only its own is closed.
TEST_F(Windows, TheWindowsOfAKnownProcessComeFirst) {
    TestWindow service("KVPROC main");
    ASSERT_TRUE(test::WaitFor([&] { return Shown("KVPROC main"); }));
    TestWindow other("kvproc tips");  // newer, so on top
    ASSERT_TRUE(test::WaitFor([&] { return Shown("KVPROC tips"); }));
    const WindowId own = *FindWindowByTitle(*windows, "KVPROC main");
    const WindowId alike = *FindWindowByTitle(*windows, "KVPROC tips");
    for (const TopLevelWindow& w : windows->TopLevelWindows()) {
        if (w.id == own) {
            EXPECT_EQ(w.pid, service.Pid());
        }
        if (w.id == alike) {
            EXPECT_EQ(w.pid, other.Pid());
        }
    }
    EXPECT_EQ(FindWindowByTitle(*windows, "KVPROC"), alike);  // by title alone: the topmost
    EXPECT_EQ(FindWindowByTitle(*windows, "KVPROC", service.Pid()), own);
    EXPECT_EQ(FindWindowByTitle(*windows, "KVPROC", other.Pid()), alike);
    EXPECT_FALSE(FindWindowByTitle(*windows, "KVPROC", ::getpid()).has_value());  // both name another process
    CloseWindowAndWait(*windows, "KVPROC", service.Pid());
    EXPECT_TRUE(test::WaitFor([&] { return !IsProcessRunning(service.Pid()); }));
    EXPECT_TRUE(IsProcessRunning(other.Pid()));
    EXPECT_EQ(FindWindowByTitle(*windows, "KVPROC"), alike);
}

TEST_F(Windows, HiddenWindowsAreStillFound) {
    TestWindow w("KVHIDE me");
    ASSERT_TRUE(test::WaitFor([&] { return Found("KVHIDE"); }));
    const WindowId id = *FindWindowByTitle(*windows, "KVHIDE");
    ASSERT_TRUE(test::WaitFor([&] { return windows->IsViewable(id); }));
    windows->Hide(id);
    EXPECT_TRUE(test::WaitFor([&] { return !windows->IsViewable(id); }));
    EXPECT_TRUE(test::WaitFor([&] { return Found("KVHIDE"); }));
    windows->Show(FindWindowByTitle(*windows, "KVHIDE").value_or(id));
    EXPECT_TRUE(test::WaitFor([&] { return windows->IsViewable(id); }));
}

TEST_F(Windows, WindowsComingAndGoingDoNotDisturbAWalk) {
    std::vector<std::unique_ptr<TestWindow>> churn;
    for (int round = 0; round < 20; ++round) {
        churn.push_back(std::make_unique<TestWindow>("KVCHURN " + std::to_string(round)));
        if (churn.size() > 3) churn.erase(churn.begin());
        for (int i = 0; i < 5; ++i) EXPECT_NO_THROW(windows->TopLevelWindows());
    }
    churn.clear();
    EXPECT_TRUE(test::WaitFor([&] { return !Found("KVCHURN"); }));
}

// Unless the lists are held, every lookup lists the display as the server has it at that moment,
// however short the time since the one before: a window made, renamed and destroyed between two lookups is seen so.
TEST_F(Windows, EachLookupSeesEveryChangeMadeBeforeIt) {
    ASSERT_FALSE(Found("KVFRESH"));
    auto window = OwnWindow::Create("KVFRESH 0");
    ASSERT_TRUE(window);
    EXPECT_EQ(FindWindowByTitle(*windows, "KVFRESH 0"), window->Id());
    for (int i = 1; i <= 20; ++i) {
        const std::string title = "KVFRESH " + std::to_string(i);
        window->SetTitle(title);
        EXPECT_EQ(FindWindowByTitle(*windows, title, ::getpid()), window->Id()) << title;
        EXPECT_FALSE(Found("KVFRESH " + std::to_string(i - 1) + " ")) << title;
    }
    const auto listed = windows->TopLevelWindows();
    const auto mine = std::find_if(listed.begin(), listed.end(), [&](const TopLevelWindow& w) { return w.id == window->Id(); });
    ASSERT_NE(mine, listed.end());
    EXPECT_EQ(mine->title, "KVFRESH 20");
    EXPECT_EQ(mine->pid, ::getpid());
    window.reset();
    EXPECT_FALSE(Found("KVFRESH"));
    // Made and destroyed between two lookups: never seen.
    OwnWindow::Create("KVFRESH brief").reset();
    EXPECT_FALSE(Found("KVFRESH"));
}

// A window's title set again unchanged writes nothing: a program watching the window's properties
// hears of a new title only.
TEST_F(Windows, AnUnchangedTitleIsNotWrittenAgain) {
    auto window = OwnWindow::Create("KVSAME idle");
    ASSERT_TRUE(window);
    xcb_connection_t* watcher = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(watcher));
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(watcher, window->Id(), XCB_CW_EVENT_MASK, &mask);
    std::free(xcb_get_input_focus_reply(watcher, xcb_get_input_focus(watcher), nullptr));
    const char netWmName[] = "_NET_WM_NAME";
    xcb_intern_atom_reply_t* interned =
        xcb_intern_atom_reply(watcher, xcb_intern_atom(watcher, 0, sizeof netWmName - 1, netWmName), nullptr);
    ASSERT_NE(interned, nullptr);
    const xcb_atom_t netWmNameAtom = interned->atom;
    std::free(interned);
    // The title changes the watcher has heard of so far (the window's own calls are done on the
    // display when they return; one round trip brings every event made before it). A window
    // manager writes properties of its own on the window meanwhile: only the title's count.
    const auto heard = [&] {
        std::free(xcb_get_input_focus_reply(watcher, xcb_get_input_focus(watcher), nullptr));
        int count = 0;
        while (xcb_generic_event_t* event = xcb_poll_for_queued_event(watcher)) {
            if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
                const auto* change = reinterpret_cast<const xcb_property_notify_event_t*>(event);
                count += change->atom == XCB_ATOM_WM_NAME || change->atom == netWmNameAtom;
            }
            std::free(event);
        }
        return count;
    };
    const struct {
        const char* title;
        bool written;
    } steps[] = {{"KVSAME idle", false}, {"KVSAME busy", true}, {"KVSAME busy", false}, {"KVSAME idle", true}, {"", true}, {"", false}};
    for (const auto& step : steps) {
        window->SetTitle(step.title);
        EXPECT_EQ(heard() > 0, step.written) << '"' << step.title << '"';
    }
    xcb_disconnect(watcher);
}

// Windows coming, being renamed and going in any order never leave the list behind, also while
// a window manager frames them.
TEST_F(Windows, TheListFollowsWindowsComingAndGoing) {
    std::vector<std::unique_ptr<OwnWindow>> open;
    std::set<WindowId> expected;
    const auto listed = [&] {
        std::set<WindowId> ids;
        for (const TopLevelWindow& w : windows->TopLevelWindows()) {
            if (StartsText("KVMANY", w.title)) ids.insert(w.id);
        }
        return ids;
    };
    for (int round = 0; round < 30; ++round) {
        open.push_back(OwnWindow::Create("KVMANY " + std::to_string(round)));
        if (round % 3 == 2) open.erase(open.begin() + round % open.size());
        if (round % 4 == 3) open.back()->SetTitle("kvmany renamed " + std::to_string(round));
        expected.clear();
        for (const auto& w : open) expected.insert(w->Id());
        EXPECT_EQ(listed(), expected) << round;
    }
    open.clear();
    EXPECT_TRUE(listed().empty());
}

// Many windows made at once, looked at together in one look, are each listed as their own
// client window, and stay so once a window manager has framed them all.
TEST_F(Windows, ManyWindowsMadeAtOnceAreEachListed) {
    ASSERT_FALSE(Found("KVBATCH"));
    std::vector<std::unique_ptr<OwnWindow>> batch;
    std::set<WindowId> made;
    for (int i = 0; i < 40; ++i) {
        batch.push_back(OwnWindow::Create("KVBATCH " + std::to_string(i) + "."));
        made.insert(batch.back()->Id());
    }
    const auto listed = [&] {
        std::set<WindowId> ids;
        for (const TopLevelWindow& w : windows->TopLevelWindowsTitled("kvbatch ")) {
            if (w.pid == ::getpid()) ids.insert(w.id);
        }
        return ids;
    };
    EXPECT_EQ(listed(), made);
    EXPECT_TRUE(test::WaitFor([&] {
        return std::all_of(made.begin(), made.end(), [&](WindowId id) { return windows->IsViewable(id); });
    }));
    EXPECT_EQ(listed(), made);
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(FindWindowByTitle(*windows, "kvbatch " + std::to_string(i) + ".", ::getpid()), batch[i]->Id()) << i;
    }
}

// Held lists answer from one look at the display: a window made or renamed after it is seen
// after the next wait or request to a window; released, every lookup looks again.
TEST_F(Windows, HeldListsLookOnceUntilAWaitOrARequest) {
    windows->HoldLists(true);
    EXPECT_FALSE(Found("KVHELD"));  // the look
    auto first = OwnWindow::Create("KVHELD 1");
    ASSERT_TRUE(first);
    EXPECT_FALSE(Found("KVHELD"));
    WaitTicks(1);
    EXPECT_EQ(FindWindowByTitle(*windows, "KVHELD 1"), first->Id());
    first->SetTitle("KVHELD renamed");
    EXPECT_TRUE(Found("KVHELD 1"));
    windows->Show(first->Id());
    EXPECT_EQ(FindWindowByTitle(*windows, "kvheld renamed", ::getpid()), first->Id());
    EXPECT_FALSE(Found("KVHELD 1"));
    auto second = OwnWindow::Create("KVHELD 2");
    EXPECT_FALSE(Found("KVHELD 2"));
    windows->HoldLists(false);
    EXPECT_EQ(FindWindowByTitle(*windows, "KVHELD 2"), second->Id());
    second->SetTitle("KVHELD two");
    EXPECT_EQ(FindWindowByTitle(*windows, "KVHELD two"), second->Id());
}

TEST(WindowsWithoutDisplay, FindNothing) {
    const char* display = std::getenv("DISPLAY");
    const std::string saved = display ? display : "";
    unsetenv("DISPLAY");
    auto windows = MakeXWindowSystem();
    EXPECT_TRUE(windows->TopLevelWindows().empty());
    EXPECT_FALSE(FindWindowByTitle(*windows, "KV").has_value());
    if (!saved.empty()) setenv("DISPLAY", saved.c_str(), 1);
}
