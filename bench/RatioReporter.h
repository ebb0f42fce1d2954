#pragma once
// Runs the registered benchmarks and then prints each subject's time as a ratio to its
// reference, measured in the same run, so the numbers mean something on a noisy machine.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace kv::bench {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    double Time(const std::string& name) const {
        const auto it = times_.find(name);
        return it == times_.end() ? 0 : it->second;
    }

private:
    std::map<std::string, double> times_;
};

// name of the subject benchmark, name of its reference, what the ratio means
struct Ratio {
    std::string subject;
    std::string reference;
    std::string meaning;
};

inline int RunWithRatios(int argc, char** argv, const std::vector<Ratio>& ratios) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%-48s %10s\n", "ratio (subject / reference, lower is faster)", "ratio");
    for (const Ratio& r : ratios) {
        const double subject = reporter.Time(r.subject), reference = reporter.Time(r.reference);
        if (subject > 0 && reference > 0) std::printf("%-48s %10.2f   %s\n", (r.subject + " / " + r.reference).c_str(), subject / reference, r.meaning.c_str());
    }
    benchmark::Shutdown();
    return 0;
}

}  // namespace kv::bench
