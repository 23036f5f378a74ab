/*
 * Reads expected screens from text, derives them from a cell grid, writes a terminal model in the
 * same format and compares the two kinds. Parsed and derived screens both mark a blank with
 * defaultColour, so screenDifferences handles either by one rule. Their tables count from 0, while
 * grids and models count rows and columns from 1. The comparison indexes the tables by the rows
 * and columns fields, which must therefore agree with the table sizes.
 */
#include "support/expected_screen.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "support/code_page_437.h"
#include "support/hex.h"

namespace pesalibra::testing {
namespace {

// A digit's index is its colour, so 'C' gives 12. Lower-case digits are not found and make the
// parse fail.
constexpr std::u32string_view hexDigits = U"0123456789ABCDEF";

// Other values outside 0 to 15 become '*' before hexDigit sees them, as its mask would print 16 as
// '0'.
char colourDigit(int colour) {
  if (colour == defaultColour) return '-';
  if (colour < 0 || colour > 15) return '*';
  return hexDigit(static_cast<unsigned>(colour));
}

std::string trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace

std::optional<ExpectedScreen> parseExpectedScreen(std::string_view contents, std::string& problem, int columns,
                                                  int rows) {
  std::vector<std::string> lines;
  std::stringstream in{std::string(contents)};
  for (std::string line; std::getline(in, line);) {
    // Dropping comment lines first lets one stand between two rows without ending the section.
    if (line.rfind('#', 0) != 0) lines.push_back(line);
  }
  const auto section = [&](const std::string& name) {
    std::vector<std::u32string> found;
    auto it = std::find(lines.begin(), lines.end(), name);
    if (it == lines.end()) return found;
    // Ends quietly at the first line that is not a row; the count check after both sections
    // reports a shortage.
    for (++it; it != lines.end() && static_cast<int>(found.size()) < rows; ++it) {
      const std::u32string row = codePointsLenient(*it);
      // The width counts code points, not bytes: 80 columns need 82 with the marks. Testing it
      // first keeps front() and back() off an empty line.
      if (static_cast<int>(row.size()) != columns + 2 || row.front() != U'|' || row.back() != U'|') break;
      found.push_back(row.substr(1, static_cast<std::size_t>(columns)));
    }
    return found;
  };
  const auto text = section("text");
  const auto colours = section("colours");
  if (static_cast<int>(text.size()) != rows || static_cast<int>(colours.size()) != rows) {
    problem = "an expected screen needs " + std::to_string(rows) + " text and colour rows of " +
              std::to_string(columns) + " cells";
    return std::nullopt;
  }
  ExpectedScreen expected;
  expected.columns = columns;
  expected.rows = rows;
  expected.text = text;
  for (const std::u32string& row : colours) {
    std::vector<int> values;
    for (const char32_t digit : row) {
      if (digit == U' ') {
        values.push_back(defaultColour);
        continue;
      }
      const auto position = hexDigits.find(digit);
      if (position == std::u32string_view::npos) {
        problem = "bad colour digit in an expected screen";
        return std::nullopt;
      }
      values.push_back(static_cast<int>(position));
    }
    expected.colour.push_back(values);
  }
  return expected;
}

std::optional<ExpectedScreen> loadExpectedScreen(const std::filesystem::path& path, std::string& problem) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    problem = "cannot read " + path.string();
    return std::nullopt;
  }
  std::ostringstream contents;
  // An empty file sets failbit on contents, but str() still gives an empty string, which the
  // parser refuses for lack of rows.
  contents << in.rdbuf();
  return parseExpectedScreen(contents.str(), problem);
}

TerminalModel modelFromGrid(const CellGrid& grid) {
  TerminalModel model(grid.columns, grid.rows);
  for (int r = 1; r <= grid.rows; ++r) {
    for (int c = 1; c <= grid.columns; ++c) {
      const Cell cell = grid.at(r, c);
      // Bits 0-3 are the foreground and bits 4-6 the background; bit 7 becomes a separate flag.
      // Attribute 0x9E gives foreground 14 on background 1 with the flag set.
      model.at(r, c) = TerminalCell{referenceGlyph(cell.character), cell.attribute & 0x0F,
                                    (cell.attribute >> 4) & 7,      false,
                                    (cell.attribute & 0x80) != 0,   false};
    }
  }
  return model;
}

ExpectedScreen expectedFromGrid(const CellGrid& grid) {
  ExpectedScreen expected;
  expected.columns = grid.columns;
  expected.rows = grid.rows;
  const TerminalModel model = modelFromGrid(grid);
  for (int r = 1; r <= grid.rows; ++r) {
    expected.text.push_back(model.rowText(r));
    std::vector<int> colours;
    for (int c = 1; c <= grid.columns; ++c) {
      const TerminalCell& cell = model.at(r, c);
      // A space's foreground is dropped here, just as the parser reads a blank in the colours
      // section.
      colours.push_back(cell.glyph == U' ' ? defaultColour : cell.foreground);
    }
    expected.colour.push_back(colours);
  }
  return expected;
}

std::string formatScreen(const TerminalModel& model) {
  std::string out = "text\n";
  for (int r = 1; r <= model.rows(); ++r) out += "|" + utf8(model.rowText(r)) + "|\n";
  for (const char* section : {"colours", "backgrounds", "bold"}) {
    out += std::string(section) + "\n";
    const std::string_view name(section);
    for (int r = 1; r <= model.rows(); ++r) {
      out += '|';
      for (int c = 1; c <= model.columns(); ++c) {
        const TerminalCell& cell = model.at(r, c);
        if (name == "colours") {
          // A glyph may come out as '-' or '*' here, which parseExpectedScreen refuses: only
          // colours 0 to 15 read back.
          out += cell.glyph == U' ' ? ' ' : colourDigit(cell.foreground);
        } else if (name == "backgrounds") {
          out += colourDigit(cell.background);
        } else {
          out += cell.bold ? 'b' : ' ';
        }
      }
      out += "|\n";
    }
  }
  return out;
}

std::string screenDifferences(const ExpectedScreen& expected, const TerminalModel& shown, Blanks blanks) {
  std::ostringstream rowReport;
  std::ostringstream cellReport;
  int count = 0;
  for (int r = 1; r <= expected.rows; ++r) {
    bool rowDiffers = false;
    for (int c = 1; c <= expected.columns; ++c) {
      const char32_t glyph = expected.text[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c - 1)];
      const int colour = expected.colour[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c - 1)];
      const bool inside = r <= shown.rows() && c <= shown.columns();
      const TerminalCell cell = inside ? shown.at(r, c) : TerminalCell{U'\0'};
      const bool black = cell.background == 0 || (blanks == Blanks::blackOrDefault && cell.background == defaultColour);
      // A coloured cell needs background 0 whatever `blanks` says; a blank is held to its glyph
      // and background alone, so its foreground and bold are ignored. Cells beyond the model's
      // edge count as different.
      const bool same =
          inside && cell.glyph == glyph &&
          (colour != defaultColour ? cell.foreground == colour && cell.background == 0 && !cell.bold : black);
      if (same) continue;
      rowDiffers = true;
      // The count covers every differing cell, but only the first eight are described.
      if (++count <= 8) {
        cellReport << "  row " << r << " column " << c << ": expected '" << utf8(glyph) << "'";
        if (colour != defaultColour) cellReport << " in colour " << colourDigit(colour);
        cellReport << ", shown '" << utf8(cell.glyph) << "' in colour " << colourDigit(cell.foreground) << " on "
                   << colourDigit(cell.background) << (cell.bold ? " bold" : "") << "\n";
      }
    }
    if (rowDiffers) {
      // Rows that differ only in colour or background print the same text twice; the cell report
      // tells them apart.
      rowReport << "  row " << r << " expected |" << trimmed(utf8(expected.text[static_cast<std::size_t>(r - 1)]))
                << "|\n"
                << "  row " << r << " shown    |" << trimmed(utf8(shown.rowText(r))) << "|\n";
    }
  }
  if (count == 0) return {};
  return std::to_string(count) + " cells differ from the expected screen\n" + rowReport.str() + cellReport.str();
}

}  // namespace pesalibra::testing
