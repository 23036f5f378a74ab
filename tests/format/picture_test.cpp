#include "format/picture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "format/run_time_error.h"
#include "format/text.h"

#include "allocation_counter.h"

namespace pesalibra {
namespace {

// Records every byte, and each end of line as the mark "{endLine}". Output
// that runs away (far beyond any picture) fails at once instead of hanging.
class RecordingSink final : public CharacterSink {
 public:
  void writeChar(std::uint8_t code) override {
    // std::length_error is not a RunTimeError, so run does not catch it: the test fails rather
    // than recording it as an expected error.
    if (written.size() > 100000) throw std::length_error("picture output runs away");
    written.push_back(static_cast<char>(code));
  }
  // The mark goes in as ordinary text, so a missing, doubled or misplaced end of line shows up in
  // a plain string comparison.
  void endLine() override { written += "{endLine}"; }

  std::string written;
};

using Item = std::variant<Text, double>;

struct Outcome {
  std::string written;
  int error = 0;  // the run-time error raised, 0 for none
};

// The sink lives outside the try block, so what was written before an error survives it and is
// still copied into the outcome.
Outcome run(const Text& picture, const Item& item) {
  RecordingSink sink;
  Outcome outcome;
  try {
    // The generic lambda is compiled once for Text and once for double, so the type held by the
    // item selects the overload of writeUsingPicture.
    std::visit([&](const auto& value) { writeUsingPicture(sink, picture, value); }, item);
  } catch (const RunTimeError& error) {
    outcome.error = error.number();
  }
  outcome.written = sink.written;
  return outcome;
}

std::string describe(const Text& picture, const Item& item) {
  std::string text = "picture \"" + picture + "\", item ";
  if (const double* number = std::get_if<double>(&item)) {
    // Seventeen significant digits tell any two doubles apart: 2.675 shows as 2.6749999999999998.
    // The longest such output, like -1.7976931348623157e+308, has 24 characters and fits.
    std::array<char, 40> buffer{};
    std::snprintf(buffer.data(), buffer.size(), "%.17g", *number);
    return text + buffer.data();
  }
  return text + "\"" + std::get<Text>(item) + "\"";
}

struct LineCase {
  Text picture;
  Item item;
  std::string line;  // everything written, without the end-of-line mark
};

void expectLines(const std::vector<LineCase>& cases) {
  for (const LineCase& c : cases) {
    // The cases share one loop, so without this trace a failure would not tell which picture and
    // item caused it.
    SCOPED_TRACE(describe(c.picture, c.item));
    const Outcome outcome = run(c.picture, c.item);
    EXPECT_EQ(outcome.error, 0);
    EXPECT_EQ(outcome.written, c.line + "{endLine}");
  }
}

// Both backslashes count in the field's width: 14 spaces between them make 16 characters.
const Text nomePicture = "    Nome: \\              \\";
const Text cognomePicture = " Cognome: \\              \\";
const Text sessoPicture = "   Sesso: \\\\";
// A hex escape swallows all the hex digits that follow it. Here the colon ends it; a digit or a
// letter from a to f directly after \x85 would change the byte.
const Text etaPicture = "     Et\x85: ### anni";
const Text pesoPicture = "    Peso: ###.# Kg";
const Text altezzaPicture = " Altezza: ### cm";
const Text indexPicture = " Ind. Massa: ###.## Kg/mq" + Text(30, ' ');
// Parentheses matter here: Text{23, ' '} would be a list of two characters instead of 23 spaces.
// With the two backslashes the field is 25 wide.
const Text verdictPicture = "Indicazioni: \\" + Text(23, ' ') + "\\";

// Rounding happens twice: first to sixteen significant digits, then half up to the picture's
// decimals. 24.225 is held slightly low, but its sixteen digits are 24.22500000000000, so two
// decimals give 24.23. Rounding the binary value directly would give 24.22.
TEST(NumericPicture, RoundsTheSixteenDigitFormHalfUp) {
  expectLines({
      {"###.##", 24.22145328719723, " 24.22"},
      {"###.##", 24.225, " 24.23"},  // held as 24.2249999999999996...
      {"###.##", 2.675, "  2.68"},   // held as 2.67499999999999982...
      {"###.##", 1.005, "  1.01"},   // held as 1.00499999999999989...
      {"###.##", 999.994999, "999.99"},
      // Binary-exact ties go up, not to even.
      {"###.##", 28.125, " 28.13"},
      {"###.##", 9.375, "  9.38"},
      {"###.##", 21.875, " 21.88"},
      {"###.##", 28.135, " 28.14"},
      {"###", 0.5, "  1"},
      {"###", 2.5, "  3"},
      {"###", 2.499999, "  2"},
      {"###.#", 0.05, "  0.1"},
      {"###.#", 0.04, "  0.0"},
      // Decimals beyond the sixteen digits are zeros, not the double's tail.
      {"#.################", 0.1 + 0.2, "0.3000000000000000"},
      {"#.####################", 1.0 / 3.0, "0.33333333333333330000"},
      {"###.##", 1e-300, "  0.00"},
      {"###.##", 0.005, "  0.01"},
      {"###.##", 0.00499999, "  0.00"},
  });
}

// The integer part is right-aligned in its positions and padded with spaces. If it is zero, a
// single 0 fills the last position, provided the field has one.
TEST(NumericPicture, PutsOneZeroBeforeThePointWhenThereIsRoom) {
  expectLines({
      {"###.##", 0.0, "  0.00"},
      {"###.##", -0.0, "  0.00"},  // zero of either sign has no sign
      {"###.##", 0.01002, "  0.01"},
      {"###", 0.0, "  0"},
      {"###", 0.4, "  0"},
      {"#.##", 0.125, "0.13"},
      {"#", 0.0, "0"},
      // No integer positions: nothing stands before the point.
      {".##", 0.5, ".50"},
      {".##", 0.125, ".13"},
      {".##", 0.0, ".00"},
  });
}

// The sign stands directly before the first digit, inside the field: -12 fills three positions.
// Rounding works on the magnitude, so -2.675 becomes -2.68, away from zero.
TEST(NumericPicture, SignTakesAnIntegerPosition) {
  expectLines({
      {"###", -12.0, "-12"},
      {"###", -5.0, " -5"},
      {"###.#", -0.04, " -0.0"},  // rounds to zero but keeps its sign
      {"###", -0.4, " -0"},
      {"###.##", -2.675, " -2.68"},
      {"#.#", -0.04, "-.0"},  // the sign fills the one position: no 0
  });
}

// The width is judged after rounding and includes the sign. 999.995 becomes 1000.00, one position
// over, so it gets a percent sign and is written in full, making the line longer. -999999 needs
// seven positions in a field of three, four over, and is still written in full.
TEST(NumericPicture, MarksAValueOneToFourPositionsTooWide) {
  expectLines({
      {"###.##", 999.995, "%1000.00"},
      {"###.#", 999.95, "%1000.0"},
      {"###", 1000.0, "%1000"},
      {"###", 999.5, "%1000"},
      {"###", 999.4, "999"},
      {"###", 1234.0, "%1234"},
      {"###.##", 12345.678, "%12345.68"},
      {"###.##", 9990000.0, "%9990000.00"},
      {"###", 9999999.0, "%9999999"},
      {"###", -123.0, "%-123"},
      {"###", -999999.0, "%-999999"},
      {".##", -0.5, "%-.50"},
  });
}

TEST(NumericPicture, WritesTheExponentFormBeyondFourPositions) {
  expectLines({
      {"###.##", 12345678.0, "% 12.35D+06"},
      {"###.##", 99999999.0, "% 10.00D+07"},  // the carry moves the exponent
      {"###", 9999999.5, "% 10D+06"},         // rounds to eight digits, five positions over
      {"###", 10000000.0, "% 10D+06"},
      {"###", -1000000.0, "%-10D+05"},
      {"###.##", -12345678.0, "%-12.35D+06"},
      {"#####.#", 1234567890.0, "% 1234.6D+06"},
      {"###.##", 1e300, "% 10.00D+299"},
      {"###.##", std::numeric_limits<double>::max(), "% 17.98D+307"},
      // Fields of fewer than two positions still show one digit.
      {"#", 123456.0, "% 1D+05"},
      {".#", 123456.0, "% 1.2D+05"},
  });
}

// Text is left-aligned: a longer item loses its tail, a shorter one is filled with spaces, and an
// empty one leaves the whole field blank.
TEST(TextPicture, CutsOrPadsTheItemToTheFieldWidth) {
  expectLines({
      {nomePicture, "", "    Nome: " + Text(16, ' ')},
      {nomePicture, "MARIO", "    Nome: MARIO" + Text(11, ' ')},
      {nomePicture, "ABCDEFGHIJ", "    Nome: ABCDEFGHIJ      "},
      {nomePicture, "ABCDEFGHIJKLMNOP", "    Nome: ABCDEFGHIJKLMNOP"},
      {nomePicture, "ABCDEFGHIJKLMNOPQRST", "    Nome: ABCDEFGHIJKLMNOP"},
      {cognomePicture, "ROSSI", " Cognome: ROSSI" + Text(11, ' ')},
      {sessoPicture, "M", "   Sesso: M "},
      {sessoPicture, "", "   Sesso:   "},
      {sessoPicture, "MFX", "   Sesso: MF"},
      {verdictPicture, "", "Indicazioni: " + Text(25, ' ')},
      {verdictPicture, "Obesit\x85 di primo grado", "Indicazioni: Obesit\x85 di primo grado   "},
      {verdictPicture, "Normale", "Indicazioni: Normale" + Text(18, ' ')},
      {"<\\ \\>", "ab", "<ab >"},
  });
}

// Padding wider than any of the form's fields: runs of spaces longer than
// the writer's own blocks, and a field of the largest width a line can hold.
TEST(TextPicture, PadsWideFieldsExactly) {
  // The width includes both backslashes, so it must be at least 2, or the unsigned subtraction
  // wraps. The angle brackets show a padding that is off by one.
  const auto field = [](std::size_t width) { return "<\\" + Text(width - 2, ' ') + "\\>"; };
  expectLines({
      {field(33), "", "<" + Text(33, ' ') + ">"},
      {field(33), "a", "<a" + Text(32, ' ') + ">"},
      {field(34), "a", "<a" + Text(33, ' ') + ">"},
      {field(64), "", "<" + Text(64, ' ') + ">"},
      {field(65), "", "<" + Text(65, ' ') + ">"},
      {field(97), "xy", "<xy" + Text(95, ' ') + ">"},
      {field(300), "abc", "<abc" + Text(297, ' ') + ">"},
      {field(300), Text(299, 'z'), "<" + Text(299, 'z') + " >"},
      {field(1000), "", "<" + Text(1000, ' ') + ">"},
  });
}

TEST(TextPicture, WritesControlCharactersUnchanged) {
  // A list of characters keeps the zero byte, where a string literal converted to text would end
  // at it. The item has eight characters, so eight spaces fill the field of 16.
  const Text item{'A', '\r', 'B', '\b', '\0', 'K', '\a', '\t'};
  expectLines({
      {nomePicture, item, "    Nome: " + item + Text(8, ' ')},
      {sessoPicture, Text{'\0', 'H'}, "   Sesso: " + Text{'\0', 'H'}},
  });
}

TEST(FormPictures, WriteTheirLines) {
  expectLines({
      {etaPicture, 0.0, "     Et\x85:   0 anni"},
      {etaPicture, 25.0, "     Et\x85:  25 anni"},
      {etaPicture, 999.0, "     Et\x85: 999 anni"},
      {pesoPicture, 70.0, "    Peso:  70.0 Kg"},
      {pesoPicture, 0.0, "    Peso:   0.0 Kg"},
      {pesoPicture, 999.0, "    Peso: 999.0 Kg"},
      {altezzaPicture, 0.0, " Altezza:   0 cm"},
      {altezzaPicture, 160.0, " Altezza: 160 cm"},
      {indexPicture, 0.0, " Ind. Massa:   0.00 Kg/mq" + Text(30, ' ')},
      {indexPicture, 28.125, " Ind. Massa:  28.13 Kg/mq" + Text(30, ' ')},
      {indexPicture, 24.22145328719723, " Ind. Massa:  24.22 Kg/mq" + Text(30, ' ')},
      {indexPicture, 9990000.0, " Ind. Massa: %9990000.00 Kg/mq" + Text(30, ' ')},
  });
}

TEST(FormPictures, IndexLineIsFiftyFiveCharacters) {
  const Outcome outcome = run(indexPicture, 28.125);
  ASSERT_EQ(outcome.error, 0);
  EXPECT_EQ(outcome.written.size(), 55 + std::string("{endLine}").size());
  // Together with the size check, this proves that there is exactly one mark and that it comes
  // last.
  EXPECT_EQ(outcome.written.find("{endLine}"), 55U);
}

// For a picture without a field, fieldStart is the picture's length and fieldLength is 0. A
// number's length is its integer positions, its point if it has one, and its decimals.
struct LayoutCase {
  Text picture;
  std::size_t fieldStart;
  std::size_t fieldLength;
  PictureField field;
};

TEST(ParsePicture, FindsTheFirstFieldFromTheLeft) {
  using Kind = PictureField::Kind;
  const std::vector<LayoutCase> cases = {
      {nomePicture, 10, 16, {Kind::text, 16, 0, false, 0}},
      {cognomePicture, 10, 16, {Kind::text, 16, 0, false, 0}},
      {sessoPicture, 10, 2, {Kind::text, 2, 0, false, 0}},
      {etaPicture, 10, 3, {Kind::number, 0, 3, false, 0}},
      {pesoPicture, 10, 5, {Kind::number, 0, 3, true, 1}},
      {altezzaPicture, 10, 3, {Kind::number, 0, 3, false, 0}},
      {indexPicture, 13, 6, {Kind::number, 0, 3, true, 2}},
      {verdictPicture, 13, 25, {Kind::text, 25, 0, false, 0}},
      // A point not directly followed by '#' is literal, before or after a run.
      {"Ind. Massa", 10, 0, {}},
      {"##. x", 0, 2, {Kind::number, 0, 2, false, 0}},
      {"#.#.#", 0, 3, {Kind::number, 0, 1, true, 1}},
      {"..##", 1, 3, {Kind::number, 0, 0, true, 2}},
      // A backslash without spaces and a closing backslash is literal.
      {"a\\b \\ \\", 4, 3, {Kind::text, 3, 0, false, 0}},
      {"\\ # \\", 2, 1, {Kind::number, 0, 1, false, 0}},
      {"\\   ", 4, 0, {}},
      {"# \\\\", 0, 1, {Kind::number, 0, 1, false, 0}},
      {"\\\\ #", 0, 2, {Kind::text, 2, 0, false, 0}},
      // Counts beyond the record's range saturate; the length stays exact.
      {Text(300, '#'), 0, 300, {Kind::number, 0, 255, false, 0}},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE("picture \"" + c.picture + "\"");
    const PictureLayout layout = parsePicture(c.picture);
    EXPECT_EQ(layout.fieldStart, c.fieldStart);
    EXPECT_EQ(layout.fieldLength, c.fieldLength);
    // Without a field, the record's contents are left unchecked; the empty braces in those cases
    // are only a filler.
    if (c.fieldLength == 0) {
      continue;
    }
    EXPECT_EQ(layout.field.kind, c.field.kind);
    EXPECT_EQ(layout.field.width, c.field.width);
    EXPECT_EQ(layout.field.integerPositions, c.field.integerPositions);
    EXPECT_EQ(layout.field.hasPoint, c.field.hasPoint);
    EXPECT_EQ(layout.field.decimals, c.field.decimals);
  }
}

// A picture handed over as part of a longer text ends where its view ends:
// a backslash just past the end does not close a text field.
TEST(ParsePicture, LooksNoFurtherThanTheEndOfItsView) {
  const std::string_view line = "Nome: \\   \\ fine";
  const std::string_view doubled = "\\\\";
  struct ViewCase {
    std::string_view picture;
    std::size_t fieldStart;
    std::size_t fieldLength;
  };
  const ViewCase cases[] = {
      {line.substr(0, 10), 10, 0},  // cut just before the closing backslash
      {line.substr(0, 11), 6, 5},   // the same field with its closing backslash
      {doubled.substr(0, 1), 1, 0},
      {doubled, 0, 2},
  };
  for (const ViewCase& c : cases) {
    SCOPED_TRACE("picture \"" + std::string(c.picture) + "\"");
    const PictureLayout layout = parsePicture(c.picture);
    EXPECT_EQ(layout.fieldStart, c.fieldStart);
    EXPECT_EQ(layout.fieldLength, c.fieldLength);
  }
}

struct ErrorCase {
  Text picture;
  Item item;
  std::string writtenBefore;
  int error;
};

// Literal text before the field is written before the field and item are checked, so it remains in
// the output; text after the field does not appear. A picture with no field is written whole
// before the error.
TEST(PictureErrors, RaiseAfterWhatWasWritten) {
  const Text tooWide = Text(12, '#') + "." + Text(12, '#');  // 25 characters
  // The limit of 24 counts the point too. With a text item, this field gives a type mismatch while
  // the wider one gives an illegal function call, which shows that the width is checked first.
  const Text widest = Text(12, '#') + "." + Text(11, '#');   // 24 characters
  const std::vector<ErrorCase> cases = {
      {sessoPicture, 5.0, "   Sesso: ", errorTypeMismatch},
      {verdictPicture, 0.0, "Indicazioni: ", errorTypeMismatch},
      {etaPicture, Text("25"), "     Et\x85: ", errorTypeMismatch},
      {indexPicture, Text(""), " Ind. Massa: ", errorTypeMismatch},
      {"Nessun campo", Text("x"), "Nessun campo", errorIllegalFunctionCall},
      {"Ind. Massa \\x", 1.0, "Ind. Massa \\x", errorIllegalFunctionCall},
      {"", Text(""), "", errorIllegalFunctionCall},
      {"", 1.0, "", errorIllegalFunctionCall},
      // Longer than any text: refused before anything is written.
      {Text(maxTextLength, ' ') + "#", 1.0, "", errorIllegalFunctionCall},
      {"ab" + Text(25, '#') + "cd", 1.0, "ab", errorIllegalFunctionCall},
      {"x" + tooWide, 1.0, "x", errorIllegalFunctionCall},
      // The field is refused before the item's type is looked at.
      {"x" + tooWide, Text("t"), "x", errorIllegalFunctionCall},
      {"x" + widest, Text("t"), "x", errorTypeMismatch},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(describe(c.picture, c.item));
    const Outcome outcome = run(c.picture, c.item);
    EXPECT_EQ(outcome.error, c.error);
    EXPECT_EQ(outcome.written, c.writtenBefore);  // and no end of line
  }
}

TEST(PictureErrors, WidestNumericFieldIsAccepted) {
  expectLines({
      {Text(24, '#'), 1.0, Text(23, ' ') + "1"},
      {Text(12, '#') + "." + Text(11, '#'), 1.5, Text(11, ' ') + "1.50000000000"},
  });
}

// A picture as long as a text can be is still a picture.
TEST(PictureErrors, LongestPictureIsAccepted) {
  // The last four characters are the field, so the picture has exactly the maximum length; one
  // more character would be refused. The output is just as long, so the limit in RecordingSink
  // must stay above maxTextLength.
  const Text longest = Text(maxTextLength - 4, '-') + "\\  \\";
  ASSERT_EQ(longest.size(), maxTextLength);
  const Outcome outcome = run(longest, Text("ab"));
  EXPECT_EQ(outcome.error, 0);
  EXPECT_EQ(outcome.written, Text(maxTextLength - 4, '-') + "ab  {endLine}");
}

// Zero of either sign, in every shape of field: plain 0, no sign.
TEST(NumericPicture, ZeroOfEitherSignIsPlainZero) {
  // A true zero differs from a small negative value that rounds to zero: -0.4 in "###" gives "
  // -0", but -0.0 gives "  0".
  for (const double zero : {0.0, -0.0}) {
    expectLines({
        {"###", zero, "  0"},
        {"#", zero, "0"},
        {"###.##", zero, "  0.00"},
        {"#.#", zero, "0.0"},
        {".##", zero, ".00"},
    });
  }
}

TEST(PictureErrors, CarryTheCallersLocation) {
  RecordingSink sink;
  const SourceLocation here = SourceLocation::current();
  try {
    writeUsingPicture(sink, "senza campo", 1.0, here);
    // Without this line the test would pass when nothing is thrown, as the checks stand only in
    // the handler.
    FAIL() << "no error raised";
  } catch (const RunTimeError& error) {
    EXPECT_EQ(error.number(), errorIllegalFunctionCall);
    EXPECT_EQ(error.where(), ErrorLocation::at(here));
  }
}

TEST(PictureOutput, AllocatesNothing) {
  RecordingSink sink;
  // The five lines below need a little over 200 bytes with their marks. Reserving first keeps the
  // sink's own growth out of the count.
  sink.written.reserve(1024);
  const Text name = "MARIO";
  // The counter starts after the sink and the name are built. The calls then take the text, plain
  // number, percent and exponent paths in turn.
  const testing::CountedAllocations allocations;
  writeUsingPicture(sink, nomePicture, name);
  writeUsingPicture(sink, etaPicture, 25.0);
  writeUsingPicture(sink, indexPicture, 28.125);
  writeUsingPicture(sink, indexPicture, 9990000.0);
  writeUsingPicture(sink, "###.##", 12345678.0);
  EXPECT_EQ(allocations.count(), 0U);
}

}  // namespace
}  // namespace pesalibra
