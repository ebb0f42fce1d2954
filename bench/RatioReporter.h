#pragma once
// Runs the registered benchmarks and then prints each subject's time as a ratio to its
// reference, measured in the same run, so the numbers mean something on a noisy machine.
//
// One run of a benchmark says little where the disk or the other processes of the machine
// dominate (a synced write costs what the disk feels like at that moment). So the benchmarks
// that stand in a ratio are run in rounds, each round running every one of them once in turn
// (A B A B ...): whatever the machine does meanwhile falls on both sides alike. Each round gives
// one ratio; printed are the median of the rounds' ratios and their spread (lowest and highest),
// for wall time and beside it for the CPU time of the benchmark's thread.
//
// `--rounds=N` (default 5) sets the number of rounds; the Google Benchmark switches apply as
// usual (`--benchmark_filter` chooses what runs in the first round, the later rounds repeat
// only what it ran).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kv::bench {

// One run of a benchmark: its time per iteration on the wall clock and in CPU time.
struct Sample {
    double wall = 0;
    double cpu = 0;
};

class RatioReporter : public benchmark::ConsoleReporter {
public:
    // The machine's description and the column heads once, not again for every round.
    bool ReportContext(const Context& context) override {
        if (contextShown_) return true;
        contextShown_ = true;
        return ConsoleReporter::ReportContext(context);
    }

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                samples_[run.benchmark_name()].push_back({run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()});
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // The runs of `name` in the order they ran (empty when it did not run).
    const std::vector<Sample>& Samples(const std::string& name) const {
        static const std::vector<Sample> none;
        const auto it = samples_.find(name);
        return it == samples_.end() ? none : it->second;
    }

    // The median wall time of the runs of `name`; 0 when it did not run.
    double Time(const std::string& name) const { return Median(Values(name, &Sample::wall)); }
    // The median CPU time of the runs of `name`; 0 when it did not run.
    double CpuTime(const std::string& name) const { return Median(Values(name, &Sample::cpu)); }

    static double Median(std::vector<double> values) {
        if (values.empty()) return 0;
        std::sort(values.begin(), values.end());
        const std::size_t middle = values.size() / 2;
        return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
    }

private:
    std::vector<double> Values(const std::string& name, double Sample::*field) const {
        std::vector<double> values;
        for (const Sample& s : Samples(name)) values.push_back(s.*field);
        return values;
    }

    bool contextShown_ = false;
    std::map<std::string, std::vector<Sample>> samples_;
};

// name of the subject benchmark, name of its reference, what the ratio means
struct Ratio {
    std::string subject;
    std::string reference;
    std::string meaning;
};

// The ratios of one subject to its reference, round by round (rounds where both ran).
struct RatioSpread {
    double median = 0, lowest = 0, highest = 0;
    std::size_t rounds = 0;
};

inline RatioSpread SpreadOf(const std::vector<Sample>& subject, const std::vector<Sample>& reference, double Sample::*field) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < std::min(subject.size(), reference.size()); ++i) {
        if (reference[i].*field > 0) ratios.push_back(subject[i].*field / reference[i].*field);
    }
    if (ratios.empty()) return {};
    const auto [lowest, highest] = std::minmax_element(ratios.begin(), ratios.end());
    return {RatioReporter::Median(ratios), *lowest, *highest, ratios.size()};
}

// A benchmark's full name as a filter that selects it alone.
inline std::string ExactFilter(const std::string& name) {
    std::string filter = "^";
    for (const char c : name) {
        if (std::string_view(".^$|()[]{}*+?\\").find(c) != std::string_view::npos) filter += '\\';
        filter += c;
    }
    return filter + "$";
}

// Takes `--rounds=N` out of the arguments; `fallback` when it is not there.
inline int TakeRounds(int& argc, char** argv, int fallback) {
    int rounds = fallback;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.rfind("--rounds=", 0) == 0) {
            rounds = std::max(1, std::atoi(argument.c_str() + 9));
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    return rounds;
}

inline int RunWithRatios(int argc, char** argv, const std::vector<Ratio>& ratios) {
    const int rounds = TakeRounds(argc, argv, 5);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Every benchmark that stands in a ratio, once each, in the order the ratios name them.
    std::vector<std::string> paired;
    for (const Ratio& r : ratios) {
        for (const std::string& name : {r.subject, r.reference}) {
            if (!reporter.Samples(name).empty() && std::find(paired.begin(), paired.end(), name) == paired.end()) paired.push_back(name);
        }
    }
    for (int round = 2; round <= rounds && !paired.empty(); ++round) {
        std::printf("-- round %d of %d\n", round, rounds);
        for (const std::string& name : paired) benchmark::RunSpecifiedBenchmarks(&reporter, ExactFilter(name));
    }
    std::printf("\n%-48s %-24s %-24s %s\n", "ratio (subject / reference, lower is faster)", "wall: median (low-high)",
                "CPU: median (low-high)", "rounds");
    for (const Ratio& r : ratios) {
        const std::vector<Sample>&subject = reporter.Samples(r.subject), &reference = reporter.Samples(r.reference);
        const RatioSpread wall = SpreadOf(subject, reference, &Sample::wall), cpu = SpreadOf(subject, reference, &Sample::cpu);
        if (wall.rounds == 0) continue;
        char wallText[32], cpuText[32];
        std::snprintf(wallText, sizeof wallText, "%6.2f (%.2f-%.2f)", wall.median, wall.lowest, wall.highest);
        std::snprintf(cpuText, sizeof cpuText, "%6.2f (%.2f-%.2f)", cpu.median, cpu.lowest, cpu.highest);
        std::printf("%-48s %-24s %-24s %6zu   %s\n", (r.subject + " / " + r.reference).c_str(), wallText, cpuText, wall.rounds,
                    r.meaning.c_str());
    }
    benchmark::Shutdown();
    return 0;
}

}  // namespace kv::bench
