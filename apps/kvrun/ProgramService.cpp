#include "ProgramService.h"

#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <deque>
#include <filesystem>

#include "data/AdsError.h"
#include "data/Installation.h"
#include "data/ServiceRecord.h"
#include "data/WriteBatch.h"
#include "logging/ComLog.h"
#include "logging/LogTablePurge.h"
#include "util/DateText.h"
#include "util/FileUtil.h"
#include "util/IniFile.h"
#include "util/StrUtil.h"
#include "util/SysInfo.h"

namespace kv {

namespace R = ServiceRecord;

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

// Gives back what a step that reached the tables left behind: the heap it freed, and the stack
// pages below this call that deep calls (a query being prepared) touched, which an idle process
// would otherwise keep resident.
[[gnu::noinline]] void GiveBackMemory() {
    ::malloc_trim(0);
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    char here = 0;
    // Two pages below this frame stay for the calls made from here.
    const std::uintptr_t below = (reinterpret_cast<std::uintptr_t>(&here) & ~(page - 1)) - 2 * page;
    std::uintptr_t lowest = 0;
    if (FILE* maps = std::fopen("/proc/self/maps", "re")) {
        char line[256];
        while (std::fgets(line, sizeof line, maps)) {
            if (std::strstr(line, "[stack]")) {
                lowest = std::strtoull(line, nullptr, 16);
                break;
            }
        }
        std::fclose(maps);
    }
    if (lowest != 0 && lowest < below) ::madvise(reinterpret_cast<void*>(lowest), below - lowest, MADV_DONTNEED);
}

}  // namespace

ProgramService::ProgramService(RunOptions options)
    : o_(std::move(options)),
      recordFolder_(o_.jobCtrlPath.empty() ? Installation().sharedFolder : AddBackslash(o_.jobCtrlPath)),
      logFolder_(AddBackslash(Installation().logsFolder) + o_.code) {}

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
    SyncLog();
    ComLog().CloseLog();
    ComLog().LogTable().OpenLog(Installation().serverType, logFolder_, day, false);
    // As a journal daemon writes: each commit is read by others at once and survives a crash of
    // kvrun or of the program; a disk sync at each would cost more than the rest of the write.
    ComLog().LogTable().SetDurable(false);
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
    LogWritten(level >= 2);
}

void ProgramService::LogWritten(bool now) {
    logUnsynced_ = true;
    if (now || std::chrono::steady_clock::now() - logSynced_ >= kLogSyncEvery) SyncLog();
}

void ProgramService::SyncLog() {
    if (!logUnsynced_ || !ComLog().LogTable().Active()) return;
    ComLog().LogTable().SyncToDisk();
    logUnsynced_ = false;
    logSynced_ = std::chrono::steady_clock::now();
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
    LogWritten(false);
    lines_.clear();
    linesSinceStamp_ = true;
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
            // A log table given back while the program was quiet is opened afresh when needed.
            if (ComLog().LogTable().Active()) ComLog().LogTable().CloseForReconnect();
            serverLost_ = true;
        }
        return false;
    }
}

// One kvrun runs beside every supervised program and reaches its record rarely (at the activity
// stamp, on a signal, when the program starts, ends or reports): the table is opened for each such
// step and closed after it, so an idle kvrun holds no connection, schema, query or page of it,
// and the memory they took goes back to the system. The records are of this machine's running
// processes alone, so their writes are not synced to disk: a power failure loses at most the last
// ones, never half of one, and nothing then runs that they would describe.
void ProgramService::WithRecord(const std::function<void(JobCtrl_Table&)>& step) {
    {
        JobCtrl_Table table;
        table.Open(Installation().serverType, recordFolder_);
        table.SetDurable(false);
        step(table);
    }
    GiveBackMemory();
}

void ProgramService::WriteRecord(const std::string& status, Stage stage) {
    WithRecord([&](JobCtrl_Table& t) { WriteRecord(t, status, stage); });
}

void ProgramService::WriteRecord(JobCtrl_Table& t, const std::string& status, Stage stage) {
    if (!t.FindKey({o_.code})) return;
    t.Edit();
    if (stage == Stage::Start) {
        // A stop request left from the last run is answered: this run starts afresh.
        t.sBool(R::kStopFlag, false);
        if (o_.notify) t.sStr(R::kPid, "");  // the service counts as loaded once the program is ready
    }
    if ((stage == Stage::Start && !o_.notify) || stage == Stage::Ready) {
        t.sStr(R::kPid, std::to_string(::getpid()));
        t.sStr(R::kStartDate, TodayText());
        t.sStr(R::kStartTime, NowTimeText());
    }
    if (stage == Stage::Stop) {
        t.sStr(R::kStopDate, TodayText());
        t.sStr(R::kStopTime, NowTimeText());
    } else {
        t.sStr(R::kActiveDate, TodayText());
        t.sStr(R::kActiveTime, NowTimeText());
    }
    t.sStr(R::kStatus, status);
    t.Post();
}

void ProgramService::OpenNotifySocket() {
    notifyFd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (notifyFd_ < 0) throw Exception(std::string("Cannot make the notification socket: ") + std::strerror(errno));
    // An abstract name: no file to leave behind, gone with kvrun.
    const std::string name = "kvrun/" + o_.code + "/" + std::to_string(::getpid());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (name.size() + 1 > sizeof address.sun_path) throw Exception("The code is too long for a notification socket");
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    const int on = 1;
    if (::bind(notifyFd_, reinterpret_cast<const sockaddr*>(&address),
               static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size())) != 0 ||
        ::setsockopt(notifyFd_, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0) {
        throw Exception(std::string("Cannot make the notification socket: ") + std::strerror(errno));
    }
    o_.child.environment.push_back("NOTIFY_SOCKET=@" + name);
}

void ProgramService::ReadNotifications() {
    if (notifyFd_ < 0) return;
    char buffer[4096];
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
    while (true) {
        iovec part{buffer, sizeof buffer};
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t n = ::recvmsg(notifyFd_, &message, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        // Believed only from the program's own tree or its user (the kernel vouches for the
        // sender's PID and user; a helper such as systemd-notify may have ended by now).
        const cmsghdr* header = CMSG_FIRSTHDR(&message);
        if (!header || header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_CREDENTIALS) continue;
        ucred sender{};
        std::memcpy(&sender, CMSG_DATA(header), sizeof sender);
        if (!child_ || (sender.uid != child_->Uid() && !child_->InTree(sender.pid))) continue;
        for (const std::string& line : SplitFields(std::string(buffer, static_cast<std::size_t>(n)), '\n')) {
            if (line == "READY=1" && !ready_) {
                ready_ = true;
                Reached([&] {
                    WriteRecord("IDLE", Stage::Ready);
                    Log(0, o_.program.front() + " is ready");
                });
            } else if (line == "WATCHDOG=1") {
                watchdog_ = watchdogSinceStamp_ = true;
            } else if (line.rfind("STATUS=", 0) == 0) {
                const std::string text = line.substr(7);
                Reached([&] {
                    WithRecord([&](JobCtrl_Table& t) {
                        if (!t.FindKey({o_.code})) return;
                        t.Edit();
                        t.sStr(R::kTranDesc, text);
                        t.Post();
                    });
                });
            }
        }
    }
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
        WithRecord([&](JobCtrl_Table& t) {
            stop = !t.FindKey({o_.code}) || t.vBool(R::kStopFlag);
            // A program that reports WATCHDOG=1 keeps the stamp fresh only while it goes on doing so.
            if (!stop && stampDue && (!watchdog_ || watchdogSinceStamp_)) {
                WriteRecord(t, ready_ ? "IDLE" : "STARTING", Stage::Active);
                watchdogSinceStamp_ = false;
            }
        });
        if (stampDue) SyncLog();
        // A program quiet for a whole stamp interval: its log table (a connection of its own)
        // is given back until it prints again.
        if (!stop && stampDue && !linesSinceStamp_ && ComLog().LogTable().Active()) {
            ComLog().CloseLog();
            GiveBackMemory();
        }
        if (stampDue) linesSinceStamp_ = false;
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
    ready_ = !o_.notify;
    watchdog_ = watchdogSinceStamp_ = false;
    Reached([&] {
        Log(0, "Started " + Joined(o_.program) + " (PID " + std::to_string(child_->Pid()) + ")");
        if (ready_) WriteRecord("IDLE", Stage::Active);
    });
    const auto readyBy = std::chrono::steady_clock::now() + kReadyWithin;
    nextStamp_ = std::chrono::steady_clock::now() + kStampEvery;
    bool stop = false, programEnded = false, notReady = false;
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
        if ((notReady = !ready_ && now >= readyBy)) break;
        // Asleep until the program prints or ends (SIGCHLD), a signal, a notification or a
        // window event arrives, or the stamp is due; while the server is away it is looked for
        // each second.
        auto wait = std::chrono::ceil<std::chrono::milliseconds>((ready_ ? nextStamp_ : std::min(nextStamp_, readyBy)) - now).count();
        if (serverLost_) wait = std::min<long long>(wait, kRetryMs);
        child_->ReadLines(static_cast<int>(std::max<long long>(wait, 0)), toLog_, {window_ ? window_->EventFd() : -1, notifyFd_});
        ReadNotifications();
        Reached([&] { WriteLines(); });
    }
    // While the program is being ended, each line is written as it comes: a Kill may end kvrun
    // before the grace period does.
    const ChildProgram::LineHandler toLogNow = [&](ChildProgram::Stream stream, const std::string& line, bool continued) {
        toLog_(stream, line, continued);
        Reached([&] { WriteLines(); });
    };
    if (stop) Reached([&] { Log(0, "Stop requested; ending " + o_.program.front()); });
    if (notReady) {
        Reached([&] {
            Log(2, o_.program.front() + " did not report READY=1 within " + std::to_string(kReadyWithin.count()) + " seconds");
        });
    }
    // Stopped, or the program ended leaving processes behind: they end with it.
    if (stop || notReady || child_->TreeAlive()) child_->EndTree(o_.graceSeconds, toLogNow);
    child_->Flush(toLog_);
    return stop ? Outcome::Stopped : notReady ? Outcome::NotReady : Outcome::Ended;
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
    const int code = RunService();
    Reached([&] { SyncLog(); });
    return code;
}

int ProgramService::RunService() {
    ComLog().SetKeepCase(true);  // the program's lines are kept as printed
    // A launch for a code without a record leaves nothing behind: the record is looked for first.
    bool known = false;
    WithRecord([&](JobCtrl_Table& t) { known = t.FindKey({o_.code}); });
    if (!known) {
        std::fprintf(stderr, "kvrun: no service record %s\n", o_.code.c_str());
        return 2;
    }
    if (!TakeRunLock()) {
        const std::string message = o_.code + " is already running; this launch ends";
        Log(0, message);
        std::fprintf(stderr, "kvrun: %s\n", message.c_str());
        return 0;
    }
    if (o_.notify) OpenNotifySocket();
    WriteRecord("STARTING", Stage::Start);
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
        const bool failed = outcome == Outcome::NoStart || outcome == Outcome::NotReady || child_->ExitCode() != 0;
        const int code = outcome == Outcome::NoStart ? 127 : outcome == Outcome::NotReady ? 1 : child_->ExitCode();
        const std::string ended = outcome == Outcome::NoStart ? "" : child_->EndText();
        // The program ended while the server was away: its last lines and how it ended wait for
        // it (the controller sees kvrun still running meanwhile, not a crash).
        while (serverLost_ && !gStopSignal && !Reached([] {})) ChildProgram::Wait(kRetryMs, -1);
        Reached([&] { WriteLines(); });
        if (outcome == Outcome::Stopped) {
            Reached([&] {
                WriteRecord("STOPPED", Stage::Stop);
                Log(0, o_.program.front() + " stopped (" + ended + ")");
            });
            return 0;
        }
        const std::string status = outcome == Outcome::NoStart    ? "NO START"
                                   : outcome == Outcome::NotReady ? "NOT READY"
                                                                  : child_->EndStatus();
        const bool again = o_.restart == Restart::Always || (o_.restart == Restart::OnFailure && failed);
        const auto now = std::chrono::steady_clock::now();
        while (!starts.empty() && now - starts.front() > std::chrono::seconds(o_.startLimitSeconds)) starts.pop_front();
        if (!again || static_cast<int>(starts.size()) >= o_.startLimit) {
            // Not asked to stop: the controller sees a crash, since STATUS is not STOPPED.
            Reached([&] {
                WriteRecord(status, Stage::Stop);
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
            WriteRecord("RESTARTING", Stage::Active);
            if (outcome == Outcome::Ended) Log(2, o_.program.front() + " ended on its own (" + ended + ")");
            Log(0, "Starting " + o_.program.front() + " again in " + std::to_string(delay.count() / 1000) + " s");
        });
        if (StopDuring(delay)) {
            Reached([&] {
                WriteRecord("STOPPED", Stage::Stop);
                Log(0, "Stop requested; " + o_.program.front() + " is not started again");
            });
            return 0;
        }
        delay = std::min<std::chrono::milliseconds>(delay * 2, kMaxRestartDelay);
    }
}

}  // namespace kv
