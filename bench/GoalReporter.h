#ifndef TOLMAR_BENCH_GOAL_REPORTER_H
#define TOLMAR_BENCH_GOAL_REPORTER_H

#include <benchmark/benchmark.h>

#include <map>
#include <ostream>
#include <string>

// The console report, plus the goals checked against it: each benchmark's
// counters at the median of its repetitions (its only run when not repeated).
class GoalReporter : public benchmark::ConsoleReporter {
public:
  explicit GoalReporter(OutputOptions options) : ConsoleReporter(options) {}
  void ReportRuns(const std::vector<Run>& reports) override;

  // A limit on one counter of one benchmark, a ratio.
  struct Goal {
    std::string label;
    std::string measured;
    std::string counter;
    double limit;
  };
  // Prints one line per goal and returns whether every goal was met.
  bool PrintGoals(std::ostream& out, const std::vector<Goal>& goals) const;

private:
  struct Result {
    bool aggregated = false;
    benchmark::UserCounters counters;
  };
  std::map<std::string, Result> results;
};

#endif
