#pragma once

// A smoke run: with CORVANE_BENCH_SMOKE=1 in the environment each benchmark
// runs a few of its rounds only, enough to show that it still runs to its
// end (CI runs every benchmark so, and fails on a crash, never on a figure);
// its figures then mean nothing.

#include <QtGlobal>

#include <algorithm>

namespace corvane::bench {

inline bool SmokeRun() { return qEnvironmentVariableIntValue("CORVANE_BENCH_SMOKE") != 0; }

// `full` rounds, or at most `smoke` in a smoke run.
inline int Rounds(int full, int smoke) { return SmokeRun() ? std::min(full, smoke) : full; }

} // namespace corvane::bench
