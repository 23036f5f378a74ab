#include "format/picture.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

#include "format/decimal_digits.h"
#include "format/exponent_digits.h"
#include "format/run_time_error.h"

namespace pesalibra {
namespace {

// Integer positions, point and decimals together; a wider numeric field is refused.
constexpr std::size_t maxNumericFieldLength = 24;
// Beyond this many positions over the field a number goes into exponent form.
constexpr std::int64_t maxPlainOverflow = 4;

template <typename Count>
Count saturated(std::size_t n) noexcept {
  constexpr auto limit = static_cast<std::size_t>(std::numeric_limits<Count>::max());
  return static_cast<Count>(std::min(n, limit));
}

std::size_t endOfRun(std::string_view picture, std::size_t from, char c) noexcept {
  while (from < picture.size() && picture[from] == c) {
    ++from;
  }
  return from;
}

void writeBytes(CharacterSink& sink, std::string_view bytes) { sink.writeChars(bytes); }

// Padding goes out in runs, so a sink can store it in one step.
void writeSpaces(CharacterSink& sink, std::size_t count) {
  static constexpr std::string_view spaces = "                                ";
  for (; count > spaces.size(); count -= spaces.size()) {
    sink.writeChars(spaces);
  }
  sink.writeChars(spaces.substr(0, count));
}

// A decimal value cut to a number of digits: 0.digits x 10^exponent, with
// every digit past `count` a zero. count 0 is the value zero.
struct RoundedDigits {
  std::array<char, 16> digits{};
  std::size_t count = 0;
  std::int64_t exponent = 0;

  // The digit standing `index` places after the leading one (negative
  // indices are the zeros before it).
  [[nodiscard]] char at(std::int64_t index) const noexcept {
    if (index < 0 || static_cast<std::size_t>(index) >= count) {
      return '0';
    }
    return digits[static_cast<std::size_t>(index)];
  }
};

// Keeps the first `keep` digits of the digit form (counted from its leading
// digit; keep may be zero or negative), rounding half up on the first dropped
// digit with carries through nines: "99995" kept to 4 becomes "1" one place up.
RoundedDigits roundHalfUp(const DigitForm& form, std::int64_t keep) noexcept {
  RoundedDigits rounded;
  const std::size_t available = std::min<std::size_t>(form.count, form.digits.size());
  if (available == 0 || (available == 1 && form.digits[0] == '0')) {
    return rounded;
  }
  rounded.exponent = form.exponent;
  if (keep < 0) {
    return rounded;
  }
  const auto kept = std::min(static_cast<std::size_t>(keep), available);
  std::copy_n(form.digits.begin(), kept, rounded.digits.begin());
  rounded.count = kept;
  if (kept == available || form.digits[kept] < '5') {
    return rounded;
  }
  while (rounded.count > 0 && rounded.digits[rounded.count - 1] == '9') {
    --rounded.count;
  }
  if (rounded.count == 0) {
    rounded.digits[0] = '1';
    rounded.count = 1;
    ++rounded.exponent;
  } else {
    ++rounded.digits[rounded.count - 1];
  }
  return rounded;
}

void writeDigits(CharacterSink& sink, const RoundedDigits& value, std::int64_t from, std::int64_t count) {
  for (std::int64_t i = 0; i < count; ++i) {
    sink.writeChar(static_cast<std::uint8_t>(value.at(from + i)));
  }
}

void writeDecimals(CharacterSink& sink, const PictureField& field, const RoundedDigits& value, std::int64_t from) {
  if (field.hasPoint) {
    sink.writeChar('.');
    writeDigits(sink, value, from, field.decimals);
  }
}

// The exponent of the "D" form: its sign, then its magnitude in at least two digits.
void writeExponent(CharacterSink& sink, std::int64_t exponent) {
  sink.writeChar(exponent < 0 ? '-' : '+');
  std::array<char, maxExponentDigits> digits{};
  const char* const end =
      writeExponentDigits(digits.data(), static_cast<std::uint64_t>(exponent < 0 ? -exponent : exponent));
  for (const char* at = digits.data(); at != end; ++at) {
    sink.writeChar(static_cast<std::uint8_t>(*at));
  }
}

// "%", the sign position, a fixed number of integer digits, the decimals and
// "D" with the power of ten that makes those integer digits exact. The digit
// count is fixed before the exponent is chosen, so a carry from rounding
// (99.999999 -> 100.00) moves the exponent instead of adding a digit.
void writeExponentForm(CharacterSink& sink, const PictureField& field, const DigitForm& form) {
  // The sign takes one integer position; a field of one or no positions
  // still shows one digit.
  const std::int64_t integerDigits = std::max<std::int64_t>(field.integerPositions - 1, 1);
  const RoundedDigits value = roundHalfUp(form, integerDigits + field.decimals);
  sink.writeChar('%');
  sink.writeChar(form.negative ? '-' : ' ');
  writeDigits(sink, value, 0, integerDigits);
  writeDecimals(sink, field, value, integerDigits);
  sink.writeChar('D');
  writeExponent(sink, value.exponent - integerDigits);
}

void writeNumber(CharacterSink& sink, const PictureField& field, double item) {
  // Everything works on the 16-digit decimal form, never on the double, so
  // 2.675 (held just below it) still rounds to 2.68.
  const DigitForm form = decimalDigits(item);
  const RoundedDigits value = roundHalfUp(form, std::int64_t{form.exponent} + field.decimals);
  const std::int64_t integerDigits = value.count == 0 ? 0 : std::max<std::int64_t>(value.exponent, 0);
  const std::int64_t needed = integerDigits + (form.negative ? 1 : 0);
  const std::int64_t positions = field.integerPositions;

  if (needed <= positions) {
    auto spaces = static_cast<std::size_t>(positions - needed);
    // An empty integer part shows as a single 0 when there is room for it.
    const bool zeroBeforePoint = integerDigits == 0 && spaces > 0;
    if (zeroBeforePoint) {
      --spaces;
    }
    writeSpaces(sink, spaces);
    if (form.negative) {
      sink.writeChar('-');
    }
    if (zeroBeforePoint) {
      sink.writeChar('0');
    }
    writeDigits(sink, value, 0, integerDigits);
    writeDecimals(sink, field, value, value.exponent);
  } else if (needed - positions <= maxPlainOverflow) {
    sink.writeChar('%');
    if (form.negative) {
      sink.writeChar('-');
    }
    writeDigits(sink, value, 0, integerDigits);
    writeDecimals(sink, field, value, value.exponent);
  } else {
    writeExponentForm(sink, field, form);
  }
}

// Checks the picture, writes its leading text and returns where its field
// stands; raises error 5 for the pictures that cannot take a value.
PictureLayout beginPicture(CharacterSink& sink, std::string_view picture, const SourceLocation& where) {
  // A longer string is no text at all, and its field widths would not fit PictureField.
  if (picture.empty() || picture.size() > maxTextLength) {
    raiseRunTimeError(errorIllegalFunctionCall, where);
  }
  const PictureLayout layout = parsePicture(picture);
  writeBytes(sink, picture.substr(0, layout.fieldStart));
  if (layout.fieldLength == 0 ||
      (layout.field.kind == PictureField::Kind::number && layout.fieldLength > maxNumericFieldLength)) {
    raiseRunTimeError(errorIllegalFunctionCall, where);
  }
  return layout;
}

void endPicture(CharacterSink& sink, std::string_view picture, const PictureLayout& layout) {
  writeBytes(sink, picture.substr(layout.fieldStart + layout.fieldLength));
  sink.endLine();
}

}  // namespace

PictureLayout parsePicture(std::string_view picture) noexcept {
  PictureLayout layout;
  for (std::size_t i = 0; i < picture.size(); ++i) {
    const char c = picture[i];
    const bool hashFollows = i + 1 < picture.size() && picture[i + 1] == '#';
    if (c == '\\') {
      const std::size_t close = endOfRun(picture, i + 1, ' ');
      if (close < picture.size() && picture[close] == '\\') {
        layout.fieldStart = i;
        layout.fieldLength = close + 1 - i;
        layout.field.kind = PictureField::Kind::text;
        layout.field.width = saturated<std::uint16_t>(layout.fieldLength);
        return layout;
      }
    } else if (c == '#' || (c == '.' && hashFollows)) {
      const std::size_t point = endOfRun(picture, i, '#');
      std::size_t end = point;
      PictureField& field = layout.field;
      field.kind = PictureField::Kind::number;
      field.integerPositions = saturated<std::uint8_t>(point - i);
      if (point + 1 < picture.size() && picture[point] == '.' && picture[point + 1] == '#') {
        end = endOfRun(picture, point + 1, '#');
        field.hasPoint = true;
        field.decimals = saturated<std::uint8_t>(end - point - 1);
      }
      layout.fieldStart = i;
      layout.fieldLength = end - i;
      return layout;
    }
  }
  layout.fieldStart = picture.size();
  return layout;
}

void writeUsingPicture(CharacterSink& sink, const Text& picture, const Text& item, SourceLocation where) {
  const PictureLayout layout = beginPicture(sink, picture, where);
  if (layout.field.kind != PictureField::Kind::text) {
    raiseRunTimeError(errorTypeMismatch, where);
  }
  // Left-aligned, cut or padded to exactly the field's width; every byte,
  // control characters and NUL included, goes out unchanged.
  const std::size_t width = layout.field.width;
  const std::size_t shown = std::min(item.size(), width);
  writeBytes(sink, std::string_view(item).substr(0, shown));
  writeSpaces(sink, width - shown);
  endPicture(sink, picture, layout);
}

void writeUsingPicture(CharacterSink& sink, const Text& picture, double item, SourceLocation where) {
  const PictureLayout layout = beginPicture(sink, picture, where);
  if (layout.field.kind != PictureField::Kind::number) {
    raiseRunTimeError(errorTypeMismatch, where);
  }
  writeNumber(sink, layout.field, item);
  endPicture(sink, picture, layout);
}

}  // namespace pesalibra
