#include "controller/InstanceLimit.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "TempFolder.h"
#include "util/Exceptions.h"

using namespace kv;

namespace {

// A process that checks the limit, reports the answer on a pipe and then waits for the end.
struct Starter {
    pid_t pid = -1;
    int answer = -1;  // read end: '1' refused, '0' running
    int release = -1; // write end: closing it ends the process
};

Starter Start(const std::string& exe, const std::string& folder, std::uint32_t window) {
    int up[2], down[2];
    EXPECT_EQ(::pipe(up), 0);
    EXPECT_EQ(::pipe(down), 0);
    Starter s;
    s.pid = ::fork();
    if (s.pid == 0) {
        ::close(up[0]);
        ::close(down[1]);
        InstanceLimit limit(exe, folder);
        std::uint32_t shown = 0;
        const bool refused = limit.Check(window, 1, [&](std::uint32_t first) { shown = first; });
        const std::string reply = refused ? "1" + std::to_string(shown) : "0";
        (void)!::write(up[1], reply.data(), reply.size());
        ::close(up[1]);
        char c;
        (void)!::read(down[0], &c, 1);
        ::_exit(0);
    }
    ::close(up[1]);
    ::close(down[0]);
    s.answer = up[0];
    s.release = down[1];
    return s;
}

std::string Answer(Starter& s) {
    char buffer[32] = {};
    const ssize_t n = ::read(s.answer, buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : "";
}

// Ends the process: by closing its pipe (an orderly end), or with SIGKILL. Siblings forked later
// hold copies of the pipe, so the orderly end is followed by SIGTERM.
void End(Starter& s, bool kill = false) {
    if (kill) ::kill(s.pid, SIGKILL);
    ::close(s.release);
    ::kill(s.pid, SIGTERM);
    ::waitpid(s.pid, nullptr, 0);
    ::close(s.answer);
}

}  // namespace

TEST(InstanceLimit, ASecondStartIsRefusedAndShowsTheFirstWindow) {
    kv::test::TempFolder dir;
    Starter first = Start("/opt/kv/bin/kvctrl", dir.Path(), 4711);
    EXPECT_EQ(Answer(first), "0");
    Starter second = Start("/opt/kv/bin/kvctrl", dir.Path(), 99);
    EXPECT_EQ(Answer(second), "14711");  // refused, pointed at the first window
    End(second);
    Starter elsewhere = Start("/opt/other/bin/kvctrl", dir.Path(), 5);  // a copy in another folder
    EXPECT_EQ(Answer(elsewhere), "0");
    End(elsewhere);
    End(first, true);  // killed: the next start is accepted
    Starter third = Start("/opt/kv/bin/kvctrl", dir.Path(), 7);
    EXPECT_EQ(Answer(third), "0");
    End(third);
}

TEST(InstanceLimit, TwentyStartsAtOnceLeaveExactlyOneRunning) {
    kv::test::TempFolder dir;
    std::vector<Starter> starters;
    for (int i = 0; i < 20; ++i) starters.push_back(Start("/opt/kv/bin/kvctrl", dir.Path(), static_cast<std::uint32_t>(i + 1)));
    int running = 0;
    for (Starter& s : starters) running += Answer(s) == "0";
    EXPECT_EQ(running, 1);
    for (Starter& s : starters) End(s);
}

TEST(InstanceLimit, ReleaseCountsOutAndLimitsAboveOne) {
    kv::test::TempFolder dir;
    InstanceLimit a("/x/kvctrl", dir.Path()), b("/x/kvctrl", dir.Path()), c("/x/kvctrl", dir.Path());
    EXPECT_FALSE(a.Check(1, 2, {}));
    EXPECT_FALSE(b.Check(2, 2, {}));
    bool shown = false;
    EXPECT_TRUE(c.Check(3, 2, [&](std::uint32_t w) { shown = w == 2; }));
    EXPECT_TRUE(shown);
    a.Release();
    EXPECT_FALSE(c.Check(3, 2, {}));
    a.Release();  // not counted: nothing
}

TEST(InstanceLimit, AGuardFileThatCannotBeMadeIsAClearError) {
    InstanceLimit guard("/opt/kvctrl", "/nonexistent-kv-folder");
    try {
        guard.Check(1, 1, {});
        ADD_FAILURE() << "no error";
    } catch (const EVeltError& e) {
        const std::string message = e.what();
        EXPECT_EQ(message.rfind("Cannot create the instance guard file /nonexistent-kv-folder/kv-instance-", 0), 0u) << message;
        EXPECT_NE(message.find(": No such file or directory"), std::string::npos) << message;
    }
}

// The guard's place follows the executable path and the user alone: controllers started with
// different environments still meet the same record.
TEST(InstanceLimit, ThePlaceDoesNotDependOnTheEnvironment) {
    kv::test::TempFolder dir;
    const std::string exe = dir.Path() + "bin/kvctrl";  // a path no other run uses
    struct Environment {
        const char* xdg;
        const char* tmp;
    };
    const std::string runtime = dir.Path() + "runtime", tmp = dir.Path();
    const Environment environments[] = {{nullptr, nullptr}, {"/nonexistent-runtime", nullptr}, {nullptr, "/var/tmp"},
                                        {runtime.c_str(), tmp.c_str()}};
    auto apply = [](const Environment& e) {
        e.xdg ? ::setenv("XDG_RUNTIME_DIR", e.xdg, 1) : ::unsetenv("XDG_RUNTIME_DIR");
        e.tmp ? ::setenv("TMPDIR", e.tmp, 1) : ::unsetenv("TMPDIR");
    };
    const char* savedXdg = std::getenv("XDG_RUNTIME_DIR");
    const char* savedTmp = std::getenv("TMPDIR");
    const Environment saved{savedXdg ? strdup(savedXdg) : nullptr, savedTmp ? strdup(savedTmp) : nullptr};
    std::string place;
    std::vector<Starter> refused;
    apply(environments[0]);
    Starter first = Start(exe, "", 4711);
    EXPECT_EQ(Answer(first), "0");
    for (const Environment& e : environments) {
        apply(e);
        const std::string path = InstanceLimit(exe).RecordPath();
        if (place.empty()) place = path;
        EXPECT_EQ(path, place);
        refused.push_back(Start(exe, "", 99));
        EXPECT_EQ(Answer(refused.back()), "14711") << (e.xdg ? e.xdg : "-") << " " << (e.tmp ? e.tmp : "-");
    }
    apply(saved);
    for (Starter& s : refused) End(s);
    End(first);
    // Only its user reads the folder; the record is named after the path.
    struct stat folder {};
    ASSERT_EQ(::lstat(InstanceLimit::DefaultFolder().c_str(), &folder), 0);
    EXPECT_TRUE(S_ISDIR(folder.st_mode));
    EXPECT_EQ(folder.st_uid, ::geteuid());
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    EXPECT_EQ(place.rfind(InstanceLimit::DefaultFolder() + "kv-instance-", 0), 0u) << place;
    std::remove(place.c_str());
    std::free(const_cast<char*>(saved.xdg));
    std::free(const_cast<char*>(saved.tmp));
}
