#pragma once
// A window (or page terminal) too small for the text size the program asked
// for: its size and the size needed, as every platform records it when the
// request fails, and the line a person is told about it.
//
// Example: WindowTooSmall{70, 24, 80, 43}.line() is
// "pesalibra: the window is 70 x 24; the form needs at least 80 x 43".

#include <string>

namespace pesalibra {

struct WindowTooSmall {
  int columns = 0;
  int rows = 0;
  int neededColumns = 0;
  int neededRows = 0;

  // Without a line end: each platform ends the line as its output needs.
  [[nodiscard]] std::string line() const;
};

}  // namespace pesalibra
