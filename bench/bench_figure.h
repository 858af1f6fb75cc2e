// A benchmark reports only what it measured. Every figure passes through
// bench_figure::check before it is printed beside its target: a figure that
// is not finite, or was never measured (no completed iteration, a failed
// step, a script error), makes a line "FAILED <figure>: <why>" and the
// program's exit status 1 (bench_figure::exit_status()). tools/bench.sh reads
// those lines and the verdicts ("ok", "OVER", "UNDER") for its summary.
#pragma once

#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace bench_figure {

// The value of a figure nothing measured.
constexpr double kNone = std::numeric_limits<double>::quiet_NaN();

inline int& failures() {
    static int n = 0;
    return n;
}

inline void fail(const char* figure, const char* why) {
    ++failures();
    fflush(stdout);
    printf("FAILED %s: %s\n", figure, why);
    fflush(stdout);
}

// True when v is a measured, finite figure.
inline bool check(const char* figure, double v) {
    if (std::isfinite(v)) return true;
    fail(figure, std::isnan(v) ? "not measured" : "not finite");
    return false;
}

// A figure collected by name (a reporter's map): kNone when absent.
inline double lookup(const std::map<std::string, double>& m, const std::string& name) {
    auto it = m.find(name);
    return it == m.end() ? kNone : it->second;
}

// The verdict word beside a target: "ok", or `over` ("OVER", "UNDER").
inline const char* verdict(bool met, const char* over = "OVER") { return met ? "ok" : over; }

// 1 when any figure failed, with a closing line saying how many.
inline int exit_status() {
    if (failures() == 0) return 0;
    printf("FAILED: %d figure(s) not measured\n", failures());
    fflush(stdout);
    return 1;
}

}  // namespace bench_figure

#ifdef BENCHMARK_BENCHMARK_H_
namespace bench_figure {

// A run that stopped with an error (SkipWithError), or completed no
// iteration, fails its figure.
inline bool run_ok(const benchmark::BenchmarkReporter::Run& r) {
    const std::string name = r.benchmark_name();
    if (r.error_occurred) {
        fail(name.c_str(), r.error_message.empty() ? "the run stopped with an error" : r.error_message.c_str());
        return false;
    }
    if (r.iterations <= 0) {
        fail(name.c_str(), "no completed iteration");
        return false;
    }
    return true;
}

// The console's report, with every failed run counted.
class CheckedReporter : public benchmark::ConsoleReporter {
   public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.run_type == Run::RT_Iteration) run_ok(r);
        }
    }
};

}  // namespace bench_figure
#endif
