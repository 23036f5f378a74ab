#pragma once
// Numbered run-time errors. A failing operation changes nothing and throws a
// RunTimeError carrying the error number and the location of the statement
// that called it; nothing between handles it, and the console reports it once
// (raiseFatalError) and ends the program.
//
// Fallible operations take `SourceLocation where = SourceLocation::current()`
// as their last parameter, so the location is that of their caller's
// statement, and pass it on to what they call.

#include <cstdint>
#include <exception>
#include <string_view>

namespace pesalibra {

// A statement's place in the source. std::source_location is not usable with
// every compiler the project supports, so the compilers' location built-ins
// are used directly; as default arguments they name the calling statement.
struct SourceLocation {
  const char* fileName = "";
  unsigned line = 0;
  unsigned column = 0;

#if defined(__has_builtin) && __has_builtin(__builtin_COLUMN)
  static constexpr SourceLocation current(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE(),
                                          unsigned column = __builtin_COLUMN()) noexcept {
    return {file, line, column};
  }
#else
  static constexpr SourceLocation current(const char* file = __builtin_FILE(),
                                          unsigned line = __builtin_LINE()) noexcept {
    return {file, line, 0};
  }
#endif
};

inline constexpr int errorIllegalFunctionCall = 5;
inline constexpr int errorOverflow = 6;
inline constexpr int errorTypeMismatch = 13;

// The message for an error number: errorMessage(5) is "Illegal function call".
std::string_view errorMessage(int number) noexcept;

// Where a failing statement stands: two 16-bit numbers shown as "SSSS:OOOO".
// The segment comes from the source file's name, the offset from the line and
// column, so it is the same in every run of a build and differs between
// statements.
struct ErrorLocation {
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;

  static ErrorLocation at(const SourceLocation& where) noexcept;
  friend bool operator==(const ErrorLocation&, const ErrorLocation&) = default;
};

class RunTimeError final : public std::exception {
 public:
  RunTimeError(int number, ErrorLocation where) noexcept : number_(number), where_(where) {}

  [[nodiscard]] int number() const noexcept { return number_; }
  [[nodiscard]] ErrorLocation where() const noexcept { return where_; }
  [[nodiscard]] const char* what() const noexcept override;

 private:
  int number_;
  ErrorLocation where_;
};

// Throws RunTimeError(number, ErrorLocation::at(where)).
[[noreturn]] void raiseRunTimeError(int number, const SourceLocation& where);

}  // namespace pesalibra
