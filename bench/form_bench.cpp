// One accepted key's work on the screen model: recomputeIndices and drawForm
// into the cell grid of a TextScreen over an in-memory display, with and
// without the key's own edit of the field.

#include <benchmark/benchmark.h>

#include "bench/fixed_iterations.h"
#include "console/text_screen.h"
#include "form/form_state.h"
#include "form/indices.h"
#include "form/key_loop.h"
#include "form/screen_layout.h"
#include "support/memory_platform.h"

namespace pesalibra {
namespace {

FormState typedPerson() {
  FormState form;
  form.fieldText = {"     MARIO", "     ROSSI", "M", " 30", " 70", " 170"};
  form.upKey = Text("\0H", 2);
  form.downKey = Text("\0P", 2);
  form.baseColour = 4;
  form.selectedField = heightField;
  return form;
}

void recomputeAndDraw(benchmark::State& state) {
  MemoryDisplay display;
  TextScreen screen(display);
  drawStaticScreen(screen);
  FormState form = typedPerson();
  for (auto _ : state) {
    recomputeIndices(form);
    drawForm(screen, form);
    benchmark::DoNotOptimize(screen.grid().cells.data());
  }
}
BENCHMARK(recomputeAndDraw)->Apply(fixedIterations);

// The same with the key itself applied first: 0 and 7 typed in turn into the
// height field, so every pass computes a different index.
void acceptedKey(benchmark::State& state) {
  MemoryDisplay display;
  TextScreen screen(display);
  drawStaticScreen(screen);
  FormState form = typedPerson();
  const Text keys[] = {"0", "7"};
  int next = 0;
  for (auto _ : state) {
    form.lastKey = keys[next];
    next ^= 1;
    applyKey(form);
    recomputeIndices(form);
    drawForm(screen, form);
    benchmark::DoNotOptimize(screen.grid().cells.data());
  }
}
BENCHMARK(acceptedKey)->Apply(fixedIterations);

// A letter typed into the name field, as in a stream of redirected letters:
// the text edit, then the same pass.
void acceptedLetter(benchmark::State& state) {
  MemoryDisplay display;
  TextScreen screen(display);
  drawStaticScreen(screen);
  FormState form = typedPerson();
  form.selectedField = nameField;
  const Text keys[] = {"A", "Z", "Q"};
  int next = 0;
  for (auto _ : state) {
    form.lastKey = keys[next];
    next = next == 2 ? 0 : next + 1;
    applyKey(form);
    recomputeIndices(form);
    drawForm(screen, form);
    benchmark::DoNotOptimize(screen.grid().cells.data());
  }
}
BENCHMARK(acceptedLetter)->Apply(fixedIterations);

}  // namespace
}  // namespace pesalibra
