// A second program for the log viewer's tests: appends one line to a daily log table, as any
// program of the system writes its log, and ends. log_line_writer FOLDER TABLE LEVEL MESSAGE
#include <string>

#include "data/CommLogTable.h"

int main(int argc, char** argv) {
    if (argc != 5) return 2;
    kv::CommLog_Table log;
    log.OpenLog(0, argv[1], argv[2], false);
    kv::WriteCtrlLog(log, std::stoi(argv[3]), argv[4]);
    return 0;
}
