// kvrun: runs any program as a service of the controller. Started as
//   kvrun /jobcode=CODE [SWITCHES] -- PROGRAM [ARGUMENTS]
// it keeps the service record CODE for the program and logs every line it prints
// (docs/services.md, "Supervising any program"; kvrun --help lists the switches).
#include <signal.h>
#include <sqlite3.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ProgramService.h"
#include "data/Installation.h"
#include "platform/ServiceMarker.h"
#include "util/SysInfo.h"

using namespace kv;

namespace {

// glibc keeps a few freed blocks of each small size for the thread's next requests (its tcache),
// and no trim gives them back: after each look at the service record they would hold some 200 kB
// of heap in every idle kvrun. That cache is set off only by a setting read when the process
// starts, so kvrun starts itself again once with it, and then gives the program the environment
// kvrun was started with. Should that start fail, kvrun runs on with the cache.
constexpr char kTunables[] = "GLIBC_TUNABLES";
constexpr char kSavedTunables[] = "KVRUN_GLIBC_TUNABLES";  // "=VALUE" when set, "" when not
constexpr char kNoCache[] = "glibc.malloc.tcache_count=0";

void StartWithoutMallocCache(char** argv) {
    if (const char* saved = std::getenv(kSavedTunables)) {
        if (saved[0] == '=') ::setenv(kTunables, saved + 1, 1);
        else ::unsetenv(kTunables);
        ::unsetenv(kSavedTunables);
        return;
    }
    const bool set = std::getenv(kTunables) != nullptr;
    const std::string original = set ? std::getenv(kTunables) : "";
    ::setenv(kSavedTunables, set ? ("=" + original).c_str() : "", 1);
    ::setenv(kTunables, (original.empty() ? std::string(kNoCache) : original + ":" + kNoCache).c_str(), 1);
    ::execv("/proc/self/exe", argv);
    if (set) ::setenv(kTunables, original.c_str(), 1);
    else ::unsetenv(kTunables);
    ::unsetenv(kSavedTunables);
}

void OnStopSignal(int) { ProgramService::RequestStop(); }
void OnRecordSignal(int) { ProgramService::RequestRecordCheck(); }

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    for (const std::string& a : arguments) {
        if (a == "--") break;
        if (a == "--help" || a == "-h") {
            std::fputs(kRunUsage, stdout);
            return 0;
        }
        if (a == "--version") {
            std::puts("kvrun 6.00");
            return 0;
        }
    }
    StartWithoutMallocCache(argv);
    SetProgramArguments(arguments);
    try {
        const RunOptions options = ParseRunOptions(arguments);
        // The signals kvrun answers are let in only while it waits (ChildProgram::ReadLines), so
        // none is lost between a look at the flags and the wait.
        sigset_t handled;
        sigemptyset(&handled);
        for (int s : {SIGTERM, SIGINT, SIGHUP, kRuntimeRecordSignal, SIGCHLD}) sigaddset(&handled, s);
        ::sigprocmask(SIG_BLOCK, &handled, nullptr);
        struct sigaction action {};
        action.sa_handler = OnStopSignal;
        sigemptyset(&action.sa_mask);
        for (int s : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(s, &action, nullptr);
        action.sa_handler = OnRecordSignal;
        ::sigaction(kRuntimeRecordSignal, &action, nullptr);
        // The end of a process of the program's tree ends the wait for its output.
        action.sa_handler = [](int) {};
        ::sigaction(SIGCHLD, &action, nullptr);
        // One kvrun runs beside every supervised program: SQLite takes its memory as it needs it,
        // without the slots and pages each connection would reserve up front.
        ::sqlite3_config(SQLITE_CONFIG_LOOKASIDE, 0, 0);
        ::sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0);
        StartInstallation({{}, "KVRUN", {}, false});
        return ProgramService(options).Run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kvrun: %s\n", e.what());
        return 1;
    }
}
