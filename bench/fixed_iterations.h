#pragma once
// PESALIBRA_BENCH_ITERATIONS=N makes every benchmark that applies
// fixedIterations run exactly N iterations, once, instead of timing itself to
// a minimum duration. bench/run-callgrind uses it to count instructions per
// iteration: the difference between two counts over the difference of N.

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace pesalibra {

inline void fixedIterations(benchmark::internal::Benchmark* benchmark) {
  if (const char* count = std::getenv("PESALIBRA_BENCH_ITERATIONS")) {
    const long long iterations = std::strtoll(count, nullptr, 10);
    if (iterations > 0) {
      benchmark->Iterations(static_cast<benchmark::IterationCount>(iterations));
    }
  }
}

}  // namespace pesalibra
