/*
 * Feeds raw terminal input bytes to a KeyDecoder and compares the keys that come out with the key
 * strings a PC console would deliver. Most tests list byte strings with their expected keys and
 * pass them to expectCases, which decodes every case twice: all bytes in one read, then byte by
 * byte with pauses. Both paths feed bytes under an explicit clock, expire what is pending, and
 * drain the queue through collect and keyString, which drop events that yield no string. Events
 * with such invisible scan codes, exact deadlines, and the limits of the queue are therefore
 * tested on a decoder directly.
 */
#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pesalibra {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using Keys = std::vector<std::string>;

// The clock's epoch serves as time zero. Every time in these tests is an offset from it, so
// nothing sleeps and results do not depend on the machine's speed.
const KeyDecoder::TimePoint start{};

// The key string the console makes of an event: extended keys are delivered
// only with a scan code of the PC list, 224 and 240 with scan code 0 and 253
// are discarded.
std::string keyString(KeyEvent event) {
  // Scan codes outside these ranges make no key string. For example 0x1C lies between 0x19 and
  // 0x1E, and 0x8D lies just past 0x8C, so events {0, 0x1C} and {0, 0x8D} both become empty
  // strings.
  const unsigned scan = event.scanCode;
  const bool delivered = scan == 0x03 || scan == 0x0F || (scan >= 0x10 && scan <= 0x19) ||
                         (scan >= 0x1E && scan <= 0x26) || (scan >= 0x2C && scan <= 0x32) ||
                         (scan >= 0x3B && scan <= 0x44) || (scan >= 0x47 && scan <= 0x49) || scan == 0x4B ||
                         scan == 0x4D || (scan >= 0x4F && scan <= 0x8C);
  // An extended key becomes two characters, NUL and then the scan code. Characters 224 and 240
  // share this branch, so with scan code 0 they fail the range test and vanish like an undelivered
  // key.
  if (event.character == 0 || event.character == 224 || event.character == 240) {
    return delivered ? std::string{'\0', static_cast<char>(event.scanCode)} : "";
  }
  if (event.character == 253) return "";
  return std::string(1, static_cast<char>(event.character));
}

// The expected form of an extended key, built from a character list because a C string would end
// at the leading NUL. It does not check the delivered ranges, so a code outside them could never
// match what keyString returns.
std::string ext(std::uint8_t scanCode) { return std::string{'\0', static_cast<char>(scanCode)}; }

// Empties the queue, but leaves out events without a key string. A test that uses it cannot tell
// an undelivered key from no key at all.
void collect(KeyDecoder& decoder, Keys& keys) {
  while (decoder.hasKey()) {
    std::string key = keyString(decoder.takeKey());
    if (!key.empty()) keys.push_back(key);
  }
}

// The span only views the text, so the characters must outlive the call that reads them.
std::span<const std::uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// All bytes in one read, then the timeout passes.
Keys decodeAtOnce(std::string_view bytes, bool linuxConsole = false) {
  KeyDecoder decoder;
  decoder.setLinuxConsole(linuxConsole);
  // The decoder may take fewer bytes than offered when its queue is full, so the count is checked
  // first; otherwise a short read would look like a decoding error.
  EXPECT_EQ(decoder.feed(bytesOf(bytes), start), bytes.size());
  // All bytes arrived at the same instant, so a prefix still waiting, such as a lone ESC, is due
  // exactly now. Without this step its key would never reach the queue.
  decoder.expire(start + KeyDecoder::escapeTimeout);
  Keys keys;
  collect(decoder, keys);
  EXPECT_FALSE(decoder.deadline());
  return keys;
}

// One byte per read, 60 ms apart: more than the timeout in all, less between
// any two bytes. Keys are collected as they come.
Keys decodeSplit(std::string_view bytes, bool linuxConsole = false) {
  // The bytes of ESC [ A arrive at 0, 60 and 120 ms. That passes the 100 ms limit in total, so the
  // sequence survives only if each byte restarts the wait.
  KeyDecoder decoder;
  decoder.setLinuxConsole(linuxConsole);
  Keys keys;
  auto now = start;
  for (const std::uint8_t byte : bytesOf(bytes)) {
    // Expiring before the feed imitates a caller that checks the deadline on every wake-up; at 60
    // ms after the previous byte it must not cut a sequence short.
    decoder.expire(now);
    EXPECT_TRUE(decoder.feed(byte, now));
    collect(decoder, keys);
    now += 60ms;
  }
  decoder.expire(now + KeyDecoder::escapeTimeout);
  collect(decoder, keys);
  return keys;
}

struct Case {
  // A std::string rather than a C string, because some inputs contain NUL bytes.
  std::string bytes;
  Keys keys;  // the non-empty key strings; none for a discarded key
};

void expectCases(const std::vector<Case>& cases, bool linuxConsole = false) {
  for (const Case& c : cases) {
    std::string shown;
    // Spells out ESC so that a failing case can be read in the trace; other bytes are copied as
    // they are.
    for (const char ch : c.bytes) shown += ch == '\033' ? "ESC " : std::string(1, ch) + " ";
    SCOPED_TRACE(shown);
    EXPECT_EQ(decodeAtOnce(c.bytes, linuxConsole), c.keys) << "at once";
    EXPECT_EQ(decodeSplit(c.bytes, linuxConsole), c.keys) << "byte by byte";
  }
}

// Stands for no visible key: either the bytes were dropped or they made an event that keyString
// turns into an empty string.
const Keys none{};

// The modifier parameter is 1 plus a bit sum: Shift 1, Alt 2, Ctrl 4. So ESC [1;5D is Ctrl+Left,
// 0x73, and 6, which adds Shift, gives the same code, while Shift alone leaves an arrow unchanged.
// Several modified keys expect none because their scan code is not delivered: ESC [1;5A gives
// 0x8D.
TEST(KeyDecoderTerminals, XtermFamily) {
  // xterm, VTE, kitty's legacy mode and alacritty send the same keys.
  expectCases({
      {"\033[A", {ext(0x48)}},
      {"\033[B", {ext(0x50)}},
      {"\033[C", {ext(0x4D)}},
      {"\033[D", {ext(0x4B)}},
      {"\033OA", {ext(0x48)}},
      {"\033OD", {ext(0x4B)}},
      {"\033[H", {ext(0x47)}},
      {"\033[F", {ext(0x4F)}},
      {"\033OH", {ext(0x47)}},
      {"\033OF", {ext(0x4F)}},
      {"\033[2~", {ext(0x52)}},
      {"\033[3~", {ext(0x53)}},
      {"\033[5~", {ext(0x49)}},
      {"\033[6~", {ext(0x51)}},
      {"\033OP", {ext(0x3B)}},
      {"\033OQ", {ext(0x3C)}},
      {"\033OR", {ext(0x3D)}},
      {"\033OS", {ext(0x3E)}},
      {"\033[15~", {ext(0x3F)}},
      {"\033[17~", {ext(0x40)}},
      {"\033[18~", {ext(0x41)}},
      {"\033[19~", {ext(0x42)}},
      {"\033[20~", {ext(0x43)}},
      {"\033[21~", {ext(0x44)}},
      {"\033[23~", {ext(0x85)}},
      {"\033[24~", {ext(0x86)}},
      {"\033[Z", {ext(0x0F)}},
      {"\033[E", none},
      {"\033OE", none},
      {"\033[1;2A", {ext(0x48)}},
      {"\033[1;5D", {ext(0x73)}},
      {"\033[1;5C", {ext(0x74)}},
      {"\033[1;5H", {ext(0x77)}},
      {"\033[1;5F", {ext(0x75)}},
      {"\033[1;6D", {ext(0x73)}},
      {"\033[5;5~", {ext(0x84)}},
      {"\033[6;5~", {ext(0x76)}},
      {"\033[1;3A", none},
      {"\033[1;5A", none},
      {"\033[1;5B", none},
      {"\033[3;5~", none},
      {"\033[2;5~", none},
      {"\033[1;7D", none},
      {"\033[1;9C", none},
      {"\033[1;3H", none},
      {"\033[5;3~", none},
      {"\033[1;2P", {ext(0x54)}},
      {"\033[1;5P", {ext(0x5E)}},
      {"\033[1;3P", {ext(0x68)}},
      {"\033[1;3Q", {ext(0x69)}},
      {"\033[1;4P", {ext(0x68)}},
      {"\033[15;2~", {ext(0x58)}},
      {"\033[20;3~", {ext(0x70)}},
      {"\033[23;2~", {ext(0x87)}},
      {"\033[24;5~", {ext(0x8A)}},
      {"\033[1;2Z", {ext(0x0F)}},
      {"\033[1;5Z", none},
      {"\033O2P", {ext(0x54)}},
      {"\033O5R", {ext(0x60)}},
      {"\033[5A", none},
  });
}

// Ctrl wins over Shift, so rows 5 and 6 are equal, and Alt wins over Ctrl, so rows 3 and 7 are.
// The last two columns break the numbering: after 0x44 for F10 come 0x85 and 0x86 for F11 and F12.
TEST(KeyDecoderTerminals, FunctionKeysWithEveryModifier) {
  const std::array<std::string, 12> keys = {"1;%P",  "1;%Q",  "1;%R",  "1;%S",  "15;%~", "17;%~",
                                            "18;%~", "19;%~", "20;%~", "21;%~", "23;%~", "24;%~"};
  // Modifier parameter and the twelve scan codes it gives.
  const std::vector<std::pair<char, std::array<std::uint8_t, 12>>> rows = {
      {'1', {0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x44, 0x85, 0x86}},
      {'2', {0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x87, 0x88}},
      {'5', {0x5E, 0x5F, 0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x89, 0x8A}},
      {'6', {0x5E, 0x5F, 0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x89, 0x8A}},
      {'3', {0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F, 0x70, 0x71, 0x8B, 0x8C}},
      {'7', {0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F, 0x70, 0x71, 0x8B, 0x8C}},
  };
  std::vector<Case> cases;
  for (const auto& [modifier, codes] : rows) {
    for (std::size_t i = 0; i < keys.size(); ++i) {
      std::string sequence = "\033[" + keys[i];
      // The percent sign marks where the modifier goes: "1;%P" with '5' becomes ESC [1;5P and must
      // give 0x5E.
      sequence[sequence.find('%')] = modifier;
      cases.push_back({sequence, {ext(codes[i])}});
    }
  }
  expectCases(cases);
}

// Here the final byte carries the modifier: $ for Shift, ^ for Ctrl, @ for both, and an extra
// leading ESC for Alt. Numbers from 25 up are shifted function keys, so ESC [25~ is Shift+F3,
// 0x56, and ESC [25^ is the Ctrl form of the same key, 0x60.
TEST(KeyDecoderTerminals, Rxvt) {
  expectCases({
      {"\033[7~", {ext(0x47)}},
      {"\033[8~", {ext(0x4F)}},
      {"\033[11~", {ext(0x3B)}},
      {"\033[12~", {ext(0x3C)}},
      {"\033[13~", {ext(0x3D)}},
      {"\033[14~", {ext(0x3E)}},
      {"\033[25~", {ext(0x56)}},
      {"\033[26~", {ext(0x57)}},
      {"\033[29~", {ext(0x59)}},
      {"\033[34~", {ext(0x5D)}},
      {"\033[23$", {ext(0x87)}},
      {"\033[24$", {ext(0x88)}},
      {"\033[11^", {ext(0x5E)}},
      {"\033[21^", {ext(0x67)}},
      {"\033[23^", {ext(0x89)}},
      {"\033[24^", {ext(0x8A)}},
      {"\033[25^", {ext(0x60)}},
      {"\033[11@", {ext(0x5E)}},
      {"\033[2$", {ext(0x52)}},
      {"\033[3$", {ext(0x53)}},
      {"\033[7^", {ext(0x77)}},
      {"\033[8^", {ext(0x75)}},
      {"\033[5^", {ext(0x84)}},
      {"\033[6^", {ext(0x76)}},
      {"\033[3^", none},
      {"\033[2@", none},
      {"\033[a", {ext(0x48)}},
      {"\033[b", {ext(0x50)}},
      {"\033[c", {ext(0x4D)}},
      {"\033[d", {ext(0x4B)}},
      {"\033Oa", none},
      {"\033Ob", none},
      {"\033Oc", {ext(0x74)}},
      {"\033Od", {ext(0x73)}},
      {"\033\033[A", none},
      {"\033\033[11~", {ext(0x68)}},
      {"\033\033[21~", {ext(0x71)}},
      {"\033\033[23~", {ext(0x8B)}},
      {"\033\033OP", {ext(0x68)}},
      {"\033\033[7~", none},
      {"\033\033[Z", none},
      {"\033\033[1;2P", {ext(0x68)}},
      // '$' ends the sequence, so the next key is not swallowed.
      {"\033[2$x", {ext(0x52), "x"}},
      {"\033[23$\033[A", {ext(0x87), ext(0x48)}},
  });
}

// In "\0331" the octal escape ends after three digits, leaving ESC and the digit 1. The NUL case
// needs the s suffix, since a plain literal would convert to an empty string.
TEST(KeyDecoderTerminals, TmuxAndScreen) {
  expectCases({
      {"\033[1~", {ext(0x47)}},
      {"\033[4~", {ext(0x4F)}},
      {"\033OP", {ext(0x3B)}},
      {"\033[23~", {ext(0x85)}},
      {"\033[1;2P", {ext(0x54)}},
      {"\033[1;5P", {ext(0x5E)}},
      {"\033[1;3P", {ext(0x68)}},
      {"\033[1;5D", {ext(0x73)}},
      {"\033[1;5H", {ext(0x77)}},
      {"\033[5;5~", {ext(0x84)}},
      {"\033[1;3A", none},
      {"\033[Z", {ext(0x0F)}},
      {"\033a", {ext(0x1E)}},
      {"\0331", {ext(0x78)}},
      {"\0"s, {ext(0x03)}},
      {"\x7f", {"\b"}},
      {"\r", {"\r"}},
      {"\033OA", {ext(0x48)}},
      {"\033OB", {ext(0x50)}},
      {"\033[15~", {ext(0x3F)}},
      {"\033[1;5F", {ext(0x75)}},
  });
}

// The common sequences must mean the same with the console flag on or off. The second list depends
// on the flag: ESC [25~ is Shift+F1, 0x54, here, but Shift+F3, 0x56, without it.
TEST(KeyDecoderTerminals, LinuxConsole) {
  const std::vector<Case> common = {
      {"\033[[A", {ext(0x3B)}},  {"\033[[B", {ext(0x3C)}},     {"\033[[C", {ext(0x3D)}},  {"\033[[D", {ext(0x3E)}},
      {"\033[[E", {ext(0x3F)}},  {"\033[1~", {ext(0x47)}},     {"\033[4~", {ext(0x4F)}},  {"\033[2~", {ext(0x52)}},
      {"\033[3~", {ext(0x53)}},  {"\033[5~", {ext(0x49)}},     {"\033[6~", {ext(0x51)}},  {"\033[17~", {ext(0x40)}},
      {"\033[21~", {ext(0x44)}}, {"\033[23~", {ext(0x85)}},    {"\033[24~", {ext(0x86)}}, {"\033[G", none},
      {"\033\t", {ext(0x0F)}},   {"\033\033[[A", {ext(0x68)}}, {"\033[[F", none},         {"\033[[1", none},
  };
  expectCases(common, true);
  expectCases(common, false);
  expectCases({{"\033[25~", {ext(0x54)}},
               {"\033[26~", {ext(0x55)}},
               {"\033[28~", {ext(0x56)}},
               {"\033[29~", {ext(0x57)}},
               {"\033[31~", {ext(0x58)}},
               {"\033[34~", {ext(0x5B)}}},
              true);
}

// The x after the last report shows that the whole report was consumed and that decoding resumes
// with the next byte.
TEST(KeyDecoderTerminals, KittyAndXtermKeyReportsAreDropped) {
  expectCases({
      {"\033[97;5u", none},
      {"\033[9;5u", none},
      {"\033[27;5;9~", none},
      {"\033[27;6;65~x", {"x"}},
  });
}

// Codes run along each keyboard row from its first value: e is at index 2 of the first row, so
// Alt+E is 0x10 + 2 = 0x12. The shifted symbols start at the same 0x78 as the digits, so ESC !
// equals ESC 1.
TEST(KeyDecoderAlt, LettersDigitsAndPunctuation) {
  std::vector<Case> cases;
  const std::vector<std::pair<std::string_view, std::uint8_t>> rows = {
      {"qwertyuiop", 0x10}, {"asdfghjkl", 0x1E}, {"zxcvbnm", 0x2C}, {"1234567890-=", 0x78}, {"!@#$%^&*()_+", 0x78}};
  for (const auto& [keys, first] : rows) {
    for (std::size_t i = 0; i < keys.size(); ++i) {
      const auto code = static_cast<std::uint8_t>(first + i);
      cases.push_back({"\033"s + keys[i], {ext(code)}});
      const char upper = static_cast<char>(keys[i] >= 'a' && keys[i] <= 'z' ? keys[i] - 'a' + 'A' : keys[i]);
      // Characters without an upper case would only repeat the case above. Capital O is left out
      // because ESC O also introduces a key sequence, so it counts as Alt+O only when nothing
      // completes it.
      if (upper != keys[i] && upper != 'O') cases.push_back({"\033"s + upper, {ext(code)}});
    }
  }
  for (const char punctuation : std::string_view("];'`\\,./{}:\"~|<>?")) {
    cases.push_back({"\033"s + punctuation, none});
  }
  cases.push_back({"\033 ", {" "}});
  cases.push_back({"\033\r", none});
  cases.push_back({"\033\x7f", none});
  cases.push_back({"\033\b", none});
  cases.push_back({"\033\x01", none});
  cases.push_back({"\033\n", none});
  cases.push_back({"\033\0"s, none});
  cases.push_back({"\033\xc3\xa9", none});
  cases.push_back({"\033\033", none});
  // The first two ESC bytes pair into an event with no key string; the third stands alone and
  // becomes an Escape key on the timeout.
  cases.push_back({"\033\033\033", {"\x1b"}});
  cases.push_back({"\033\033x", {"x"}});
  expectCases(cases);
}

// Compares whole events, including those that keyString would hide, such as {0, 0x98} for Alt+Up.
// It also separates a lone ESC, {27, 0x01}, from a doubled one, {0, 0x01}.
TEST(KeyDecoderAlt, EventsCarryThePcScanCodes) {
  const std::vector<std::pair<std::string, KeyEvent>> cases = {
      {"\033\033[A", {0, 0x98}}, {"\033\r", {0, 0x1C}},    {"\033\x7f", {0, 0x0E}},  {"\033]", {0, 0x1B}},
      {"\033[E", {0, 0x4C}},     {"\033[1;5A", {0, 0x8D}}, {"\033[3;5~", {0, 0x93}}, {"\033 ", {32, 0x39}},
      {"\033", {27, 0x01}},      {"\033\033", {0, 0x01}},  {"\033[", {0, 0x1A}},     {"\xce\xb1", {224, 0}},
  };
  for (const auto& [bytes, event] : cases) {
    SCOPED_TRACE(bytes);
    KeyDecoder decoder;
    decoder.feed(bytesOf(bytes), start);
    decoder.expire(start + KeyDecoder::escapeTimeout);
    ASSERT_TRUE(decoder.hasKey());
    EXPECT_EQ(decoder.takeKey(), event);
    EXPECT_FALSE(decoder.hasKey());
  }
}

// DEL and backspace merge into one key, while carriage return and line feed stay distinct. NUL
// gives the two-character extended key 0x03, not to be confused with byte 3, which stays a single
// character.
TEST(KeyDecoderBytes, ControlAndPrintableBytes) {
  std::vector<Case> cases = {
      {"\x7f", {"\b"}},   {"\b", {"\b"}},     {"\0"s, {ext(0x03)}}, {"\r", {"\r"}},
      {"\n", {"\n"}},     {"\t", {"\t"}},     {"\x03", {"\x03"}},   {"\x1a", {"\x1a"}},
      {"\x1c", {"\x1c"}}, {"aA", {"a", "A"}}, {" ~", {" ", "~"}},
  };
  expectCases(cases);
}

TEST(KeyDecoderBytes, Utf8) {
  expectCases({
      {"\xc3\xa9", {"\x82"}},      // é
      {"\xc3\xb1", {"\xa4"}},      // ñ
      {"\xe2\x96\x88", {"\xdb"}},  // full block
      {"\xc2\xa0", {"\xff"}},      // no-break space
      {"\xce\xb1", none},          // α is 224: discarded
      {"\xe2\x89\xa1", none},      // ≡ is 240: discarded
      {"\xc2\xb2", none},          // ² is 253: discarded
      {"\xe2\x82\xac", none},      // € has no code page 437 glyph
      {"\xe2\x86\x91", none},      // ↑ is glyph 24, never a control key
      {"\xf0\x9f\x98\x80", none},  // emoji
      {"\xc3\xa9\xc3\xa9", {"\x82", "\x82"}},
  });
}

// Covers stray continuation bytes, overlong forms, surrogates and values above U+10FFFF; F4 90 80
// 80 would be U+110000. A byte that breaks a character off is decoded afresh, so E2 96 z still
// gives z. "\303a" is octal because a hex escape would absorb the letter a as another digit.
TEST(KeyDecoderBytes, InvalidUtf8IsDroppedWithoutLeakingBytes) {
  expectCases({
      {"\x80", none},
      {"\xbf", none},
      {"\xf8\x80\x80\x80\x80", none},
      {"\xff", none},
      {"\xc0\x80", none},
      {"\xc1\xbf", none},
      {"\xe0\x80\x80", none},
      {"\xe0\x9f\xbf", none},
      {"\xf0\x8f\xbf\xbf", none},
      {"\xed\xa0\x80", none},
      {"\xed\xbf\xbf", none},
      {"\xf4\x90\x80\x80", none},
      {"\xf5\x80\x80\x80", none},
      {"\xc2\x80", none},
      {"\xc2\x9f", none},
      {"\303a", {"a"}},  // C3 then a
      {"\xe2\x96z", {"z"}},
      {"\xf0\x9f\x98\033[A", {ext(0x48)}},
      {"\xc3\xc3\xa9", {"\x82"}},
      {"\xa9\xc3\xa9\xa9", {"\x82"}},
  });
}

// The trailing letter marks where each sequence must end: one byte too many and it is lost, one
// too few and extra keys appear. The number with twenty nines exceeds 64 bits and must not wrap
// round to a known key number.
TEST(KeyDecoderJunk, MalformedSequencesAreDroppedWhole) {
  expectCases({
      {"\033[999~x", {"x"}},
      {"\033[1;2;3;4;5Ax", {"x"}},
      {"\033[?1;2cx", {"x"}},
      {"\033[12;40Rx", {"x"}},
      {"\033[1;99Ax", {"x"}},
      {"\033[1:2Ax", {"x"}},
      {"\033[ Ax", {"x"}},
      {"\033[1 qx", {"x"}},
      {"\033[?2026;2$yx", {"x"}},
      {"\033[1;2$x", {"x"}},
      {"\033Oxy", {"y"}},
      {"\033O5;3;2Py", {"y"}},
      {"\033[[Zy", {"y"}},
      {"\033[99999999999999999999~y", {"y"}},
  });
}

// The interrupting byte ends the sequence and is then decoded as a key of its own. ESC O is
// special, since it is already a complete Alt+O, 0x18, and so yields a key before the carriage
// return.
TEST(KeyDecoderJunk, ControlBytesBreakSequencesOff) {
  expectCases({
      {"\033[1;5\rx", {"\r", "x"}},
      {"\033[1\033[A", {ext(0x48)}},
      {"\033[\r", {"\r"}},
      {"\033O\r", {ext(0x18), "\r"}},
      {"\033[1;5\x7f", {"\b"}},
      {"\033[1;5\xc3\xa9", {"\x82"}},
      {"\033[[\x03", {"\x03"}},
      {"\033\033\r", {"\r"}},
  });
}

// Pasted text comes through as ordinary keys once its brackets are dropped. ESC [M is followed by
// three raw bytes of any value: 7F, FF and C3 must be skipped without acting as backspace or
// starting a UTF-8 character, so q is the only key.
TEST(KeyDecoderJunk, PasteFocusAndMouseReports) {
  expectCases({
      {"\033[200~hi\033[201~", {"h", "i"}},
      {"\033[I\033[O", none},
      {"\033[<0;10;5M\033[<0;10;5m", none},
      {"\033[<64;200;100Mq", {"q"}},
      {"\033[M #!", none},
      {"\033[M\x7f\xff\xc3q", {"q"}},
      {"\033[32;10;5Mq", {"q"}},
  });
}

TEST(KeyDecoderJunk, OverLongSequences) {
  // 32 bytes are a sequence; from 33 on it is dropped, its tail skipped.
  const std::string zeros26(26, '0');
  // The first case counts 2 bytes for ESC [, 26 zeros and 4 for 1;5D, which makes 32 and still
  // decodes as Ctrl+Left. One more zero makes 33. In the last case a control byte still gets
  // through while an overlong tail is being skipped.
  expectCases({
      {"\033[" + zeros26 + "1;5D", {ext(0x73)}},
      {"\033[" + zeros26 + "01;5Dx", {"x"}},
      {"\033[" + std::string(100, '1') + "~x", {"x"}},
      {"\033[" + std::string(100, ';') + "Ax", {"x"}},
      {"\033O" + std::string(40, '2') + "Px", {"x"}},
      {"\033[" + std::string(40, '1') + "\rx", {"\r", "x"}},
  });
}

// The limit is inclusive: nothing at 99 ms, the Escape key at exactly 100 ms. Once the key is out
// no deadline remains, so a caller has nothing left to wait for.
TEST(KeyDecoderTiming, LoneEscWaitsForTheTimeout) {
  KeyDecoder decoder;
  EXPECT_FALSE(decoder.deadline());
  decoder.feed(0x1B, start);
  ASSERT_EQ(decoder.deadline(), start + 100ms);
  decoder.expire(start + 99ms);
  EXPECT_FALSE(decoder.hasKey());
  decoder.expire(start + 100ms);
  ASSERT_TRUE(decoder.hasKey());
  EXPECT_EQ(decoder.takeKey(), (KeyEvent{27, 0x01}));
  EXPECT_FALSE(decoder.hasKey());
  EXPECT_FALSE(decoder.deadline());
}

TEST(KeyDecoderTiming, DeadlineCountsFromTheLastByte) {
  KeyDecoder decoder;
  decoder.feed(0x1B, start);
  decoder.feed('[', start + 80ms);
  // The second byte came at 80 ms, so the deadline moves to 80 + 100 = 180 ms, and expiring at 150
  // ms must change nothing. The later bytes follow at gaps of 90 ms, so the sequence completes
  // although it takes 440 ms.
  EXPECT_EQ(decoder.deadline(), start + 180ms);
  decoder.expire(start + 150ms);
  EXPECT_FALSE(decoder.hasKey());
  decoder.feed('1', start + 170ms);
  decoder.feed(';', start + 260ms);
  decoder.feed('5', start + 350ms);
  decoder.feed('D', start + 440ms);
  ASSERT_TRUE(decoder.hasKey());
  EXPECT_EQ(decoder.takeKey(), (KeyEvent{0, 0x73}));
  EXPECT_FALSE(decoder.deadline());
}

TEST(KeyDecoderTiming, KeysAfterTheTimeoutCountAlone) {
  const auto sequence = [](std::initializer_list<std::pair<std::uint8_t, std::chrono::milliseconds>> bytes) {
    KeyDecoder decoder;
    Keys keys;
    // With no expire call, feed itself must notice from the timestamps that the pending prefix is
    // overdue, and resolve it before handling the new byte.
    for (const auto& [byte, at] : bytes) decoder.feed(byte, start + at);  // no expire() in between
    collect(decoder, keys);
    return keys;
  };
  EXPECT_EQ(sequence({{0x1B, 0ms}, {'a', 99ms}}), Keys{ext(0x1E)});
  EXPECT_EQ(sequence({{0x1B, 0ms}, {'a', 100ms}}), (Keys{"\x1b", "a"}));
  EXPECT_EQ(sequence({{0x1B, 0ms}, {'O', 10ms}, {'x', 200ms}}), (Keys{ext(0x18), "x"}));
  EXPECT_EQ(sequence({{0x1B, 0ms}, {'[', 10ms}, {'A', 200ms}}), (Keys{"A"}));
  EXPECT_EQ(sequence({{0x1B, 0ms}, {0x1B, 10ms}, {'[', 200ms}}), Keys{"["});
  EXPECT_EQ(sequence({{0x1B, 0ms}, {'[', 10ms}, {'1', 20ms}, {'~', 300ms}}), (Keys{"~"}));
  EXPECT_EQ(sequence({{0xC3, 0ms}, {0xA9, 150ms}, {'e', 160ms}}), (Keys{"e"}));
  // Three ESC bytes give only two keys: each late arrival resolves the one before it, and the last
  // is still pending when the keys are collected.
  EXPECT_EQ(sequence({{0x1B, 0ms}, {0x1B, 150ms}, {0x1B, 300ms}}), (Keys{"\x1b", "\x1b"}));
}

// On timeout only ESC O leaves a visible key. ESC [ and a doubled ESC make events that have no key
// string, and unfinished parameters or UTF-8 bytes are dropped.
TEST(KeyDecoderTiming, PartialSequencesResolveOnTheTimeout) {
  const std::vector<std::pair<std::string, Keys>> cases = {
      {"\033O", {ext(0x18)}}, {"\033[", none},    {"\033\033", none}, {"\033[1;5", none},
      {"\033O5", none},       {"\xe2\x96", none}, {"\033[M !", none}, {"\033[[", none},
  };
  for (const auto& [bytes, keys] : cases) {
    SCOPED_TRACE(bytes);
    KeyDecoder decoder;
    decoder.feed(bytesOf(bytes), start);
    EXPECT_FALSE(decoder.hasKey());
    EXPECT_EQ(decoder.deadline(), start + 100ms);
    decoder.expire(start + 100ms);
    Keys seen;
    collect(decoder, seen);
    EXPECT_EQ(seen, keys);
    EXPECT_FALSE(decoder.deadline());
    EXPECT_EQ(decoder.pendingBytes(), 0U);
    // The decoder starts afresh.
    decoder.feed('k', start + 100ms);
    EXPECT_EQ(keyString(decoder.takeKey()), "k");
  }
}

TEST(KeyDecoderCapacity, FeedStopsWhenTheRingIsFull) {
  KeyDecoder decoder;
  const std::string many(300, 'a');
  const std::size_t taken = decoder.feed(bytesOf(many), start);
  EXPECT_LT(taken, many.size());
  // The decoder may stop up to two slots short of its capacity, so the exact number taken is not
  // fixed; it must only be near the capacity and below the 300 offered.
  EXPECT_GE(taken, KeyDecoder::keyCapacity - 2);
  EXPECT_FALSE(decoder.feed('b', start));
  EXPECT_EQ(decoder.capacityForBytes(), 0U);
  std::size_t keys = 0;
  while (decoder.hasKey()) {
    EXPECT_EQ(decoder.takeKey(), (KeyEvent{'a', 0}));
    ++keys;
  }
  // Equality shows that no accepted byte lost its key and that no refused byte, the b included,
  // left one behind.
  EXPECT_EQ(keys, taken);
  EXPECT_TRUE(decoder.feed('b', start));
  EXPECT_EQ(decoder.takeKey(), (KeyEvent{'b', 0}));
}

TEST(KeyDecoderCapacity, CapacityForBytesIsAlwaysTaken) {
  // Pending prefixes that complete with two keys, and a timeout that adds
  // one: the promised number of bytes still all fit.
  for (const std::string prefix : {"", "\033", "\033\033", "\033[", "\033O"}) {
    // At 0 ms the first carriage return meets the pending prefix; at 200 ms the prefix has timed
    // out and is resolved first. ESC with n returns gives n keys in the first case, since ESC and
    // a return combine, and n + 1 in the second.
    for (const auto at : {0ms, 200ms}) {
      SCOPED_TRACE(prefix);
      KeyDecoder decoder;
      decoder.feed(bytesOf(prefix), start);
      const std::string bytes(decoder.capacityForBytes(), '\r');
      EXPECT_EQ(decoder.feed(bytesOf(bytes), start + at), bytes.size());
      std::size_t keys = 0;
      while (decoder.hasKey()) {
        decoder.takeKey();
        ++keys;
      }
      EXPECT_GE(keys, bytes.size());
      EXPECT_LE(keys, bytes.size() + 1);
    }
  }
}

TEST(KeyDecoderCapacity, ClearForgetsPendingBytesAndKeys) {
  KeyDecoder decoder;
  decoder.feed(bytesOf("ab\033[1;"), start);
  EXPECT_GT(decoder.pendingBytes(), 0U);
  decoder.clear();
  EXPECT_FALSE(decoder.hasKey());
  EXPECT_FALSE(decoder.deadline());
  EXPECT_EQ(decoder.pendingBytes(), 0U);
  // Had ESC [1; survived the clear, these bytes would complete Ctrl+Left; instead they must arrive
  // as two plain characters.
  decoder.feed(bytesOf("5D"), start);
  EXPECT_EQ(keyString(decoder.takeKey()), "5");
  EXPECT_EQ(keyString(decoder.takeKey()), "D");
}

}  // namespace
}  // namespace pesalibra
