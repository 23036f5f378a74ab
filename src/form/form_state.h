#pragma once
// FormState: the form's whole state, one record alive for the whole run, and
// the two small helpers every form module shares: truth values and the index
// of the selected field.
//
// Example: after typing m a r i o into field 0, fieldText[0] is "     MARIO".

#include <array>
#include <cstdint>

#include "format/text.h"

namespace pesalibra {

inline constexpr int fieldCount = 6;
inline constexpr int nameField = 0;
inline constexpr int surnameField = 1;
inline constexpr int sexField = 2;
inline constexpr int ageField = 3;
inline constexpr int weightField = 4;
inline constexpr int heightField = 5;

struct FormState {
  std::array<Text, fieldCount> fieldText{};
  double selectedField = 0;
  double massIndex = 0;
  double adjustedIndex = 0;
  Text verdict;
  Text lastKey;
  double moveStep = 0;
  Text upKey;
  Text downKey;
  Text leftKey;   // built at start, never consulted
  Text rightKey;  // built at start, never consulted
  int baseColour = 0;
};

// A comparison used as a number: -1 when true, 0 when false.
// Example: truthValue(2 > 1) is -1.
constexpr std::int16_t truthValue(bool condition) noexcept { return condition ? std::int16_t{-1} : std::int16_t{0}; }

// k, the index of the selected field: selectedField rounded to the nearest
// whole number. Only called while selectedField is 0 to 5.
// Example: with selectedField 3, selectedIndex is 3.
int selectedIndex(const FormState& form);

}  // namespace pesalibra
