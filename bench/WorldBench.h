#ifndef TOLMAR_BENCH_WORLD_BENCH_H
#define TOLMAR_BENCH_WORLD_BENCH_H

#include "GoalReporter.h"

#include <vector>

// The goals of the world-coordinate benchmarks in WorldBench.cpp.
std::vector<GoalReporter::Goal> WorldGoals();

#endif
