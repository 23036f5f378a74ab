#include "format/run_time_error.h"

#include <string_view>

namespace pesalibra {

std::string_view errorMessage(int number) noexcept {
  switch (number) {
    case errorIllegalFunctionCall:
      return "Illegal function call";
    case errorOverflow:
      return "Overflow";
    case errorTypeMismatch:
      return "Type mismatch";
    default:
      return "Unprintable error";
  }
}

ErrorLocation ErrorLocation::at(const SourceLocation& where) noexcept {
  // FNV-1a over the file's base name, so the value does not depend on where
  // the source tree was checked out.
  std::string_view file = where.fileName;
  if (const auto slash = file.find_last_of('/'); slash != std::string_view::npos) {
    file.remove_prefix(slash + 1);
  }
  std::uint32_t hash = 2166136261U;
  for (const char c : file) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619U;
  }
  ErrorLocation location;
  location.segment = static_cast<std::uint16_t>((hash >> 16U) ^ (hash & 0xFFFFU));
  // The line alone: GCC gives no column, so a column would make the program
  // built by clang (the WebAssembly build among them) report other numbers.
  location.offset = static_cast<std::uint16_t>(where.line << 6U);
  return location;
}

const char* RunTimeError::what() const noexcept { return errorMessage(number_).data(); }

void raiseRunTimeError(int number, const SourceLocation& where) {
  throw RunTimeError(number, ErrorLocation::at(where));
}

}  // namespace pesalibra
