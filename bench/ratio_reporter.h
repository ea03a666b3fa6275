// The console table of a benchmark run, then the ratios its figures are held to, each the
// median (or single) real time of one case over another's from the same run.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace bench_support {

struct Ratio {
    const char* numerator;  // a benchmark's function name
    const char* denominator;
    const char* label;
    double target;  // at most this; 0 prints the ratio without a target
};

class RatioReporter : public benchmark::ConsoleReporter {
  public:
    explicit RatioReporter(std::vector<Ratio> ratios)
        : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular),
          ratios_(std::move(ratios)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (!r.error_occurred &&
                (r.run_type == Run::RT_Iteration || r.aggregate_name == "median"))
                times_[r.run_name.function_name] = r.GetAdjustedRealTime();
    }

    // A ratio whose cases did not run (filtered out, or failed) is left out.
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const Ratio& q : ratios_) {
            const auto a = times_.find(q.numerator), b = times_.find(q.denominator);
            if (a == times_.end() || b == times_.end() || b->second <= 0) continue;
            const double r = a->second / b->second;
            if (q.target > 0)
                std::printf("%-34s %6.2f x  (target at most %.1f x) %s\n", q.label, r, q.target,
                            r <= q.target ? "met" : "NOT MET");
            else
                std::printf("%-34s %6.2f x\n", q.label, r);
        }
    }

  private:
    std::vector<Ratio> ratios_;
    std::map<std::string, double> times_;
};

}  // namespace bench_support
