#pragma once
// The decimal digits of a double: its exact value rounded to 16 significant
// digits, to nearest with ties to even. numberToText and the picture output
// write their digits from this form.
//
// Example: decimalDigits(-12.5) is {true, "125", 2}, the value -0.125 x 10^2.

#include <array>
#include <cstdint>
#include <string_view>

namespace pesalibra {

// A number as sign, 1 to 16 significant decimal digits and a decimal
// exponent: the value is 0.D x 10^exponent. The first and last digit of D are
// not '0', except that zero (of either sign) is negative = false, D = "0",
// exponent = 0.
struct DigitForm {
  bool negative = false;
  std::uint8_t count = 1;
  std::array<char, 16> digits{'0'};
  int exponent = 0;

  [[nodiscard]] std::string_view digitView() const noexcept { return {digits.data(), count}; }
};

// Never fails; non-finite values give some harmless digit form.
DigitForm decimalDigits(double x) noexcept;

}  // namespace pesalibra
