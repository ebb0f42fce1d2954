// kvlogv: the log viewer: a window on the daily log tables, or with --print the lines of one table
// on stdout (docs/kvlogv.md).
#include <QApplication>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "logtext/LogLines.h"
#include "kvlogv/LogViewerWindow.h"
#include "util/DateText.h"
#include "util/Exceptions.h"
#include "util/StrUtil.h"
#include "util/SysInfo.h"

using namespace kv;

namespace {

// Printed on stdout for --help, -h or /? and after the error line on stderr for an unknown
// argument.
constexpr const char* kUsage =
    "Usage: kvlogv /Path=FOLDER [/Filename=NAME] [--screenshot=FILE]\n"
    "       kvlogv --print /Path=FOLDER [/Filename=NAME] [--follow] [--level=N]\n"
    "Opens the log viewer window on a log folder, or with --print writes the lines of a daily log\n"
    "table to stdout, one per line.\n"
    "  /Path=FOLDER       the folder of the log tables (a program's or a service's log folder, or the logs folder)\n"
    "  /Filename=NAME     the table, for example 261216.adt (any case; default: today's)\n"
    "  --screenshot=FILE  writes a picture of the window to FILE (PNG) and ends\n"
    "  --follow           keeps printing the lines other programs append\n"
    "  --level=N          only lines of level N or higher (0 information, 1 warning, 2 error)\n";

// Without a screenshot file this runs the event loop until the window closes; with one it never
// enters the loop and returns 1 if the PNG cannot be saved, else 0.
int RunWindow(int argc, char** argv, const std::string& folder, const std::string& fileName, const std::string& screenshot) {
    QApplication app(argc, argv);
    TFormLogView window(folder, fileName);
    window.show();
    if (screenshot.empty()) return QApplication::exec();
    // One pass of pending events lets the shown window lay out and paint before grab() takes its
    // picture.
    QApplication::processEvents();
    if (!window.grab().save(QString::fromStdString(screenshot), "PNG")) {
        std::fprintf(stderr, "kvlogv: cannot write %s\n", screenshot.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    bool print = false;
    std::string screenshot;
    LogPrintOptions options;
    std::vector<std::string> switches;
    // The arguments may come in any order; a help argument anywhere ends the program at once with
    // 0, before any check below.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h" || arg == "/?") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--print") {
            print = true;
        } else if (arg.rfind("--screenshot=", 0) == 0 && arg.size() > 13) {
            screenshot = arg.substr(13);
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
    // The switches must be registered before CmdLineHasSwitch can find /Path= or /Filename=.
    SetProgramArguments(switches);
    std::string folder, fileName;
    if (!CmdLineHasSwitch("/Path=", folder) || Trim(folder).empty()) {
        std::fprintf(stderr, "kvlogv: /Path=FOLDER is required\n");
        return 2;
    }
    // The check above leaves folder non-empty, so back() is valid; "/var/logs" becomes
    // "/var/logs/".
    if (folder.back() != '/') folder += '/';
    const bool named = CmdLineHasSwitch("/Filename=", fileName) && !Trim(fileName).empty();
    // The window gets "" when no name was given and picks its own table; --follow and --level
    // apply only with --print.
    if (!print) return RunWindow(argc, argv, folder, named ? fileName : "", screenshot);
    // Print mode defaults to today's table, named by the date in YYMMDD form, which FindLogTable
    // then looks up in the folder.
    if (!named) fileName = DateToYYMMDD(TodayText());
    // Exit codes: 2 for bad arguments, 3 for an EVeltError (caught first), 1 for any other
    // std::exception, 0 after the lines are printed.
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
