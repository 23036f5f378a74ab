// Frame cost of the terminal renderer: a keystroke's change on the form, an
// unchanged grid, and a full repaint of the first screen.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "bench/fixed_iterations.h"
#include "platform/cp437.h"
#include "platform/display.h"
#include "platform/renderer.h"

namespace pesalibra {
namespace {

void put(CellGrid& grid, int row, int column, std::string_view utf8, std::uint8_t attribute) {
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    char32_t cp = lead;
    if (lead >= 0xE0) {
      cp = (char32_t{lead} & 0x0FU) << 12 | (static_cast<char32_t>(utf8[i + 1]) & 0x3FU) << 6 |
           (static_cast<char32_t>(utf8[i + 2]) & 0x3FU);
      i += 3;
    } else if (lead >= 0xC0) {
      cp = (char32_t{lead} & 0x1FU) << 6 | (static_cast<char32_t>(utf8[i + 1]) & 0x3FU);
      i += 2;
    } else {
      ++i;
    }
    const int code = cp < 0x80 ? static_cast<int>(cp) : codeForCodePoint(cp);
    grid.at(row, column++) = Cell{static_cast<std::uint8_t>(code), attribute};
  }
}

// The form's first screen: title, scale picture from column 50, form block.
CellGrid formScreen() {
  CellGrid grid;
  grid.columns = 80;
  grid.rows = 43;
  grid.cells.fill(Cell{' ', 0x00});
  put(grid, 1, 1, " * Pesalibra *", 0x07);
  // The scale picture from row 2, column 50: each row text and how many
  // rows repeat it.
  struct PictureRow {
    int count;
    std::string_view text;
  };
  static constexpr PictureRow picture[] = {
      {1, "      ╔══════════════╗"},      {1, "      ║ ┌──────────┬┐║"},      {1, "      ║ │██ ███ ███││║"},
      {1, "      ║ │ █ █ █ █ █││║"},      {1, "      ║ │ █ ███ ███││║"},      {1, "      ║ └──────────┴┘║"},
      {1, "      ╚════╗   ╔╦════╝"},      {21, "           ║   ║║"},          {1, "        ╔══╝   ╚╩═╦╗"},
      {1, "       ╔╝         ╚╬╗"},       {1, "      ╔╝           ╚╬╗"},      {1, "     ╔╝             ╚╬╗"},
      {2, "     ║               ║║"},     {1, "  ╔══╩═══════════════╩╩═╦╗"},  {1, "  ╚══╦════╦╦╦╦╦╦╦════╦╦═╩╝"},
      {1, " ╔═══╩════╩╩╩╩╩╩╩════╩╩══╦╗"}, {2, " ║                       ║║"}, {1, " ╚═══════════════════════╩╝"},
  };
  int row = 2;
  for (const PictureRow& p : picture) {
    for (int n = 0; n < p.count; ++n, ++row) {
      put(grid, row, 1, std::string(49, ' '), 0x07);
      put(grid, row, 50, p.text, 0x07);
    }
  }
  put(grid, 6, 1, "    Nome:                 ", 0x09);
  put(grid, 8, 1, " Cognome:                 ", 0x04);
  put(grid, 10, 1, "   Sesso:   ", 0x04);
  put(grid, 12, 1, "     Età:   0 anni", 0x04);
  put(grid, 14, 1, "    Peso:   0.0 Kg", 0x04);
  put(grid, 16, 1, " Altezza:   0 cm", 0x04);
  put(grid, 18, 1, " Ind. Massa:   0.00 Kg/mq" + std::string(30, ' '), 0x0C);
  put(grid, 20, 1, "Indicazioni: " + std::string(25, ' '), 0x0C);
  return grid;
}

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
