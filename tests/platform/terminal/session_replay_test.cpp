// The terminal model's lenient replay of a whole session's log (what the
// X terminal emulator tests read the screen from): a shell's lines on the
// normal screen, a full-screen program on the alternate one, and the modes
// it leaves. Expectations worked by hand from how xterm shows the bytes.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/terminal_model.h"

namespace pesalibra {
namespace {

using testing::TerminalByteStream;

// A 10 x 4 window fed `bytes` one piece at a time, split at every
// `pieceSize`-th byte (sequences and characters cut in two on the way).
TerminalByteStream replayed(std::string_view bytes, std::size_t pieceSize = 1) {
  TerminalByteStream stream(10, 4, TerminalByteStream::Subset::session);
  for (std::size_t at = 0; at < bytes.size(); at += pieceSize) stream.feed(bytes.substr(at, pieceSize));
  return stream;
}

std::u32string row(const TerminalByteStream& stream, int r) { return stream.model().rowText(r); }

TEST(SessionReplay, KeepsTheNormalScreenWhileTheAlternateOneIsShown) {
  const std::string log =
      "before\r\n"
      "\x1b[?1049h\x1b[?25l\x1b[?7l\x1b[1;1H\x1b[31;40mform\x1b]0;title\x07\x1b(B"
      "\x1b[?7h\x1b[?25h\x1b[?1049l"
      "after\r\n";
  for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, log.size()}) {
    const TerminalByteStream stream = replayed(log, piece);
    EXPECT_TRUE(stream.ok()) << stream.error();
    EXPECT_EQ(row(stream, 1), U"before    ") << "piece " << piece;
    EXPECT_EQ(row(stream, 2), U"after     ") << "piece " << piece;
    EXPECT_EQ(row(stream, 3), U"          ");
    EXPECT_FALSE(stream.alternateScreen());
    EXPECT_TRUE(stream.cursorShown());
    EXPECT_TRUE(stream.autowrap());
    EXPECT_TRUE(stream.enteredAlternateScreen());
  }
}

TEST(SessionReplay, ShowsTheAlternateScreenWithItsColoursAndModes) {
  const TerminalByteStream stream = replayed("shell\x1b[?1049h\x1b[?25l\x1b[?7l\x1b[2;3H\x1b[1;94;44mab\x1b[0m");
  EXPECT_TRUE(stream.alternateScreen());
  EXPECT_FALSE(stream.cursorShown());
  EXPECT_FALSE(stream.autowrap());
  EXPECT_EQ(row(stream, 1), U"          ") << "the alternate screen starts blank";
  EXPECT_EQ(row(stream, 2), U"  ab      ");
  const auto& cell = stream.model().at(2, 3);
  EXPECT_EQ(cell.foreground, 9) << "SGR 94, light blue, is PC colour 9";
  EXPECT_EQ(cell.background, 1) << "SGR 44, blue, is PC colour 1";
  EXPECT_TRUE(cell.bold);
}

TEST(SessionReplay, WrapsAndScrollsLikeXtermWithAutowrapOn) {
  // 10 columns: the 11th glyph wraps; the fifth line scrolls the first away.
  const TerminalByteStream stream = replayed("0123456789X\r\nb\r\nc\r\nd");
  EXPECT_EQ(row(stream, 1), U"X         ");
  EXPECT_EQ(row(stream, 2), U"b         ");
  EXPECT_EQ(row(stream, 4), U"d         ");
  // With autowrap off the last column is overwritten instead.
  const TerminalByteStream unwrapped = replayed("\x1b[?7l0123456789XY");
  EXPECT_EQ(row(unwrapped, 1), U"012345678Y");
  EXPECT_EQ(row(unwrapped, 2), U"          ");
}

TEST(SessionReplay, MovesErasesAndRestoresTheCursor) {
  const std::vector<std::pair<std::string, std::u32string>> cases = {
      {"abcdef\x1b[1;3H\x1b[K", U"ab        "},   // EL 0
      {"abcdef\x1b[1;3H\x1b[1K", U"   def    "},  // EL 1
      {"abcdef\x1b[1;3H\x1b[2K", U"          "},  // EL 2
      {"abc\x1b"
       "7\x1b[1;8Hx\x1b"
       "8y",
       U"abcy   x  "},  // ESC 7, ESC 8
      {"a\tb\x08\x08"
       "c",
       U"a      cb "},                                       // TAB, BS
      {"\x1b[5Ga\x1b[2Db\x1b[3Cc", U"   ba  c  "},           // CHA, CUB, CUF
      {"ab\x1b[>4;1m\x1b[=1c\x1bPq\x1b\\c", U"abc       "},  // others change nothing
      {"\xE2\x95\x94\xFF!", U"\u2554\uFFFD!       "},        // UTF-8; a bad byte as U+FFFD
  };
  for (const auto& [bytes, want] : cases) EXPECT_EQ(row(replayed(bytes), 1), want) << bytes;
}

}  // namespace
}  // namespace pesalibra
