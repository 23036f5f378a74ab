#include "console/text_screen.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "format/run_time_error.h"

namespace pesalibra {

namespace {

constexpr std::uint8_t space = 0x20;
constexpr std::uint8_t graphicsForeground = 15;
constexpr std::uint8_t graphicsBlank = 0x00;
constexpr std::uint8_t textModeBlank = 0x07;
constexpr std::uint8_t textModeRows = 25;
constexpr std::size_t alwaysTooLong = 256;

// Bit c set: code c (below 32) acts instead of being drawn.
constexpr std::uint32_t actingCodes = (1U << 7) | (1U << 9) | (1U << 10) | (1U << 11) | (1U << 12) | (1U << 13) |
                                      (1U << 28) | (1U << 29) | (1U << 30) | (1U << 31);

constexpr bool isActing(std::uint8_t code) noexcept { return code < 32 && ((actingCodes >> code) & 1U) != 0; }

// Integer arguments of the mode, size, cursor and colour operations must fit a byte.
constexpr bool outsideByte(const std::optional<long>& value) noexcept {
  return value.has_value() && (*value < 0 || *value > 255);
}

constexpr std::uint8_t byteOf(long value) noexcept { return static_cast<std::uint8_t>(value); }

constexpr bool isGraphicsMode(long mode) noexcept { return mode == 11 || mode == 12 || mode == 13; }

constexpr bool modeExists(long mode) noexcept { return mode == 0 || isGraphicsMode(mode); }

// The highest display page of a mode: the text mode keeps eight, the graphics modes one.
constexpr long lastPage(long mode) noexcept { return mode == 0 ? 7 : 0; }

// The character grid a graphics mode starts with.
constexpr std::uint8_t graphicsColumns(long mode) noexcept { return mode == 13 ? 40 : 80; }
constexpr std::uint8_t graphicsRows(long mode) noexcept { return mode == 13 ? 25 : 30; }

// The text sizes a graphics mode offers without leaving it.
constexpr bool graphicsModeOffers(long mode, long columns, long rows) noexcept {
  if (mode == 13) {
    return columns == 40 && rows == 25;
  }
  return columns == 80 && (rows == 30 || rows == 60);
}

constexpr bool textModeOffers(long columns, long rows) noexcept {
  return (columns == 40 || columns == 80) && (rows == 25 || rows == 43 || rows == 50);
}

[[noreturn]] void illegalFunctionCall(const SourceLocation& where) {
  raiseRunTimeError(errorIllegalFunctionCall, where);
}

}  // namespace

std::uint8_t attribute(int foreground, int background) noexcept {
  const int blink = foreground >= 16 ? 0x80 : 0;
  return static_cast<std::uint8_t>(blink + 16 * (background % 8) + foreground % 16);
}

TextScreen::TextScreen(Display& display) noexcept : display_(display) {}

void TextScreen::recordStartDisplay(const StartDisplay& start) noexcept {
  // The grid holds at most 80 x 60 cells, and a viewport needs a row below it.
  start_ = start;
  start_.columns = std::clamp<std::uint8_t>(start.columns, 1, maxGridColumns);
  start_.rows = std::clamp<std::uint8_t>(start.rows, 2, maxGridRows);
  start_.cursorRow = std::clamp<std::uint8_t>(start.cursorRow, 1, start_.rows);

  state_.mode = start_.mode;
  state_.columns = start_.columns;
  state_.rows = start_.rows;
  state_.viewTop = 1;
  state_.viewBottom = static_cast<std::uint8_t>(start_.rows - 1);
  state_.cursorRow = start_.cursorRow;
  state_.cursorColumn = 1;
  state_.cursorVisible = start_.cursorVisible;
  state_.activePage = start_.page;
  state_.visualPage = start_.page;
  colourSwitch_ = start_.mode == 0;
  grid_.columns = start_.columns;
  grid_.rows = start_.rows;
}

void TextScreen::setScreenMode(std::optional<long> mode, std::optional<long> colourSwitch,
                               std::optional<long> activePage, std::optional<long> visualPage, SourceLocation where) {
  firstUse();
  if (!mode && !colourSwitch && !activePage && !visualPage) {
    illegalFunctionCall(where);
  }
  if (outsideByte(mode) || outsideByte(colourSwitch) || outsideByte(activePage) || outsideByte(visualPage)) {
    illegalFunctionCall(where);
  }
  const long newMode = mode.value_or(state_.mode);
  if (!modeExists(newMode)) {
    illegalFunctionCall(where);
  }
  const bool modeChanges = newMode != state_.mode;
  bool newSwitch = colourSwitch_;
  if (colourSwitch) {
    newSwitch = *colourSwitch != 0;
  } else if (mode) {
    newSwitch = newMode == 0;
  }
  const long newActive = activePage.value_or(modeChanges ? 0 : state_.activePage);
  const long newVisual = visualPage.value_or(activePage ? newActive : (modeChanges ? 0 : state_.visualPage));
  if (newActive > lastPage(newMode) || newVisual > lastPage(newMode)) {
    illegalFunctionCall(where);
  }
  if (!modeChanges && newSwitch == colourSwitch_ && newActive == state_.activePage && newVisual == state_.visualPage) {
    return;
  }
  if (isGraphicsMode(newMode) && !display_.isPresent()) {
    illegalFunctionCall(where);
  }

  if (modeChanges && isGraphicsMode(newMode)) {
    // Graphics modes start in bright white on black; the text attribute is kept.
    state_.foreground = graphicsForeground;
    state_.background = 0;
    state_.blankAttribute = graphicsBlank;
    setGrid(byteOf(newMode), graphicsColumns(newMode), graphicsRows(newMode), state_.blankAttribute);
    display_.takeOver();
  } else if (modeChanges || (newMode == 0 && newSwitch != colourSwitch_)) {
    // Into the text mode: 25 rows, keeping 40 columns if the grid had them.
    const std::uint8_t columns = state_.columns == 40 ? 40 : 80;
    const std::uint8_t rows = modeChanges ? textModeRows : state_.rows;
    if (!display_.canShowText(columns, rows)) {
      illegalFunctionCall(where);
    }
    setGrid(0, columns, rows, state_.blankAttribute);
    display_.takeOver();
  }
  colourSwitch_ = newSwitch;
  state_.activePage = byteOf(newActive);
  state_.visualPage = byteOf(newVisual);
}

void TextScreen::setTextSize(std::optional<long> columns, std::optional<long> rows, SourceLocation where) {
  firstUse();
  if (outsideByte(columns) || outsideByte(rows)) {
    illegalFunctionCall(where);
  }
  const long newColumns = columns.value_or(state_.columns);
  const long newRows = rows.value_or(state_.rows);
  if (newColumns == state_.columns && newRows == state_.rows) {
    return;
  }
  // A size the graphics mode does not offer takes the screen to the text mode;
  // everything is checked before anything changes, so a failure keeps the mode.
  std::uint8_t newMode = state_.mode;
  if (!isGraphicsMode(newMode) || !graphicsModeOffers(newMode, newColumns, newRows)) {
    newMode = 0;
    if (!textModeOffers(newColumns, newRows)) {
      illegalFunctionCall(where);
    }
  }
  if (!display_.canShowText(static_cast<int>(newColumns), static_cast<int>(newRows))) {
    illegalFunctionCall(where);
  }
  if (newMode == 0 && state_.mode != 0) {
    colourSwitch_ = true;
  }
  setGrid(newMode, byteOf(newColumns), byteOf(newRows), state_.blankAttribute);
  display_.takeOver();
}

void TextScreen::clearScreen() {
  firstUse();
  clearCells();
}

void TextScreen::moveCursor(std::optional<long> row, std::optional<long> column, SourceLocation where) {
  firstUse();
  if (outsideByte(row) || outsideByte(column)) {
    illegalFunctionCall(where);
  }
  const long newRow = row.value_or(state_.cursorRow);
  // A kept column with a wrap pending stays on the row's last cell.
  const long newColumn = column.value_or(std::min(state_.cursorColumn, state_.columns));
  const bool rowAllowed = (newRow >= state_.viewTop && newRow <= state_.viewBottom) || newRow == state_.rows;
  if (!rowAllowed || newColumn < 1 || newColumn > state_.columns) {
    illegalFunctionCall(where);
  }
  state_.cursorRow = byteOf(newRow);
  state_.cursorColumn = byteOf(newColumn);
}

void TextScreen::setColour(std::optional<long> foreground, std::optional<long> background, std::optional<long> border,
                           SourceLocation where) {
  firstUse();
  if (!foreground && !background && !border) {
    illegalFunctionCall(where);
  }
  if (outsideByte(foreground) || outsideByte(background) || outsideByte(border)) {
    illegalFunctionCall(where);
  }
  if (foreground.value_or(0) > 31 || background.value_or(0) > 15 || border.value_or(0) > 15) {
    illegalFunctionCall(where);
  }
  // The border has nothing to colour on this display.
  state_.foreground = byteOf(foreground.value_or(state_.foreground));
  state_.background = byteOf(background.value_or(state_.background));
  state_.textAttribute = attribute(state_.foreground, state_.background);
  state_.blankAttribute = state_.textAttribute;
}

void TextScreen::writeText(const Text& s) {
  firstUse();
  const std::size_t length = s.size();
  if (length == 0) {
    return;
  }
  if (state_.cursorColumn != 1) {
    const auto left = std::size_t{state_.columns} + 1U - std::size_t{state_.cursorColumn};
    if (length >= alwaysTooLong || length > left) {
      lineEnd();
    }
  }
  // The common case, a plain string that fits the rest of the row, goes into
  // its cells in one pass; anything else takes the per-character rules.
  const auto left = std::size_t{state_.columns} + 1U - std::size_t{state_.cursorColumn};
  if (length <= left && std::none_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 32; })) {
    Cell* cell = &grid_.at(state_.cursorRow, state_.cursorColumn);
    const std::uint8_t attr = state_.textAttribute;
    for (const char c : s) {
      *cell++ = Cell{static_cast<std::uint8_t>(c), attr};
    }
    state_.cursorColumn = static_cast<std::uint8_t>(state_.cursorColumn + length);
    changed_ = true;
    return;
  }
  for (const char c : s) {
    putCharacter(static_cast<std::uint8_t>(c));
  }
}

void TextScreen::writeLine(const Text& s) {
  writeText(s);
  lineEnd();
}

void TextScreen::tabToColumn(long n) {
  firstUse();
  const int target = n <= 1 ? 0 : static_cast<int>((n - 1) % state_.columns);
  const int current = state_.cursorColumn - 1;
  int spaces = target - current;
  if (target < current) {
    lineEnd();
    spaces = target;
  }
  // The target lies on this row, so the spaces never wrap.
  for (int i = 0; i < spaces; ++i) {
    drawCharacter(space);
  }
}

void TextScreen::writeChar(std::uint8_t code) {
  firstUse();
  putCharacter(code);
}

void TextScreen::writeChars(std::string_view codes) {
  firstUse();
  // A run that fits the rest of the row goes straight into its cells up to
  // the first acting code; from there on the per-character rules apply.
  // Every cell stored before that code is one writeChar would store too.
  std::size_t done = 0;
  if (state_.cursorColumn <= state_.columns &&
      codes.size() <= std::size_t{state_.columns} + 1U - std::size_t{state_.cursorColumn}) {
    Cell* cell = &grid_.at(state_.cursorRow, state_.cursorColumn);
    const std::uint8_t attr = state_.textAttribute;
    while (done < codes.size() && !isActing(static_cast<std::uint8_t>(codes[done]))) {
      cell[done] = Cell{static_cast<std::uint8_t>(codes[done]), attr};
      ++done;
    }
    if (done > 0) {
      state_.cursorColumn = static_cast<std::uint8_t>(state_.cursorColumn + done);
      changed_ = true;
    }
  }
  for (; done < codes.size(); ++done) {
    putCharacter(static_cast<std::uint8_t>(codes[done]));
  }
}

void TextScreen::endLine() {
  firstUse();
  lineEnd();
}

void TextScreen::restoreDisplay() {
  if (!screenInUse_) {
    return;
  }
  if (state_.mode != start_.mode || state_.activePage != start_.page || state_.visualPage != start_.page ||
      state_.columns != start_.columns || state_.rows != start_.rows) {
    setGrid(start_.mode, start_.columns, start_.rows, textModeBlank);
    colourSwitch_ = start_.mode == 0;
  }
  state_.activePage = start_.page;
  state_.visualPage = start_.page;
  // Whatever shape the cursor had at start, it ends in the mode's normal, visible one.
  state_.cursorVisible = true;
  screenInUse_ = false;
  display_.giveBack();
}

void TextScreen::present() {
  // Nothing is shown of a screen the program has not used (or has given back).
  if (screenInUse_ && (changed_ || display_.needsRepaint())) {
    display_.show(grid_);
    changed_ = false;
  }
}

void TextScreen::firstUse() {
  if (screenInUse_) [[likely]] {
    return;
  }
  screenInUse_ = true;
  state_.cursorVisible = false;
  if (state_.cursorRow == state_.rows) {
    scrollViewport();
    state_.cursorRow = state_.viewBottom;
  }
}

void TextScreen::scrollViewport() {
  const auto rowStart = [this](int row) {
    return grid_.cells.begin() + static_cast<std::ptrdiff_t>((row - 1) * maxGridColumns);
  };
  std::copy(rowStart(state_.viewTop + 1), rowStart(state_.viewBottom + 1), rowStart(state_.viewTop));
  std::fill(rowStart(state_.viewBottom), rowStart(state_.viewBottom + 1), Cell{space, state_.blankAttribute});
  changed_ = true;
}

void TextScreen::drawCharacter(std::uint8_t code) {
  if (state_.cursorColumn > state_.columns) {
    lineEnd();
  }
  grid_.at(state_.cursorRow, state_.cursorColumn) = Cell{code, state_.textAttribute};
  ++state_.cursorColumn;
  changed_ = true;
}

void TextScreen::putCharacter(std::uint8_t code) {
  if (!isActing(code)) [[likely]] {
    drawCharacter(code);
    return;
  }
  ScreenState& s = state_;
  // A cursor in column columns + 1 (wrap pending) counts as standing on the last column.
  const bool onLastColumn = s.cursorColumn >= s.columns;
  const bool inViewport = s.cursorRow >= s.viewTop && s.cursorRow <= s.viewBottom;
  switch (code) {
    case 7:
      // The bell follows what was written before it.
      present();
      display_.bell();
      break;
    case 9:
      do {
        drawCharacter(space);
      } while ((s.cursorColumn - 1) % 8 != 0);
      break;
    case 10:
    case 13:
      lineEnd();
      break;
    case 11:
      s.cursorRow = s.viewTop;
      s.cursorColumn = 1;
      break;
    case 12:
      clearCells();
      break;
    case 28:
      if (!onLastColumn) {
        ++s.cursorColumn;
      } else if (inViewport && s.cursorRow != s.viewBottom) {
        ++s.cursorRow;
        s.cursorColumn = 1;
      }
      break;
    case 29:
      if (s.cursorColumn > 1) {
        s.cursorColumn = static_cast<std::uint8_t>(std::min(s.cursorColumn, s.columns) - 1);
      } else if (inViewport && s.cursorRow != s.viewTop) {
        --s.cursorRow;
        s.cursorColumn = s.columns;
      }
      break;
    case 30:
      if (inViewport && s.cursorRow != s.viewTop) {
        --s.cursorRow;
      }
      break;
    case 31:
      if (inViewport && s.cursorRow != s.viewBottom) {
        ++s.cursorRow;
      }
      break;
    default:
      break;
  }
}

void TextScreen::lineEnd() {
  state_.cursorColumn = 1;
  if (state_.cursorRow == state_.viewBottom || state_.cursorRow == state_.rows) {
    scrollViewport();
    state_.cursorRow = state_.viewBottom;
  } else {
    ++state_.cursorRow;
  }
}

void TextScreen::clearCells() {
  const Cell blank{space, state_.blankAttribute};
  for (int row = state_.viewTop; row <= state_.viewBottom; ++row) {
    std::fill_n(&grid_.at(row, 1), maxGridColumns, blank);
  }
  std::fill_n(&grid_.at(state_.rows, 1), maxGridColumns, blank);
  state_.cursorRow = state_.viewTop;
  state_.cursorColumn = 1;
  changed_ = true;
}

void TextScreen::setGrid(std::uint8_t mode, std::uint8_t columns, std::uint8_t rows, std::uint8_t blank) {
  state_.mode = mode;
  state_.columns = columns;
  state_.rows = rows;
  state_.viewTop = 1;
  state_.viewBottom = static_cast<std::uint8_t>(rows - 1);
  state_.cursorRow = 1;
  state_.cursorColumn = 1;
  state_.activePage = 0;
  state_.visualPage = 0;
  grid_.columns = columns;
  grid_.rows = rows;
  grid_.cells.fill(Cell{space, blank});
  changed_ = true;
}

}  // namespace pesalibra
