#pragma once
// One model of a terminal window for every test that reads what the program
// shows: a grid of cells (glyph, PC colours, bold, blink, underline), the
// cursor, the rendition in force and the modes. Two front ends fill it:
//
//   TerminalByteStream  the bytes the program (or its renderer) sends, read
//                       strictly: only what it is allowed to send is accepted,
//                       anything else is an error with the offset of its
//                       first byte.
//   readScreenCapture   a screen as terminals print it back (tmux's
//                       capture-pane -e, xterm's print, drive.js): lines of
//                       UTF-8 with SGR colours, read leniently.
//
// The byte-stream front end also replays, leniently, a log of everything a
// shell and a full-screen program wrote to a terminal (Subset::session).
//
// Colours are PC colour numbers (0 black, 1 blue, 4 red, ...), or
// defaultColour when no SGR set one, or otherColour for 256-colour and RGB.
//
// Example:
//   TerminalByteStream stream(80, 43);
//   stream.feed(bytes);
//   stream.finish();
//   EXPECT_TRUE(stream.ok()) << stream.error();
//   EXPECT_EQ(stream.model().rowText(1).substr(0, 14), U" * Pesalibra *");

#include <cstddef>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace pesalibra::testing {

inline constexpr int defaultColour = -1;
inline constexpr int otherColour = 99;

struct TerminalCell {
  char32_t glyph = U' ';
  int foreground = defaultColour;
  int background = defaultColour;
  bool bold = false;
  bool blink = false;
  bool underline = false;
  bool operator==(const TerminalCell&) const = default;
};

// ANSI colour order (red in bit 0) to PC order (blue in bit 0), and back.
int pcFromAnsi(int ansi);
int ansiFromPc(int pc);

class TerminalModel {
 public:
  using Screen = std::vector<std::u32string>;  // rows of glyphs

  TerminalModel(int columns, int rows);

  [[nodiscard]] int columns() const { return columns_; }
  [[nodiscard]] int rows() const { return rows_; }
  // Rows and columns from 1.
  [[nodiscard]] const TerminalCell& at(int row, int column) const;
  TerminalCell& at(int row, int column);
  // A row's glyphs; empty for a row outside the window.
  [[nodiscard]] std::u32string rowText(int row) const;
  [[nodiscard]] Screen text() const;

  // A new window size: what fits stays, new cells are `fill`, the cursor is
  // kept inside.
  void resize(int columns, int rows, const TerminalCell& fill);
  // Arbitrary leftover contents, rendition and cursor, as after another
  // program or a resume.
  void scramble(std::mt19937& random);
  // Every cell blank in the rendition's colours.
  void clear();

  // The cursor and the rendition new glyphs and erases take.
  int cursorRow = 1;
  int cursorColumn = 1;
  TerminalCell rendition;

  // Draws at the cursor and moves right; in the last column the cursor stays
  // (autowrap off, as the program keeps it).
  void draw(char32_t glyph);
  // Erases to the end of the row, and with `below` every row under it too.
  void erase(bool below);
  // Erases columns from..to (inclusive, clipped) of one row.
  void eraseCells(int row, int from, int to);
  // Moves every row up one; the last row is erased.
  void scrollUp();

 private:
  int columns_;
  int rows_;
  std::vector<TerminalCell> cells_;
};

// The strict byte-stream front end.
class TerminalByteStream {
 public:
  using Screen = TerminalModel::Screen;

  enum class Subset {
    // Everything the program sends: the renderer's sequences, the modes
    // ?1049 ?25 ?7 ?1, ESC ( B, ESC = and ESC >, the window-size request and
    // the bell. Glyphs only on the alternate screen with autowrap off.
    program,
    // What the renderer sends in a frame: CUP CUU CUD CUF CUB CHA, ED 0, EL 0,
    // SGR, glyphs.
    frame,
    // A log of a whole session, read as a terminal shows it, leniently:
    // glyphs anywhere (autowrap and scrolling as in xterm), CR LF BS TAB,
    // CUP HVP CUU CUD CUF CUB CHA VPA, ED and EL of every kind, any SGR, the
    // modes ?1049 ?1047 ?47 (the normal screen kept while the alternate one
    // is shown) ?25 ?7, ESC 7 and ESC 8. Anything else (a character-set
    // designation, an OSC string, a window-size request) changes nothing
    // shown. Never an error.
    session,
  };

  TerminalByteStream(int columns, int rows, Subset subset = Subset::program);

  // From now on a glyph outside `glyphs` is an error too.
  void allowOnly(std::u32string glyphs) { allowed_ = std::move(glyphs); }

  // Bytes may come in any pieces: a sequence split between feeds is joined.
  // Returns ok().
  bool feed(std::string_view bytes);
  // The stream has ended: an unfinished sequence or character is an error.
  void finish();

  [[nodiscard]] bool ok() const { return error_.empty(); }
  [[nodiscard]] const std::string& error() const { return error_; }

  [[nodiscard]] TerminalModel& model() { return model_; }
  [[nodiscard]] const TerminalModel& model() const { return model_; }
  [[nodiscard]] Screen screen() const { return model_.text(); }
  // The screen as it was just before the last time it was wiped whole.
  [[nodiscard]] const Screen& lastFrame() const { return lastFrame_; }
  [[nodiscard]] int bells() const { return bells_; }
  [[nodiscard]] long glyphs() const { return glyphs_; }
  // Whether `glyph` was ever drawn.
  [[nodiscard]] bool drew(char32_t glyph) const { return drawn_.count(glyph) != 0; }
  [[nodiscard]] bool alternateScreen() const { return alternate_; }
  [[nodiscard]] bool cursorShown() const { return cursorShown_; }
  [[nodiscard]] bool autowrap() const { return autowrap_; }
  [[nodiscard]] bool enteredAlternateScreen() const { return everAlternate_; }
  // The cursor keys (DECCKM) and the keypad (ESC =) in application mode;
  // both normal until the stream sets them.
  [[nodiscard]] bool cursorKeysApplication() const { return cursorKeysApplication_; }
  [[nodiscard]] bool keypadApplication() const { return keypadApplication_; }

  static std::u32string rowText(const Screen& screen, int row);
  static std::string utf8(std::u32string_view text);

 private:
  void fail(const std::string& what);
  std::size_t step(std::string_view bytes);
  std::size_t character(std::string_view bytes);
  void drawGlyph(char32_t glyph);
  std::size_t escape(std::string_view bytes);
  bool mode(const std::vector<int>& parameters, char final);
  bool control(const std::vector<int>& parameters, char final);
  bool moveTo(int row, int column);
  void setMode(int mode, bool on);
  std::size_t sessionControl(std::string_view bytes);
  std::size_t sessionEscape(std::string_view bytes);
  void lineFeed();

  TerminalModel model_;
  Subset subset_;
  std::u32string allowed_;  // empty: any glyph that is not a control
  std::string pending_;
  std::string_view current_;  // the unit being read and what follows it
  std::size_t offset_ = 0;    // of current_'s first byte in the whole stream
  std::string error_;
  Screen lastFrame_;
  bool alternate_ = false;
  bool everAlternate_ = false;
  bool cursorShown_ = true;
  bool autowrap_ = true;
  bool cursorKeysApplication_ = false;
  bool keypadApplication_ = false;
  // Subset::session only.
  struct SavedCursor {
    int row = 1;
    int column = 1;
    TerminalCell rendition;
  };
  TerminalModel hidden_;  // the screen not shown: normal or alternate
  bool wrapPending_ = false;
  SavedCursor saved_;
  int bells_ = 0;
  long glyphs_ = 0;
  std::set<char32_t> drawn_;
};

// The screen front end: a screen printed back as lines of UTF-8 text with
// SGR sequences. SGR state carries over from one line to the next (tmux relies
// on that); any other escape sequence, carriage returns and missing cells are
// blanks; malformed UTF-8 reads as U+FFFD.
TerminalModel readScreenCapture(std::string_view capture, int columns, int rows);

}  // namespace pesalibra::testing
