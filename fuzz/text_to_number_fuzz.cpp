// textToNumber on arbitrary bytes: it returns a finite number or raises error
// 6 or 13, nothing else. A number it returns, written by numberToText and read
// again, keeps its 16 digits; only a form 10^k may read back as the largest
// 16-digit number below it, where the double nearest 10^k lies below 10^k.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "format/decimal_digits.h"
#include "format/number_to_text.h"
#include "format/run_time_error.h"
#include "format/text_to_number.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > pesalibra::maxTextLength) {
    return 0;
  }
  const pesalibra::Text text(reinterpret_cast<const char*>(data), size);
  double value = 0.0;
  try {
    value = pesalibra::textToNumber(text);
  } catch (const pesalibra::RunTimeError& error) {
    if (error.number() != pesalibra::errorOverflow && error.number() != pesalibra::errorTypeMismatch) {
      std::abort();
    }
    return 0;
  }
  if (!std::isfinite(value)) {
    std::abort();
  }
  if (std::fabs(value) < 1.797693134862315e308) {
    const pesalibra::DigitForm first = pesalibra::decimalDigits(value);
    const pesalibra::DigitForm again =
        pesalibra::decimalDigits(pesalibra::textToNumber(pesalibra::numberToText(value)));
    const bool same = first.digitView() == again.digitView() && first.exponent == again.exponent;
    const bool belowPowerOfTen =
        first.digitView() == "1" && again.digitView() == "9999999999999999" && again.exponent == first.exponent - 1;
    if (first.negative != again.negative || !(same || belowPowerOfTen)) {
      std::abort();
    }
  }
  return 0;
}
