// Runs every benchmark, then prints each documented ratio of two benchmarks measured in this same run:
// a speed goal is a ratio against a baseline on the same machine, never an absolute time. The run fails
// (exit status 1) when a benchmark reported an error, such as an allocation in the keyboard callback, or
// a ratio missed its goal; a ratio whose benchmarks were filtered out fails nothing.

#include "ratios.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

// The console report, plus the median time per iteration (in seconds) of each benchmark by name.
class RatioReporter final : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) {
                errors_.push_back(run.benchmark_name() + ": " + run.error_message);
                continue;
            }
            const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            if (single || (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")) {
                seconds_[run.run_name.function_name] =
                    run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            }
        }
    }

    // Prints the ratios and every failure; true when there was none.
    [[nodiscard]] bool print_ratios() const {
        bool passed = true;
        std::printf("\nRatios (median real time of the first over the second, same run):\n");
        for (const brindle::bench::Ratio& ratio : brindle::bench::ratios()) {
            const auto top = seconds_.find(ratio.measured);
            const auto bottom = seconds_.find(ratio.baseline);
            if (top == seconds_.end() || bottom == seconds_.end() || bottom->second <= 0) {
                std::printf("  %-58s  (not run)\n", ratio.label);
                continue;
            }
            const double value = top->second / bottom->second;
            std::printf("  %-58s %9.3f", ratio.label, value);
            if (ratio.goal > 0) {
                const bool met = value <= ratio.goal;
                std::printf("   goal <= %.1f: %s", ratio.goal, met ? "met" : "MISSED");
                passed = passed && met;
            }
            std::printf("\n");
        }
        for (const std::string& error : errors_) {
            std::printf("\nFailed: %s\n", error.c_str());
        }
        return passed && errors_.empty();
    }

  private:
    std::map<std::string, double> seconds_;
    std::vector<std::string> errors_;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const bool passed = reporter.print_ratios();
    benchmark::Shutdown();
    return passed ? 0 : 1;
}
