// Arbitrary pictures and values through writeUsingPicture. Input layout:
//   byte 0, bit 0 clear: a number. Bit 1 clear: the next 8 bytes are the
//     double's bits; set: the next 4 bytes are a signed integer and the byte
//     after them a power of ten to divide it by (reaches the rounding carries
//     more often than raw bits). The remaining bytes are the picture.
//   byte 0, bit 0 set: a text. Bytes 1-2 are the picture's length (little
//     endian, cut to what is left), then the picture, then the text item.
// Checks that nothing but errors 5 and 13 escapes, that output stays within a
// few characters of the picture, that the literal text around the field is
// written unchanged, and that an error never ends the line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "format/picture.h"
#include "format/run_time_error.h"

namespace {

// A numeric value in exponent form is at most this much longer than its field
// (sign, "D", exponent sign and digits, a digit for fields under two positions).
constexpr std::size_t maxGrowth = 16;

class BoundedSink final : public pesalibra::CharacterSink {
 public:
  explicit BoundedSink(std::size_t limit) : limit_(limit) {}

  void writeChar(std::uint8_t code) override {
    if (ended || written.size() >= limit_) {
      std::abort();
    }
    written.push_back(static_cast<char>(code));
  }
  void endLine() override {
    if (ended) {
      std::abort();
    }
    ended = true;
  }

  std::string written;
  bool ended = false;

 private:
  std::size_t limit_;
};

void check(bool condition) {
  if (!condition) {
    std::abort();
  }
}

double numberFrom(const std::uint8_t* data, std::size_t size, bool scaled, std::size_t& used) {
  if (!scaled) {
    std::uint8_t bits[8] = {};
    used = size < sizeof bits ? size : sizeof bits;
    std::memcpy(bits, data, used);
    double value = 0.0;
    std::memcpy(&value, bits, sizeof value);
    return value;
  }
  std::uint8_t bits[5] = {};
  used = size < sizeof bits ? size : sizeof bits;
  std::memcpy(bits, data, used);
  std::int32_t whole = 0;
  std::memcpy(&whole, bits, sizeof whole);
  double value = whole;
  for (int i = 0; i < bits[4] % 12; ++i) {
    value /= 10.0;
  }
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  const bool textItem = (data[0] & 1U) != 0;
  const bool scaled = (data[0] & 2U) != 0;
  ++data;
  --size;

  pesalibra::Text picture;
  pesalibra::Text item;
  double number = 0.0;
  if (textItem) {
    std::size_t length = 0;
    if (size >= 2) {
      length = static_cast<std::size_t>(data[0]) | static_cast<std::size_t>(data[1]) << 8U;
      data += 2;
      size -= 2;
    }
    length = length < size ? length : size;
    picture.assign(reinterpret_cast<const char*>(data), length);
    item.assign(reinterpret_cast<const char*>(data) + length, size - length);
  } else {
    std::size_t used = 0;
    number = numberFrom(data, size, scaled, used);
    picture.assign(reinterpret_cast<const char*>(data) + used, size - used);
  }

  const pesalibra::PictureLayout layout = pesalibra::parsePicture(picture);
  BoundedSink sink(picture.size() + maxGrowth);
  try {
    if (textItem) {
      pesalibra::writeUsingPicture(sink, picture, item);
    } else {
      pesalibra::writeUsingPicture(sink, picture, number);
    }
  } catch (const pesalibra::RunTimeError& error) {
    check(error.number() == pesalibra::errorIllegalFunctionCall || error.number() == pesalibra::errorTypeMismatch);
    check(!sink.ended);
    check(picture.compare(0, sink.written.size(), sink.written) == 0);
    return 0;
  } catch (...) {
    std::abort();
  }

  check(sink.ended);
  check(layout.fieldLength > 0);
  const std::size_t fieldEnd = layout.fieldStart + layout.fieldLength;
  const std::size_t trailing = picture.size() - fieldEnd;
  check(sink.written.size() >= picture.size());
  check(sink.written.compare(0, layout.fieldStart, picture, 0, layout.fieldStart) == 0);
  check(sink.written.compare(sink.written.size() - trailing, trailing, picture, fieldEnd, trailing) == 0);
  // A value that fits (no "%") is exactly as wide as its field, and so is every text value.
  if (textItem || sink.written[layout.fieldStart] != '%') {
    check(sink.written.size() == picture.size());
  }
  return 0;
}
