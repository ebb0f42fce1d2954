#pragma once
// ProgramService: keeps a service record on behalf of an ordinary program. It answers the
// record protocol (STOPFLAG cleared, PID, STATUS, the activity stamp while the program lives),
// turns a stop request into SIGTERM and, after the grace period, SIGKILL to the program's
// process group, writes every line the program prints into the service's daily log table (the
// lines of one read in one transaction) and records how the program ended. One run per service
// at a time: a lock file in the service's log folder turns a second launch away. A database
// server that goes away (stopped, restarted) does not end the program: its lines wait in memory
// until the tables can be opened again.
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "RunOptions.h"
#include "data/TableClasses.h"
#include "platform/ChildProgram.h"
#include "platform/OwnWindow.h"

namespace kv {

class ProgramService {
public:
    ProgramService(RunOptions options, JobCtrl_Table& table);
    // Runs the program to its end; returns kvrun's exit code.
    int Run();
    // Asks the running program to stop (from a signal handler: only sets a flag).
    static void RequestStop();

private:
    bool TakeRunLock();
    void OpenLog();
    void Log(int level, const std::string& message);
    // Writes the lines collected from the program since the last write, in one transaction.
    void WriteLines();
    void Rest(TKstAdsTable& table);
    void WriteRecord(const std::string& status, bool started, bool stopped);
    bool StopRequested();
    // Runs a step that reaches the tables; false when the database server is out of reach (the
    // tables are then closed, and each later step first tries to open them again).
    bool Reached(const std::function<void()>& step);
    void Collect(int level, const std::string& line);

    RunOptions o_;
    JobCtrl_Table& t_;
    std::string logFolder_, logDay_;
    std::vector<std::pair<int, std::string>> lines_;  // level, text
    bool serverLost_ = false;
    long long linesDropped_ = 0;  // past the bound of lines waiting for the server
    int lockFd_ = -1;
    std::unique_ptr<OwnWindow> window_;
};

}  // namespace kv
