#pragma once
// Picture-string output: one value written through a picture such as
// " Ind. Massa: ###.## Kg/mq" or "    Nome: \              \", then the line
// ended. Characters go out in runs through a CharacterSink (the text
// screen implements it), with no check that the line fits its row.
//
// Example: writeUsingPicture(sink, "    Peso: ###.# Kg", 70.0) writes
// "    Peso:  70.0 Kg" and ends the line.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "format/run_time_error.h"
#include "format/text.h"

namespace pesalibra {

// Where picture output puts its characters.
class CharacterSink {
 public:
  virtual void writeChar(std::uint8_t code) = 0;
  // A run of characters, exactly as writeChar of each in turn; a sink may
  // store a run that needs no per-character rule in one step.
  virtual void writeChars(std::string_view codes) {
    for (const char c : codes) {
      writeChar(static_cast<std::uint8_t>(c));
    }
  }
  virtual void endLine() = 0;

 protected:
  CharacterSink() = default;
  CharacterSink(const CharacterSink&) = default;
  CharacterSink& operator=(const CharacterSink&) = default;
  ~CharacterSink() = default;
};

// The one field of a picture, as parsed from its first character.
struct PictureField {
  enum class Kind : std::uint8_t { text, number };
  Kind kind = Kind::text;
  std::uint16_t width = 0;            // text fields: characters written for the value
  std::uint8_t integerPositions = 0;  // numeric fields: '#' before the point
  bool hasPoint = false;
  std::uint8_t decimals = 0;  // numeric fields: '#' after the point
};

// Both overloads: error 5 for an empty picture (before anything is written),
// for a picture without a field (after all its text) and for a numeric field
// of more than 24 characters (after the leading text).
//
// A text item; a numeric field gives error 13 after the leading text.
void writeUsingPicture(CharacterSink& sink, const Text& picture, const Text& item,
                       SourceLocation where = SourceLocation::current());
// A numeric item; a text field gives error 13 after the leading text.
void writeUsingPicture(CharacterSink& sink, const Text& picture, double item,
                       SourceLocation where = SourceLocation::current());

// Where a picture's field stands: the leading text is picture[0, fieldStart),
// the field the next fieldLength characters, the trailing text the rest.
// fieldLength 0 means the picture has no field (fieldStart is then its size).
struct PictureLayout {
  std::size_t fieldStart = 0;
  std::size_t fieldLength = 0;
  PictureField field;
};

// Finds the first field of a picture from the left. Counts too large for
// PictureField saturate; fieldLength is always exact.
// Example: parsePicture("    Peso: ###.# Kg") is fieldStart 10, fieldLength 5,
// a number field with 3 integer positions, a point and 1 decimal.
PictureLayout parsePicture(std::string_view picture) noexcept;

}  // namespace pesalibra
