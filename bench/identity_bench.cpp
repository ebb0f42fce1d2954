// The running test on real processes: a supervision pass asks it of every service every 5
// seconds. 50 `sleep` processes carrying a service marker, not started as services by this
// process (as after a controller restart), each judged by IdentifyServiceProcess; the reference
// is one read of each process's /proc/PID/stat, what the test cost before it looked at identity.
// After its first look at a process the test keeps its verdict and reads that file only.
#include <benchmark/benchmark.h>
#include <signal.h>

#include <memory>
#include <vector>

#include "../tests/support/TempFolder.h"
#include "RatioReporter.h"
#include "platform/Process.h"
#include "platform/ServiceProcess.h"
#include "util/Clock.h"

using namespace kv;

namespace {

constexpr int kProcesses = 50;

struct Processes {
    Processes() : marker{"KVA", dir.Path()} {
        for (int i = 0; i < kProcesses; ++i) {
            pid_t pid = 0;
            if (RunWinPgm("/usr/bin/env", "KV_SERVICE=KVA KV_INSTALLATION=" + dir.Path() + " sleep 600", false, &pid) == 0) {
                pids.push_back(pid);
            }
        }
        stamp = SystemClock().LocalNow();
    }
    ~Processes() {
        for (const pid_t pid : pids) ::kill(pid, SIGKILL);
        for (const pid_t pid : pids) WaitForProcess(pid);
    }
    kv::test::TempFolder dir;
    ServiceMarker marker;
    LocalTime stamp;
    std::vector<pid_t> pids;
};

std::unique_ptr<Processes> fixture;

void IdentifyServiceProcesses(benchmark::State& state) {
    for (auto _ : state) {
        for (const pid_t pid : fixture->pids) benchmark::DoNotOptimize(IdentifyServiceProcess(pid, &fixture->marker, fixture->stamp));
    }
}

void ReadProcessStats(benchmark::State& state) {
    for (auto _ : state) {
        for (const pid_t pid : fixture->pids) benchmark::DoNotOptimize(ReadProcessStat(pid));
    }
}

}  // namespace

BENCHMARK(IdentifyServiceProcesses)->Unit(benchmark::kMicrosecond);
BENCHMARK(ReadProcessStats)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    fixture = std::make_unique<Processes>();
    const int result = kv::bench::RunWithRatios(
        argc, argv, {{"IdentifyServiceProcesses", "ReadProcessStats", "running test of 50 marked processes / reading their stat"}});
    fixture.reset();  // the processes end by their PIDs
    return result;
}
