// kvrun: runs any program as a service of the controller. Started as
//   kvrun /jobcode=CODE [/grace=SECONDS] -- PROGRAM [ARGUMENTS]
// it keeps the service record CODE for the program and logs every line it prints
// (docs/services.md, "Supervising any program").
#include <signal.h>
#include <sqlite3.h>

#include <cstdio>

#include "ProgramService.h"
#include "data/Installation.h"
#include "util/FileUtil.h"
#include "util/SysInfo.h"

using namespace kv;

namespace {

void OnStopSignal(int) { ProgramService::RequestStop(); }

constexpr const char* kUsage =
    "Usage: kvrun /jobcode=CODE [/grace=SECONDS] -- PROGRAM [ARGUMENTS]\n"
    "Runs PROGRAM as the service CODE of the Service Controller: keeps its service record (PID, status,\n"
    "activity stamp), logs every line it prints to the service's daily log and stops it on the record's\n"
    "stop flag. The controller starts it for a service whose PROGRAM is kvrun, with PARAMS as the rest.\n"
    "  /jobcode=CODE        the service record\n"
    "  /grace=SECONDS       how long a stopped program may take before SIGKILL (default 10)\n"
    "  /JobCtrlPath=FOLDER  the folder of the service control table (scheduled launches give it)\n"
    "  -- PROGRAM ARGUMENTS the program and its arguments; a name without a slash is looked up in PATH\n"
    "  --help               this text\n"
    "See docs/services.md, \"Supervising any program\".\n";

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    SetProgramArguments(arguments);
    try {
        const RunOptions options = ParseRunOptions(arguments);
        struct sigaction action {};
        action.sa_handler = OnStopSignal;
        sigemptyset(&action.sa_mask);
        for (int s : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(s, &action, nullptr);
        // The end of the program interrupts the wait for its output (poll is never restarted);
        // any other call it meets goes on.
        action.sa_handler = [](int) {};
        action.sa_flags = SA_RESTART;
        ::sigaction(SIGCHLD, &action, nullptr);
        // One kvrun runs beside every supervised program: SQLite takes its memory as it needs it,
        // without the slots and pages each connection would reserve up front.
        ::sqlite3_config(SQLITE_CONFIG_LOOKASIDE, 0, 0);
        ::sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0);
        StartInstallation({{}, "KVRUN", {}});
        JobCtrl_Table table;
        table.Open(Installation().serverType,
                   options.jobCtrlPath.empty() ? Installation().sharedFolder : AddBackslash(options.jobCtrlPath));
        return ProgramService(options, table).Run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kvrun: %s\n", e.what());
        return 1;
    }
}
