# What the compiler must offer. The arithmetic is computed in software on
# 64- and 128-bit unsigned integers, so the build needs the compiler's
# unsigned __int128 (GCC and Clang have it on x86-64, aarch64 and wasm32) and
# nothing of the platform's long double.
include(CheckCXXSourceCompiles)
check_cxx_source_compiles("
  __extension__ typedef unsigned __int128 U;
  constexpr U wide = U{1} << 100;
  static_assert((wide >> 100) == 1);
  constexpr double d = __builtin_bit_cast(double, 0x3ff0000000000000ULL);
  static_assert(d == 1.0);
  int main() { return static_cast<int>(wide >> 127); }" PESALIBRA_HAS_INT128)
if(NOT PESALIBRA_HAS_INT128)
  message(FATAL_ERROR
    "Pesalibra needs a C++20 compiler with unsigned __int128 and __builtin_bit_cast "
    "(GCC 11 or later, Clang 14 or later) on a 64-bit target or wasm32: its 64-bit-significand "
    "arithmetic is computed in software on them.")
endif()
