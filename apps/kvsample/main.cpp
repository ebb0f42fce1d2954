// kvsample: a service program for the tests and the demo. It keeps its service record the way
// every service of the family does: started with "/jobcode=CODE" (and "/JobCtrlPath=FOLDER"
// when scheduled), it writes its PID and status, renews its activity stamp, counts the files
// waiting in its source folder and the ones it processed, shows a window whose title begins
// with its code, and ends on STOPFLAG or a close request leaving STATUS "STOPPED". It clears
// STOPFLAG when it starts (the controller never does). docs/services.md states the protocol.
//
// Settings that make it misbehave on purpose: /nostamp (never renews the stamp),
// /crashafter=N (dies after N seconds without a word), /ignoreclose (ignores close requests),
// /nopid (never writes its PID), /busy (never IDLE), /helper=FILE (starts a helper process that
// outlives it, its PID written to FILE). /stampsecs=N sets how often it works (3).
// All but /helper may also stand in the record's initialization parameters (INIPARAMS: NOSTAMP=1,
// CRASHAFTER=N, IGNORECLOSE=1, NOPID=1, BUSY=1, STAMPSECS=N), as the service control editor
// writes them; a switch on the command line wins over the record ("/nostamp=0" says no).
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>
#include <utility>

#include "data/Installation.h"
#include "data/RecordEdit.h"
#include "data/ServiceRecord.h"
#include "data/TableClasses.h"
#include "platform/OwnWindow.h"
#include "util/DateText.h"
#include "util/FileUtil.h"
#include "util/StrUtil.h"
#include "util/SysInfo.h"

using namespace kv;
namespace R = kv::ServiceRecord;

namespace {

struct Options {
    std::string code, jobCtrlPath, helperFile;
    bool noStamp = false, ignoreClose = false, noPid = false, busy = false;
    int crashAfter = 0, stampSeconds = 3;
};

Options ReadCommandLine() {
    Options o;
    std::string value;
    if (CmdLineHasSwitch("/jobcode=", value)) o.code = UpperCase(Trim(value));
    if (CmdLineHasSwitch("/JobCtrlPath=", value)) o.jobCtrlPath = value;
    if (CmdLineHasSwitch("/helper=", value)) o.helperFile = value;
    return o;
}

// The settings from the record's initialization parameters, then the switches over them.
// `record` stands on the service's record.
void ReadSettings(Options& o, TKstAdsTable& record) {
    record.SaveMemoToStrings(R::kIniParams);
    std::string value;
    const auto yesNo = [&](const char* switchName, const char* key) {
        if (CmdLineHasSwitch(switchName, value)) return value != "=0";  // "/busy=0" says no
        return record.MemoBool(key, false);
    };
    const auto number = [&](const char* switchName, const char* key, int defaultValue) {
        if (CmdLineHasSwitch(switchName, value)) return static_cast<int>(StrToIntDef0(value));
        return record.MemoInt(key, defaultValue);
    };
    o.noStamp = yesNo("/nostamp", "NOSTAMP");
    o.ignoreClose = yesNo("/ignoreclose", "IGNORECLOSE");
    o.noPid = yesNo("/nopid", "NOPID");
    o.busy = yesNo("/busy", "BUSY");
    o.crashAfter = number("/crashafter=", "CRASHAFTER", 0);
    o.stampSeconds = std::max(1, number("/stampsecs=", "STAMPSECS", 3));
}

class SampleService {
public:
    SampleService(Options options, JobCtrl_Table& table) : o_(std::move(options)), t_(table) {}

    int Run() {
        if (!t_.FindKey({o_.code})) {
            std::fprintf(stderr, "kvsample: no service record %s\n", o_.code.c_str());
            return 2;
        }
        ReadSettings(o_, t_);
        Write([&] {
            // A stop request left from the last run is answered: this run starts afresh.
            t_.sBool(R::kStopFlag, false);
            if (!o_.noPid) t_.sStr(R::kPid, std::to_string(::getpid()));
            t_.sStr(R::kStartDate, TodayText());
            t_.sStr(R::kStartTime, NowTimeText());
        });
        if (!o_.helperFile.empty()) StartHelper();
        window_ = OwnWindow::Create(o_.code + " - starting");
        const auto started = std::chrono::steady_clock::now();
        auto nextWork = started;
        while (true) {
            if (o_.crashAfter > 0 && std::chrono::steady_clock::now() - started >= std::chrono::seconds(o_.crashAfter)) {
                ::_exit(3);  // a crash: no record written, nothing cleaned up
            }
            if (CloseRequested()) break;
            if (std::chrono::steady_clock::now() >= nextWork) {
                if (!Work()) break;
                nextWork = std::chrono::steady_clock::now() + std::chrono::seconds(o_.stampSeconds);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        Stop();
        return 0;
    }

private:
    bool CloseRequested() const { return window_ && window_->CloseRequested() && !o_.ignoreClose; }

    // Writes the service's own record. A table kept busy by another program (an overloaded
    // machine) ends no service: the write is made again a second later until it succeeds or the
    // service is asked to close. False when it was not written.
    bool Write(const std::function<void()>& set) {
        bool said = false;
        return PostWhileBusyRetrying(t_, set, [&] {
            if (!std::exchange(said, true)) {
                std::fprintf(stderr, "kvsample: %s: the service table is busy; writing again\n", o_.code.c_str());
                std::fflush(stderr);
            }
            for (int i = 0; i < 10; ++i) {
                if (CloseRequested()) return false;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            return true;
        });
    }

    // One pass: reads the record, takes one waiting file, renews the stamp. False on STOPFLAG.
    bool Work() {
        if (!t_.FindKey({o_.code})) return false;
        if (t_.vBool(R::kStopFlag)) return false;
        std::vector<std::string> waiting;
        const std::string folder = Trim(t_.vStr(R::kSourcePath));
        if (!folder.empty()) ListFiles(folder, Trim(t_.vStr(R::kSourceMask)), "NAME", waiting, false);
        const bool take = !waiting.empty() && !o_.busy;
        std::string processed;
        if (take) {
            processed = waiting.front();
            EraseFile(AddBackslash(folder) + processed);
            waiting.erase(waiting.begin());
        }
        const std::string status = o_.busy ? "BUSY" : waiting.empty() ? "IDLE" : "WORKING";
        Write([&] {
            if (take) {
                t_.sStr(R::kTranDate, TodayText());
                t_.sStr(R::kTranTime, NowTimeText());
                t_.sStr(R::kTranDesc, "PROCESSED " + processed);
            }
            // Both counts are written on every pass, so a service that has processed nothing yet
            // shows 0 rather than nothing.
            t_.sInt(R::kTranTotal, t_.vInt(R::kTranTotal) + (take ? 1 : 0));
            t_.sInt(R::kSrcFiles, static_cast<int>(waiting.size()));
            t_.sStr(R::kStatus, status);
            if (!o_.noStamp) {
                t_.sStr(R::kActiveDate, TodayText());
                t_.sStr(R::kActiveTime, NowTimeText());
            }
        });
        if (window_) window_->SetTitle(o_.code + " - " + status);
        return true;
    }

    // A helper of its own, as real services start them: it lives until it is ended.
    void StartHelper() {
        const pid_t helper = ::fork();
        if (helper == 0) {
            while (true) ::pause();
        }
        std::ofstream(o_.helperFile) << helper << "\n";
    }

    void Stop() {
        if (!t_.FindKey({o_.code})) return;
        Write([&] {
            t_.sStr(R::kStatus, "STOPPED");
            t_.sStr(R::kStopDate, TodayText());
            t_.sStr(R::kStopTime, NowTimeText());
        });
    }

    Options o_;
    JobCtrl_Table& t_;
    std::unique_ptr<OwnWindow> window_;
};

}  // namespace

int main(int argc, char** argv) {
    SetProgramArguments(std::vector<std::string>(argv + 1, argv + argc));
    const Options options = ReadCommandLine();
    if (options.code.empty()) {
        std::fprintf(stderr, "usage: kvsample /jobcode=CODE [/JobCtrlPath=FOLDER] [/nostamp] [/crashafter=N] "
                             "[/ignoreclose] [/nopid] [/busy] [/helper=FILE] [/stampsecs=N]\n");
        return 2;
    }
    try {
        StartInstallation({{}, "KVSAMPLE", {}});
        JobCtrl_Table table;
        table.Open(Installation().serverType,
                   options.jobCtrlPath.empty() ? Installation().sharedFolder : AddBackslash(options.jobCtrlPath));
        return SampleService(options, table).Run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kvsample: %s\n", e.what());
        return 1;
    }
}
