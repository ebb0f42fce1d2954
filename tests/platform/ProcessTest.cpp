/*
 * Exercises the process functions against real child processes on Linux, read back through /proc.
 * RunWinPgm starts a program in its own folder, returns its exit code when waiting and returns 2
 * for a missing program. Ended children are reaped, processes are killed by executable name or
 * ended by force after checking their program, and PID text is parsed within the system's range.
 * Every child's environment is stripped of credential settings. Scripts written by Script into
 * temporary folders act as the child programs.
 */
#include "platform/Process.h"
#include "platform/ChildEnvironment.h"
#include "platform/ChildProgram.h"
#include "platform/Platform.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "PeakMemory.h"
#include "TempFolder.h"
#include "TempInstallation.h"
#include "util/FileUtil.h"
#include "util/StrUtil.h"

using namespace kv;

namespace {

// Writes a shell script with the given body under dir, marks it executable (0755) so it can be
// started as a program, and returns its full path.
std::string Script(kv::test::TempFolder& dir, const std::string& name, const std::string& body) {
    const std::string path = dir.Write(name, "#!/bin/sh\n" + body);
    ::chmod(path.c_str(), 0755);
    return path;
}

}  // namespace

// Double and single quotes group words, and \" inside double quotes gives a quote. Other
// backslashes stay as they are (c:\path\x). $, * and backticks are not expanded. "" yields one
// empty argument; empty text yields none.
TEST(Process, SplitsParametersLikeAShellWithoutExpansion) {
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"/jobcode=KVCOMM", {"/jobcode=KVCOMM"}},
        {"  a   b ", {"a", "b"}},
        {"\"/jobcode=KV 1\" /JobCtrlPath=/srv/x", {"/jobcode=KV 1", "/JobCtrlPath=/srv/x"}},
        {"'single quoted' x", {"single quoted", "x"}},
        {"\"say \\\"hi\\\"\" c:\\path\\x", {"say \"hi\"", "c:\\path\\x"}},
        {"$HOME *.txt `id`", {"$HOME", "*.txt", "`id`"}},
        {"\"\"", {""}},
        {"", {}},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(SplitParameters(text), expected) << text;
}

// The script records its working folder, whose path contains a blank, and each argument in
// brackets so the splitting is visible. It exits 3, which RunWinPgm returns when told to wait.
TEST(Process, LaunchesInItsFolderWithItsArguments) {
    kv::test::TempFolder dir;
    std::filesystem::create_directories(dir / "Program Files/App");
    const std::string path = Script(dir, "Program Files/App/kvx",
                                    "pwd > out.txt\nfor a in \"$@\"; do echo \"[$a]\" >> out.txt; done\nexit 3\n");
    EXPECT_EQ(RunWinPgm(path, "/jobcode=KV1 \"two words\" plain", true), 3);
    EXPECT_EQ(kv::test::ReadAll(dir / "Program Files/App/out.txt"),
              dir.Path() + "Program Files/App\n[/jobcode=KV1]\n[two words]\n[plain]\n");
    // Quotes and blanks around the program path are stripped before it is started.
    EXPECT_EQ(RunWinPgm("  \"" + path + "\"  ", "", true), 3);  // quotes and blanks around the path
    // A missing program and a missing folder both give 2, whether or not RunWinPgm waits.
    EXPECT_EQ(RunWinPgm(dir / "missing/program", "", false), 2);
    EXPECT_EQ(RunWinPgm(dir / "missing", "", true), 2);
}

// Once the child ends, IsProcessRunning reports false and its /proc entry is gone, so it was
// waited for rather than left a zombie. In the second round the 400 ms sleep outlasts the script's
// 0.2 s, and ReapChildren does the reaping.
TEST(Process, AFinishedChildIsReapedAndNeverCountsAsRunning) {
    kv::test::TempFolder dir;
    const std::string path = Script(dir, "quick", "sleep 0.2\n");
    pid_t pid = 0;
    ASSERT_EQ(RunWinPgm(path, "", false, &pid), 0);
    EXPECT_TRUE(IsProcessRunning(pid));
    EXPECT_TRUE(test::WaitFor([&] { return !IsProcessRunning(pid); }));
    EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(pid)));  // reaped, no zombie

    ASSERT_EQ(RunWinPgm(path, "", false, &pid), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    ReapChildren();
    EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(pid)));
    // PIDs of zero or below never count as running.
    EXPECT_FALSE(IsProcessRunning(0));
    EXPECT_FALSE(IsProcessRunning(-5));
    EXPECT_TRUE(IsProcessRunning(::getpid()));
}

// RunAndWait returns only after the program finished: result.txt already holds the argument,
// though the script writes it after a 0.2 s sleep. A missing program gives false.
TEST(Process, RunAndWaitWaitsForTheProgram) {
    kv::test::TempFolder dir;
    const std::string path = Script(dir, "writer", "sleep 0.2; echo \"$1\" > result.txt\n");
    EXPECT_TRUE(RunAndWait(path, "one arg", 1));
    EXPECT_EQ(kv::test::ReadAll(dir / "result.txt"), "one arg\n");
    EXPECT_FALSE(RunAndWait(dir / "missing", "x", 1));
}

// A copy of /bin/sleep under a unique name is started twice. Killing by that name in lower case
// with ".exe" added ends both and returns 2. A second call finds none.
TEST(Process, KillsByExecutableNameInAnyCase) {
    kv::test::TempFolder dir;
    // A copy under a name no other program on the machine has: only this test's processes match.
    const std::string name = "KvPlay" + std::to_string(::getpid()) + FileNameOf(RemoveBackslash(dir.Path()));
    std::filesystem::copy_file("/bin/sleep", dir / name);
    pid_t first = 0, second = 0;
    ASSERT_EQ(RunWinPgm(dir / name, "30", false, &first), 0);
    ASSERT_EQ(RunWinPgm(dir / name, "30", false, &second), 0);
    EXPECT_EQ(KillProcessByExeName(LowerCase(name) + ".exe"), 2);
    EXPECT_FALSE(IsProcessRunning(first));
    EXPECT_FALSE(IsProcessRunning(second));
    EXPECT_EQ(KillProcessByExeName(LowerCase(name)), 0);
    EXPECT_TRUE(IsProcessRunning(::getpid()));  // never itself
}

// A hung program is ended by force: SIGTERM, then SIGKILL when it ignores that; a PID that runs
// another program is never touched.
TEST(Process, EndsAProcessByForceOnlyWhileItRunsTheProgram) {
    // A copy of /bin/sh under its own name lets ProcessRunsProgram tell this child from any other
    // shell.
    kv::test::TempFolder dir;
    const std::string shell = dir / "hungservice";
    std::filesystem::copy_file("/bin/sh", shell);
    // The first child dies on SIGTERM. The second traps TERM, so only the following SIGKILL ends
    // it.
    for (const bool ignoresTerm : {false, true}) {
        pid_t pid = 0;
        ASSERT_EQ(RunWinPgm(shell, ignoresTerm ? "-c \"trap '' TERM; while :; do sleep 0.1; done\"" : "-c \"sleep 30\"",
                            false, &pid),
                  0);
        // Gives the child time to start running the shell copy before its program is checked.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_TRUE(ProcessRunsProgram(pid, shell));
        EXPECT_FALSE(ProcessRunsProgram(pid, "/bin/sleep"));
        EXPECT_FALSE(EndProcessOfProgram(pid, "/bin/sleep"));  // not its program: left alone
        EXPECT_TRUE(IsProcessRunning(pid));
        EXPECT_TRUE(EndProcessOfProgram(pid, shell, ignoresTerm ? 18 : 180)) << ignoresTerm;
        EXPECT_FALSE(IsProcessRunning(pid));
    }
}

// /bin/true ends at once, but its /proc entry stays as a zombie until ReapChildren waits for it.
TEST(Process, ThePlatformReapsEndedChildren) {
    auto platform = MakeLinuxPlatform();
    pid_t pid = 0;
    ASSERT_EQ(platform->RunWinPgm("/bin/true", "", false, &pid), 0);
    const std::string stat = "/proc/" + std::to_string(pid);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(std::filesystem::exists(stat));  // a zombie until reaped
    platform->ReapChildren();
    EXPECT_FALSE(std::filesystem::exists(stat));
}

// The platform object reaches the same operations: exit code 4 returned when waiting, 2 for a
// missing program, and 0 processes killed for an unknown name.
TEST(Process, ThePlatformInterfaceReachesTheRealOperations) {
    auto platform = MakeLinuxPlatform();
    EXPECT_TRUE(platform->IsProcessRunning(::getpid()));
    EXPECT_EQ(platform->RunWinPgm("/bin/sh", "-c \"exit 4\"", true), 4);
    EXPECT_EQ(platform->RunWinPgm("/no/such/program", "", false), 2);
    EXPECT_EQ(platform->KillProcessByExeName("no-such-program-kv"), 0);
}

// PidFromText accepts only decimal digits, with blanks around them allowed, from 1 to pid_max. A
// sign, fraction, hex, text past the digits, or a value too large, even one that would fit once
// cut to 32 bits, gives 0.
TEST(Process, APidTextNamesAProcessOnlyAsAWholeNumberInTheSystemsRange) {
    long long highest = 0;
    // pid_max is read from the running kernel, so the edge cases match this system's range.
    std::ifstream("/proc/sys/kernel/pid_max") >> highest;
    ASSERT_GT(highest, 1);
    const std::pair<std::string, pid_t> cases[] = {
        {"1", 1},
        {" 4242 ", 4242},
        {std::to_string(highest), static_cast<pid_t>(highest)},
        {std::to_string(highest + 1), 0},
        {"4294967297", 0},  // 2^32 + 1: would wrap around to PID 1
        {"2147483648", 0},
        {"99999999999999999999999", 0},
        {"0", 0},
        {"-1", 0},
        {"+5", 0},
        {"12x", 0},
        {"1.5", 0},
        {"0x10", 0},
        {"", 0},
        {"   ", 0},
    };
    for (const auto& [text, pid] : cases) EXPECT_EQ(PidFromText(text), pid) << "[" << text << "]";
}

// Every program started gets this process's environment without the credentials settings.
TEST(Process, ChildrenGetTheEnvironmentWithoutCredentials) {
    // The script writes its whole environment into the file named by its argument.
    kv::test::TempFolder dir;
    const std::string script = Script(dir, "printenv", "env > \"$1\"\n");
    const char* const removed[] = {"CORVELLO_CREDENTIALS_KEY", "CORVELLO_DEFAULT_WINDOWS_PASSWORD",
                                   "CORVELLO_DEFAULT_ADS_PASSWORD", "CORVELLO_DEFAULT_SYSTEM_PASSWORD",
                                   "CORVELLO_MAINTENANCE_PASSWORD"};
    const char* const kept[] = {"CORVELLO_INSTALLATION_ID", "CORVELLO_SYSTEM_MANAGER_GUIDE_URL", "KV_TEST_VALUE"};
    // Set in this process before both starts, so each child inherits them unless they are removed.
    for (const char* name : removed) ::setenv(name, "secret-value", 1);
    for (const char* name : kept) ::setenv(name, "plain-value", 1);
    // The two ways a program is started: as a service or scheduled program, and as kvrun's child.
    EXPECT_EQ(RunWinPgm(script, dir / "run.txt", true), 0);
    {
        // The loop reads until the child ends, ignoring its output; the environment is checked in
        // the file instead.
        ChildProgram child({script, dir / "child.txt"});
        while (!child.Ended()) child.ReadLines(50, [](ChildProgram::Stream, const std::string&, bool) {});
        EXPECT_EQ(child.ExitCode(), 0);
    }
    // Unset afterwards so later tests do not inherit them.
    for (const char* name : removed) ::unsetenv(name);
    for (const char* name : kept) ::unsetenv(name);
    for (const char* file : {"run.txt", "child.txt"}) {
        const std::string env = kv::test::ReadAll(dir / file);
        // No secret value may appear anywhere in either file. Each kept variable and PATH must
        // still be passed.
        EXPECT_EQ(env.find("secret-value"), std::string::npos) << file;
        for (const char* name : kept) EXPECT_NE(env.find(std::string(name) + "=plain-value\n"), std::string::npos) << file << " " << name;
        EXPECT_NE(env.find("PATH="), std::string::npos) << file;
    }
    // Case is ignored. A name counts only as a whole: an added prefix (MY_), an added suffix
    // (_HINT) or a missing underscore makes it an ordinary setting.
    EXPECT_TRUE(IsCredentialSetting("CORVELLO_DEFAULT_ADS_PASSWORD"));
    for (const char* name : {"Corvello_Db_Password", "CORVELLO_PASSWORD", "PGPASSWORD", "pgpassword", "corvello_credentials_key"})
        EXPECT_TRUE(IsCredentialSetting(name)) << name;
    EXPECT_FALSE(IsCredentialSetting("PGPASSFILE"));
    EXPECT_FALSE(IsCredentialSetting("CORVELLOPASSWORD"));
    EXPECT_FALSE(IsCredentialSetting("CORVELLO_PASSWORD_HINT"));
    EXPECT_FALSE(IsCredentialSetting("MY_CORVELLO_CREDENTIALS_KEY"));
}

// The child writes 50,000,000 zero bytes without a line end, then "\ndone\n". ReadLines must hand
// that line on in pieces no longer than 64 KiB plus one read, and peak memory may rise by at most
// 16 pieces (1 MiB).
TEST(Process, AnOutputLineWithoutEndIsHandedOnInPiecesAndNeverHeldWhole) {
    constexpr std::size_t kBytes = 50 * 1000 * 1000;
    constexpr std::size_t kPiece = 64 * 1024;
    ChildProgram child({"/bin/sh", "-c", "head -c 50000000 /dev/zero; printf '\\ndone\\n'"});
    std::size_t total = 0, longest = 0;
    std::string last;
    const auto onLine = [&](ChildProgram::Stream, const std::string& line, bool) {
        total += line.size();
        longest = std::max(longest, line.size());
        last = line;
    };
    const kv::test::PeakMemoryGrowth memory;
    while (!child.Ended()) child.ReadLines(50, onLine);
    // Hands on whatever is still held after the child has ended; the last line is checked after
    // this.
    child.Flush(onLine);
    // 50,000,000 zero bytes plus the 4 of "done": the two newlines end lines and are not counted
    // as content.
    EXPECT_EQ(total, kBytes + 4);
    EXPECT_LT(longest, kPiece + 4096);  // a piece: the limit and at most one read past it
    EXPECT_EQ(last, "done");
    EXPECT_TRUE(memory.Below(16 * kPiece)) << memory.Bytes();
}

