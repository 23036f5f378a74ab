#pragma once
// Utf8Stepper: one UTF-8 character taken a byte at a time, its lead byte and
// then its continuation bytes. The key decoder uses it wherever a character
// may be under way: a typed character, a character inside a control string
// (so a 0x9C inside one is not taken for ST), a character of an X10 mouse
// report.
//
// Well-formed means no overlong form, no surrogate and nothing above
// U+10FFFF; the range of the first continuation byte decides that. An
// ill-formed character still takes every continuation byte it could have, so
// its bytes go together.
//
// Example: start(0xC3) is true; step(0xA9) is Step::done and codePoint() is
// U+00E9. start(0xE0), then step(0x80) is Step::more, with wellFormed() false
// (an overlong form).

#include <cstdint>

namespace pesalibra {

class Utf8Stepper {
 public:
  enum class Step : std::uint8_t {
    more,             // taken; the character goes on
    done,             // taken; the character is complete
    notContinuation,  // not taken: the character is cut, and nothing is under way
  };

  // Starts a character at `lead`. False for a byte no character starts with;
  // nothing is under way then.
  constexpr bool start(std::uint8_t lead) noexcept {
    *this = Utf8Stepper{};
    if (lead >= 0xC2 && lead <= 0xDF) {
      value_ = lead & 0x1FU;
      left_ = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      value_ = lead & 0x0FU;
      left_ = 2;
      if (lead == 0xE0) low_ = 0xA0;
      if (lead == 0xED) high_ = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      value_ = lead & 0x07U;
      left_ = 3;
      if (lead == 0xF0) low_ = 0x90;
      if (lead == 0xF4) high_ = 0x8F;
    } else {
      return false;
    }
    return true;
  }

  // Starts an ill-formed run at a byte no character starts with: it takes up
  // to five continuation bytes (the longest old form) with it.
  constexpr void startIllFormed() noexcept {
    *this = Utf8Stepper{};
    left_ = 5;
    wellFormed_ = false;
  }

  // Takes the next byte of the character under way.
  constexpr Step step(std::uint8_t byte) noexcept {
    if (byte < 0x80 || byte > 0xBF) {
      left_ = 0;
      return Step::notContinuation;
    }
    if (byte < low_ || byte > high_) wellFormed_ = false;
    value_ = (value_ << 6U) | (byte & 0x3FU);
    ++length_;
    low_ = 0x80;
    high_ = 0xBF;
    return --left_ == 0 ? Step::done : Step::more;
  }

  [[nodiscard]] constexpr bool underWay() const noexcept { return left_ != 0; }
  [[nodiscard]] constexpr bool wellFormed() const noexcept { return wellFormed_; }
  // The character's code point, once done and well-formed.
  [[nodiscard]] constexpr char32_t codePoint() const noexcept { return value_; }
  // Bytes taken so far, the lead byte included.
  [[nodiscard]] constexpr std::uint8_t length() const noexcept { return length_; }

 private:
  char32_t value_ = 0;
  std::uint8_t left_ = 0;    // continuation bytes still expected
  std::uint8_t low_ = 0x80;  // the range of the next one
  std::uint8_t high_ = 0xBF;
  std::uint8_t length_ = 1;
  bool wellFormed_ = true;
};

}  // namespace pesalibra
