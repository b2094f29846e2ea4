#ifndef TOLMAR_BENCH_CUBE_BENCH_H
#define TOLMAR_BENCH_CUBE_BENCH_H

#include "GoalReporter.h"

#include <vector>

// The goals of the cube benchmarks in CubeBench.cpp.
std::vector<GoalReporter::Goal> CubeGoals();
// The cold blocked read, registered only for a cold run, and its goal.
void RegisterColdCubeReads();
std::vector<GoalReporter::Goal> ColdCubeGoals();

#endif
