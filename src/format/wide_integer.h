#pragma once
// WideInteger<Bits>: an unsigned integer of a fixed number of bits (a
// multiple of 32) in little-endian 32-bit limbs, with the few operations exact
// decimal scaling needs: multiplying and dividing by a small factor, shifting
// either way, and reading the leading bits back. Everything is constexpr, so
// tables built from exact powers are computed at build time. Nothing
// allocates; a result beyond Bits loses its top bits.
//
// Example:
//   WideInteger<256> n(1);
//   for (int i = 0; i < 40; ++i) n.multiplyBy(10);   // 10^40, exactly
//   n.bitLength()                                     // 133

#include <array>
#include <cstddef>
#include <cstdint>

#include "format/uint128.h"

namespace pesalibra {

template <std::size_t Bits>
class WideInteger {
  static_assert(Bits % 32 == 0 && Bits >= 128, "whole 32-bit limbs, at least 128 bits");

 public:
  constexpr explicit WideInteger(std::uint64_t value) noexcept {
    limbs_[0] = static_cast<std::uint32_t>(value);
    limbs_[1] = static_cast<std::uint32_t>(value >> 32);
  }

  constexpr void multiplyBy(std::uint32_t factor) noexcept {
    std::uint64_t carry = 0;
    for (std::uint32_t& limb : limbs_) {
      const std::uint64_t product = std::uint64_t{limb} * factor + carry;
      limb = static_cast<std::uint32_t>(product);
      carry = product >> 32;
    }
  }
  // Divides in place, rounding down; returns whether the remainder was nonzero.
  constexpr bool divideBy(std::uint32_t divisor) noexcept {
    std::uint64_t remainder = 0;
    for (std::size_t i = limbCount; i-- > 0;) {
      const std::uint64_t current = (remainder << 32) | limbs_[i];
      limbs_[i] = static_cast<std::uint32_t>(current / divisor);
      remainder = current % divisor;
    }
    return remainder != 0;
  }
  constexpr void shiftLeft(int bits) noexcept {
    const auto words = static_cast<std::size_t>(bits / 32);
    const int rest = bits % 32;
    for (std::size_t i = limbCount; i-- > 0;) {
      const std::uint32_t high = i >= words ? limbs_[i - words] : 0U;
      const std::uint32_t low = i >= words + 1 ? limbs_[i - words - 1] : 0U;
      limbs_[i] = rest == 0 ? high : (high << rest) | (low >> (32 - rest));
    }
  }
  // Shifts right; returns whether a nonzero bit was shifted out.
  constexpr bool shiftRight(int bits) noexcept {
    const auto words = static_cast<std::size_t>(bits / 32);
    const int rest = bits % 32;
    bool lost = false;
    for (std::size_t i = 0; i < words && i < limbCount; ++i) {
      lost = lost || limbs_[i] != 0;
    }
    if (rest != 0 && words < limbCount) {
      lost = lost || (limbs_[words] & ((1U << rest) - 1)) != 0;
    }
    for (std::size_t i = 0; i < limbCount; ++i) {
      const std::uint32_t low = i + words < limbCount ? limbs_[i + words] : 0U;
      const std::uint32_t high = i + words + 1 < limbCount ? limbs_[i + words + 1] : 0U;
      limbs_[i] = rest == 0 ? low : (low >> rest) | (high << (32 - rest));
    }
    return lost;
  }

  // Whether the value fits 64 bits, and its low 64 and 128 bits.
  [[nodiscard]] constexpr bool fits64() const noexcept {
    for (std::size_t i = 2; i < limbCount; ++i) {
      if (limbs_[i] != 0) {
        return false;
      }
    }
    return true;
  }
  [[nodiscard]] constexpr std::uint64_t low64() const noexcept { return pairAt(0); }
  [[nodiscard]] constexpr Uint128 low128() const noexcept { return (Uint128{pairAt(2)} << 64) | pairAt(0); }

  // The number of bits up to the leading one; 0 for 0.
  [[nodiscard]] constexpr int bitLength() const noexcept {
    for (std::size_t i = limbCount; i-- > 0;) {
      if (limbs_[i] != 0) {
        // A limb's own length is 64 less its leading zeros as a 64-bit number.
        return static_cast<int>(32 * i) + 64 - countLeadingZeros(std::uint64_t{limbs_[i]});
      }
    }
    return 0;
  }
  // The leading 128 bits, shifted so the leading one is bit 127, with bit 0
  // also set when any bit below them is nonzero: what rounding to 64 bits
  // needs to know. The value must not be 0.
  [[nodiscard]] constexpr Uint128 leading128() const noexcept {
    const int length = bitLength();
    const int below = length > 128 ? length - 128 : 0;
    WideInteger top = *this;
    const bool lost = top.shiftRight(below);
    return (top.low128() << (128 - (length - below))) | (lost ? 1U : 0U);
  }

 private:
  static constexpr std::size_t limbCount = Bits / 32;

  // Limbs `limb` and `limb` + 1 as one 64-bit number.
  [[nodiscard]] constexpr std::uint64_t pairAt(std::size_t limb) const noexcept {
    return (std::uint64_t{limbs_[limb + 1]} << 32) | limbs_[limb];
  }

  std::array<std::uint32_t, limbCount> limbs_{};
};

}  // namespace pesalibra
