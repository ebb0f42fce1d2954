#pragma once
// The controller's core: the supervision cycle, the service actions and the schedules. It runs
// without a display: processes and windows through the Platform, questions through ConfirmMsg,
// time through the clock; the window binds it to its timers, menus and status bar through
// ControllerView.
#include <functional>
#include <map>
#include <set>
#include <string>

#include "data/CommLogTable.h"
#include "data/TableClasses.h"
#include "platform/Platform.h"

namespace kv {

// The identity of this installation in its services' markers (ServiceMarker): its root folder,
// absolute, links resolved, so that every controller of the installation names it alike.
std::string InstallationIdentity();
// The start the current service record holds (STARTDATE, STARTTIME), which the running test
// compares with a process's start where the marker cannot be read; none when blank or not a
// date and time.
std::optional<LocalTime> RecordedStart(TKstAdsTable& table);

// What the core asks of the window.
class ControllerView {
public:
    virtual ~ControllerView() = default;
    // Status bar panel 1 (checks on/off) or 2 (what is being done). A window may show only the
    // texts that stand long enough to be read.
    virtual void ShowStatusText(int panel, const std::string& text) = 0;
    virtual void Minimize() = 0;
    // The grid shows the data module's table again.
    virtual void RefreshGrid() = 0;
    // TimerServiceCheck and the watchdog TimerCheckTimer.
    virtual void SetServiceCheckTimer(bool enabled, int intervalMs) = 0;
    virtual void SetWatchdogTimer(bool enabled) = 0;
};

// The marker the service `code` of this installation is started with: its code and the root
// folder, absolute, links resolved, so every program of the installation names it alike.
ServiceMarker ServiceMarkerOf(const std::string& code);

class TCtrlCore {
public:
    // `grid` is the data module's service control table (the operator's current row),
    // `privateJobCtrl` the window's second object on it, which the supervision passes walk (it
    // never waits for a record lock: a record another program holds is left for the next
    // tick), `ctrlLog` the controller's log table.
    TCtrlCore(Platform& platform, ControllerView& view, TSchemaTable& grid, TSchemaTable& privateJobCtrl,
              CommLog_Table& ctrlLog);
    ~TCtrlCore();
    TCtrlCore(const TCtrlCore&) = delete;
    TCtrlCore& operator=(const TCtrlCore&) = delete;

    // --- Supervision ------------------------------------------------------------------------
    void EnableChecks();
    void DisableChecks();
    void TimerServiceCheckTimer();
    void TimerCheckTimerTimer();
    void CheckServices(TSchemaTable& table);
    bool ServiceIsRunning(TSchemaTable& table);
    void UpdateLoaded(TSchemaTable& table);
    void CheckResponding(TSchemaTable& table);
    void CheckCrashed(TSchemaTable& table);
    void CheckDailyRestart(TSchemaTable& table);
    void StartAutomaticServices(TSchemaTable& table);
    void ResetServiceRecords(TSchemaTable& table);
    bool AnyServiceRunning(TSchemaTable& table);

    // --- Closing the controller -------------------------------------------------------------------
    // The close question: true when the window may close (checks then stay off); on a refusal
    // the checks run again. Answering that running services close too runs Close All Services.
    bool FormCloseQuery();
    // The controller ends: "ended" in its log.
    void FormClose();

    // --- Actions and commands -------------------------------------------------------------------
    void StartService(TSchemaTable& table);
    void StopService(TSchemaTable& table);
    // Start, Close and Kill act on the grid's record. One that another program holds locked (an
    // operator editing the service) is refused at once with "Job Control record currently
    // locked" and nothing is changed; the command never waits for the lock.
    void StartServiceCommand();
    void StartAllServices();
    void CloseService();
    void CloseAllServices();
    void KillNonRespondingService();
    void ShowService(bool show);
    void ShowAllServices(bool show);
    void RowDoubleClick();

    // --- Schedules ------------------------------------------------------------------------------
    void CheckSchedule(TSchemaTable& table);
    void LaunchScheduled(TSchemaTable& table);

    // --- The controller's own log ---------------------------------------------------------------
    // Creates `folder` when missing and opens today's log table in it (LogDate := today).
    void OpenCtrlLog(const std::string& folder);
    // At the first call on a new day: the log moves to the new day's table and the controller's
    // log tables older than 60 days are deleted.
    void FollowLogDay();
    const std::string& LogDate() const { return logDate_; }
    // A line in the controller's log. A log that cannot be opened or written (disk full, a
    // read-only folder) never stops the controller: the failure is reported once (stderr and
    // the error file when it can be written), the line is dropped, and writing resumes with
    // the first line the log takes again.
    void WriteCtrlLog(int level, const std::string& message);

    bool FirstCheck() const { return firstCheck_; }
    void SetFirstCheck(bool first) { firstCheck_ = first; }
    bool StartingAll() const { return startingAll_; }
    bool ChecksEnabled() const { return checksEnabled_; }
    // A supervision pass (a tick's, or the one a command ends with) is running, and waiting:
    // its waits let timer events in. The window's clock work waits for its end.
    bool InPass() const { return inPass_; }
    // A pass or a command is under way (ChecksPaused counts the commands): the control
    // channel holds its requests until neither is.
    bool Busy() const { return inPass_ || paused_ > 0; }
    void CountPause(int delta) { paused_ += delta; }
    // Without a display no window is ever seen: a server program counts as running while its
    // recorded PID lives, a program that is not a server program while the process this
    // controller started it under lives.
    void SetWindowless(bool windowless) { windowless_ = windowless; }
    // Also gets every text of status panel 2 (what is being done), as kvctl shows it while it
    // waits for a command of its own; empty: none.
    void SetProgressListener(std::function<void(const std::string&)> listener) { progress_ = std::move(listener); }

private:
    void ShowStatusText(int panel, const std::string& text);
    void RefuseLockedRecord();
    bool Empty(TSchemaTable& table);
    void Reread(TSchemaTable& table);
    // The process of the current service: its recorded PID, else the PID this controller
    // started it under; 0 when neither is known.
    pid_t ServicePid(TSchemaTable& table);
    std::optional<WindowId> FindServiceWindow(TSchemaTable& table);
    // Waits (556 ms steps, at most `waits`) while the service counts as running; true when it
    // still runs.
    bool WaitWhileRunning(TSchemaTable& table, int waits);
    // Waits `ticks` (55 ms each); what the pass knew of record locks and processes is learnt
    // again after.
    void Wait(long long ticks);
    // Whether another program holds the table's current record. A pass over the private table
    // (which never waits for a lock) learns the locks of all its records at once, and again
    // after each wait; a record locked meanwhile refuses the pass's write at once, as before.
    bool LockedByOther(TSchemaTable& table);
    // The process test of ServiceIsRunning, without the flags it clears.
    bool TestProcess(TSchemaTable& table);
    // The pass acted on a process (started, signalled, ended, closed a window): the next running
    // test looks again.
    void ForgetProcesses() { processTest_.reset(); }
    // Runs the supervision steps of the table's current record on their own: a record another
    // program holds locked is left for the next tick; a value that cannot be used (a date no
    // calendar has, a time that is no time) is reported once per record and value (error file
    // and log) and the pass goes on with the next record. Engine errors end the pass.
    void SuperviseRecord(TSchemaTable& table, const std::function<void()>& steps);
    void ReportRecordProblem(const std::string& code, const std::string& problem);
    // The marker the service `code` of this installation is started with.
    ServiceMarker MarkerOf(const std::string& code);
    // "CODE: PID N is another program now" in the log, once per service and PID.
    void ReportOtherProgram(const std::string& code, pid_t pid);
    // Ends what earlier runs of the table's current service left running (the processes that
    // carry its marker), unless the process the service is known by (ServicePid) still runs
    // and carries it: then its run has not ended. Whoever started those runs, this controller
    // or one before it.
    void EndLeftovers(TSchemaTable& table);
    // Tells a kvrun service that its stop flag is set, so it stops at once instead of at its next
    // look at its record (docs/services.md). Only kvrun is told: the signal would end most programs.
    void TellRuntimeOfStop(TSchemaTable& table);
    void ReportLogFailure(const std::string& problem);
    // Opens today's log table when it is not open; false when that fails (reported).
    bool EnsureLogOpen();
    // "systemctl ACTION -- UNIT" for the system service `code` (its unit is CODE without the
    // blanks around it); empty when done, else why not (a code that cannot name a unit is
    // refused without running systemctl).
    std::string ControlUnit(const std::string& action, const std::string& code);

    Platform& platform_;
    ControllerView& view_;
    TSchemaTable& grid_;
    TSchemaTable& private_;
    CommLog_Table& log_;
    bool firstCheck_ = true;
    bool startingAll_ = false;
    bool checksEnabled_ = false;
    bool windowless_ = false;
    bool inPass_ = false;  // a supervision pass is running (its waits let timer events in)
    int paused_ = 0;       // ChecksPaused objects alive
    std::map<std::string, pid_t> launched_;  // CODE -> the PID this controller started it under
    std::map<std::string, pid_t> otherPrograms_;  // CODE -> its recorded PID last found held by another program
    std::string identityRoot_, installationIdentity_;  // the root folder the marker's identity was worked out for
    std::string logFolder_, logDate_;
    bool logFailing_ = false;                // the failure is reported; reported again after a success
    std::set<std::string> reportedProblems_;  // CODE + problem, each reported once
    std::function<void(const std::string&)> progress_;
    // The private table's record locks as the pass learnt them; none taken (engine that tells
    // record by record) asks the table each time.
    std::optional<LockedRecords> passLocks_;
    bool passLocksTaken_ = false;
    // While a supervision step visits a record (SuperviseRecord): the last running test of it and
    // the record fields it read.
    struct ProcessTest {
        const TSchemaTable* table;
        long long recNo;
        std::string tested;
        bool running;
    };
    bool visiting_ = false;
    std::optional<ProcessTest> processTest_;
};

}  // namespace kv
