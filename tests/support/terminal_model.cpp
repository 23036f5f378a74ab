/*
 * Models a terminal window as a grid of cells and fills it from terminal output in two ways. feed
 * collects bytes in pending_, and step passes one unit at a time to the strict handlers or, for
 * Subset::session, to the lenient ones. A handler returns the bytes it used, or 0 when the unit is
 * incomplete or refused. The handlers share model_, whose draws and erases take their colours from
 * its current rendition, so the order of sequences matters. The first error stops the stream.
 * readScreenCapture writes cells directly and shares the SGR reader with the session replay.
 */
#include "support/terminal_model.h"

#include <algorithm>
#include <string>
#include <utility>

#include "support/code_page_437.h"
#include "support/hex.h"

namespace pesalibra::testing {
namespace {

// CSI parameters "1;;3" as {1, 0, 3}; false when a value is absurdly large.
bool parseParameters(std::string_view text, std::vector<int>& parameters) {
  int value = 0;
  for (const char c : text) {
    if (c == ';') {
      parameters.push_back(value);
      value = 0;
    } else {
      // Tested before the multiplication, so value never grows past 100000 * 10 + 9 and cannot
      // overflow an int however many digits arrive.
      if (value > 100000) return false;
      value = value * 10 + (c - '0');
    }
  }
  // Empty text gives no parameters at all, which control tells apart from an explicit 0, while
  // "1;" gives {1, 0}.
  if (!text.empty()) parameters.push_back(value);
  return true;
}

// A count or position: missing or 0 means 1.
int count(const std::vector<int>& parameters, std::size_t i) {
  return i < parameters.size() && parameters[i] != 0 ? parameters[i] : 1;
}

// One SGR sequence's parameters (as in "0;31;40") applied to `cell`.
void applyCapturedSgr(std::string_view parameters, TerminalCell& cell) {
  std::vector<int> values;
  int current = 0;
  bool any = false;
  // The added ";" flushes the last number. It also turns an empty string into the single value 0,
  // so a bare ESC [ m resets the cell.
  for (const char c : std::string(parameters) + ";") {
    if (c == ';' || c == ':') {
      values.push_back(any ? current : 0);
      current = 0;
      any = false;
    } else if (c >= '0' && c <= '9') {
      // Capped instead of refused, since this reader has no way to report an error. The cap keeps
      // the next multiplication by ten within an int.
      current = std::min(current * 10 + (c - '0'), 100000);
      any = true;
    }
  }
  for (std::size_t i = 0; i < values.size(); ++i) {
    const int v = values[i];
    if (v == 0) {
      cell = TerminalCell{};
    } else if (v == 1) {
      cell.bold = true;
    } else if (v == 22) {
      cell.bold = false;
    } else if (v == 4) {
      cell.underline = true;
    } else if (v == 24) {
      cell.underline = false;
    } else if (v == 5) {
      cell.blink = true;
    } else if (v == 25) {
      cell.blink = false;
    } else if (v >= 30 && v <= 37) {
      cell.foreground = pcFromAnsi(v - 30);
    } else if (v >= 90 && v <= 97) {
      cell.foreground = pcFromAnsi(v - 90 + 8);
    } else if (v == 39) {
      cell.foreground = defaultColour;
    } else if (v >= 40 && v <= 47) {
      cell.background = pcFromAnsi(v - 40);
    } else if (v >= 100 && v <= 107) {
      cell.background = pcFromAnsi(v - 100 + 8);
    } else if (v == 49) {
      cell.background = defaultColour;
    } else if (v == 38 || v == 48) {
      // An extended colour takes its operands with it, or they would be read as attributes of
      // their own: in 38;5;1 the 5 would turn on blink and the 1 bold. With 38;5;n an n below 16
      // maps to a PC colour, so 38;5;1 gives 4. An RGB colour or a cut-off form leaves
      // otherColour.
      int colour = otherColour;
      if (i + 2 < values.size() && values[i + 1] == 5) {
        colour = values[i + 2] < 16 ? pcFromAnsi(values[i + 2]) : otherColour;
        i += 2;
      } else if (i + 4 < values.size() && values[i + 1] == 2) {
        i += 4;
      }
      (v == 38 ? cell.foreground : cell.background) = colour;
    }
  }
}

}  // namespace

// Bits 0 and 2 change places while bit 1 and the brightness bit 8 stay: ANSI 1 (red) becomes 4,
// ANSI 6 (cyan) becomes 3 and ANSI 9 becomes 12. Bits above these four are dropped.
int pcFromAnsi(int ansi) { return (ansi & 8) | ((ansi & 1) << 2) | (ansi & 2) | ((ansi & 4) >> 2); }
int ansiFromPc(int pc) { return pcFromAnsi(pc); }  // swapping red and blue is its own inverse

// ---------------------------------------------------------------------------
// The model

TerminalModel::TerminalModel(int columns, int rows)
    : columns_(columns), rows_(rows), cells_(static_cast<std::size_t>(columns * rows)) {}

// Cells lie row after row, so row 2, column 3 of an 80-column window is index 82. Nothing is
// checked here: the caller must keep row and column inside the window.
const TerminalCell& TerminalModel::at(int row, int column) const {
  return cells_[static_cast<std::size_t>((row - 1) * columns_ + column - 1)];
}
TerminalCell& TerminalModel::at(int row, int column) {
  return cells_[static_cast<std::size_t>((row - 1) * columns_ + column - 1)];
}

std::u32string TerminalModel::rowText(int row) const {
  std::u32string text;
  if (row < 1 || row > rows_) return text;
  for (int column = 1; column <= columns_; ++column) text += at(row, column).glyph;
  return text;
}

TerminalModel::Screen TerminalModel::text() const {
  Screen screen;
  for (int row = 1; row <= rows_; ++row) screen.push_back(rowText(row));
  return screen;
}

// Copies the overlapping top left corner into a new grid. The target index uses the new width,
// while at still computes with the old columns_, so the members may change only after the copy.
// Going from 80 to 100 columns, row 2 column 1 moves from index 80 to index 100.
void TerminalModel::resize(int columns, int rows, const TerminalCell& fill) {
  std::vector<TerminalCell> cells(static_cast<std::size_t>(columns * rows), fill);
  for (int r = 1; r <= std::min(rows, rows_); ++r) {
    for (int c = 1; c <= std::min(columns, columns_); ++c) {
      cells[static_cast<std::size_t>((r - 1) * columns + c - 1)] = at(r, c);
    }
  }
  cells_ = std::move(cells);
  columns_ = columns;
  rows_ = rows;
  cursorRow = std::min(cursorRow, rows_);
  cursorColumn = std::min(cursorColumn, columns_);
}

// Builds cells from separate bits of one random number, so a given generator state gives the same
// garbage again. Glyphs run from 0x21 to 0x7A and are never blank, which makes a cell that was not
// repainted stand out. Both dimensions must be at least 1 because of the modulo at the end.
void TerminalModel::scramble(std::mt19937& random) {
  const auto garbage = [&] {
    const unsigned bits = random() & 0xFFFFFFFFU;  // mt19937 gives 32 bits, in a wider type on some targets
    return TerminalCell{static_cast<char32_t>(0x21 + bits % 90),
                        (bits & 0x100U) != 0 ? defaultColour : static_cast<int>((bits >> 9) & 15U),
                        (bits & 0x2000U) != 0 ? defaultColour : static_cast<int>((bits >> 14) & 7U),
                        (bits & 0x80000U) != 0,
                        (bits & 0x20000U) != 0,
                        (bits & 0x40000U) != 0};
  };
  for (TerminalCell& cell : cells_) cell = garbage();
  rendition = garbage();
  // draw replaces the rendition's glyph anyway. Underline is forced on so that whatever is drawn
  // before an SGR reset shows it.
  rendition.glyph = U' ';
  rendition.underline = true;
  cursorRow = 1 + static_cast<int>(random() % static_cast<unsigned>(rows_));
  cursorColumn = 1 + static_cast<int>(random() % static_cast<unsigned>(columns_));
}

// Takes the rendition's colours but not its bold, blink or underline. The cursor stays where it
// is.
void TerminalModel::clear() {
  const TerminalCell blank{U' ', rendition.foreground, rendition.background, false, false, false};
  std::fill(cells_.begin(), cells_.end(), blank);
}

void TerminalModel::draw(char32_t glyph) {
  // Starting from the rendition gives the glyph the colours and attributes in force, and the old
  // cell is replaced completely.
  TerminalCell cell = rendition;
  cell.glyph = glyph;
  at(cursorRow, cursorColumn) = cell;
  if (cursorColumn < columns_) ++cursorColumn;
}

// Only the columns are clipped, so row must lie inside the window. A range that is empty after
// clipping erases nothing.
void TerminalModel::eraseCells(int row, int from, int to) {
  const TerminalCell blank{U' ', rendition.foreground, rendition.background, false, false, false};
  for (int c = std::max(from, 1); c <= std::min(to, columns_); ++c) at(row, c) = blank;
}

// The ranges overlap, which a forward std::copy allows because the destination starts before the
// source. The cursor does not move, and the new last row takes the rendition's colours through
// eraseCells.
void TerminalModel::scrollUp() {
  std::copy(cells_.begin() + columns_, cells_.end(), cells_.begin());
  eraseCells(rows_, 1, columns_);
}

// The cursor's own cell is erased too, and the cursor stays put.
void TerminalModel::erase(bool below) {
  const TerminalCell blank{U' ', rendition.foreground, rendition.background, false, false, false};
  for (int c = cursorColumn; c <= columns_; ++c) at(cursorRow, c) = blank;
  if (!below) return;
  for (int r = cursorRow + 1; r <= rows_; ++r) {
    for (int c = 1; c <= columns_; ++c) at(r, c) = blank;
  }
}

// ---------------------------------------------------------------------------
// The strict byte stream

TerminalByteStream::TerminalByteStream(int columns, int rows, Subset subset)
    : model_(columns, rows), subset_(subset), lastFrame_(model_.text()), hidden_(columns, rows) {
  // Without these settings drawGlyph would refuse the first glyph, as a frame cannot contain the
  // mode sequences that set them. everAlternate_ stays false, since the stream itself never
  // switched.
  if (subset_ == Subset::frame) {
    // A renderer's frame goes to a window that is already set up.
    alternate_ = true;
    autowrap_ = false;
  }
}

// Reads whole units from pending_ and keeps the unread tail for the next call. pos and offset_
// advance only past finished units, so after an error offset_ still points at the first byte of
// the refused one. Once an error is recorded, later bytes are stored but not read.
bool TerminalByteStream::feed(std::string_view bytes) {
  pending_.append(bytes);
  std::size_t pos = 0;
  while (ok() && pos < pending_.size()) {
    current_ = std::string_view(pending_).substr(pos);
    const std::size_t used = step(current_);
    if (used == 0) break;  // an incomplete unit: wait for more bytes
    pos += used;
    offset_ += used;
  }
  // current_ views pending_, so it must not be used after this until it is set again, as the loop
  // above and finish both do.
  pending_.erase(0, pos);
  return ok();
}

// Whatever is left in pending_ without an error is a unit that step was still waiting to complete,
// and offset_ is already at its start.
void TerminalByteStream::finish() {
  if (ok() && !pending_.empty()) {
    current_ = pending_;
    fail("stream ends inside a sequence or character");
  }
}

std::u32string TerminalByteStream::rowText(const Screen& screen, int row) {
  return row >= 1 && row <= static_cast<int>(screen.size()) ? screen[static_cast<std::size_t>(row - 1)]
                                                            : std::u32string();
}

std::string TerminalByteStream::utf8(std::u32string_view text) { return testing::utf8(text); }

void TerminalByteStream::fail(const std::string& what) {
  // Keeps the first error, so a general message from a caller further up cannot replace a more
  // exact one.
  if (error_.empty()) {
    error_ = what + " at byte " + std::to_string(offset_) + " (bytes from there: " + hexBytes(current_, 24) + ")";
  }
}

// Returns how many bytes the unit took. A 0 means either that more bytes are needed or that fail
// was called, and feed tells the two apart through ok().
std::size_t TerminalByteStream::step(std::string_view bytes) {
  const auto byte = static_cast<unsigned char>(bytes[0]);
  if (subset_ == Subset::session) {
    if (byte == 0x1B) return sessionEscape(bytes);
    if (byte < 0x20 || byte == 0x7F) return sessionControl(bytes);
    return character(bytes);
  }
  if (byte == 0x1B) return escape(bytes);
  if (byte == 0x07 && subset_ == Subset::program) {
    ++bells_;
    return 1;
  }
  if (byte < 0x20 || byte == 0x7F) {
    fail("control byte " + std::to_string(byte));
    return 0;
  }
  return character(bytes);
}

std::size_t TerminalByteStream::character(std::string_view bytes) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  if (subset_ == Subset::session) {
    // Malformed UTF-8 shows as U+FFFD, one byte at a time.
    const std::size_t length = lead < 0xC2 || lead > 0xF4 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    // A wrong continuation byte is noticed even before the character is complete. Only the lead
    // byte is used up, so E2 followed by "A" shows U+FFFD and then the "A".
    for (std::size_t i = 1; i < length && i < bytes.size(); ++i) {
      if ((static_cast<unsigned char>(bytes[i]) & 0xC0) != 0x80) {
        drawGlyph(U'\uFFFD');
        return 1;
      }
    }
    if (bytes.size() < length) return 0;
    std::size_t pos = 0;
    const long cp = decodeUtf8(bytes, pos);
    drawGlyph(cp < 0 ? U'\uFFFD' : static_cast<char32_t>(cp));
    return cp < 0 ? 1 : pos;
  }
  // 80 to BF are continuation bytes, C0 and C1 could only begin overlong forms, and anything above
  // F4 would lie beyond U+10FFFF.
  if (lead >= 0x80 && (lead < 0xC2 || lead > 0xF4)) {
    fail("invalid UTF-8 lead byte");
    return 0;
  }
  const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  // Checks the bytes that are already here before waiting for others, so an error is reported in
  // the feed that brought it. Overlong forms such as E0 80 80 pass this test and are left to
  // decodeUtf8.
  for (std::size_t i = 1; i < length && i < bytes.size(); ++i) {
    if ((static_cast<unsigned char>(bytes[i]) & 0xC0) != 0x80) {
      fail("invalid UTF-8 continuation");
      return 0;
    }
  }
  if (bytes.size() < length) return 0;  // the rest of the character has not come yet
  std::size_t pos = 0;
  const long cp = decodeUtf8(bytes.substr(0, length), pos);
  if (cp < 0) {
    fail("malformed, overlong or invalid UTF-8 character");
    return 0;
  }
  // These arrive as well-formed two-byte UTF-8, C2 80 to C2 9F, but a terminal may act on them as
  // controls: U+009B can stand for ESC [.
  if (cp >= 0x80 && cp <= 0x9F) {
    fail("C1 control character");
    return 0;
  }
  drawGlyph(static_cast<char32_t>(cp));
  // drawGlyph may have refused the glyph. Returning 0 then keeps offset_ at its first byte.
  return ok() ? length : 0;
}

void TerminalByteStream::drawGlyph(char32_t glyph) {
  if (subset_ == Subset::session) {
    // Wrapping is put off until another glyph comes. In 80 columns the 80th glyph leaves the
    // cursor in column 80, and the 81st first moves to column 1 of the next row, scrolling if that
    // was the last row. A carriage return in between cancels the wrap.
    if (wrapPending_ && autowrap_) {
      model_.cursorColumn = 1;
      lineFeed();
    }
    // Must be read before draw, which moves the cursor: a glyph drawn in column 79 also ends with
    // the cursor in column 80, but leaves no wrap pending.
    const bool lastColumn = model_.cursorColumn == model_.columns();
    model_.draw(glyph);
    wrapPending_ = lastColumn;
    ++glyphs_;
    drawn_.insert(glyph);
    return;
  }
  if (!alternate_) {
    fail("glyph drawn outside the alternate screen");
    return;
  }
  if (autowrap_) {
    fail("glyph drawn with autowrap on");
    return;
  }
  if (!allowed_.empty() && allowed_.find(glyph) == std::u32string::npos) {
    fail("glyph " + codePointName(glyph) + " is not one the program draws");
    return;
  }
  model_.draw(glyph);
  ++glyphs_;
  drawn_.insert(glyph);
}

std::size_t TerminalByteStream::escape(std::string_view bytes) {
  if (bytes.size() < 2) return 0;
  if (bytes[1] == '(' && subset_ == Subset::program) {
    // Waits for the third byte, because the sequence may be split between two feeds.
    if (bytes.size() < 3) return 0;
    if (bytes[2] != 'B') {
      fail("unknown character set designation");
      return 0;
    }
    return 3;
  }
  if ((bytes[1] == '=' || bytes[1] == '>') && subset_ == Subset::program) {
    keypadApplication_ = bytes[1] == '=';  // DECKPAM, DECKPNM
    return 2;
  }
  if (bytes[1] != '[') {
    fail("ESC not followed by [, ( or a keypad mode");
    return 0;
  }
  std::size_t end = 2;
  const bool privateMode = end < bytes.size() && bytes[end] == '?';
  if (privateMode) ++end;
  while (end < bytes.size() && ((bytes[end] >= '0' && bytes[end] <= '9') || bytes[end] == ';')) ++end;
  if (end >= bytes.size()) {
    // Without a limit, a run of digits that never reaches a final byte would be waited for until
    // finish. The limit applies to unfinished sequences only.
    if (end - 2 > 32) fail("over-long CSI sequence");
    return 0;
  }
  const char final = bytes[end];
  const std::size_t first = privateMode ? 3 : 2;
  std::vector<int> parameters;
  if (!parseParameters(bytes.substr(first, end - first), parameters)) {
    fail("malformed CSI parameters");
    return 0;
  }
  const bool accepted =
      privateMode ? subset_ == Subset::program && mode(parameters, final) : control(parameters, final);
  if (!accepted) {
    fail("sequence the program does not send");
    return 0;
  }
  // An accepted sequence can still have failed inside moveTo, so ok() decides whether its bytes
  // count as read.
  return ok() ? end + 1 : 0;
}

// Takes exactly one mode per sequence, so ESC [ ? 25 ; 7 h is refused even though both modes are
// known.
bool TerminalByteStream::mode(const std::vector<int>& parameters, char final) {
  if (parameters.size() != 1 || (final != 'h' && final != 'l')) return false;
  const bool on = final == 'h';
  switch (parameters[0]) {
    case 1049:
      if (on) {
        everAlternate_ = true;
        // Entering blanks the one grid the strict subsets use. Leaving changes just the flag, so
        // the last contents can still be read from model_.
        model_.clear();
      }
      alternate_ = on;
      return true;
    case 25:
      cursorShown_ = on;
      return true;
    case 7:
      autowrap_ = on;
      return true;
    case 1:
      cursorKeysApplication_ = on;  // DECCKM
      return true;
    default:
      return false;
  }
}

// Refuses a target outside the window where a terminal would clamp it: from column 80 of 80, a
// move right by 1 is an error.
bool TerminalByteStream::moveTo(int row, int column) {
  if (row < 1 || row > model_.rows() || column < 1 || column > model_.columns()) {
    fail("cursor moved outside the window to " + std::to_string(row) + ";" + std::to_string(column));
    return true;  // a known sequence; the error is already recorded
  }
  model_.cursorRow = row;
  model_.cursorColumn = column;
  return true;
}

bool TerminalByteStream::control(const std::vector<int>& parameters, char final) {
  const int row = model_.cursorRow;
  const int column = model_.cursorColumn;
  switch (final) {
    case 'H':
      return parameters.size() <= 2 && moveTo(count(parameters, 0), count(parameters, 1));
    case 'A':
      return parameters.size() <= 1 && moveTo(row - count(parameters, 0), column);
    case 'B':
      return parameters.size() <= 1 && moveTo(row + count(parameters, 0), column);
    case 'C':
      return parameters.size() <= 1 && moveTo(row, column + count(parameters, 0));
    case 'D':
      return parameters.size() <= 1 && moveTo(row, column - count(parameters, 0));
    case 'G':
      return parameters.size() <= 1 && moveTo(row, count(parameters, 0));
    case 'J': {
      const int how = parameters.empty() ? 0 : parameters[0];
      if (parameters.size() > 1 || (how != 0 && (how != 2 || subset_ == Subset::frame))) return false;
      // Saved before the wipe. Erasing below from row 1, column 1 clears the whole screen just as
      // ED 2 does, so both count.
      if (how == 2 || (row == 1 && column == 1)) lastFrame_ = model_.text();
      if (how == 2) {
        model_.clear();
      } else {
        model_.erase(true);
      }
      return true;
    }
    case 'K':
      if (parameters.size() > 1 || (!parameters.empty() && parameters[0] != 0)) return false;
      model_.erase(false);
      return true;
    case 'm':
      if (parameters.empty()) {
        model_.rendition = TerminalCell{};
        return true;
      }
      // Narrower than applyCapturedSgr: bold, underline, 39, 49 and extended colours all end in
      // false, which escape turns into an error.
      for (const int p : parameters) {
        if (p == 0) {
          model_.rendition = TerminalCell{};
        } else if (p == 5) {
          model_.rendition.blink = true;
        } else if (p == 25) {
          model_.rendition.blink = false;
        } else if (p >= 30 && p <= 37) {
          model_.rendition.foreground = pcFromAnsi(p - 30);
        } else if (p >= 90 && p <= 97) {
          model_.rendition.foreground = pcFromAnsi(p - 90 + 8);
        } else if (p >= 40 && p <= 47) {
          model_.rendition.background = pcFromAnsi(p - 40);
        } else {
          return false;
        }
      }
      return true;
    case 't':
      // Checks the form 8;rows;columns and nothing more. The model keeps its size; resizing is up
      // to the owner of the stream.
      return subset_ == Subset::program && parameters.size() == 3 && parameters[0] == 8 && parameters[1] > 0 &&
             parameters[2] > 0;
    default:
      return false;
  }
}

// ---------------------------------------------------------------------------
// The lenient session replay

void TerminalByteStream::lineFeed() {
  if (model_.cursorRow < model_.rows()) {
    ++model_.cursorRow;
  } else {
    model_.scrollUp();
  }
}

std::size_t TerminalByteStream::sessionControl(std::string_view bytes) {
  const auto byte = static_cast<unsigned char>(bytes[0]);
  TerminalModel& m = model_;
  const auto moveTo = [&](int column) {
    m.cursorColumn = std::clamp(column, 1, m.columns());
    wrapPending_ = false;
  };
  if (byte == '\a') {
    ++bells_;
  } else if (byte == '\r') {
    moveTo(1);
  } else if (byte == '\n' || byte == '\v' || byte == '\f') {
    lineFeed();
    wrapPending_ = false;
  } else if (byte == '\b') {
    moveTo(m.cursorColumn - 1);
  } else if (byte == '\t') {
    // Tab stops are 8 columns apart: columns 1 to 8 go to 9, and column 9 goes to 17. In an
    // 80-column window column 73 would reach 81 and is clamped to 80.
    moveTo(((m.cursorColumn - 1) / 8 + 1) * 8 + 1);
  }
  return 1;
}

void TerminalByteStream::setMode(int mode, bool on) {
  if (mode == 25) {
    cursorShown_ = on;
  } else if (mode == 7) {
    autowrap_ = on;
    if (!on) wrapPending_ = false;
  } else if (mode == 1049 || mode == 1047 || mode == 47) {
    // A repeated switch must do nothing, as a second swap would bring back the wrong screen.
    if (on == alternate_) return;
    // The cursor is saved before the swap, while model_ is still the normal screen. It shares
    // saved_ with ESC 7, so either one overwrites what the other stored.
    if (on && mode == 1049) saved_ = {model_.cursorRow, model_.cursorColumn, model_.rendition};
    // Mode 1047 wipes the alternate screen on the way out, so this comes before the swap. Mode
    // 1049 wipes it on the way in, after the swap.
    if (!on && mode == 1047) model_.clear();
    // The other screen is shown; the cursor and rendition stay.
    std::swap(model_, hidden_);
    model_.cursorRow = hidden_.cursorRow;
    model_.cursorColumn = hidden_.cursorColumn;
    model_.rendition = hidden_.rendition;
    alternate_ = on;
    everAlternate_ = everAlternate_ || on;
    if (on && mode == 1049) model_.clear();
    if (!on && mode == 1049) {
      model_.cursorRow = saved_.row;
      model_.cursorColumn = saved_.column;
      model_.rendition = saved_.rendition;
      wrapPending_ = false;
    }
  }
}

std::size_t TerminalByteStream::sessionEscape(std::string_view bytes) {
  if (bytes.size() < 2) return 0;
  const char kind = bytes[1];
  TerminalModel& m = model_;
  if (kind == '[') {
    std::size_t end = 2;
    while (end < bytes.size() && (bytes[end] < 0x40 || bytes[end] > 0x7E)) ++end;
    // No final byte yet, so the whole sequence is scanned again from ESC when more bytes arrive.
    if (end == bytes.size()) return 0;
    std::string_view parameters = bytes.substr(2, end - 2);
    const char final = bytes[end];
    const bool isPrivate = !parameters.empty() && parameters.front() == '?';
    if (isPrivate) parameters.remove_prefix(1);
    // CSI < = > ...: requests and settings of other kinds, nothing shown.
    if (!parameters.empty() && parameters.front() >= '<' && parameters.front() <= '>') return end + 1;
    // SGR goes to its own reader because of colons: the loop below skips them and would run 38:5:1
    // together as 3851.
    if (final == 'm' && !isPrivate) {
      applyCapturedSgr(parameters, m.rendition);
      return end + 1;
    }
    std::vector<int> values;  // -1 for a missing value
    int current = -1;
    for (const char c : std::string(parameters) + ";") {
      if (c == ';') {
        values.push_back(current);
        current = -1;
      } else if (c >= '0' && c <= '9') {
        current = std::min((current < 0 ? 0 : current) * 10 + (c - '0'), 100000);
      }
    }
    // Zero and missing both give the default, so ESC [ 0 A moves up one row like ESC [ A.
    const auto value = [&](std::size_t i, int otherwise) {
      return i < values.size() && values[i] > 0 ? values[i] : otherwise;
    };
    const auto moveTo = [&](int row, int column) {
      m.cursorRow = std::clamp(row, 1, m.rows());
      m.cursorColumn = std::clamp(column, 1, m.columns());
      wrapPending_ = false;
    };
    const int n = value(0, 1);
    const int how = values.empty() || values[0] < 0 ? 0 : values[0];
    if (isPrivate) {
      if (final == 'h' || final == 'l') {
        // One sequence may carry several modes. A missing value is -1, which matches none of them.
        for (const int mode : values) setMode(mode, final == 'h');
      }
      return end + 1;
    }
    switch (final) {
      case 'H':
      case 'f':
        moveTo(value(0, 1), value(1, 1));
        break;
      case 'A':
        moveTo(m.cursorRow - n, m.cursorColumn);
        break;
      case 'B':
        moveTo(m.cursorRow + n, m.cursorColumn);
        break;
      case 'C':
        moveTo(m.cursorRow, m.cursorColumn + n);
        break;
      case 'D':
        moveTo(m.cursorRow, m.cursorColumn - n);
        break;
      case 'G':
        moveTo(m.cursorRow, n);
        break;
      case 'd':
        moveTo(n, m.cursorColumn);
        break;
      case 'J':
        if (how == 0) {
          m.erase(true);
        } else if (how == 1) {
          for (int r = 1; r < m.cursorRow; ++r) m.eraseCells(r, 1, m.columns());
          m.eraseCells(m.cursorRow, 1, m.cursorColumn);
        } else {
          m.clear();
        }
        break;
      case 'K':
        // Both ends include the cursor's cell: 0 erases from the cursor to the end, 1 from the
        // start to the cursor, and 2 the whole row.
        m.eraseCells(m.cursorRow, how == 0 ? m.cursorColumn : 1, how == 1 ? m.cursorColumn : m.columns());
        break;
      default:
        break;
    }
    return end + 1;
  }
  if (kind == ']' || kind == 'P' || kind == '_' || kind == '^') {
    // A string, ended by BEL or ST (ESC \).
    for (std::size_t end = 2; end < bytes.size(); ++end) {
      if (bytes[end] == '\a') return end + 1;
      // If the ESC of the terminator is the last byte so far, the loop runs out and 0 is returned,
      // so the "\\" can still come with the next feed.
      if (bytes[end] == 0x1B && end + 1 < bytes.size() && bytes[end + 1] == '\\') return end + 2;
    }
    return 0;
  }
  // ESC ( B has one intermediate and uses three bytes, which keeps its "B" from being drawn as a
  // glyph.
  std::size_t end = 1;  // intermediates, then one final byte
  while (end < bytes.size() && bytes[end] >= 0x20 && bytes[end] <= 0x2F) ++end;
  if (end == bytes.size()) return 0;
  if (end == 1 && kind == '7') {
    saved_ = {m.cursorRow, m.cursorColumn, m.rendition};
  } else if (end == 1 && kind == '8') {
    // If nothing was saved before, this goes to row 1, column 1 with the default rendition, the
    // initial values of SavedCursor.
    m.cursorRow = saved_.row;
    m.cursorColumn = saved_.column;
    m.rendition = saved_.rendition;
    wrapPending_ = false;
  }
  return end + 1;
}

// ---------------------------------------------------------------------------
// The screen front end

TerminalModel readScreenCapture(std::string_view capture, int columns, int rows) {
  TerminalModel model(columns, rows);
  // Kept outside the model and never reset at a line end. The returned model's own cursor and
  // rendition stay at their defaults.
  TerminalCell rendition;
  int row = 1;
  int column = 1;
  const std::u32string text = codePointsLenient(capture);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char32_t c = text[i];
    if (c == U'\x1b' && i + 1 < text.size()) {
      if (text[i + 1] == U'[') {
        std::size_t end = i + 2;
        while (end < text.size() && (text[end] < 0x40 || text[end] > 0x7E)) ++end;
        if (end < text.size() && text[end] == U'm') {
          std::string parameters;
          for (std::size_t k = i + 2; k < end; ++k) parameters += static_cast<char>(text[k]);
          applyCapturedSgr(parameters, rendition);
        }
        // Skips to the final byte, which the loop's ++i then steps over. A sequence cut off by the
        // end of the text ends the loop.
        i = end;
      } else {
        std::size_t end = i + 1;  // ESC, intermediates, one final byte
        while (end < text.size() && text[end] >= 0x20 && text[end] <= 0x2F) ++end;
        i = end;
      }
    } else if (c == U'\n') {
      ++row;
      column = 1;
    } else if (c >= 0x20 && c != 0x7F) {
      // Cells beyond the window are dropped, but column still advances, so an over-long line does
      // not spill into the next row.
      if (row <= rows && column <= columns) {
        TerminalCell cell = rendition;
        cell.glyph = c;
        model.at(row, column) = cell;
      }
      ++column;
    }
  }
  return model;
}

}  // namespace pesalibra::testing
