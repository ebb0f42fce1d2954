// One supervision pass at 50 and at 200 services that run and respond (the steady state:
// nothing to start, nothing to record), over a real service control table, with the fake
// platform for processes and windows: what is measured is the pass, not process starts nor the
// window walk. Each pass is set beside the cost of reading the same records through the table
// class in the same run. Times are the process's CPU time.
#include <benchmark/benchmark.h>
#include <time.h>

#include <map>
#include <memory>

#include "../tests/support/FakePlatform.h"
#include "../tests/support/QuietView.h"
#include "../tests/support/TempFolder.h"
#include "RatioReporter.h"
#include "controller/ControllerCore.h"
#include "data/Installation.h"
#include "util/DateText.h"
#include "util/SysInfo.h"

using namespace kv;
using kv::test::QuietView;

namespace {

double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

const char* const kFilter = "((INACTIVE=.F.) OR (INACTIVE=NULL)) AND (SERVERNAME=\"HOST1\")";

// `services` automatic services of this machine, each running (a live process and its window)
// and responding, and the controller's core over them after its first tick.
struct Services {
    explicit Services(int services) {
        SetProgramArguments({"/nostart"});
        Installation().sourceMode = '1';
        Installation().programFolder = dir.Path() + "bin/";
        Installation().sharedFolder = dir.Path() + "shared/";
        JobCtrl_Table t;
        t.Open(0, Installation().sharedFolder);
        for (int i = 0; i < services; ++i) {
            const std::string code = "KV" + std::to_string(1000 + i);
            const pid_t pid = 10000 + i;
            platform.processes[pid] = true;
            platform.windows[code + " - Idle"] = static_cast<WindowId>(pid);
            platform.windowPids[static_cast<WindowId>(pid)] = pid;
            t.AppendRec();
            t.sStr("CODE", code);
            t.sStr("MODE", "AUTOMATIC");
            t.sStr("SERVERNAME", "HOST1");
            t.sStr("PROGRAM", "kvsample");
            t.sStr("PID", std::to_string(pid));
            t.sStr("STATUS", "IDLE");
            t.sStr("STARTDATE", TodayText());
            t.sStr("ACTIVEDATE", TodayText());
            t.sStr("ACTIVETIME", NowTimeText());
            t.PostRec();
        }
        for (JobCtrl_Table* table : {&grid, &mine, &reader}) {
            table->Open(0, Installation().sharedFolder);
            table->ApplyFilter(kFilter);
        }
        log.OpenLog(0, dir.Path() + "logs", "191126", false);
        core.TimerServiceCheckTimer();  // the first tick is behind
    }

    kv::test::TempFolder dir;
    FakeClock clock{MakeLocalTime(2019, 11, 26, 9)};
    ScopedClock scope{clock};
    kv::test::FakePlatform platform{clock};
    QuietView view;
    JobCtrl_Table grid, mine, reader;
    CommLog_Table log;
    TCtrlCore core{platform, view, grid, mine, log};
};

Services& Fixture(int services) {
    static std::map<int, std::unique_ptr<Services>> fixtures;
    auto& f = fixtures[services];
    if (!f) f = std::make_unique<Services>(services);
    return *f;
}

// Each iteration's CPU time is the benchmark's time; also printed per service.
template <typename F>
void Measure(benchmark::State& state, F&& work) {
    double total = 0;
    for (auto _ : state) {
        const double start = CpuSeconds();
        work();
        const double spent = CpuSeconds() - start;
        state.SetIterationTime(spent);
        total += spent;
    }
    state.counters["cpu_us_per_service"] =
        total * 1e6 / static_cast<double>(state.iterations()) / static_cast<double>(state.range(0));
}

void SupervisionPass(benchmark::State& state) {
    Services& f = Fixture(static_cast<int>(state.range(0)));
    Measure(state, [&] { f.core.TimerServiceCheckTimer(); });
}

// The reference: the same records read through the table class, every field the pass reads.
void ReadRecords(benchmark::State& state) {
    Services& f = Fixture(static_cast<int>(state.range(0)));
    Measure(state, [&] {
        for (f.reader.First(); !f.reader.Eof(); f.reader.Next()) {
            for (const char* field : {"CODE", "MODE", "PID", "STATUS", "RESTART", "NOTSERVER", "WINSERVICE", "LOADED",
                                      "RESPONDING", "ACTIVEDATE", "ACTIVETIME", "STARTDATE"}) {
                benchmark::DoNotOptimize(f.reader.vStr(field));
            }
        }
    });
}

}  // namespace

BENCHMARK(SupervisionPass)->Arg(50)->Arg(200)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(ReadRecords)->Arg(50)->Arg(200)->UseManualTime()->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    return kv::bench::RunWithRatios(argc, argv,
                                    {{"SupervisionPass/50/manual_time", "ReadRecords/50/manual_time",
                                      "CPU of one pass over 50 services / reading them"},
                                     {"SupervisionPass/200/manual_time", "ReadRecords/200/manual_time",
                                      "CPU of one pass over 200 services / reading them"}});
}
