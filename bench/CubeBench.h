#ifndef TOLMAR_BENCH_CUBE_BENCH_H
#define TOLMAR_BENCH_CUBE_BENCH_H

#include "GoalReporter.h"

#include <vector>

// The goals of the cube benchmarks in CubeBench.cpp.
std::vector<GoalReporter::Goal> CubeGoals();

#endif
