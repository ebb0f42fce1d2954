// kvrun: runs any program as a service of the controller. Started as
//   kvrun /jobcode=CODE [SWITCHES] -- PROGRAM [ARGUMENTS]
// it keeps the service record CODE for the program and logs every line it prints
// (docs/services.md, "Supervising any program"; kvrun --help lists the switches).
#include <signal.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstring>

#include "ProgramService.h"
#include "data/Installation.h"
#include "util/FileUtil.h"
#include "util/SysInfo.h"

using namespace kv;

namespace {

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
    SetProgramArguments(arguments);
    try {
        const RunOptions options = ParseRunOptions(arguments);
        // The signals kvrun answers are let in only while it waits (ChildProgram::ReadLines), so
        // none is lost between a look at the flags and the wait.
        sigset_t handled;
        sigemptyset(&handled);
        for (int s : {SIGTERM, SIGINT, SIGHUP, SIGUSR1, SIGCHLD}) sigaddset(&handled, s);
        ::sigprocmask(SIG_BLOCK, &handled, nullptr);
        struct sigaction action {};
        action.sa_handler = OnStopSignal;
        sigemptyset(&action.sa_mask);
        for (int s : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(s, &action, nullptr);
        action.sa_handler = OnRecordSignal;
        ::sigaction(SIGUSR1, &action, nullptr);
        // The end of a process of the program's tree ends the wait for its output.
        action.sa_handler = [](int) {};
        ::sigaction(SIGCHLD, &action, nullptr);
        // One kvrun runs beside every supervised program: SQLite takes its memory as it needs it,
        // without the slots and pages each connection would reserve up front.
        ::sqlite3_config(SQLITE_CONFIG_LOOKASIDE, 0, 0);
        ::sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0);
        StartInstallation({{}, "KVRUN", {}, false});
        JobCtrl_Table table;
        table.Open(Installation().serverType,
                   options.jobCtrlPath.empty() ? Installation().sharedFolder : AddBackslash(options.jobCtrlPath));
        return ProgramService(options, table).Run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kvrun: %s\n", e.what());
        return 1;
    }
}
