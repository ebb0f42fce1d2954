#include "ProgramService.h"

#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "data/AdsError.h"
#include "data/Installation.h"
#include "data/WriteBatch.h"
#include "logging/ComLog.h"
#include "util/DateText.h"
#include "util/FileUtil.h"
#include "util/StrUtil.h"

namespace kv {

namespace {

volatile sig_atomic_t gStopSignal = 0;

// How often the record is read for a stop request and the activity stamp renewed. The stamp
// is well inside the controller's five minutes; written more often, every service's write would
// make every other reader of the table (the controller, each kvrun) read its pages again.
constexpr auto kStopCheck = std::chrono::seconds(1);
constexpr auto kStampEvery = std::chrono::seconds(60);
// Lines kept while the database server is out of reach; later ones are counted, not kept, so a
// chatty program cannot exhaust the machine's memory during a long outage.
constexpr std::size_t kMaxWaitingLines = 20000;

std::string Joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& w : words) text += (text.empty() ? "" : " ") + w;
    return text;
}

}  // namespace

ProgramService::ProgramService(RunOptions options, JobCtrl_Table& table)
    : o_(std::move(options)), t_(table), logFolder_(AddBackslash(Installation().logsFolder) + o_.code) {}

void ProgramService::RequestStop() { gStopSignal = 1; }

bool ProgramService::TakeRunLock() {
    std::filesystem::create_directories(logFolder_);
    lockFd_ = ::open((logFolder_ + "/kvrun.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lockFd_ < 0) throw Exception("Cannot create the lock file in " + logFolder_);
    return ::flock(lockFd_, LOCK_EX | LOCK_NB) == 0;
}

// The service's log table of the day; a new table when the day changes.
void ProgramService::OpenLog() {
    const std::string day = DateToYYMMDD(TodayText());
    if (day == logDay_ && ComLog().LogTable().Active()) return;
    ComLog().CloseLog();
    ComLog().LogTable().OpenLog(Installation().serverType, logFolder_, day, false);
    logDay_ = day;
}

void ProgramService::Log(int level, const std::string& message) {
    OpenLog();
    ComLog().WriteLogRecord(level, message);
}

void ProgramService::WriteLines() {
    if (linesDropped_ > 0) {
        Collect(2, std::to_string(linesDropped_) +
                       " lines of the program's output were lost while the database server was out of reach");
        linesDropped_ = 0;
    }
    if (lines_.empty()) return;
    OpenLog();
    // The lines are let go only once committed: a server lost meanwhile gets them again.
    WriteBatch batch(ComLog().LogTable(), lines_.size());
    for (const auto& [level, text] : lines_) ComLog().WriteLogRecord(level, text);
    batch.Commit();
    lines_.clear();
}

void ProgramService::Collect(int level, const std::string& line) {
    if (serverLost_ && lines_.size() >= kMaxWaitingLines) {
        ++linesDropped_;
        return;
    }
    lines_.emplace_back(level, line);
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
    if (gStopSignal) return true;
    if (window_ && window_->CloseRequested()) return true;
    return !t_.FindKey({o_.code}) || t_.vBool("STOPFLAG");
}

int ProgramService::Run() {
    ComLog().SetKeepCase(true);  // the program's lines are kept as printed
    if (!TakeRunLock()) {
        const std::string message = o_.code + " is already running; this launch ends";
        Log(0, message);
        std::fprintf(stderr, "kvrun: %s\n", message.c_str());
        return 0;
    }
    if (!t_.FindKey({o_.code})) {
        std::fprintf(stderr, "kvrun: no service record %s\n", o_.code.c_str());
        return 2;
    }
    WriteRecord("STARTING", true, false);
    ::setenv("KVRUN_CODE", o_.code.c_str(), 1);
    std::unique_ptr<ChildProgram> child;
    try {
        child = std::make_unique<ChildProgram>(o_.program);
    } catch (const Exception& e) {
        Log(2, e.what());
        WriteRecord("NO START", false, true);
        std::fprintf(stderr, "kvrun: %s\n", e.what());
        return 127;
    }
    Log(0, "Started " + Joined(o_.program) + " (PID " + std::to_string(child->Pid()) + ")");
    window_ = OwnWindow::Create(o_.code + " - IDLE");
    const ChildProgram::LineHandler toLog = [this](ChildProgram::Stream stream, const std::string& line) {
        if (!Trim(line).empty()) Collect(stream == ChildProgram::StdErr ? 2 : 0, line);
    };
    // While the program is being ended, each line is written as it comes: a Kill may end kvrun
    // before the grace period does.
    const ChildProgram::LineHandler toLogNow = [&](ChildProgram::Stream stream, const std::string& line) {
        toLog(stream, line);
        WriteLines();
    };

    WriteRecord("IDLE", false, false);
    auto nextCheck = std::chrono::steady_clock::now() + kStopCheck;
    auto nextStamp = std::chrono::steady_clock::now() + kStampEvery;
    bool stop = false;
    while (!child->Ended()) {
        const auto now = std::chrono::steady_clock::now();
        if (gStopSignal || now >= nextCheck) {
            nextCheck = now + kStopCheck;
            // A stop signal is answered without the server; the server is looked for once a check.
            if (gStopSignal)
                stop = true;
            else
                Reached([&] { stop = StopRequested(); });
            if (stop) break;
        }
        if (now >= nextStamp && !serverLost_) {
            nextStamp = now + kStampEvery;
            Reached([&] { WriteRecord("IDLE", false, false); });
        }
        // Asleep until the program prints or ends (SIGCHLD, or a stop signal, ends the wait) or
        // the next check is due.
        const auto due = serverLost_ ? nextCheck : std::min(nextCheck, nextStamp);
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(due - now);
        child->ReadLines(static_cast<int>(wait.count()), toLog);
        if (!serverLost_) Reached([&] { WriteLines(); });
    }
    if (stop) {
        Log(0, "Stop requested; ending " + o_.program.front());
        child->EndGroup(o_.graceSeconds, toLogNow);
    } else if (child->GroupAlive()) {
        // The program ended but left processes in its group: they end with it.
        child->EndGroup(o_.graceSeconds, toLogNow);
    }
    child->Flush(toLog);
    // The program ended while the server was away: its last lines and how it ended wait for it
    // (the controller sees kvrun still running meanwhile, not a crash).
    while (serverLost_ && !gStopSignal && !Reached([] {})) std::this_thread::sleep_for(kStopCheck);
    WriteLines();
    const std::string ended = child->EndText();
    if (stop) {
        WriteRecord("STOPPED", false, true);
        Log(0, o_.program.front() + " stopped (" + ended + ")");
        return 0;
    }
    // Not asked to stop: the controller sees a crash, since STATUS is not STOPPED.
    WriteRecord(child->EndStatus(), false, true);
    Log(2, o_.program.front() + " ended on its own (" + ended + ")");
    return child->ExitCode();
}

}  // namespace kv
