#include "controller/ControllerCore.h"

#include <signal.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <utility>

#include "controller/ChecksPaused.h"
#include "data/AdsError.h"
#include "data/Installation.h"
#include "data/ServiceRecord.h"
#include "data/WriteBatch.h"
#include "logging/ComLog.h"
#include "logging/LogTablePurge.h"
#include "logging/Reconnect.h"
#include "util/DateText.h"
#include "util/Dialogs.h"
#include "util/ErrorFile.h"
#include "util/FileUtil.h"
#include "util/MessagePump.h"
#include "util/ScopeExit.h"
#include "util/StrUtil.h"
#include "util/SysInfo.h"
#include "util/Trace.h"
#include "platform/Process.h"
#include "platform/ResidentMemory.h"

namespace kv {

namespace R = ServiceRecord;

namespace {

// MODE and STATUS of the table's current record, read by the record's own rules.
R::Mode ModeOf(TKstAdsTable& t) { return R::ModeForSupervision(t.vStr(R::kMode)); }
R::Status StatusOf(TKstAdsTable& t) { return R::ParseStatus(t.vStr(R::kStatus)); }

// Records reset per commit at start-up: few disk syncs, and services that write their records
// meanwhile wait only for one batch.
constexpr std::size_t kResetBatchSize = 500;

// Runs a supervision write and drops it when it fails, to be tried again on the next tick. The
// table layer ends a failed write whole (the edit cancelled, its record lock released), so the
// pass's next move has nothing pending to post and goes on; the failure is traced and counted.
template <typename F>
void Quietly(F&& action) {
    try {
        action();
    } catch (const std::exception&) {
        TraceIgnored("supervision write dropped");
    }
}

double StampAge(TSchemaTable& t) {
    try {
        return HoursFromTo(t.vStr(R::kActiveDate), t.vStr(R::kActiveTime), TodayText(), NowTimeText());
    } catch (const std::exception&) {
        return 0;  // an unreadable stamp counts as fresh
    }
}

}  // namespace

std::string InstallationIdentity() {
    const std::string root = RemoveBackslash(Installation().rootFolder);
    std::error_code error;
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(root, error);
    return AddBackslash(error || root.empty() ? root : canonical.string());
}

std::optional<LocalTime> RecordedStart(TKstAdsTable& table) {
    const std::string date = Trim(table.vStr(R::kStartDate));
    if (IsBlankDate(date)) return std::nullopt;
    try {
        return StrToDateTime(date + " " + Trim(table.vStr(R::kStartTime)));
    } catch (const std::exception&) {
        return std::nullopt;  // a stamp that is no date and time proves nothing
    }
}

TCtrlCore::TCtrlCore(Platform& platform, ControllerView& view, TSchemaTable& grid, TSchemaTable& privateJobCtrl,
                     CommLog_Table& ctrlLog)
    : platform_(platform), view_(view), grid_(grid), private_(privateJobCtrl), log_(ctrlLog) {
    private_.SetRetryLimit(-1);  // a lock another holds is refused at once, never waited for
    // The process-wide log is not open in the controller: a reconnect's lines go to its own.
    SetReconnectLog([this](const std::string& line) { WriteCtrlLog(2, line); });
}

TCtrlCore::~TCtrlCore() { SetReconnectLog({}); }

// --- The controller's own log -------------------------------------------------------------------

void TCtrlCore::ReportLogFailure(const std::string& problem) {
    if (logFailing_) return;
    logFailing_ = true;
    const std::string text = "Cannot write the controller's log " + logFolder_ + ": " + ReplaceString(problem, "\r", " ");
    std::fprintf(stderr, "%s: %s\n", LowerCase(Installation().programId.empty() ? "kvctrl" : Installation().programId).c_str(),
                 text.c_str());
    std::fflush(stderr);
    try {
        WriteErrorFile(Installation().programId, "", text, 2, -1, false);
    } catch (const std::exception&) {  // the error file may be on the same full disk
        TraceIgnored("the error file");
    }
}

bool TCtrlCore::EnsureLogOpen() {
    if (log_.Active()) return true;
    if (logFolder_.empty()) return false;  // not opened yet: the caller's table is the log
    try {
        ForceDirectory(logFolder_);
        log_.OpenLog(Installation().serverType, logFolder_, DateToYYMMDD(logDate_), false);
        return true;
    } catch (const std::exception& e) {
        ReportLogFailure(e.what());
        return false;
    }
}

void TCtrlCore::WriteCtrlLog(int level, const std::string& message) {
    if (!EnsureLogOpen()) return;
    try {
        kv::WriteCtrlLog(log_, level, message);
        logFailing_ = false;
    } catch (const std::exception& e) {
        ReportLogFailure(e.what());
    }
}

void TCtrlCore::OpenCtrlLog(const std::string& folder) {
    logFolder_ = folder;
    logDate_ = TodayText();
    EnsureLogOpen();
}

void TCtrlCore::FollowLogDay() {
    if (TodayText() == logDate_) return;
    if (log_.Active()) log_.CloseTable();
    logDate_ = TodayText();
    if (!EnsureLogOpen()) return;
    try {
        PurgeOldLogTables(logFolder_, 60, log_.StorageEngine());
    } catch (const std::exception& e) {
        ReportLogFailure(e.what());
    }
}

void TCtrlCore::ShowStatusText(int panel, const std::string& text) {
    view_.ShowStatusText(panel, text);
    if (panel == 2 && progress_ && !text.empty()) progress_(text);
}

bool TCtrlCore::Empty(TSchemaTable& table) {
    if (!table.Active()) return true;
    if (table.RecNo() != 0) return false;
    table.First();
    return table.Eof();
}

void TCtrlCore::Reread(TSchemaTable& table) {
    if (table.Active() && table.RecNo() != 0) table.Refresh();
}

pid_t TCtrlCore::ServicePid(TSchemaTable& table) {
    if (const pid_t pid = PidFromText(table.vStr(R::kPid)); pid > 0) return pid;
    const auto started = launched_.find(UpperCase(Trim(table.vStr(R::kCode))));
    return started == launched_.end() ? 0 : started->second;
}

std::optional<WindowId> TCtrlCore::FindServiceWindow(TSchemaTable& table) {
    return platform_.FindWindowByTitle(table.vStr(R::kCode), ServicePid(table));
}

bool TCtrlCore::WaitWhileRunning(TSchemaTable& table, int waits) {
    bool running = ServiceIsRunning(table);
    for (int i = 0; i < waits && running; ++i) {
        Wait(10);
        running = ServiceIsRunning(table);
    }
    return running;
}

// --- Supervision --------------------------------------------------------------------------------

void TCtrlCore::EnableChecks() {
    if (startingAll_) return;
    view_.SetServiceCheckTimer(true, 5000);
    checksEnabled_ = true;
    ShowStatusText(1, "Check services enabled");
    view_.SetWatchdogTimer(false);
}

void TCtrlCore::DisableChecks() {
    view_.SetServiceCheckTimer(false, 5000);
    checksEnabled_ = false;
    ShowStatusText(1, "Check services disabled");
    view_.SetWatchdogTimer(true);
}

void TCtrlCore::TimerCheckTimerTimer() {
    LogMsg("Timer was re-enabled after 2 minutes", 0, false);
    EnableChecks();
}

void TCtrlCore::TimerServiceCheckTimer() {
    // A tick that arrives inside a pass's own waits (the watchdog may have switched checks on
    // again) is dropped: passes never nest.
    if (inPass_) return;
    // Services that ended are reaped on every tick, so none lingers as a zombie.
    platform_.ReapChildren();
    // While the tables are closed for a reconnect, the services run on unwatched.
    if (Reconnecting() || Empty(grid_)) return;
    ChecksPaused paused(*this);
    inPass_ = true;
    const ScopeExit after([&] {
        inPass_ = false;
        // Started: what only the start needed (most of the libraries' pages) goes back.
        if (std::exchange(firstCheck_, false)) GiveBackStartupPages();
        ShowStatusText(2, "");
    });
    std::string unused;
    if (firstCheck_ && !CmdLineHasSwitch("/nostart", unused)) StartAutomaticServices(private_);
    CheckServices(private_);
}

void TCtrlCore::CheckServices(TSchemaTable& table) {
    if (Empty(table)) return;
    const bool outer = !inPass_;
    inPass_ = true;
    passLocksTaken_ = false;  // learnt at the first record that asks
    // One look at the windows for every service of the pass; looked at again after a wait or
    // an action on a window (a service started or closed meanwhile is seen).
    WindowListsHeld windowsHeld(platform_);
    const ScopeExit after([&] {
        if (outer) inPass_ = false;
        Quietly([&] { grid_.Refresh(); });
        view_.RefreshGrid();
    });
    for (table.First(); !table.Eof(); table.Next()) {
        const std::string code = table.vStr(R::kCode);
        ShowStatusText(2, "Checking " + code);
        SuperviseRecord(table, [&] {
            if (ModeOf(table) != R::Mode::Scheduled) {
                CheckCrashed(table);
                CheckDailyRestart(table);
                UpdateLoaded(table);
                CheckResponding(table);
            } else {
                CheckSchedule(table);
                UpdateLoaded(table);
            }
        });
        ShowStatusText(2, "");
        ProcessMessages();
    }
    // The walk ends on the last service, not past it: the grid keeps a current row.
    table.Last();
}

void TCtrlCore::SuperviseRecord(TSchemaTable& table, const std::function<void()>& steps) {
    const std::string code = Trim(table.vStr(R::kCode));
    // Whether another program holds the record: before the steps as the pass knows it, after a
    // failed step (it may have been refused its lock) as the table says now.
    auto lockedByOther = [&](bool now) {
        try {
            return now ? table.RecordIsLocked() : LockedByOther(table);
        } catch (const std::exception&) {
            return false;
        }
    };
    if (lockedByOther(false)) return;
    // The steps of one visit test the service's process once (ServiceIsRunning), and anew on
    // every visit: a crash is seen on the next pass.
    ForgetProcesses();
    visiting_ = true;
    const ScopeExit visitEnd([this] {
        visiting_ = false;
        ForgetProcesses();
    });
    try {
        steps();
    } catch (const EDatabaseError&) {
        table.Cancel();
        if (lockedByOther(true)) return;
        throw;
    } catch (const std::exception& e) {
        table.Cancel();
        if (!lockedByOther(true)) ReportRecordProblem(code, e.what());
        return;
    }
    // A record that is fine again is reported anew when it goes wrong again.
    for (auto it = reportedProblems_.lower_bound(code + '\n'); it != reportedProblems_.end() && it->rfind(code + '\n', 0) == 0;) {
        it = reportedProblems_.erase(it);
    }
}

void TCtrlCore::ReportRecordProblem(const std::string& code, const std::string& problem) {
    const std::string text = ReplaceString(problem, "\r", " ");
    if (!reportedProblems_.insert(code + '\n' + text).second) return;
    const std::string line = code + " not supervised this time: " + text;
    WriteCtrlLog(2, line);
    WriteErrorFile(Installation().programId, "", line, 2, -1, false);
}

bool TCtrlCore::LockedByOther(TSchemaTable& table) {
    if (&table != &private_ || !inPass_) return table.RecordIsLocked();
    if (!passLocksTaken_) {
        passLocks_ = table.LockedByOthers();
        passLocksTaken_ = true;
    }
    return passLocks_ ? table.RecordIsLocked(*passLocks_) : table.RecordIsLocked();
}

void TCtrlCore::Wait(long long ticks) {
    platform_.WaitTicks(ticks);
    // Meanwhile others may have taken or released record locks, and processes may have ended.
    passLocksTaken_ = false;
    ForgetProcesses();
}

bool TCtrlCore::ServiceIsRunning(TSchemaTable& table) {
    bool running = false;
    if (!visiting_) {
        running = TestProcess(table);
    } else {
        // What the test reads of the record; the same again within a visit gives the same answer.
        std::string tested;
        for (const char* field : {R::kCode, R::kNotServer, R::kPid, R::kWinService, R::kStartDate, R::kStartTime}) {
            tested += table.vStr(field) + '\n';
        }
        if (processTest_ && processTest_->table == &table && processTest_->recNo == table.RecNo() &&
            processTest_->tested == tested) {
            running = processTest_->running;
        } else {
            running = TestProcess(table);
            processTest_ = ProcessTest{&table, table.RecNo(), std::move(tested), running};
        }
    }
    // The running test never waits for a record another program holds: the flag is cleared
    // on a later test.
    if (!running && table.vBool(R::kResponding) && !LockedByOther(table)) {
        table.Edit();
        table.sBool(R::kResponding, false);
        table.Post();
    }
    return running;
}

bool TCtrlCore::TestProcess(TSchemaTable& table) {
    const std::string code = table.vStr(R::kCode);
    bool running = false;
    if (table.vBool(R::kNotServer)) {
        if (windowless_) {
            const auto started = launched_.find(UpperCase(Trim(code)));
            const ServiceMarker marker = MarkerOf(code);
            running = started != launched_.end() &&
                      platform_.IdentifyServiceProcess(started->second, &marker, std::nullopt) == ServiceProcessState::Service;
        } else {
            running = FindServiceWindow(table).has_value();
        }
    } else {
        // A PID text that names no process (not a number, out of the system's range) does not
        // stop the pass: the service is not running. A living PID counts only while it is the
        // service's own process: after a crash the system may have given it to another program.
        const pid_t pid = PidFromText(table.vStr(R::kPid));
        if (pid > 0) {
            const bool unit = table.vBool(R::kWinService);  // started by systemd: carries no marker
            const ServiceMarker marker = MarkerOf(code);
            switch (platform_.IdentifyServiceProcess(pid, unit ? nullptr : &marker, RecordedStart(table))) {
                case ServiceProcessState::Service:
                    running = windowless_ || unit || FindServiceWindow(table).has_value();
                    break;
                case ServiceProcessState::Other: ReportOtherProgram(code, pid); break;
                case ServiceProcessState::Ended: break;
            }
        }
    }
    return running;
}

void TCtrlCore::UpdateLoaded(TSchemaTable& table) {
    if (Empty(table) || Trim(table.vStr(R::kCode)).empty()) return;
    const bool running = ServiceIsRunning(table);
    if (running == table.vBool(R::kLoaded)) return;
    if (LockedByOther(table)) return;
    Quietly([&] {
        table.Edit();
        table.sBool(R::kLoaded, running);
        if (!running) table.sBool(R::kResponding, false);
        table.PostRec();
        grid_.Refresh();
        view_.RefreshGrid();
    });
}

void TCtrlCore::CheckResponding(TSchemaTable& table) {
    const std::string code = table.vStr(R::kCode);
    if (Trim(code).empty() || !ServiceIsRunning(table) || table.vBool(R::kNotServer) || LockedByOther(table)) return;
    const double age = StampAge(table);
    if (age < 1.0 / 12.0) {
        if (table.vBool(R::kResponding)) return;  // says so already
        Quietly([&] {
            table.Edit();
            table.sBool(R::kResponding, true);
            table.PostRec();
        });
    } else if (table.vBool(R::kResponding)) {
        Quietly([&] {
            table.Edit();
            table.sBool(R::kResponding, false);
            table.PostRec();
            WriteCtrlLog(2, code + " not responding");
        });
    }
}

void TCtrlCore::CheckCrashed(TSchemaTable& table) {
    const std::string code = table.vStr(R::kCode);
    if (Trim(code).empty() || ModeOf(table) != R::Mode::Automatic || ServiceIsRunning(table)) return;
    const R::Status status = StatusOf(table);
    if (status == R::Status::Closed || status == R::Status::Stopped) return;
    // A record that never ran (added while the controller runs) did not crash: it starts now.
    if (status == R::Status::Blank && Trim(table.vStr(R::kPid)).empty() && Trim(table.vStr(R::kActiveDate)).empty()) {
        StartService(table);
        return;
    }
    if (status != R::Status::Crashed) {
        Quietly([&] {
            table.Edit();
            table.sStr(R::kStatus, R::kStatusCrashed);
            table.sStr(R::kActiveDate, TodayText());
            table.sStr(R::kActiveTime, NowTimeText());
            table.sBool(R::kLoaded, false);
            table.sStr(R::kPid, "");
            table.Post();
        });
        WriteCtrlLog(2, code + " has crashed");
    }
    if (std::fabs(StampAge(table)) > 0.0333) StartService(table);
}

void TCtrlCore::CheckDailyRestart(TSchemaTable& table) {
    if (Empty(table) || !table.vBool(R::kRestart)) return;
    const std::string started = DateToYYMMDD(NormalizeDate(table.vStr(R::kStartDate), "m/d/yyyy"));
    if (!(started < DateToYYMMDD(TodayText()))) return;
    if (!table.vBool(R::kNotServer) && StatusOf(table) != R::Status::Idle) return;
    if (ServiceIsRunning(table)) StopService(table);
    if (!ServiceIsRunning(table)) StartService(table);
}

void TCtrlCore::StartAutomaticServices(TSchemaTable& table) {
    if (Empty(table)) return;
    for (table.First(); !table.Eof(); table.Next()) {
        if (ModeOf(table) != R::Mode::Automatic) continue;
        SuperviseRecord(table, [&] {
            if (ServiceIsRunning(table)) {
                UpdateLoaded(table);
            } else {
                StartService(table);
                CheckResponding(table);
            }
        });
    }
    table.First();
    view_.Minimize();
}

void TCtrlCore::ResetServiceRecords(TSchemaTable& table) {
    {
        // Posts committed together, one disk sync per batch rather than per record.
        WriteBatch batch(table, kResetBatchSize);
        for (table.First(); !table.Eof(); table.Next()) {
            Quietly([&] {
                if (ServiceIsRunning(table)) return;
                table.Edit();
                table.sBool(R::kLoaded, false);
                table.sBool(R::kResponding, false);
                table.sStr(R::kActiveDate, "");
                table.sStr(R::kActiveTime, "");
                table.sStr(R::kStatus, R::kStatusClosed);
                table.sStr(R::kPid, "");
                table.PostRec();
                batch.Posted();
            });
        }
        Quietly([&] { batch.Commit(); });
    }
    table.First();
}

bool TCtrlCore::AnyServiceRunning(TSchemaTable& table) {
    for (table.First(); !table.Eof(); table.Next()) {
        if (ServiceIsRunning(table)) return true;
    }
    return false;
}

// --- Closing the controller ---------------------------------------------------------------------

bool TCtrlCore::FormCloseQuery() {
    ChecksPaused paused(*this);
    if (!ConfirmMsg("Are you sure you want close the Service Configuration?")) return false;
    if (AnyServiceRunning(grid_) && ConfirmMsg("Do you want to close all running services too?")) {
        CloseAllServices();
        DisableChecks();
    }
    paused.KeepPaused();
    return true;
}

void TCtrlCore::FormClose() { WriteCtrlLog(0, "ended"); }

// --- Actions ------------------------------------------------------------------------------------

void TCtrlCore::StartService(TSchemaTable& table) {
    if (Empty(table) || Trim(table.vStr(R::kCode)).empty()) return;
    const ScopeExit after([&] { ShowStatusText(2, ""); });
    Reread(table);
    const std::string code = table.vStr(R::kCode);
    ShowStatusText(2, "Starting " + code + " " + table.vStr(R::kParams));
    std::string failure;  // why it could not be started
    if (table.vBool(R::kWinService)) {
        failure = ControlUnit("start", code);
    } else {
        EndLeftovers(table);
        const ServiceMarker marker = MarkerOf(code);
        pid_t pid = 0;
        const std::uint16_t result =
            platform_.RunWinPgm(Installation().programFolder + Trim(table.vStr(R::kProgram)),
                                "/jobcode=" + code + " " + table.vStr(R::kParams), false, &pid, &marker);
        ForgetProcesses();
        if (pid > 0) launched_[UpperCase(Trim(code))] = pid;
        if (result != 0) failure = "RunWinPgm ErrorCode=" + std::to_string(result);
    }
    if (!failure.empty()) {
        ShowStatusText(2, "");
        WriteCtrlLog(2, "Could not start the " + code + " service. " + failure);
        return;
    }
    bool running = false;
    for (int i = 0; i < 27 && !running; ++i) {
        Reread(table);
        if ((running = ServiceIsRunning(table))) break;
        Wait(10);
        running = ServiceIsRunning(table);
    }
    if (!running) {
        WriteCtrlLog(2, code + " failed startup (not loaded after 15 seconds)");
        return;
    }
    WriteCtrlLog(0, code + " started");
    Wait(18);
    UpdateLoaded(table);
    Reread(table);
    if (table.vBool(R::kNotServer)) {
        table.Edit();
        table.sStr(R::kStartDate, TodayText());
        table.sStr(R::kStartTime, NowTimeText());
        table.sStr(R::kStatus, R::kStatusRunning);
        table.Post();
    }
}

ServiceMarker ServiceMarkerOf(const std::string& code) { return {Trim(code), InstallationIdentity()}; }

ServiceMarker TCtrlCore::MarkerOf(const std::string& code) {
    // The identity resolves links on disk: worked out once per root folder, not per check.
    if (Installation().rootFolder != identityRoot_ || installationIdentity_.empty()) {
        identityRoot_ = Installation().rootFolder;
        installationIdentity_ = InstallationIdentity();
    }
    return {Trim(code), installationIdentity_};
}

void TCtrlCore::ReportOtherProgram(const std::string& code, pid_t pid) {
    const std::string key = UpperCase(Trim(code));
    const auto reported = otherPrograms_.find(key);
    if (reported != otherPrograms_.end() && reported->second == pid) return;
    otherPrograms_[key] = pid;
    WriteCtrlLog(2, Trim(code) + ": PID " + std::to_string(pid) + " is another program now");
}

void TCtrlCore::EndLeftovers(TSchemaTable& table) {
    const std::string code = table.vStr(R::kCode);
    const ServiceMarker marker = MarkerOf(code);
    // While the process the service is known by still runs its run has not ended, and nothing
    // of it is left over (a PID now held by another program carries no marker of ours).
    if (const pid_t known = ServicePid(table); known > 0 && platform_.CarriesMarker(known, marker)) return;
    const int left = platform_.EndMarkedProcesses(marker);
    ForgetProcesses();
    if (left > 0) {
        WriteCtrlLog(2, code + ": " + std::to_string(left) + (left == 1 ? " process" : " processes") +
                            " left from its last run ended");
    }
}

void TCtrlCore::TellRuntimeOfStop(TSchemaTable& table) {
    if (Trim(table.vStr(R::kProgram)) != kRuntimeProgram) return;
    platform_.SignalMarkedProcess(PidFromText(table.vStr(R::kPid)), MarkerOf(table.vStr(R::kCode)), kRuntimeRecordSignal);
    ForgetProcesses();
}

std::string TCtrlCore::ControlUnit(const std::string& action, const std::string& code) {
    const std::string unit = Trim(code);
    if (!IsValidUnitName(unit)) return "\"" + unit + "\" is not a valid unit name";
    const SystemctlResult result = platform_.ControlSystemService(action, unit);
    ForgetProcesses();
    return result.Ok() ? std::string() : result.message;
}

void TCtrlCore::StopService(TSchemaTable& table) {
    if (Empty(table) || Trim(table.vStr(R::kCode)).empty()) return;
    const std::string code = table.vStr(R::kCode);
    if (table.vBool(R::kNotServer)) {
        platform_.CloseWindowAndWait(code, ServicePid(table));
        ForgetProcesses();
        table.Edit();
        table.sStr(R::kStatus, R::kStatusStopped);
        table.PostRec();
        return;
    }
    if (StatusOf(table) != R::Status::Stopped && !table.vBool(R::kResponding)) return;
    const ScopeExit after([&] { ShowStatusText(2, ""); });
    try {
        table.Edit();
        table.sBool(R::kStopFlag, true);
        table.PostRec();
    } catch (const std::exception&) {
        table.Cancel();
        throw EVeltError("Job Control record currently locked");
    }
    TellRuntimeOfStop(table);
    ShowStatusText(2, "Waiting for job " + code + " to stop...");
    bool running = true;
    for (int i = 0; i < 1080 && running; ++i) {
        Reread(table);
        Wait(5);
        running = ServiceIsRunning(table);
    }
    if (running) {
        WriteCtrlLog(2, code + " would not stop after 5 minutes");
    } else {
        WriteCtrlLog(0, code + " stopped");
        UpdateLoaded(table);
        // The unit of a system service is stopped too, so its manager does not start
        // it again on its own.
        if (table.vBool(R::kWinService)) {
            const std::string failure = ControlUnit("stop", code);
            if (!failure.empty()) WriteCtrlLog(2, "Could not stop the " + code + " unit. " + failure);
        }
    }
    Reread(table);
}

void TCtrlCore::RefuseLockedRecord() {
    if (grid_.RecordIsLocked()) throw EVeltError("Job Control record currently locked");
}

void TCtrlCore::StartServiceCommand() {
    ChecksPaused paused(*this);
    if (ServiceIsRunning(grid_)) throw EVeltError("Service already running");
    RefuseLockedRecord();
    StartService(grid_);
    CheckServices(private_);
}

void TCtrlCore::StartAllServices() {
    if (Empty(grid_)) return;
    ChecksPaused paused(*this);
    startingAll_ = true;
    const ScopeExit after([&] { startingAll_ = false; });
    for (grid_.First(); !grid_.Eof(); grid_.Next()) {
        if (ModeOf(grid_) == R::Mode::Automatic && !ServiceIsRunning(grid_)) {
            StartService(grid_);
            UpdateLoaded(grid_);
            CheckResponding(grid_);
        }
    }
    grid_.First();
}

void TCtrlCore::CloseService() {
    if (!ServiceIsRunning(grid_)) throw EVeltError("Service is not running");
    ChecksPaused paused(*this);
    RefuseLockedRecord();
    StopService(grid_);
    CheckServices(private_);
}

void TCtrlCore::CloseAllServices() {
    if (Empty(grid_)) return;
    ChecksPaused paused(*this);
    for (grid_.First(); !grid_.Eof(); grid_.Next()) {
        Quietly([&] {
            if (!ServiceIsRunning(grid_)) return;
            grid_.Edit();
            grid_.sBool(R::kStopFlag, true);
            grid_.PostRec();
            TellRuntimeOfStop(grid_);
        });
    }
    for (grid_.First(); !grid_.Eof(); grid_.Next()) {
        if (ServiceIsRunning(grid_)) StopService(grid_);
        CheckServices(private_);
    }
    grid_.First();
}

void TCtrlCore::KillNonRespondingService() {
    if (Empty(grid_)) return;
    if (!ServiceIsRunning(grid_)) throw EVeltError("Service is not running");
    if (grid_.vBool(R::kResponding)) throw EVeltError("Service is responding normally. Use STOP instead.");
    RefuseLockedRecord();
    const std::string code = grid_.vStr(R::kCode);
    if (!ConfirmMsg("OK to kill Service " + code + ", which is not responding?")) return;
    ChecksPaused paused(*this);
    const ScopeExit after([&] { ShowStatusText(2, ""); });
    const pid_t pid = ServicePid(grid_);
    platform_.CloseWindowAndWait(code, pid);
    ForgetProcesses();
    ShowStatusText(2, "Waiting for Service " + code + " to terminate...");
    constexpr int kCloseWaits = 18;  // 18 x 556 ms = 10 s after the close request
    bool running = WaitWhileRunning(grid_, kCloseWaits);
    // A hung service is ended by force, but only while its PID still runs its program:
    // a PID that was freed and taken by another program is never touched.
    if (running && pid > 0) {
        platform_.EndProcessOfProgram(pid, Installation().programFolder + Trim(grid_.vStr(R::kProgram)));
        ForgetProcesses();
        running = ServiceIsRunning(grid_);
    }
    if (running) {
        WriteCtrlLog(2, code + " could not be killed");
    } else {
        WriteCtrlLog(0, code + " killed");
    }
    CheckServices(grid_);
}

void TCtrlCore::ShowService(bool show) {
    EnableChecks();
    if (Empty(grid_)) return;
    if (const auto window = FindServiceWindow(grid_)) {
        show ? platform_.ShowWindow(*window) : platform_.HideWindow(*window);
    }
}

void TCtrlCore::ShowAllServices(bool show) {
    if (Empty(grid_)) return;
    ChecksPaused paused(*this);
    for (grid_.First(); !grid_.Eof(); grid_.Next()) {
        if (!ServiceIsRunning(grid_)) continue;
        const auto window = FindServiceWindow(grid_);
        if (!window) continue;
        if (show) {
            platform_.ShowWindow(*window);
            platform_.BringToFront(*window);
        } else {
            platform_.HideWindow(*window);
        }
    }
    grid_.First();
}

void TCtrlCore::RowDoubleClick() {
    if (Empty(grid_)) return;
    if (const auto window = FindServiceWindow(grid_)) platform_.ShowWindow(*window);
}

// --- Schedules ----------------------------------------------------------------------------------

void TCtrlCore::CheckSchedule(TSchemaTable& table) {
    if (Empty(table) || Trim(table.vStr(R::kCode)).empty() || ServiceIsRunning(table) || table.vBool(R::kInactive)) return;
    const std::string now = NowTimeText().substr(0, 5);
    const std::string today = TodayText();
    std::string lastDate = table.vStr(R::kStartDate);
    if (lastDate.size() != 10) lastDate = NormalizeDate(lastDate, "mm/dd/yyyy");
    const std::string lastTime = table.vStr(R::kStartTime).substr(0, 5);
    const bool launchedToday = lastDate == today;
    const std::string time1 = Trim(table.vStr(R::kSchTime1));
    const int dayOfMonth = table.vInt(R::kSchDom);
    const std::string daysOfWeek = Trim(table.vStr(R::kSchDow));
    const int minutes = table.vInt(R::kSchMins);

    bool due = false;
    if (dayOfMonth > 0) {
        due = DayOfMonthOf(today) == dayOfMonth && !launchedToday && !time1.empty() && now >= time1;
    } else if (!daysOfWeek.empty() && daysOfWeek != "0") {
        due = daysOfWeek.find(std::to_string(DayOfWeekOf(today))) != std::string::npos && !launchedToday &&
              !time1.empty() && now >= time1;
    } else if (minutes > 0) {
        // Whole minutes: 123 minutes are 2.05 hours, which times 60 falls just short of 123.
        due = minutes <= std::llround(HoursFromTo(lastDate, lastTime, today, now) * 60);
    } else {
        // Times of day: the first listed time whose moment has come and that was not yet served.
        const std::string times[] = {time1, Trim(table.vStr(R::kSchTime2)), Trim(table.vStr(R::kSchTime3))};
        bool decided = false;
        for (int i = 0; i < 3 && !decided; ++i) {
            const std::string& t = times[i];
            if (t.empty()) continue;
            if (now < t) {
                decided = true;
            } else if (!launchedToday || (i > 0 && lastTime < t)) {
                due = decided = true;
            }
        }
        const std::string time4 = Trim(table.vStr(R::kSchTime4));
        if (!decided && !time4.empty()) due = now >= time4 && (!launchedToday || lastTime < time4);
    }
    if (due) LaunchScheduled(table);
}

void TCtrlCore::LaunchScheduled(TSchemaTable& table) {
    const std::string progPath = Trim(table.vStr(R::kProgPath));
    const std::string folder = AddBackslash(ExpandPathMacros(progPath.empty() ? Installation().programFolder : progPath, "", true));
    const std::string code = table.vStr(R::kCode);
    const std::string program = Trim(table.vStr(R::kProgram));
    const std::string params = table.vStr(R::kParams);
    // The shared folder is quoted as one argument: Linux folders may hold blanks.
    const std::string parameters =
        "\"/jobcode=" + code + "\" " + params + " \"/JobCtrlPath=" + Installation().sharedFolder + "\"";
    const ServiceMarker marker = MarkerOf(code);
    pid_t pid = 0;
    const std::uint16_t result = platform_.RunWinPgm(folder + program, parameters, false, &pid, &marker);
    ForgetProcesses();
    if (pid > 0) launched_[UpperCase(Trim(code))] = pid;
    if (result != 0) {
        WriteCtrlLog(0, "Could not launch scheduled program " + folder + program + ". ErrorCode=" + std::to_string(result));
        return;
    }
    Quietly([&] {
        table.Edit();
        table.sStr(R::kStartDate, TodayText());
        table.sStr(R::kStartTime, NowTimeText());
        table.PostRec();
    });
    WriteCtrlLog(0, "Scheduled program launched: " + code + " " + program + " " + params);
    Wait(36);
}

}  // namespace kv
