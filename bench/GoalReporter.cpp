/*
 * Collects counters per benchmark function while the runs are reported, then holds each goal
 * against them. PrintGoals therefore belongs after the benchmarks have run.
 */
#include "GoalReporter.h"

#include <cstdio>

void GoalReporter::ReportRuns(const std::vector<Run>& reports) {
  for (const Run& run : reports) {
    if (run.error_occurred)
      continue;
    // Keyed by function name alone, so runs of one function with different arguments share an
    // entry and a later one replaces the earlier.
    Result& result = results[run.run_name.function_name];
    // A repeated benchmark counts at its median; one that is not has only its run.
    if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
      result.counters = run.counters;
      // From here on, single repetitions can no longer overwrite the median.
      result.aggregated = true;
    } else if (run.run_type == Run::RT_Iteration && !result.aggregated) {
      result.counters = run.counters;
    }
  }
  ConsoleReporter::ReportRuns(reports);
}

bool GoalReporter::PrintGoals(std::ostream& out, const std::vector<Goal>& goals) const {
  bool allMet = true;
  out << "\nGoals (ratios: median over the repetitions of paired reads):\n";
  for (const Goal& goal : goals) {
    const auto measured = results.find(goal.measured);
    // Negative stands for a benchmark or counter that was not found, which counts as a goal not
    // met.
    double ratio = -1.0;
    if (measured != results.end()) {
      const auto counter = measured->second.counters.find(goal.counter);
      if (counter != measured->second.counters.end())
        ratio = counter->second.value;
    }
    char line[200];
    if (ratio < 0.0) {
      std::snprintf(line, sizeof line, "  %-58s   not measured   goal <= %.2fx  NOT RUN\n",
                    goal.label.c_str(), goal.limit);
      allMet = false;
    } else {
      // The limit itself still passes: 1.50 against 1.50 is met.
      const bool met = ratio <= goal.limit;
      allMet = allMet && met;
      std::snprintf(line, sizeof line, "  %-58s %8.3fx   goal <= %.2fx  %s\n", goal.label.c_str(),
                    ratio, goal.limit, met ? "met" : "MISSED");
    }
    out << line;
  }
  return allMet;
}
