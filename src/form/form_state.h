#pragma once
// FormState: the form's whole state, one record alive for the whole run.
//
// Example: after typing m a r i o into field 0, fieldText[0] is "     MARIO".

#include <array>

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

}  // namespace pesalibra
