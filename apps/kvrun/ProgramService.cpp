#include "ProgramService.h"

#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>

#include "data/AdsError.h"
#include "data/Installation.h"
#include "data/WriteBatch.h"
#include "logging/ComLog.h"
#include "logging/LogTablePurge.h"
#include "util/DateText.h"
#include "util/FileUtil.h"
#include "util/IniFile.h"
#include "util/StrUtil.h"
#include "util/SysInfo.h"

namespace kv {

namespace {

volatile sig_atomic_t gStopSignal = 0, gRecordSignal = 0;

// While the database server is out of reach it is looked for this often.
constexpr int kRetryMs = 1000;
// Lines kept while the database server is out of reach; later ones are counted, not kept, so a
// chatty program cannot exhaust the machine's memory during a long outage.
constexpr std::size_t kMaxWaitingLines = 20000;
// The length of a log record's message: a longer line goes on in the next records.
constexpr std::size_t kMessageLength = 200;
constexpr int kDefaultLogDays = 60;

std::string Joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& w : words) text += (text.empty() ? "" : " ") + w;
    return text;
}

// Days the services' daily log tables are kept: ads.ini [corvello] ServiceLogDays, else
// CORVELLO_SERVICE_LOG_DAYS, else 60.
int ServiceLogDays() {
    const IniFile ads(Installation().programFolder + "ads.ini");
    const long long days = StrToIntDef0(ads.ReadString("corvello", "ServiceLogDays", GetEnvVar("CORVELLO_SERVICE_LOG_DAYS")));
    return days > 0 ? static_cast<int>(days) : kDefaultLogDays;
}

// The pieces of a line as stored: at most a message each, none ending in a blank (a character
// field keeps no trailing blank, so the blanks begin the next piece).
std::vector<std::string> Pieces(const std::string& text) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (text.size() - start > kMessageLength) {
        std::size_t end = start + kMessageLength;
        while (end > start + 1 && text[end - 1] == ' ') --end;
        pieces.push_back(text.substr(start, end - start));
        start = end;
    }
    pieces.push_back(text.substr(start));
    return pieces;
}

}  // namespace

ProgramService::ProgramService(RunOptions options, JobCtrl_Table& table)
    : o_(std::move(options)), t_(table), logFolder_(AddBackslash(Installation().logsFolder) + o_.code) {}

void ProgramService::RequestStop() { gStopSignal = 1; }
void ProgramService::RequestRecordCheck() { gRecordSignal = 1; }

bool ProgramService::TakeRunLock() {
    std::filesystem::create_directories(logFolder_);
    lockFd_ = ::open((logFolder_ + "/kvrun.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lockFd_ < 0) throw Exception("Cannot create the lock file in " + logFolder_);
    return ::flock(lockFd_, LOCK_EX | LOCK_NB) == 0;
}

// The service's log table of the day; a new table when the day changes, and then the tables
// older than the days kept go.
void ProgramService::OpenLog() {
    const std::string day = DateToYYMMDD(TodayText());
    if (day == logDay_ && ComLog().LogTable().Active()) return;
    const bool newDay = day != logDay_;
    ComLog().CloseLog();
    ComLog().LogTable().OpenLog(Installation().serverType, logFolder_, day, false);
    logDay_ = day;
    if (newDay) Purge();
}

void ProgramService::Purge() {
    try {
        PurgeOldLogTables(logFolder_, ServiceLogDays(), ComLog().LogTable().StorageEngine());
    } catch (const EADSDatabaseError& e) {
        if (e.Code() == ads::kConnectionLost) throw;
        std::fprintf(stderr, "kvrun: %s: old log tables not purged: %s\n", o_.code.c_str(), e.what());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kvrun: %s: old log tables not purged: %s\n", o_.code.c_str(), e.what());
    }
}

void ProgramService::Log(int level, const std::string& message) {
    OpenLog();
    ComLog().WriteLogRecord(level, message);
}

void ProgramService::WriteLines() {
    if (linesDropped_ > 0) {
        Collect(2, std::to_string(linesDropped_) + " lines of the program's output were lost while the database server was out of reach",
                false);
        linesDropped_ = 0;
    }
    if (lines_.empty()) return;
    OpenLog();
    // The lines are let go only once committed: a server lost meanwhile gets them again.
    WriteBatch batch(ComLog().LogTable(), lines_.size());
    for (const Line& line : lines_) {
        const std::vector<std::string> pieces = Pieces(line.text);
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            ComLog().WriteProgramLine(line.level, pieces[i], line.date, line.time, line.continued || i + 1 < pieces.size());
        }
    }
    batch.Commit();
    lines_.clear();
}

void ProgramService::Collect(int level, const std::string& line, bool continued) {
    if (serverLost_ && lines_.size() >= kMaxWaitingLines) {
        ++linesDropped_;
        return;
    }
    lines_.push_back({level, line, TodayText(), NowTimeText(), continued});
}

bool ProgramService::Reached(const std::function<void()>& step) {
    try {
        if (serverLost_) {
            if (!TableEngine().Reachable()) return false;
            t_.ReopenAfterReconnect();
            ComLog().LogTable().ReopenAfterReconnect();
            serverLost_ = false;
            std::fprintf(stderr, "kvrun: %s: the database server answers again\n", o_.code.c_str());
        }
        step();
        return true;
    } catch (const EADSDatabaseError& e) {
        if (e.Code() != ads::kConnectionLost) throw;
        if (!serverLost_) {
            std::fprintf(stderr, "kvrun: %s: %s; %s runs on\n", o_.code.c_str(), e.what(), o_.program.front().c_str());
            t_.CloseForReconnect();
            ComLog().LogTable().CloseForReconnect();
            serverLost_ = true;
        }
        return false;
    }
}

// One kvrun runs beside every supervised program and writes its record rarely: after such a write
// it keeps only the open table, not the prepared queries and pages, and gives the freed memory
// back. The log table keeps its query: a program may print often, and preparing it again at each
// line costs more than the little it holds.
void ProgramService::Rest(TKstAdsTable& table) {
    table.ReleaseMemory();
    ::malloc_trim(0);
}

void ProgramService::WriteRecord(const std::string& status, bool started, bool stopped) {
    if (!t_.FindKey({o_.code})) return;
    t_.Edit();
    if (started) {
        // A stop request left from the last run is answered: this run starts afresh.
        t_.sBool("STOPFLAG", false);
        t_.sStr("PID", std::to_string(::getpid()));
        t_.sStr("STARTDATE", TodayText());
        t_.sStr("STARTTIME", NowTimeText());
    }
    if (stopped) {
        t_.sStr("STOPDATE", TodayText());
        t_.sStr("STOPTIME", NowTimeText());
    } else {
        t_.sStr("ACTIVEDATE", TodayText());
        t_.sStr("ACTIVETIME", NowTimeText());
    }
    t_.sStr("STATUS", status);
    t_.Post();
    Rest(t_);
}

bool ProgramService::StopRequested() {
    const bool stop = !t_.FindKey({o_.code}) || t_.vBool("STOPFLAG");
    Rest(t_);
    return stop;
}

// A stop signal is answered without the server; the record is read on SIGUSR1 and when the
// stamp is due (then the stamp is renewed too).
bool ProgramService::CheckStop(bool stampDue) {
    if (gStopSignal) return true;
    if (window_ && window_->CloseRequested()) return true;
    if (!gRecordSignal && !stampDue) return false;
    gRecordSignal = 0;
    bool stop = false;
    Reached([&] {
        stop = StopRequested();
        if (!stop && stampDue) WriteRecord("IDLE", false, false);
    });
    return stop;
}

ProgramService::Outcome ProgramService::RunProgram() {
    child_.reset();
    try {
        child_ = std::make_unique<ChildProgram>(o_.program, o_.child);
    } catch (const Exception& e) {
        Reached([&] { Log(2, e.what()); });
        std::fprintf(stderr, "kvrun: %s\n", e.what());
        return Outcome::NoStart;
    }
    Reached([&] {
        Log(0, "Started " + Joined(o_.program) + " (PID " + std::to_string(child_->Pid()) + ")");
        WriteRecord("IDLE", false, false);
    });
    nextStamp_ = std::chrono::steady_clock::now() + kStampEvery;
    bool stop = false, programEnded = false;
    while (true) {
        if (!programEnded && child_->Ended()) {
            programEnded = true;
            if (!o_.forking) break;
            Reached([&] {
                Log(0, o_.program.front() + " ended (" + child_->EndText() + "); what it started runs on");
            });
        }
        if (programEnded && !child_->TreeAlive()) break;
        const auto now = std::chrono::steady_clock::now();
        const bool stampDue = now >= nextStamp_;
        if (stampDue) nextStamp_ = now + kStampEvery;
        if ((stop = CheckStop(stampDue && !serverLost_))) break;
        // Asleep until the program prints or ends (SIGCHLD), a signal or a window event
        // arrives, or the stamp is due; while the server is away it is looked for each second.
        auto wait = std::chrono::ceil<std::chrono::milliseconds>(nextStamp_ - now).count();
        if (serverLost_) wait = std::min<long long>(wait, kRetryMs);
        child_->ReadLines(static_cast<int>(wait), toLog_, window_ ? window_->EventFd() : -1);
        Reached([&] { WriteLines(); });
    }
    // While the program is being ended, each line is written as it comes: a Kill may end kvrun
    // before the grace period does.
    const ChildProgram::LineHandler toLogNow = [&](ChildProgram::Stream stream, const std::string& line, bool continued) {
        toLog_(stream, line, continued);
        Reached([&] { WriteLines(); });
    };
    if (stop) Reached([&] { Log(0, "Stop requested; ending " + o_.program.front()); });
    // Stopped, or the program ended leaving processes behind: they end with it.
    if (stop || child_->TreeAlive()) child_->EndTree(o_.graceSeconds, toLogNow);
    child_->Flush(toLog_);
    return stop ? Outcome::Stopped : Outcome::Ended;
}

bool ProgramService::StopDuring(std::chrono::milliseconds delay) {
    const auto until = std::chrono::steady_clock::now() + delay;
    while (std::chrono::steady_clock::now() < until) {
        if (CheckStop(false)) return true;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        ChildProgram::Wait(static_cast<int>(std::max<long long>(left.count(), 0)), window_ ? window_->EventFd() : -1);
    }
    return CheckStop(false);
}

int ProgramService::Run() {
    ComLog().SetKeepCase(true);  // the program's lines are kept as printed
    // A launch for a code without a record leaves nothing behind: the record is looked for first.
    if (!t_.FindKey({o_.code})) {
        std::fprintf(stderr, "kvrun: no service record %s\n", o_.code.c_str());
        return 2;
    }
    if (!TakeRunLock()) {
        const std::string message = o_.code + " is already running; this launch ends";
        Log(0, message);
        std::fprintf(stderr, "kvrun: %s\n", message.c_str());
        return 0;
    }
    WriteRecord("STARTING", true, false);
    o_.child.environment.insert(o_.child.environment.begin(), "KVRUN_CODE=" + o_.code);
    toLog_ = [this](ChildProgram::Stream stream, const std::string& line, bool continued) {
        if (!Trim(line).empty()) Collect(stream == ChildProgram::StdErr ? 2 : 0, line, continued);
    };
    window_ = OwnWindow::Create(o_.code + " - IDLE");

    std::deque<std::chrono::steady_clock::time_point> starts;
    std::chrono::milliseconds delay = std::chrono::seconds(1);
    while (true) {
        const auto started = std::chrono::steady_clock::now();
        starts.push_back(started);
        const Outcome outcome = RunProgram();
        const bool failed = outcome == Outcome::NoStart || child_->ExitCode() != 0;
        const int code = outcome == Outcome::NoStart ? 127 : child_->ExitCode();
        const std::string ended = outcome == Outcome::NoStart ? "" : child_->EndText();
        // The program ended while the server was away: its last lines and how it ended wait for
        // it (the controller sees kvrun still running meanwhile, not a crash).
        while (serverLost_ && !gStopSignal && !Reached([] {})) ChildProgram::Wait(kRetryMs, -1);
        Reached([&] { WriteLines(); });
        if (outcome == Outcome::Stopped) {
            Reached([&] {
                WriteRecord("STOPPED", false, true);
                Log(0, o_.program.front() + " stopped (" + ended + ")");
            });
            return 0;
        }
        const std::string status = outcome == Outcome::NoStart ? "NO START" : child_->EndStatus();
        const bool again = o_.restart == Restart::Always || (o_.restart == Restart::OnFailure && failed);
        const auto now = std::chrono::steady_clock::now();
        while (!starts.empty() && now - starts.front() > std::chrono::seconds(o_.startLimitSeconds)) starts.pop_front();
        if (!again || static_cast<int>(starts.size()) >= o_.startLimit) {
            // Not asked to stop: the controller sees a crash, since STATUS is not STOPPED.
            Reached([&] {
                WriteRecord(status, false, true);
                if (outcome == Outcome::Ended) Log(2, o_.program.front() + " ended on its own (" + ended + ")");
                if (again) {
                    Log(2, "Given up: " + std::to_string(starts.size()) + " starts within " +
                               std::to_string(o_.startLimitSeconds) + " seconds");
                }
            });
            if (again) return code != 0 ? code : 1;
            return code;
        }
        if (now - started >= kMaxRestartDelay) delay = std::chrono::seconds(1);
        Reached([&] {
            WriteRecord("RESTARTING", false, false);
            if (outcome == Outcome::Ended) Log(2, o_.program.front() + " ended on its own (" + ended + ")");
            Log(0, "Starting " + o_.program.front() + " again in " + std::to_string(delay.count() / 1000) + " s");
        });
        if (StopDuring(delay)) {
            Reached([&] {
                WriteRecord("STOPPED", false, true);
                Log(0, "Stop requested; " + o_.program.front() + " is not started again");
            });
            return 0;
        }
        delay = std::min<std::chrono::milliseconds>(delay * 2, kMaxRestartDelay);
    }
}

}  // namespace kv
