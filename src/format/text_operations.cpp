/*
 * Builds joined, cut, filled and upper-cased texts and orders two of them byte by byte. Lengths
 * and codes are checked before a result is built, and one out of range raises error 5 at the
 * location passed in.
 */
#include "format/text_operations.h"

#include <cstddef>

namespace pesalibra {

Text joinText(const Text& a, const Text& b, SourceLocation where) {
  if (a.size() + b.size() > maxTextLength) {
    raiseRunTimeError(errorIllegalFunctionCall, where);
  }
  Text joined;
  joined.reserve(a.size() + b.size());
  joined.append(a).append(b);
  return joined;
}

Text rightPart(const Text& s, long n, SourceLocation where) {
  if (n < 0) {
    raiseRunTimeError(errorIllegalFunctionCall, where);
  }
  const auto count = static_cast<std::size_t>(n);
  // A count of the whole length or more gives all of the text; without this case the unsigned
  // subtraction would wrap.
  return count >= s.size() ? s : s.substr(s.size() - count);
}

Text spaceText(long n, SourceLocation where) {
  if (n < 0 || n > static_cast<long>(maxTextLength)) {
    raiseRunTimeError(errorIllegalFunctionCall, where);
  }
  return Text(static_cast<std::size_t>(n), ' ');
}

Text charText(long code, SourceLocation where) {
  if (code < 0 || code > 255) {
    raiseRunTimeError(errorIllegalFunctionCall, where);
  }
  return Text(1, static_cast<char>(static_cast<unsigned char>(code)));
}

Text upperCase(const Text& s) {
  Text result = s;
  for (char& ch : result) {
    ch = static_cast<char>(upperCaseOf(static_cast<unsigned char>(ch)));
  }
  return result;
}

int compareText(const Text& a, const Text& b) noexcept {
  const std::size_t common = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < common; ++i) {
    // Compared as unsigned, so bytes 128 to 255 order after ASCII even where char is signed.
    const auto ca = static_cast<unsigned char>(a[i]);
    const auto cb = static_cast<unsigned char>(b[i]);
    if (ca != cb) {
      return ca < cb ? -1 : 1;
    }
  }
  if (a.size() == b.size()) {
    return 0;
  }
  // The common bytes all match, so the shorter text orders first: "AB" before "ABC".
  return a.size() < b.size() ? -1 : 1;
}

}  // namespace pesalibra
