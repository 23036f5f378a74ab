// Frame cost of the terminal renderer: a keystroke's change on the form, an
// unchanged grid, and a full repaint of the first screen.

#include <benchmark/benchmark.h>

#include <string>

#include "bench/fixed_iterations.h"
#include "platform/display.h"
#include "platform/ecma48/renderer.h"
#include "support/form_grid.h"

namespace pesalibra {
namespace {

using testing::formScreen;
using testing::put;

// One field line changes, as when a digit is typed or rubbed out: the frames
// alternate between the two grids so every one has something to send.
void BM_RenderFieldLineChange(benchmark::State& state) {
  const CellGrid before = formScreen();
  CellGrid after = before;
  put(after, 14, 1, "    Peso:  72.0 Kg", 0x04);
  Renderer renderer;
  std::string out;
  renderer.render(before, out);
  bool flip = false;
  std::size_t bytes = 0;
  for (auto _ : state) {
    out.clear();
    renderer.render(flip ? before : after, out);
    flip = !flip;
    bytes += out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes/frame"] = benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_RenderFieldLineChange)->Apply(fixedIterations);

void BM_RenderUnchanged(benchmark::State& state) {
  const CellGrid grid = formScreen();
  Renderer renderer;
  std::string out;
  renderer.render(grid, out);
  for (auto _ : state) {
    out.clear();
    renderer.render(grid, out);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_RenderUnchanged)->Apply(fixedIterations);

void BM_RenderFullRepaint(benchmark::State& state) {
  const CellGrid grid = formScreen();
  Renderer renderer;
  std::string out;
  std::size_t bytes = 0;
  for (auto _ : state) {
    renderer.invalidate();
    out.clear();
    renderer.render(grid, out);
    bytes += out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes/frame"] = benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_RenderFullRepaint)->Apply(fixedIterations);

}  // namespace
}  // namespace pesalibra
