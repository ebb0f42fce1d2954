// kvlogv: the log viewer. Its terminal mode prints a daily log table (docs/kvlogv.md).
#include <cstdio>
#include <cstring>
#include <iostream>

#include "kvlogv/LogLines.h"
#include "util/DateText.h"
#include "util/Exceptions.h"
#include "util/StrUtil.h"
#include "util/SysInfo.h"

using namespace kv;

namespace {

constexpr const char* kUsage =
    "Usage: kvlogv --print /Path=FOLDER [/Filename=NAME] [--follow] [--level=N]\n"
    "Writes the lines of a daily log table to stdout, one per line.\n"
    "  /Path=FOLDER     the folder of the log tables (a program's or a service's log folder)\n"
    "  /Filename=NAME   the table, for example 261216.adt (any case; default: today's)\n"
    "  --follow         keeps printing the lines other programs append\n"
    "  --level=N        only lines of level N or higher (0 information, 1 warning, 2 error)\n"
    "The log window is not built yet: without --print kvlogv says so and ends with exit code 2.\n";

}  // namespace

int main(int argc, char** argv) {
    bool print = false;
    LogPrintOptions options;
    std::vector<std::string> switches;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h" || arg == "/?") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--print") {
            print = true;
        } else if (arg == "--follow" || arg == "-f") {
            options.follow = true;
        } else if (arg.rfind("--level=", 0) == 0 && arg.size() == 9 && std::isdigit(static_cast<unsigned char>(arg[8]))) {
            options.minimumLevel = arg[8] - '0';
        } else if (!arg.empty() && arg[0] == '/') {
            switches.push_back(arg);
        } else {
            std::fprintf(stderr, "kvlogv: unknown argument %s\n%s", arg.c_str(), kUsage);
            return 2;
        }
    }
    if (!print) {
        std::fputs("kvlogv: the log window is not available yet; use --print (kvlogv --help)\n", stderr);
        return 2;
    }
    SetProgramArguments(switches);
    std::string folder, fileName;
    if (!CmdLineHasSwitch("/Path=", folder) || Trim(folder).empty()) {
        std::fprintf(stderr, "kvlogv: /Path=FOLDER is required\n");
        return 2;
    }
    if (folder.back() != '/') folder += '/';
    if (!CmdLineHasSwitch("/Filename=", fileName) || Trim(fileName).empty()) fileName = DateToYYMMDD(TodayText());
    try {
        PrintLog(folder, FindLogTable(folder, fileName), options, std::cout);
        return 0;
    } catch (const EVeltError& error) {
        std::fprintf(stderr, "kvlogv: %s\n", error.what());
        return 3;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "kvlogv: %s\n", error.what());
        return 1;
    }
}
