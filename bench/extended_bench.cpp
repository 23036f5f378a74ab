// The cost of each basic operation of Extended, the software arithmetic,
// beside the same operation of the x87 unit (long double) where there is one.
// Each iteration applies the operation to the next of 1024 random operand
// pairs near 1 (as the form's values are), so nothing folds away.

#include <benchmark/benchmark.h>

#include <array>
#include <cstddef>
#include <random>

#include "format/extended.h"
#include "format/raise_to_power.h"
#include "format/x87_oracle.h"

namespace pesalibra {
namespace {

// Times each operation by walking a fixed table of operands inside the benchmark loop. The soft
// wrappers pass a lambda to one shared loop, and the x87 wrappers do the same with operands
// converted from the same table, so both sides work on equal values. Conversions from double have
// loops of their own, because their input is the separate double array. The tables are built
// before timing starts and are only read afterwards.
constexpr std::size_t operandCount = 1024;

// The fixed seed gives the same operands on every run with the same library. Each pass draws for
// d, then a, then b, so reordering these lines changes the data being timed.
struct Operands {
  std::array<Extended, operandCount> a{};
  std::array<Extended, operandCount> b{};
  std::array<double, operandCount> d{};
  Operands() {
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> values(0.5, 1000.0);
    for (std::size_t i = 0; i < operandCount; ++i) {
      d[i] = values(random);
      a[i] = Extended(values(random)) / Extended(3);  // all 64 bits in use
      // Lies between about 0.07 and 143, so the division benchmarks never meet a zero divisor.
      b[i] = Extended(values(random)) / Extended(7);
    }
  }
};

// Built on the first call; callers fetch the reference before their loop, which keeps the
// construction out of the measured time.
const Operands& operands() {
  static const Operands instance;
  return instance;
}

template <class Op>
void softBinary(benchmark::State& state, Op op) {
  const Operands& o = operands();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(op(o.a[i], o.b[i]));
    // Wraps from 1023 to 0. The count is a power of two, so this unsigned remainder can be a bit
    // mask instead of a division that would swamp the cheap operations.
    i = (i + 1) % operandCount;
  }
}

void softAdd(benchmark::State& state) {
  softBinary(state, [](Extended a, Extended b) { return a + b; });
}
void softSubtract(benchmark::State& state) {
  softBinary(state, [](Extended a, Extended b) { return a - b; });
}
void softMultiply(benchmark::State& state) {
  softBinary(state, [](Extended a, Extended b) { return a * b; });
}
void softDivide(benchmark::State& state) {
  softBinary(state, [](Extended a, Extended b) { return a / b; });
}
void softCompare(benchmark::State& state) {
  softBinary(state, [](Extended a, Extended b) { return a < b; });
}
void softToDouble(benchmark::State& state) {
  softBinary(state, [](Extended a, Extended) { return a.toDouble(); });
}
void softFromDouble(benchmark::State& state) {
  const Operands& o = operands();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Extended(o.d[i]));
    i = (i + 1) % operandCount;
  }
}
// A whole exponent, timed apart from the fractional ones of softGeneralPower; the second operand
// is ignored.
void softSquare(benchmark::State& state) {
  softBinary(state, [](Extended a, Extended) { return raiseToPower(a, Extended(2)); });
}
void softGeneralPower(benchmark::State& state) {
  // Exponents up to about 2.2, not whole: the logarithm and exponential path.
  softBinary(state, [](Extended a, Extended b) { return raiseToPower(a, b.scaledByPowerOfTwo(-6)); });
}
BENCHMARK(softAdd);
BENCHMARK(softSubtract);
BENCHMARK(softMultiply);
BENCHMARK(softDivide);
BENCHMARK(softCompare);
BENCHMARK(softToDouble);
BENCHMARK(softFromDouble);
BENCHMARK(softSquare);
BENCHMARK(softGeneralPower);

#ifdef PESALIBRA_HAVE_X87
struct X87Operands {
  std::array<long double, operandCount> a{};
  std::array<long double, operandCount> b{};
  X87Operands() {
    for (std::size_t i = 0; i < operandCount; ++i) {
      a[i] = x87::toX87(operands().a[i]);
      b[i] = x87::toX87(operands().b[i]);
    }
  }
};

template <class Op>
void x87Binary(benchmark::State& state, Op op) {
  // Each lambda has its own type, so each instantiation holds its own copy of the table, filled
  // before its loop begins.
  static const X87Operands o;
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(op(o.a[i], o.b[i]));
    i = (i + 1) % operandCount;
  }
}

void x87Add(benchmark::State& state) {
  x87Binary(state, [](long double a, long double b) { return a + b; });
}
void x87Subtract(benchmark::State& state) {
  x87Binary(state, [](long double a, long double b) { return a - b; });
}
void x87Multiply(benchmark::State& state) {
  x87Binary(state, [](long double a, long double b) { return a * b; });
}
void x87Divide(benchmark::State& state) {
  x87Binary(state, [](long double a, long double b) { return a / b; });
}
void x87Compare(benchmark::State& state) {
  x87Binary(state, [](long double a, long double b) { return a < b; });
}
void x87ToDouble(benchmark::State& state) {
  x87Binary(state, [](long double a, long double) { return static_cast<double>(a); });
}
void x87FromDouble(benchmark::State& state) {
  const Operands& o = operands();
  std::size_t i = 0;
  for (auto _ : state) {
    // Widening to long double is exact, whereas x87ToDouble has to round.
    benchmark::DoNotOptimize(static_cast<long double>(o.d[i]));
    i = (i + 1) % operandCount;
  }
}
BENCHMARK(x87Add);
BENCHMARK(x87Subtract);
BENCHMARK(x87Multiply);
BENCHMARK(x87Divide);
BENCHMARK(x87Compare);
BENCHMARK(x87ToDouble);
BENCHMARK(x87FromDouble);
#endif

}  // namespace
}  // namespace pesalibra
