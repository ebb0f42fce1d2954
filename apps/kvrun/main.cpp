// kvrun: runs any program as a service of the controller. Started as
//   kvrun /jobcode=CODE [/grace=SECONDS] -- PROGRAM [ARGUMENTS]
// it keeps the service record CODE for the program and logs every line it prints
// (docs/services.md, "Supervising any program").
#include <signal.h>

#include <cstdio>

#include "ProgramService.h"
#include "data/Installation.h"
#include "util/FileUtil.h"
#include "util/SysInfo.h"

using namespace kv;

namespace {

void OnStopSignal(int) { ProgramService::RequestStop(); }

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    SetProgramArguments(arguments);
    try {
        const RunOptions options = ParseRunOptions(arguments);
        struct sigaction action {};
        action.sa_handler = OnStopSignal;
        sigemptyset(&action.sa_mask);
        for (int s : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(s, &action, nullptr);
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
