#pragma once
// ProgramService: keeps a service record on behalf of an ordinary program. It answers the
// record protocol (STOPFLAG cleared, PID, STATUS, the activity stamp while the program lives),
// turns a stop request into SIGTERM and, after the grace period, SIGKILL to everything the
// program started, writes every line the program prints into the service's daily log table (the
// lines of one read in one transaction, synced to disk at most every kLogSyncEvery) and records
// how the program ended, or starts it again (/restart). It sleeps until the program prints or ends, a signal arrives or the activity stamp
// is due. One run per service at a time: a lock file in the service's log folder turns a second
// launch away. A database server that goes away (stopped, restarted) does not end the program:
// its lines wait in memory until the tables can be opened again.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "RunOptions.h"
#include "data/TableClasses.h"
#include "platform/ChildProgram.h"
#include "platform/OwnWindow.h"

namespace kv {

class ProgramService {
public:
    explicit ProgramService(RunOptions options);
    // Runs the program to its end; returns kvrun's exit code.
    int Run();
    // From signal handlers (they only set a flag): a stop, and a request to read the record now.
    static void RequestStop();
    static void RequestRecordCheck();

    // How often the activity stamp is written and the record read for a stop asked by a program
    // that sends no signal.
    static constexpr auto kStampEvery = std::chrono::seconds(60);
    // How long a program started with /notify has to report READY=1: the controller's own wait
    // for a service to load.
    static constexpr auto kReadyWithin = std::chrono::seconds(15);
    // The restart delay: 1 s, doubled after each start up to this; back to 1 s after a run as long.
    static constexpr auto kMaxRestartDelay = std::chrono::seconds(60);
    // The log table's commits are read by others at once but synced to disk at most this often
    // while lines come (at the next line after it, else with the activity stamp) and at the end.
    static constexpr auto kLogSyncEvery = std::chrono::seconds(10);

private:
    enum class Outcome { Stopped, Ended, NoStart, NotReady };
    // What a record write stands for: the start (STOPFLAG cleared; the PID unless readiness is
    // awaited), readiness (the PID), the activity stamp, the end.
    enum class Stage { Start, Ready, Active, Stop };
    struct Line {
        int level;
        std::string text, date, time;
        bool continued;
    };

    bool TakeRunLock();
    void OpenLog();
    void Log(int level, const std::string& message);
    // After a commit to the log table: syncs it when `now`, or when the last sync is kLogSyncEvery
    // old.
    void LogWritten(bool now);
    // Syncs the log table's commits not synced yet.
    void SyncLog();
    // Run, but for the log's last sync.
    int RunService();
    // Writes the lines collected from the program since the last write, in one transaction.
    void WriteLines();
    // Runs `step` on the service control table, opened for it and closed after it.
    void WithRecord(const std::function<void(JobCtrl_Table&)>& step);
    void WriteRecord(const std::string& status, Stage stage);
    void WriteRecord(JobCtrl_Table& table, const std::string& status, Stage stage);
    // The sd_notify socket (/notify): an abstract name, given to the program in NOTIFY_SOCKET.
    void OpenNotifySocket();
    // Handles the messages the program's tree sent to it.
    void ReadNotifications();
    // Runs a step that reaches the tables; false when the database server is out of reach (the
    // tables are then closed, and each later step first tries to open them again).
    bool Reached(const std::function<void()>& step);
    void Collect(int level, const std::string& line, bool continued);
    // Waits for the program (or, with /forking, everything it started) to end or a stop.
    Outcome RunProgram();
    // Sleeps `delay` unless a stop comes first; true when it did.
    bool StopDuring(std::chrono::milliseconds delay);
    bool CheckStop(bool stampDue);
    void Purge();

    RunOptions o_;
    std::string recordFolder_;  // of the service control table
    std::string logFolder_, logDay_;
    std::vector<Line> lines_;
    bool serverLost_ = false;
    bool logUnsynced_ = false;
    std::chrono::steady_clock::time_point logSynced_;
    bool linesSinceStamp_ = false;  // lines written since the last activity stamp
    long long linesDropped_ = 0;  // past the bound of lines waiting for the server
    int lockFd_ = -1;
    std::unique_ptr<OwnWindow> window_;
    std::unique_ptr<ChildProgram> child_;
    ChildProgram::LineHandler toLog_;
    std::chrono::steady_clock::time_point nextStamp_;
    int notifyFd_ = -1;
    bool ready_ = false;
    bool watchdog_ = false, watchdogSinceStamp_ = false;  // WATCHDOG=1 seen at all, and since the stamp
};

}  // namespace kv
