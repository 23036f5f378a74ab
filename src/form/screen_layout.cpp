/*
 * Draws the form in two parts: a fixed screen with the scale picture, and a block of lines
 * rewritten in place on each pass. drawForm and formLines put the same fields through the same
 * pictures, one onto the screen, the other into a TextSink whose bytes lineOf splits at the colon
 * and turns into UTF-8. drawStaticScreen has to run first, since drawForm sets neither the mode
 * nor the text size.
 */
#include "form/screen_layout.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/cp437.h"
#include "format/picture.h"
#include "format/text_to_number.h"

namespace pesalibra {
namespace {

constexpr long graphicsMode = 12;
constexpr long colourSwitchOn = 1;
constexpr long screenColumns = 80;
constexpr long screenRows = 43;
constexpr long pictureColumn = 50;
constexpr long formTopRow = 5;
constexpr int selectedColourShift = 5;  // baseColour - 5 x (-1): 4 becomes 9
constexpr int resultColourShift = 8;    // baseColour + 8: 4 becomes 12

// One distinct row and how many times it is drawn in succession; the shaft of the scale is a
// single entry repeated 21 times.
struct PictureRow {
  std::u32string_view glyphs;
  int repeat;
};

// The scale picture, top to bottom, each row drawn from column 50.
constexpr std::array<PictureRow, 18> scaleRows{{
    {U"      ╔══════════════╗", 1},
    {U"      ║ ┌──────────┬┐║", 1},
    {U"      ║ │██ ███ ███││║", 1},
    {U"      ║ │ █ █ █ █ █││║", 1},
    {U"      ║ │ █ ███ ███││║", 1},
    {U"      ║ └──────────┴┘║", 1},
    {U"      ╚════╗   ╔╦════╝", 1},
    {U"           ║   ║║", 21},
    {U"        ╔══╝   ╚╩═╦╗", 1},
    {U"       ╔╝         ╚╬╗", 1},
    {U"      ╔╝           ╚╬╗", 1},
    {U"     ╔╝             ╚╬╗", 1},
    {U"     ║               ║║", 2},
    {U"  ╔══╩═══════════════╩╩═╦╗", 1},
    {U"  ╚══╦════╦╦╦╦╦╦╦════╦╦═╩╝", 1},
    {U" ╔═══╩════╩╩╩╩╩╩╩════╩╩══╦╗", 1},
    {U" ║                       ║║", 2},
    {U" ╚═══════════════════════╩╝", 1},
}};

constexpr bool scaleFits() {
  int rows = 0;
  for (const PictureRow& row : scaleRows) {
    if (row.glyphs.empty() || row.repeat < 1) return false;
    rows += row.repeat;
    // Columns 50 to 80 inclusive are 31 cells, hence the + 1.
    if (row.glyphs.size() > static_cast<std::size_t>(screenColumns - pictureColumn + 1)) return false;
  }
  // Fifteen single rows plus 21, 2 and 2 make 40, which fill rows 2 to 41 below the title.
  return rows == 40;
}
static_assert(scaleFits(), "the scale picture has 40 rows that fit from column 50");

// A picture row in code page 437: a blank is itself, a box glyph the byte
// the glyph table gives for it.
Text pictureRowText(std::u32string_view glyphs) {
  Text row;
  row.reserve(glyphs.size());
  for (const char32_t glyph : glyphs) {
    row.push_back(static_cast<char>(glyph < 0x80 ? static_cast<int>(glyph) : codeForCodePoint(glyph)));
  }
  return row;
}

// The picture strings of the form block; "\x85" is the letter a-grave. Built
// once, so a redraw allocates nothing for them.
struct FormPictures {
  // Indexed by field number, so the order must follow the field constants. Each picture needs its
  // colon, where lineOf separates label from value.
  std::array<Text, fieldCount> fields{
      "    Nome: \\              \\",  // text field of 16
      " Cognome: \\              \\",  // text field of 16
      "   Sesso: \\\\",                // text field of 2
      "     Et\x85: ### anni",         // three integer positions
      "    Peso: ###.# Kg",            // three integer positions, one decimal
      " Altezza: ### cm",              // three integer positions
  };
  // The 30 blanks carry this line to column 55, still left of the shaft, which stands at column 61
  // on that row.
  Text index = " Ind. Massa: ###.## Kg/mq" + Text(30, ' ');
  Text verdict = "Indicazioni: \\" + Text(23, ' ') + "\\";
};

// Built on the first call, so nothing depends on the order in which static objects are
// initialised.
const FormPictures& formPictures() {
  static const FormPictures pictures;
  return pictures;
}

// Names, surname and sex are written as text; age, weight and height as the
// numbers their texts read as.
constexpr bool isTextField(int k) noexcept { return k <= sexField; }

// Picture output kept as text, one line.
class TextSink final : public CharacterSink {
 public:
  void writeChar(std::uint8_t code) override { text.push_back(static_cast<char>(code)); }
  void endLine() override {}
  Text text;
};

FormLine lineOf(const Text& codes, bool selected) {
  FormLine line;
  line.selected = selected;
  // The first colon is the one in the picture, so a colon typed into a name stays in the value.
  const std::size_t colon = codes.find(':');
  const auto glyphs = [](std::string_view part) {
    const std::size_t first = part.find_first_not_of(' ');
    if (first == std::string_view::npos) return std::string();
    part = part.substr(first, part.find_last_not_of(' ') - first + 1);
    std::string out;
    // char may be signed; without the cast through an unsigned byte, a code such as 0x85 could
    // arrive negative.
    for (const char c : part) out += glyphUtf8(static_cast<std::uint8_t>(c));
    return out;
  };
  line.label = glyphs(std::string_view(codes).substr(0, colon));
  // Without this test a line with no colon would repeat itself as its value, because npos + 1
  // wraps to 0.
  if (colon != Text::npos) line.value = glyphs(std::string_view(codes).substr(colon + 1));
  return line;
}

}  // namespace

void drawStaticScreen(TextScreen& screen) {
  screen.setScreenMode(graphicsMode, colourSwitchOn);
  screen.setTextSize(screenColumns, screenRows);
  screen.clearScreen();
  screen.writeLine(" * Pesalibra *");
  for (const PictureRow& row : scaleRows) {
    const Text text = pictureRowText(row.glyphs);
    for (int i = 0; i < row.repeat; ++i) {
      // Needed for each row, since writeLine goes back to column 1.
      screen.tabToColumn(pictureColumn);
      screen.writeLine(text);
    }
  }
}

void drawForm(TextScreen& screen, const FormState& form) {
  static const Text bareLineEnd;
  const FormPictures& pictures = formPictures();

  // The cursor goes to row 5 and the empty line moves it on, so the first field lands on row 6.
  screen.moveCursor(formTopRow, 1);
  screen.writeLine(bareLineEnd);
  for (int k = 0; k < fieldCount; ++k) {
    const std::size_t field = static_cast<std::size_t>(k);
    // truthValue gives -1 for the selected field, so subtracting raises the colour: 4 - 5 x (-1) =
    // 9.
    screen.setColour(form.baseColour - selectedColourShift * truthValue(form.selectedField == k));
    if (isTextField(k)) {
      writeUsingPicture(screen, pictures.fields[field], form.fieldText[field]);
    } else {
      // An empty text reads as 0, so an untouched numeric field shows a zero.
      writeUsingPicture(screen, pictures.fields[field], textToNumber(form.fieldText[field]));
    }
    // The picture ends its own line and this adds a blank one, so field k stands on row 6 + 2k and
    // the index on row 18.
    screen.writeLine(bareLineEnd);
  }
  screen.setColour(form.baseColour + resultColourShift);
  writeUsingPicture(screen, pictures.index, form.massIndex);
  screen.writeLine(bareLineEnd);
  writeUsingPicture(screen, pictures.verdict, form.verdict);
}

// Repeats drawForm's choice between text and number for each field; a change to one must be made
// in the other, or the reader's text and the screen will differ.
std::array<FormLine, fieldCount + 2> formLines(const FormState& form) {
  const FormPictures& pictures = formPictures();
  std::array<FormLine, fieldCount + 2> lines;
  for (int k = 0; k < fieldCount; ++k) {
    const std::size_t field = static_cast<std::size_t>(k);
    TextSink sink;
    if (isTextField(k)) {
      writeUsingPicture(sink, pictures.fields[field], form.fieldText[field]);
    } else {
      writeUsingPicture(sink, pictures.fields[field], textToNumber(form.fieldText[field]));
    }
    lines[field] = lineOf(sink.text, form.selectedField == k);
  }
  TextSink index;
  writeUsingPicture(index, pictures.index, form.massIndex);
  // The index and the verdict take the two slots after the fields, 6 and 7, and cannot be
  // selected.
  lines[fieldCount] = lineOf(index.text, false);
  TextSink verdict;
  writeUsingPicture(verdict, pictures.verdict, form.verdict);
  lines[fieldCount + 1] = lineOf(verdict.text, false);
  return lines;
}

}  // namespace pesalibra
