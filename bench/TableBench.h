#ifndef TOLMAR_BENCH_TABLE_BENCH_H
#define TOLMAR_BENCH_TABLE_BENCH_H

#include "GoalReporter.h"

#include <vector>

// The goals of the table and catalog benchmarks, checked with the others.
std::vector<GoalReporter::Goal> TableGoals();

#endif
