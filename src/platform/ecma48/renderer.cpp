#include "platform/ecma48/renderer.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "base/cp437.h"
#include "base/decimal.h"

namespace pesalibra {
namespace {

// Below this many differing cells, drawing blanks one by one is as short as
// an erase (3 bytes plus a cursor move).
constexpr int eraseThreshold = 3;

constexpr Cell blankCell{' ', 0x00};
static_assert(sizeof(Cell) == 2, "cells are compared with memcmp");

bool isSpace(std::uint8_t code) { return code == ' ' || code == 0; }
int foregroundOf(std::uint8_t attribute) { return attribute & 0x0F; }
int backgroundOf(std::uint8_t attribute) { return (attribute >> 4) & 0x07; }
int blinkOf(std::uint8_t attribute) { return attribute >> 7; }

// Same glyph, and for a glyph the same colours and blink; a space shows only
// its background and blink.
bool sameOnScreen(Cell a, Cell b) {
  if (a == b) return true;
  if (a.character != b.character && glyphCodePoint(a.character) != glyphCodePoint(b.character)) return false;
  if (isSpace(a.character)) return (a.attribute & 0xF0) == (b.attribute & 0xF0);
  return a.attribute == b.attribute;
}

bool isBlackBlank(Cell cell) { return isSpace(cell.character) && (cell.attribute & 0xF0) == 0; }

// What the window's cells should show: the grid's cells, blanks outside it.
class Wanted {
 public:
  explicit Wanted(const CellGrid& grid)
      : grid_(grid),
        rows_(std::clamp(grid.rows, 0, maxGridRows)),
        columns_(std::clamp(grid.columns, 0, maxGridColumns)) {}
  [[nodiscard]] Cell at(int row, int column) const {
    return row <= rows_ && column <= columns_ ? grid_.at(row, column) : blankCell;
  }
  // How many of a row's first `columns` cells lie inside the grid.
  [[nodiscard]] int columnsIn(int row, int columns) const { return row <= rows_ ? std::min(columns, columns_) : 0; }

 private:
  const CellGrid& grid_;
  int rows_;
  int columns_;
};

// Every number sent is a parameter of a sequence: never negative.
int digitCount(int n) { return decimalLength(static_cast<std::uint64_t>(n)); }

void appendNumber(std::string& out, int n) {
  std::array<char, maxDecimalLength> digits{};
  const char* const end = writeDecimal(digits.data(), static_cast<std::uint64_t>(n));
  out.append(digits.data(), static_cast<std::size_t>(end - digits.data()));
}

// A CSI sequence with one optional parameter, left out when it is 1 (the
// default of every sequence used with it here).
void appendCsi(std::string& out, int parameter, char final) {
  out += "\x1b[";
  if (parameter != 1) appendNumber(out, parameter);
  out += final;
}

int csiCost(int parameter) { return 3 + (parameter != 1 ? digitCount(parameter) : 0); }

int cupCost(int row, int column) {
  return 3 + (row != 1 ? digitCount(row) : 0) + (column != 1 ? 1 + digitCount(column) : 0);
}

void appendCup(std::string& out, int row, int column) {
  out += "\x1b[";
  if (row != 1) appendNumber(out, row);
  if (column != 1) {
    out += ';';
    appendNumber(out, column);
  }
  out += 'H';
}

// PC colours keep blue in bit 0 and red in bit 2; ANSI the other way round.
int ansiColour(int pc) { return (pc & 0x02) | ((pc & 0x01) << 2) | ((pc & 0x04) >> 2); }
int foregroundParameter(int pc) { return (pc < 8 ? 30 : 90) + ansiColour(pc & 0x07); }
int backgroundParameter(int pc) { return 40 + ansiColour(pc); }

// SGR parameters collected before choosing between two forms.
class Parameters {
 public:
  void add(int value) {
    if (count_ > 0) text_[length_++] = ';';
    const char* const end = writeDecimal(text_.data() + length_, static_cast<std::uint64_t>(value));
    length_ = static_cast<std::size_t>(end - text_.data());
    ++count_;
  }
  [[nodiscard]] bool empty() const { return count_ == 0; }
  [[nodiscard]] std::size_t length() const { return length_; }
  [[nodiscard]] std::string_view text() const { return {text_.data(), length_}; }

 private:
  std::array<char, 24> text_{};
  std::size_t length_ = 0;
  int count_ = 0;
};

}  // namespace

Renderer::Renderer() noexcept = default;

void Renderer::invalidate() noexcept {
  invalidated_ = true;
  cursorRow_ = -1;
  cursorColumn_ = -1;
  rendition_ = Rendition{};
}

void Renderer::setWindowSize(int columns, int rows) noexcept {
  if (columns == windowColumns_ && rows == windowRows_) return;
  windowColumns_ = columns;
  windowRows_ = rows;
  invalidate();
}

void Renderer::render(const CellGrid& grid, std::string& out) {
  const int rows = std::clamp(windowRows_, 0, maxGridRows);
  const int columns = std::clamp(windowColumns_, 0, maxGridColumns);
  const Wanted wanted(grid);
  if (invalidated_) clearScreen(grid, rows, columns, out);

  // Per row: how many cells differ, and for a row with differences the
  // column from which it wants only black blanks (an erase clears those).
  std::array<int, maxGridRows + 1> differing{};
  std::array<int, maxGridRows + 1> blankFrom{};
  int remaining = 0;
  for (int row = 1; row <= rows; ++row) {
    const Cell* want = &grid.at(row, 1);
    Cell* shown = &shown_.at(row, 1);
    const int inside = wanted.columnsIn(row, columns);
    int count = 0;
    // Most rows are byte for byte what was sent; memcmp settles those fast.
    const auto insideBytes = static_cast<std::size_t>(inside) * sizeof(Cell);
    if (std::memcmp(want, shown, insideBytes) != 0) {
      for (int i = 0; i < inside; ++i) count += sameOnScreen(want[i], shown[i]) ? 0 : 1;
      // Only invisible differences: take the grid's bytes, which show the same.
      if (count == 0) std::memcpy(shown, want, insideBytes);
    }
    for (int i = inside; i < columns; ++i) count += sameOnScreen(blankCell, shown[i]) ? 0 : 1;
    int blank = columns + 1;
    while (count > 0 && blank > 1 && isBlackBlank(wanted.at(row, blank - 1))) --blank;
    differing[static_cast<std::size_t>(row)] = count;
    blankFrom[static_cast<std::size_t>(row)] = blank;
    remaining += count;
  }
  if (remaining == 0) return;
  // The first row of the bottom block of rows wanting nothing but blanks.
  int blankRowsFrom = rows + 1;
  auto wholeRowBlank = [&](int row) {
    for (int column = 1; column <= columns; ++column) {
      if (!isBlackBlank(wanted.at(row, column))) return false;
    }
    return true;
  };
  while (blankRowsFrom > 1 && wholeRowBlank(blankRowsFrom - 1)) --blankRowsFrom;

  for (int row = 1; row <= rows && remaining > 0; ++row) {
    int rowLeft = differing[static_cast<std::size_t>(row)];
    for (int column = 1; column <= columns && rowLeft > 0; ++column) {
      const Cell want = wanted.at(row, column);
      if (sameOnScreen(want, shown_.at(row, column))) continue;
      if (column >= blankFrom[static_cast<std::size_t>(row)]) {
        const bool toBottom = row + 1 >= blankRowsFrom;
        if ((toBottom ? remaining : rowLeft) >= eraseThreshold) {
          erase(row, column, toBottom, rows, columns, out);
          if (toBottom) return;
          remaining -= rowLeft;
          break;
        }
      }
      drawCell(row, column, want, out);
      --rowLeft;
      --remaining;
    }
  }
}

void Renderer::clearScreen(const CellGrid& grid, int rows, int columns, std::string& out) {
  // The reset carries the foreground of the first glyph to come, which saves
  // a separate SGR for it.
  const Wanted wanted(grid);
  int foreground = -1;
  for (int row = 1; row <= rows && foreground < 0; ++row) {
    for (int column = 1; column <= columns; ++column) {
      const Cell cell = wanted.at(row, column);
      if (!isSpace(cell.character)) {
        foreground = foregroundOf(cell.attribute);
        break;
      }
    }
  }
  rendition_ = Rendition{};
  setRendition(foreground, 0, 0, out);
  out += "\x1b[H\x1b[J";
  cursorRow_ = 1;
  cursorColumn_ = 1;
  shown_.cells.fill(blankCell);
  invalidated_ = false;
}

void Renderer::setRendition(int foreground, int background, int blink, std::string& out) {
  Rendition& now = rendition_;
  const bool foregroundRight = foreground < 0 || now.foreground == foreground;
  if (now.clean && foregroundRight && now.background == background && now.blink == blink) return;

  Parameters reset;
  reset.add(0);
  if (foreground >= 0) reset.add(foregroundParameter(foreground));
  reset.add(backgroundParameter(background));
  if (blink != 0) reset.add(5);

  Parameters change;
  if (now.clean) {
    if (!foregroundRight) change.add(foregroundParameter(foreground));
    if (now.background != background) change.add(backgroundParameter(background));
    if (now.blink != blink) change.add(blink != 0 ? 5 : 25);
  }
  const bool useChange = now.clean && change.length() <= reset.length();
  out += "\x1b[";
  out += useChange ? change.text() : reset.text();
  out += 'm';
  if (foreground >= 0 || !useChange) now.foreground = foreground;
  now.background = background;
  now.blink = blink;
  now.clean = true;
}

bool Renderer::showsAsIs(Cell cell) const noexcept {
  const Rendition& now = rendition_;
  if (!now.clean || now.background != backgroundOf(cell.attribute) || now.blink != blinkOf(cell.attribute)) {
    return false;
  }
  return isSpace(cell.character) || now.foreground == foregroundOf(cell.attribute);
}

void Renderer::moveTo(int row, int column, std::string& out) {
  if (row == cursorRow_ && column == cursorColumn_) return;
  enum class Way { cup, resend, forward, backward, absolute, none };
  int best = cupCost(row, column);
  Way way = Way::cup;
  if (cursorRow_ > 0 && cursorColumn_ > 0) {
    const int rowStep = row - cursorRow_;
    const int vertical = rowStep == 0 ? 0 : csiCost(std::abs(rowStep));
    const int columnStep = column - cursorColumn_;
    int horizontal = 0;
    Way across = Way::none;
    if (columnStep != 0) {
      horizontal = csiCost(column);
      across = Way::absolute;
      if (csiCost(std::abs(columnStep)) <= horizontal) {
        horizontal = csiCost(std::abs(columnStep));
        across = columnStep > 0 ? Way::forward : Way::backward;
      }
      // Re-sending the skipped cells as they are, where the rendition in
      // force shows them unchanged. Those cells already match the grid.
      if (columnStep > 0) {
        int cost = 0;
        for (int c = cursorColumn_; c < column && cost <= horizontal; ++c) {
          const Cell cell = shown_.at(row, c);
          cost = showsAsIs(cell) ? cost + static_cast<int>(glyphUtf8(cell.character).size()) : horizontal + 1;
        }
        if (cost <= horizontal) {
          horizontal = cost;
          across = Way::resend;
        }
      }
    }
    if (vertical + horizontal < best) {
      way = across;
      if (rowStep != 0) appendCsi(out, std::abs(rowStep), rowStep > 0 ? 'B' : 'A');
    }
  }
  switch (way) {
    case Way::cup:
      appendCup(out, row, column);
      break;
    case Way::resend:
      for (int c = cursorColumn_; c < column; ++c) out += glyphUtf8(shown_.at(row, c).character);
      break;
    case Way::forward:
      appendCsi(out, column - cursorColumn_, 'C');
      break;
    case Way::backward:
      appendCsi(out, cursorColumn_ - column, 'D');
      break;
    case Way::absolute:
      appendCsi(out, column, 'G');
      break;
    case Way::none:
      break;
  }
  cursorRow_ = row;
  cursorColumn_ = column;
}

void Renderer::drawCell(int row, int column, Cell cell, std::string& out) {
  const int foreground = isSpace(cell.character) ? -1 : foregroundOf(cell.attribute);
  setRendition(foreground, backgroundOf(cell.attribute), blinkOf(cell.attribute), out);
  moveTo(row, column, out);
  out += glyphUtf8(cell.character);
  shown_.at(row, column) = cell;
  // Autowrap is off: in the window's last column the cursor stays put.
  if (column < windowColumns_) cursorColumn_ = column + 1;
}

void Renderer::erase(int row, int column, bool toBottom, int rows, int columns, std::string& out) {
  setRendition(-1, 0, 0, out);
  moveTo(row, column, out);
  out += toBottom ? "\x1b[J" : "\x1b[K";
  for (int c = column; c <= columns; ++c) shown_.at(row, c) = blankCell;
  if (!toBottom) return;
  for (int r = row + 1; r <= rows; ++r) {
    for (int c = 1; c <= columns; ++c) shown_.at(r, c) = blankCell;
  }
}

}  // namespace pesalibra
