/*
 * Formats the recorded sizes as text, leaving output to the caller.
 */
#include "platform/window_too_small.h"

#include <string>

namespace pesalibra {

std::string WindowTooSmall::line() const {
  // Each number goes through to_string first, since adding an int to a literal would offset its
  // pointer.
  return "pesalibra: the window is " + std::to_string(columns) + " x " + std::to_string(rows) +
         "; the form needs at least " + std::to_string(neededColumns) + " x " + std::to_string(neededRows);
}

}  // namespace pesalibra
