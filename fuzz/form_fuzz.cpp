// Drives the whole form, key loop, index and drawing, with an arbitrary
// sequence of key strings as pollKey returns them: each input byte is one
// key, except that a NUL byte and the byte after it are one extended key
// (NUL and that scan code). The program ends at Esc or when the keys run
// out. At every wait the fields must be canonical and the selection a whole
// field number; a RunTimeError must never escape.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "console/text_console.h"
#include "form/form_state.h"
#include "form/indices.h"
#include "form/key_loop.h"
#include "support/memory_platform.h"

namespace pesalibra {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool canonicalNumber(const Text& text) {
  if (text.empty()) return true;
  if (text.size() < 2 || text.size() > 4 || text[0] != ' ') return false;
  for (std::size_t i = 1; i < text.size(); ++i) {
    if (!isDigit(text[i])) return false;
  }
  return text[1] != '0' || text.size() == 2;
}

bool canonical(const FormState& form) {
  for (const int k : {nameField, surnameField}) {
    const Text& text = form.fieldText[static_cast<std::size_t>(k)];
    if (!text.empty() && text.size() != 10) return false;
  }
  const Text& sex = form.fieldText[sexField];
  if (!(sex.empty() || sex == "M" || sex == "F")) return false;
  for (const int k : {ageField, weightField, heightField}) {
    if (!canonicalNumber(form.fieldText[static_cast<std::size_t>(k)])) return false;
  }
  const double field = form.selectedField;
  if (!(field == 0 || field == 1 || field == 2 || field == 3 || field == 4 || field == 5)) return false;
  if (!(form.massIndex >= 0 && form.massIndex <= 9990000)) return false;
  return form.verdict.empty() || form.verdict == verdictBand(form.adjustedIndex);
}

// The input's keys, as the header describes them, for the keyboard to type
// one per wait.
void typeKeys(const std::uint8_t* data, std::size_t size, MemoryKeyboard& keyboard) {
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0 && i + 1 < size) {
      keyboard.script.push_back({0, data[i + 1]});
      ++i;
    } else {
      keyboard.script.push_back({data[i], 0});
    }
  }
}

}  // namespace
}  // namespace pesalibra

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pesalibra;
  FormState form;
  MemoryDisplay display;
  MemoryKeyboard keyboard;
  typeKeys(data, size, keyboard);
  // Before each key: the form the last key left.
  keyboard.onWait = [&form](std::size_t /*wait*/) {
    if (!canonical(form)) __builtin_trap();
  };
  MemorySystem system;
  TextConsole console(display, keyboard, system);
  console.startProgram();
  try {
    runForm(console, form);
  } catch (const ProgramExit& exit) {
    if (exit.status != 0) __builtin_trap();
  }
  if (!canonical(form)) __builtin_trap();
  return 0;
}
