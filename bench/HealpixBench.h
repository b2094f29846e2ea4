#ifndef TOLMAR_BENCH_HEALPIX_BENCH_H
#define TOLMAR_BENCH_HEALPIX_BENCH_H

#include "GoalReporter.h"

#include <vector>

// The goals of the HEALPix benchmark in HealpixBench.cpp.
std::vector<GoalReporter::Goal> HealpixGoals();

#endif
