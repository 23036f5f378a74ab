#pragma once
// Uint128: the 128-bit unsigned integer the number code computes with, the
// compiler's unsigned __int128 (GCC and Clang, on x86-64, aarch64 and wasm32
// alike), and the count of its leading zero bits.
//
// Example: countLeadingZeros(Uint128{1} << 100) is 27.

#include <cstdint>

namespace pesalibra {

__extension__ typedef unsigned __int128 Uint128;

// Leading zero bits; 64 for a 64-bit 0, 128 for a 128-bit 0.
constexpr int countLeadingZeros(std::uint64_t x) noexcept { return x == 0 ? 64 : __builtin_clzll(x); }
constexpr int countLeadingZeros(Uint128 x) noexcept {
  const auto high = static_cast<std::uint64_t>(x >> 64);
  return high != 0 ? countLeadingZeros(high) : 64 + countLeadingZeros(static_cast<std::uint64_t>(x));
}

}  // namespace pesalibra
