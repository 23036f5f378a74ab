#pragma once
// Text: a byte string of code page 437 characters, 0 to 32767 long. Any byte
// may occur, NUL included (extended keys carry NUL). Operations take texts by
// const reference and return new ones; none changes its arguments.

#include <cstddef>
#include <string>

namespace pesalibra {

using Text = std::string;

inline constexpr std::size_t maxTextLength = 32767;

}  // namespace pesalibra
