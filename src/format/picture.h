#pragma once
// Picture-string output: one value written through a picture such as
// " Ind. Massa: ###.## Kg/mq" or "    Nome: \              \", then the line
// ended. Characters go out one by one through a CharacterSink (the text
// screen implements it), with no check that the line fits its row.
//
// Example: writeUsingPicture(sink, "    Peso: ###.# Kg", 70.0) writes
// "    Peso:  70.0 Kg" and ends the line.

#include <cstdint>
#include <source_location>

#include "format/text.h"

namespace pesalibra {

// Where picture output puts its characters.
class CharacterSink {
 public:
  virtual void writeChar(std::uint8_t code) = 0;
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
  std::uint16_t width = 0;             // text fields: characters written for the value
  std::uint8_t integerPositions = 0;   // numeric fields: '#' before the point
  bool hasPoint = false;
  std::uint8_t decimals = 0;           // numeric fields: '#' after the point
};

// A text item; a numeric field gives error 13 after the leading text.
void writeUsingPicture(CharacterSink& sink, const Text& picture, const Text& item,
                       std::source_location where = std::source_location::current());
// A numeric item; a text field gives error 13 after the leading text.
void writeUsingPicture(CharacterSink& sink, const Text& picture, double item,
                       std::source_location where = std::source_location::current());

}  // namespace pesalibra
