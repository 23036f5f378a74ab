#include "platform/ecma48/key_decoder.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ecma48/pc_keys.h"
#include "support/hex.h"

namespace pesalibra {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

// Expected keys are written as in the terminal key notes: "00 48" is NUL and
// scan code 48 (a key the console delivers), "— 98" an extended key the
// console discards, with the scan code a PC keyboard gives it, "c27" the
// one-byte key 27. Both extended forms are the event {0, scan code}; the
// decoder must give exactly that event, so the discarded keys' codes are
// checked too. A key with no PC code at all gives no event.
using Keys = std::vector<std::string>;

const KeyDecoder::TimePoint start{};

using testing::hexByte;

// The notation of an event: characters by their code, extended keys by NUL
// and their scan code.
std::string shown(KeyEvent event) {
  if (event.character != 0) return "c" + std::to_string(event.character);
  return "00 " + hexByte(event.scanCode);
}

// The events the expected notation stands for, shown the same way.
Keys events(const Keys& expected) {
  Keys out;
  for (const std::string& key : expected) {
    if (key.rfind("— ", 0) == 0) {
      out.push_back("00 " + key.substr(std::string_view("— ").size()));
    } else if (key != "—") {
      out.push_back(key);
    }
  }
  return out;
}

std::span<const std::uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Bytes readable in a failure message.
std::string printable(std::string_view bytes) {
  std::string out;
  for (const char ch : bytes) {
    const auto byte = static_cast<unsigned char>(ch);
    if (byte == 0x1B) {
      out += "ESC ";
    } else if (byte > 0x20 && byte < 0x7F) {
      out += std::string(1, ch) + " ";
    } else {
      out += hexByte(byte) + " ";
    }
  }
  return out;
}

void collect(KeyDecoder& decoder, Keys& keys) {
  while (decoder.hasKey()) keys.push_back(shown(decoder.takeKey()));
}

// All bytes in one read, then the timeouts pass.
Keys decodeAtOnce(std::string_view bytes, bool linuxConsole = false) {
  KeyDecoder decoder;
  decoder.setLinuxConsole(linuxConsole);
  EXPECT_EQ(decoder.feed(bytesOf(bytes), start), bytes.size());
  decoder.expire(start + KeyDecoder::stringTimeout);
  Keys keys;
  collect(decoder, keys);
  EXPECT_FALSE(decoder.deadline());
  return keys;
}

// One byte per read, 60 ms apart: more than the Esc timeout in all, less
// between any two bytes. Keys are collected as they come.
Keys decodeSplit(std::string_view bytes, bool linuxConsole = false) {
  KeyDecoder decoder;
  decoder.setLinuxConsole(linuxConsole);
  Keys keys;
  auto now = start;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    decoder.expire(now);
    EXPECT_EQ(decoder.feed(bytesOf(bytes.substr(i, 1)), now), 1U);
    collect(decoder, keys);
    now += 60ms;
  }
  decoder.expire(now + KeyDecoder::stringTimeout);
  collect(decoder, keys);
  return keys;
}

// Reads at given times (from the start); the decoder is polled before each
// and once more when every timeout has passed.
struct Read {
  std::string bytes;
  std::chrono::milliseconds at;
};
Keys decodeReads(const std::vector<Read>& reads) {
  KeyDecoder decoder;
  Keys keys;
  auto now = start;
  for (const Read& read : reads) {
    now = start + read.at;
    decoder.expire(now);
    EXPECT_EQ(decoder.feed(bytesOf(read.bytes), now), read.bytes.size());
    collect(decoder, keys);
  }
  decoder.expire(now + KeyDecoder::stringTimeout);
  collect(decoder, keys);
  EXPECT_FALSE(decoder.deadline());
  return keys;
}

struct Case {
  std::string bytes;
  Keys keys;
};

void expectCases(const std::vector<Case>& cases, bool linuxConsole = false) {
  for (const Case& each : cases) {
    SCOPED_TRACE(printable(each.bytes));
    EXPECT_EQ(decodeAtOnce(each.bytes, linuxConsole), events(each.keys)) << "at once";
    EXPECT_EQ(decodeSplit(each.bytes, linuxConsole), events(each.keys)) << "byte by byte";
  }
}

const Keys none{};

// ---------------------------------------------------------------------------
// The capture files: every key each terminal sent under xdotool. They are
// the only record of captured bytes; each key's PC key comes from pc_keys.h.

namespace fs = std::filesystem;

// The terminals captured, one file each.
const std::vector<std::string> capturedTerminals = {"alacritty", "kitty", "konsole", "lxterminal",
                                                    "mlterm",    "st",    "urxvt"};

fs::path captureDir() {
  const char* source = std::getenv("PESALIBRA_SOURCE_DIR");
  const fs::path root = source != nullptr && *source != '\0'
                            ? fs::path(source)
                            : fs::path(__FILE__).parent_path().parent_path().parent_path().parent_path();
  return root / "tests" / "e2e" / "terminals" / "captured-keys";
}

struct CaptureLine {
  std::string key;
  std::string hex;  // as written, or "(none)"
  std::string bytes;
};

// A capture file: "#" comments, then "<xdotool key> TAB <hex bytes>|(none)".
std::vector<CaptureLine> readCapture(const fs::path& path) {
  std::ifstream in(path);
  EXPECT_TRUE(in) << "cannot read " << path;
  std::vector<CaptureLine> lines;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const std::size_t tab = line.find('\t');
    EXPECT_NE(tab, std::string::npos) << path << ": " << line;
    if (tab == std::string::npos) continue;
    CaptureLine entry{line.substr(0, tab), line.substr(tab + 1), {}};
    if (entry.hex != "(none)") {
      std::size_t at = 0;
      while (at < entry.hex.size()) {
        std::size_t used = 0;
        entry.bytes += static_cast<char>(std::stoi(entry.hex.substr(at), &used, 16));
        at += used;
        while (at < entry.hex.size() && entry.hex[at] == ' ') ++at;
      }
      EXPECT_FALSE(entry.bytes.empty()) << path << ": " << line;
    }
    lines.push_back(entry);
  }
  return lines;
}

// The note on a terminal's key: its own, else one for every terminal.
const pckeys::TerminalMeaning* terminalMeaning(std::string_view terminal, std::string_view key) {
  const pckeys::TerminalMeaning* everyTerminal = nullptr;
  for (const pckeys::TerminalMeaning& meaning : pckeys::terminalMeanings) {
    if (meaning.key != key) continue;
    if (meaning.terminal == terminal) return &meaning;
    if (meaning.terminal == "*") everyTerminal = &meaning;
  }
  return everyTerminal;
}

TEST(CapturedKeyFiles, OneFilePerTerminal) {
  std::set<std::string> found;
  for (const fs::directory_entry& entry : fs::directory_iterator(captureDir())) {
    if (entry.path().extension() == ".txt") found.insert(entry.path().stem().string());
  }
  EXPECT_EQ(found, std::set<std::string>(capturedTerminals.begin(), capturedTerminals.end()));
}

class CapturedKeyFile : public ::testing::TestWithParam<std::string> {};

// Each key is fed whole, byte by byte, and between two ordinary keys in
// reads of its own; it must give the PC key of its name, or what its bytes
// mean in that terminal where the terminal sends another key's bytes.
TEST_P(CapturedKeyFile, EveryKeyGivesItsPcKey) {
  const std::string& terminal = GetParam();
  const std::vector<CaptureLine> lines = readCapture(captureDir() / (terminal + ".txt"));
  EXPECT_GE(lines.size(), 50U);
  for (const CaptureLine& line : lines) {
    if (line.bytes.empty()) continue;  // the terminal kept the key
    SCOPED_TRACE(line.key + ": " + printable(line.bytes));
    std::string expected;
    if (const pckeys::TerminalMeaning* meaning = terminalMeaning(terminal, line.key)) {
      SCOPED_TRACE(std::string(meaning->why));
      EXPECT_EQ(line.hex, meaning->bytes) << "the bytes the note is about";
      EXPECT_NE(pckeys::pcKey(line.key), std::optional<std::string>(meaning->expected)) << "a note with no difference";
      expected = meaning->expected;
    } else {
      const std::optional<std::string> pc = pckeys::pcKey(line.key);
      ASSERT_TRUE(pc) << "no PC key written down for " << line.key;
      expected = *pc;
    }
    const Keys keys = events({expected});
    EXPECT_EQ(decodeAtOnce(line.bytes), keys) << "at once";
    EXPECT_EQ(decodeSplit(line.bytes), keys) << "byte by byte";
    // An ESC at the end is told from Alt+z only by the pause after it.
    const auto next = line.bytes.back() == '\033' ? 20ms + KeyDecoder::escapeTimeout : 40ms;
    Keys around = {"c97"};
    around.insert(around.end(), keys.begin(), keys.end());
    around.push_back("c122");
    EXPECT_EQ(decodeReads({{"a", 0ms}, {line.bytes, 20ms}, {"z", next}}), around) << "between keys";
  }
}

INSTANTIATE_TEST_SUITE_P(Terminals, CapturedKeyFile, ::testing::ValuesIn(capturedTerminals),
                         [](const ::testing::TestParamInfo<std::string>& param) { return param.param; });

TEST(CapturedKeyFiles, EveryTerminalNoteIsAboutACapturedKey) {
  for (const pckeys::TerminalMeaning& meaning : pckeys::terminalMeanings) {
    SCOPED_TRACE(std::string(meaning.terminal) + " " + std::string(meaning.key));
    bool used = false;
    for (const std::string& terminal : capturedTerminals) {
      if (meaning.terminal != "*" && meaning.terminal != terminal) continue;
      for (const CaptureLine& line : readCapture(captureDir() / (terminal + ".txt"))) {
        used = used || (line.key == meaning.key && terminalMeaning(terminal, line.key) == &meaning);
      }
    }
    EXPECT_TRUE(used);
  }
}

// ---------------------------------------------------------------------------
// Each family's keys with every modifier

// A key of the xterm family (also VTE, kitty, alacritty, tmux, screen's
// outer terminal) with the modifier parameter m = 2 ... 8 in place of '%':
// Shift, Alt, Shift+Alt, Ctrl, Ctrl+Shift, Ctrl+Alt, Ctrl+Alt+Shift.
struct ModifiedKey {
  std::string_view name;
  std::string_view pattern;
  std::array<std::string_view, 7> expected;
};

// From the PC key tables: Shift leaves a cursor key as it is; Ctrl gives
// Ctrl+Left 73 ... Ctrl+PgUp 84 and the discarded 8D 91 92 93 8F 94; Alt
// gives the discarded Alt codes of the cursor block (Alt+Up 98 ... Alt+Del
// A3, Alt+Tab A5) and Alt+F1 68 ...; keypad 5 with Alt has no code.
constexpr std::array<ModifiedKey, 30> modifiedKeys = {{
    {"Up", "\033[1;%A", {"00 48", "— 98", "— 98", "— 8D", "— 8D", "— 98", "— 98"}},
    {"Down", "\033[1;%B", {"00 50", "— A0", "— A0", "— 91", "— 91", "— A0", "— A0"}},
    {"Right", "\033[1;%C", {"00 4D", "— 9D", "— 9D", "00 74", "00 74", "— 9D", "— 9D"}},
    {"Left", "\033[1;%D", {"00 4B", "— 9B", "— 9B", "00 73", "00 73", "— 9B", "— 9B"}},
    {"Home", "\033[1;%H", {"00 47", "— 97", "— 97", "00 77", "00 77", "— 97", "— 97"}},
    {"End", "\033[1;%F", {"00 4F", "— 9F", "— 9F", "00 75", "00 75", "— 9F", "— 9F"}},
    {"Home", "\033[1;%~", {"00 47", "— 97", "— 97", "00 77", "00 77", "— 97", "— 97"}},
    {"End", "\033[4;%~", {"00 4F", "— 9F", "— 9F", "00 75", "00 75", "— 9F", "— 9F"}},
    {"Insert", "\033[2;%~", {"00 52", "— A2", "— A2", "— 92", "— 92", "— A2", "— A2"}},
    {"Delete", "\033[3;%~", {"00 53", "— A3", "— A3", "— 93", "— 93", "— A3", "— A3"}},
    {"PgUp", "\033[5;%~", {"00 49", "— 99", "— 99", "00 84", "00 84", "— 99", "— 99"}},
    {"PgDn", "\033[6;%~", {"00 51", "— A1", "— A1", "00 76", "00 76", "— A1", "— A1"}},
    {"keypad 5", "\033[1;%E", {"— 4C", "—", "—", "— 8F", "— 8F", "—", "—"}},
    {"Tab", "\033[1;%Z", {"00 0F", "— A5", "— A5", "— 94", "— 94", "— A5", "— A5"}},
    {"F1", "\033[1;%P", {"00 54", "00 68", "00 68", "00 5E", "00 5E", "00 68", "00 68"}},
    {"F2", "\033[1;%Q", {"00 55", "00 69", "00 69", "00 5F", "00 5F", "00 69", "00 69"}},
    {"F3", "\033[1;%R", {"00 56", "00 6A", "00 6A", "00 60", "00 60", "00 6A", "00 6A"}},
    {"F4", "\033[1;%S", {"00 57", "00 6B", "00 6B", "00 61", "00 61", "00 6B", "00 6B"}},
    {"F5", "\033[15;%~", {"00 58", "00 6C", "00 6C", "00 62", "00 62", "00 6C", "00 6C"}},
    {"F6", "\033[17;%~", {"00 59", "00 6D", "00 6D", "00 63", "00 63", "00 6D", "00 6D"}},
    {"F7", "\033[18;%~", {"00 5A", "00 6E", "00 6E", "00 64", "00 64", "00 6E", "00 6E"}},
    {"F8", "\033[19;%~", {"00 5B", "00 6F", "00 6F", "00 65", "00 65", "00 6F", "00 6F"}},
    {"F9", "\033[20;%~", {"00 5C", "00 70", "00 70", "00 66", "00 66", "00 70", "00 70"}},
    {"F10", "\033[21;%~", {"00 5D", "00 71", "00 71", "00 67", "00 67", "00 71", "00 71"}},
    {"F11", "\033[23;%~", {"00 87", "00 8B", "00 8B", "00 89", "00 89", "00 8B", "00 8B"}},
    {"F12", "\033[24;%~", {"00 88", "00 8C", "00 8C", "00 8A", "00 8A", "00 8C", "00 8C"}},
    // Konsole's F1-F4 (SS3 m P ... SS3 m S).
    {"F1", "\033O%P", {"00 54", "00 68", "00 68", "00 5E", "00 5E", "00 68", "00 68"}},
    {"F2", "\033O%Q", {"00 55", "00 69", "00 69", "00 5F", "00 5F", "00 69", "00 69"}},
    {"F3", "\033O%R", {"00 56", "00 6A", "00 6A", "00 60", "00 60", "00 6A", "00 6A"}},
    {"F4", "\033O%S", {"00 57", "00 6B", "00 6B", "00 61", "00 61", "00 6B", "00 6B"}},
}};

TEST(KeyDecoderFamilies, XtermModifiersOnEveryKey) {
  std::vector<Case> cases;
  for (const ModifiedKey& key : modifiedKeys) {
    for (std::size_t m = 0; m < key.expected.size(); ++m) {
      std::string sequence(key.pattern);
      sequence.replace(sequence.find('%'), 1, std::to_string(m + 2));
      cases.push_back({sequence, {std::string(key.expected[m])}});
      // Meta counts as Alt (m + 8).
      if (m == 1) {
        std::string meta(key.pattern);
        meta.replace(meta.find('%'), 1, "10");
        cases.push_back({meta, {std::string(key.expected[m])}});
      }
    }
  }
  expectCases(cases);
}

TEST(KeyDecoderFamilies, XtermPlainKeys) {
  expectCases({
      {"\033[A", {"00 48"}},
      {"\033[B", {"00 50"}},
      {"\033[C", {"00 4D"}},
      {"\033[D", {"00 4B"}},
      {"\033OA", {"00 48"}},
      {"\033OB", {"00 50"}},
      {"\033OC", {"00 4D"}},
      {"\033OD", {"00 4B"}},
      {"\033[H", {"00 47"}},
      {"\033[F", {"00 4F"}},
      {"\033OH", {"00 47"}},
      {"\033OF", {"00 4F"}},
      {"\033[2~", {"00 52"}},
      {"\033[3~", {"00 53"}},
      {"\033[5~", {"00 49"}},
      {"\033[6~", {"00 51"}},
      {"\033OP", {"00 3B"}},
      {"\033OQ", {"00 3C"}},
      {"\033OR", {"00 3D"}},
      {"\033OS", {"00 3E"}},
      {"\033[15~", {"00 3F"}},
      {"\033[17~", {"00 40"}},
      {"\033[18~", {"00 41"}},
      {"\033[19~", {"00 42"}},
      {"\033[20~", {"00 43"}},
      {"\033[21~", {"00 44"}},
      {"\033[23~", {"00 85"}},
      {"\033[24~", {"00 86"}},
      {"\033[Z", {"00 0F"}},
      {"\033[E", {"— 4C"}},
      {"\033OE", {"— 4C"}},
      // The older form with the modifier alone, and one parameter too many.
      {"\033[5A", {"— 8D"}},
      {"\033[2P", {"00 54"}},
      {"\033[1;5;1A", none},
      {"\033[2;1;5~", none},
  });
}

TEST(KeyDecoderFamilies, TmuxAndScreen) {
  // What tmux 3.3a sends (checked with send-keys), and GNU screen's own keys.
  expectCases({
      {"\033[1~", {"00 47"}},   {"\033[4~", {"00 4F"}},   {"\033OP", {"00 3B"}},    {"\033[23~", {"00 85"}},
      {"\033[1;2P", {"00 54"}}, {"\033[1;5P", {"00 5E"}}, {"\033[1;3P", {"00 68"}}, {"\033[1;5D", {"00 73"}},
      {"\033[1;5H", {"00 77"}}, {"\033[5;5~", {"00 84"}}, {"\033[1;3A", {"— 98"}},  {"\033[Z", {"00 0F"}},
      {"\033a", {"00 1E"}},     {"\0331", {"00 78"}},     {"\0"s, {"00 03"}},       {"\x7f", {"c8"}},
      {"\r", {"c13"}},          {"\033OA", {"00 48"}},    {"\033OB", {"00 50"}},    {"\033[15~", {"00 3F"}},
      {"\033[1;5F", {"00 75"}}, {"\033OQ", {"00 3C"}},    {"\033OR", {"00 3D"}},    {"\033OS", {"00 3E"}},
  });
}

TEST(KeyDecoderFamilies, Rxvt) {
  expectCases({
      // Plain keys.
      {"\033[7~", {"00 47"}},
      {"\033[8~", {"00 4F"}},
      {"\033[11~", {"00 3B"}},
      {"\033[12~", {"00 3C"}},
      {"\033[13~", {"00 3D"}},
      {"\033[14~", {"00 3E"}},
      // Shift: '$' on the editing keys, F13-F20 for Shift+F3-F10.
      {"\033[2$", {"00 52"}},
      {"\033[3$", {"00 53"}},
      {"\033[5$", {"00 49"}},
      {"\033[6$", {"00 51"}},
      {"\033[7$", {"00 47"}},
      {"\033[8$", {"00 4F"}},
      {"\033[23$", {"00 87"}},
      {"\033[24$", {"00 88"}},
      {"\033[25~", {"00 56"}},
      {"\033[26~", {"00 57"}},
      {"\033[28~", {"00 58"}},
      {"\033[29~", {"00 59"}},
      {"\033[31~", {"00 5A"}},
      {"\033[32~", {"00 5B"}},
      {"\033[33~", {"00 5C"}},
      {"\033[34~", {"00 5D"}},
      // Ctrl: '^'.
      {"\033[2^", {"— 92"}},
      {"\033[3^", {"— 93"}},
      {"\033[5^", {"00 84"}},
      {"\033[6^", {"00 76"}},
      {"\033[7^", {"00 77"}},
      {"\033[8^", {"00 75"}},
      {"\033[11^", {"00 5E"}},
      {"\033[12^", {"00 5F"}},
      {"\033[13^", {"00 60"}},
      {"\033[14^", {"00 61"}},
      {"\033[15^", {"00 62"}},
      {"\033[17^", {"00 63"}},
      {"\033[18^", {"00 64"}},
      {"\033[19^", {"00 65"}},
      {"\033[20^", {"00 66"}},
      {"\033[21^", {"00 67"}},
      {"\033[23^", {"00 89"}},
      {"\033[24^", {"00 8A"}},
      // Ctrl+Shift: '^' on F13-F20 and '@': taken as Ctrl.
      {"\033[25^", {"00 60"}},
      {"\033[34^", {"00 67"}},
      {"\033[2@", {"— 92"}},
      {"\033[5@", {"00 84"}},
      {"\033[7@", {"00 77"}},
      {"\033[11@", {"00 5E"}},
      {"\033[23@", {"00 89"}},
      {"\033[25@", {"00 60"}},
      // Shift+arrows, Ctrl+arrows.
      {"\033[a", {"00 48"}},
      {"\033[b", {"00 50"}},
      {"\033[c", {"00 4D"}},
      {"\033[d", {"00 4B"}},
      {"\033Oa", {"— 8D"}},
      {"\033Ob", {"— 91"}},
      {"\033Oc", {"00 74"}},
      {"\033Od", {"00 73"}},
      // Alt: ESC in front of any of them.
      {"\033\033[A", {"— 98"}},
      {"\033\033[B", {"— A0"}},
      {"\033\033[C", {"— 9D"}},
      {"\033\033[D", {"— 9B"}},
      {"\033\033[2~", {"— A2"}},
      {"\033\033[3~", {"— A3"}},
      {"\033\033[5~", {"— 99"}},
      {"\033\033[6~", {"— A1"}},
      {"\033\033[7~", {"— 97"}},
      {"\033\033[8~", {"— 9F"}},
      {"\033\033[11~", {"00 68"}},
      {"\033\033[15~", {"00 6C"}},
      {"\033\033[21~", {"00 71"}},
      {"\033\033[23~", {"00 8B"}},
      {"\033\033[24~", {"00 8C"}},
      {"\033\033[11^", {"00 68"}},
      {"\033\033[2$", {"— A2"}},
      {"\033\033Od", {"— 9B"}},
      {"\033\033[a", {"— 98"}},
      {"\033\033[Z", {"— A5"}},
      {"\033\033OP", {"00 68"}},
      {"\033\033[1;2P", {"00 68"}},
      // '$' ends the sequence, so the next key is not swallowed.
      {"\033[2$x", {"00 52", "c120"}},
      {"\033[23$\033[A", {"00 87", "00 48"}},
  });
}

TEST(KeyDecoderFamilies, LinuxConsole) {
  const std::vector<Case> common = {
      {"\033[[A", {"00 3B"}},  {"\033[[B", {"00 3C"}},  {"\033[[C", {"00 3D"}},     {"\033[[D", {"00 3E"}},
      {"\033[[E", {"00 3F"}},  {"\033[1~", {"00 47"}},  {"\033[4~", {"00 4F"}},     {"\033[2~", {"00 52"}},
      {"\033[3~", {"00 53"}},  {"\033[5~", {"00 49"}},  {"\033[6~", {"00 51"}},     {"\033[17~", {"00 40"}},
      {"\033[21~", {"00 44"}}, {"\033[23~", {"00 85"}}, {"\033[24~", {"00 86"}},    {"\033[G", {"— 4C"}},
      {"\033\t", {"00 0F"}},   {"\033a", {"00 1E"}},    {"\033\033[[A", {"00 68"}}, {"\033\033[[E", {"00 6C"}},
      {"\033[A", {"00 48"}},   {"\033[D", {"00 4B"}},   {"\033[[F", none},          {"\033[[1A", none},
  };
  expectCases(common, true);
  expectCases(common, false);
  // ESC [ [ broken off by an ESC is dropped: no Alt+[, and no Esc either.
  expectCases({{"\033[[\033[A", {"00 48"}}, {"\033\033[[\033[A", {"00 48"}}, {"\033[[\033", {"c27"}}});
  expectCases({{"\033[25~", {"00 54"}},
               {"\033[26~", {"00 55"}},
               {"\033[28~", {"00 56"}},
               {"\033[29~", {"00 57"}},
               {"\033[31~", {"00 58"}},
               {"\033[32~", {"00 59"}},
               {"\033[33~", {"00 5A"}},
               {"\033[34~", {"00 5B"}}},
              true);
}

// The keypad in application mode (ESC =), as a program that set it and
// never reset it leaves it: SS3 and a letter for each key (xterm's ctlseqs,
// "PC-Style Function Keys"; tmux, VTE and GNU screen send the same). Each is
// the key's character, as a PC keypad with NumLock on gives it.
TEST(KeyDecoderFamilies, ApplicationKeypad) {
  const std::vector<Case> keypad = {
      {"\033Op", {"c48"}}, {"\033Oq", {"c49"}}, {"\033Or", {"c50"}},  {"\033Os", {"c51"}}, {"\033Ot", {"c52"}},
      {"\033Ou", {"c53"}}, {"\033Ov", {"c54"}}, {"\033Ow", {"c55"}},  {"\033Ox", {"c56"}}, {"\033Oy", {"c57"}},
      {"\033Oj", {"c42"}}, {"\033Ok", {"c43"}}, {"\033Om", {"c45"}},  {"\033On", {"c46"}}, {"\033Oo", {"c47"}},
      {"\033OM", {"c13"}}, {"\x8ft", {"c52"}},  {"\033OG", {"— 4C"}},
  };
  expectCases(keypad);
  expectCases(keypad, true);
  // xterm's keys that a PC keypad lacks: the characters they type.
  expectCases({{"\033Ol", {"c44"}}, {"\033OX", {"c61"}}, {"\033OI", {"c9"}}});
  // KP4 KP5 as typed into a numeric field, between other keys.
  expectCases({{"\033[B\033Ot\033Oua", {"00 50", "c52", "c53", "c97"}}});
  // With a modifier or Alt a PC keypad types nothing (Alt types a code by
  // its digits): dropped.
  expectCases({{"\033O5t", none}, {"\033O2p", none}, {"\033O1;5u", none}, {"\033\033Ot", none}, {"\033\033OM", none}});
  // The Linux console sends the VT100's letters for its operators: SS3 l is
  // +, PF2-PF4 are / * -, and PF1 is NumLock, no key. Elsewhere SS3 P-S
  // stay F1-F4 (its function keys are ESC [ [ A-E).
  expectCases({{"\033Ol", {"c43"}},
               {"\033OQ", {"c47"}},
               {"\033OR", {"c42"}},
               {"\033OS", {"c45"}},
               {"\033OP", none},
               {"\033OPa", {"c97"}}},
              true);
}

// The PC keypad's own events: the digit or sign with the key's scan code,
// the grey / and Enter with E0 (the PC key tables of the terminal key notes).
TEST(KeyDecoderFamilies, ApplicationKeypadGivesThePcKeypadsEvents) {
  const std::vector<std::pair<std::string, KeyEvent>> cases = {
      {"\033Ow", {'7', 0x47}}, {"\033Ox", {'8', 0x48}}, {"\033Oy", {'9', 0x49}}, {"\033Om", {'-', 0x4A}},
      {"\033Ot", {'4', 0x4B}}, {"\033Ou", {'5', 0x4C}}, {"\033Ov", {'6', 0x4D}}, {"\033Ok", {'+', 0x4E}},
      {"\033Oq", {'1', 0x4F}}, {"\033Or", {'2', 0x50}}, {"\033Os", {'3', 0x51}}, {"\033Op", {'0', 0x52}},
      {"\033On", {'.', 0x53}}, {"\033Oj", {'*', 0x37}}, {"\033Oo", {'/', 0xE0}}, {"\033OM", {13, 0xE0}},
  };
  for (const auto& [bytes, key] : cases) {
    SCOPED_TRACE(printable(bytes));
    KeyDecoder decoder;
    EXPECT_EQ(decoder.feed(bytesOf(bytes), start), bytes.size());
    ASSERT_TRUE(decoder.hasKey());
    EXPECT_EQ(decoder.takeKey(), key);
    EXPECT_FALSE(decoder.hasKey());
  }
}

TEST(KeyDecoderFamilies, KittyAndXtermKeyReportsAreDropped) {
  expectCases({
      {"\033[97;5u", none},
      {"\033[9;5u", none},
      {"\033[27;5;9~", none},
      {"\033[27;6;65~x", {"c120"}},
  });
}

TEST(KeyDecoderFamilies, StEditingFunctions) {
  // Besides the captured keys: Shift+Insert and Ctrl+Insert, and the same
  // functions with parameters no key sends.
  expectCases({
      {"\033[4l", {"00 52"}},
      {"\033[L", {"— 92"}},
      {"\033[P", {"00 53"}},
      {"\033[1P", {"00 3B"}},
      {"\033[3h", none},
      {"\033[?4h", none},
      {"\033[1J", none},
      {"\033[3J", none},
      {"\033[1K", none},
      {"\033[2L", none},
      {"\033[1;5J", none},
      {"\033\033[P", {"— A3"}},
  });
}

// Keys whose sequence has no parameter at all, each after other keys in the
// same stream: a sequence just ended leaves no parameter behind.
TEST(KeyDecoderFamilies, KeysWithoutParametersAfterOtherKeys) {
  expectCases({
      {"\033[A\033[G", {"00 48", "— 4C"}},
      {"\033[Z\033[Z", {"00 0F", "00 0F"}},
      {"\033[1;5H\033[P", {"00 77", "00 53"}},
      {"\033[3~\033[L", {"00 53", "— 92"}},
      {"a\033[A\033[A", {"c97", "00 48", "00 48"}},
  });
}

// The 8-bit forms of CSI (0x9B) and SS3 (0x8F) begin the same sequences as
// ESC [ and ESC O: their bytes never arrive as typed characters.
TEST(KeyDecoderFamilies, EightBitIntroducersBeginTheirSequences) {
  expectCases({
      {"\x8f"
       "P",
       {"00 3B"}},
      {"\x8f"
       "A",
       {"00 48"}},
      {"\x9b"
       "A",
       {"00 48"}},
      {"\x9b"
       "3~",
       {"00 53"}},
      {"a\x8f"
       "Dx",
       {"c97", "00 4B", "c120"}},
  });
}

// ---------------------------------------------------------------------------
// Alt with a key: ESC and the key

TEST(KeyDecoderAlt, LettersDigitsAndPunctuation) {
  // The PC codes of Alt with each key of the US layout, from the scan-code
  // table: delivered for letters and the digit row, discarded otherwise.
  const std::vector<std::pair<std::string_view, std::vector<std::string_view>>> rows = {
      {"qwertyuiop", {"00 10", "00 11", "00 12", "00 13", "00 14", "00 15", "00 16", "00 17", "00 18", "00 19"}},
      {"asdfghjkl", {"00 1E", "00 1F", "00 20", "00 21", "00 22", "00 23", "00 24", "00 25", "00 26"}},
      {"zxcvbnm", {"00 2C", "00 2D", "00 2E", "00 2F", "00 30", "00 31", "00 32"}},
      {"1234567890-=",
       {"00 78", "00 79", "00 7A", "00 7B", "00 7C", "00 7D", "00 7E", "00 7F", "00 80", "00 81", "00 82", "00 83"}},
      {"!@#$%^&*()_+",
       {"00 78", "00 79", "00 7A", "00 7B", "00 7C", "00 7D", "00 7E", "00 7F", "00 80", "00 81", "00 82", "00 83"}},
      {"[]{};:'\"`~\\|,<.>/?",
       {"— 1A", "— 1B", "— 1A", "— 1B", "— 27", "— 27", "— 28", "— 28", "— 29", "— 29", "— 2B", "— 2B", "— 33", "— 33",
        "— 34", "— 34", "— 35", "— 35"}},
  };
  std::vector<Case> cases;
  for (const auto& [keys, codes] : rows) {
    for (std::size_t i = 0; i < keys.size(); ++i) {
      cases.push_back({"\033"s + keys[i], {std::string(codes[i])}});
      const char upper = keys[i] >= 'a' && keys[i] <= 'z' ? static_cast<char>(keys[i] - 'a' + 'A') : keys[i];
      if (upper != keys[i]) cases.push_back({"\033"s + upper, {std::string(codes[i])}});
    }
  }
  cases.push_back({"\033 ", {"c32"}});
  cases.push_back({"\033\r", {"— 1C"}});
  cases.push_back({"\033\x7f", {"— 0E"}});
  cases.push_back({"\033\b", {"— 0E"}});
  cases.push_back({"\033\t", {"00 0F"}});
  cases.push_back({"\033\x01", none});
  cases.push_back({"\033\n", none});
  cases.push_back({"\033\0"s, none});
  cases.push_back({"\033\xc3\xa9", none});
  cases.push_back({"\033\xc3\xa9x", {"c120"}});
  expectCases(cases);
}

// Alt with a non-ASCII byte has no PC code: the whole character goes, a C1
// character (U+009B) included, and no Esc comes out of it.
TEST(KeyDecoderAlt, NonAsciiCharactersGiveNoKey) {
  expectCases({
      {"\033\xc3\xa9", none},
      {"\033\xe2\x96\x88", none},
      {"\033\xa0", none},
      {"\033\xa0"
       "a",
       {"c97"}},
      {"\033\xc2\x9b"
       "A",
       {"c65"}},
  });
}

TEST(KeyDecoderAlt, EventsCarryThePcCharacterCodesToo) {
  const std::vector<std::pair<std::string, KeyEvent>> cases = {
      {"\033 ", {32, 0x39}}, {"\033", {27, 0x01}},   {"\033\033", {27, 0x01}},
      {"\x7f", {8, 0x0E}},   {"\xce\xb1", {224, 0}}, {"\0"s, {0, 0x03}},
  };
  for (const auto& [bytes, event] : cases) {
    SCOPED_TRACE(printable(bytes));
    KeyDecoder decoder;
    decoder.feed(bytesOf(bytes), start);
    decoder.expire(start + KeyDecoder::escapeTimeout);
    ASSERT_TRUE(decoder.hasKey());
    EXPECT_EQ(decoder.takeKey(), event);
    EXPECT_FALSE(decoder.hasKey());
  }
}

// ---------------------------------------------------------------------------
// Esc pressed twice

TEST(KeyDecoderEscEsc, IsEscWhateverBringsTheSecondEsc) {
  expectCases({
      {"\033\033", {"c27"}},
      {"\033\033\033", {"c27", "c27"}},
      {"\033\033x", {"c27", "00 2D"}},
      {"\033\033\r", {"c27", "— 1C"}},
      {"\033\033[", {"c27", "— 1A"}},
      {"\033\033O", {"c27", "00 18"}},
      {"\033\033]0;title\a", {"c27"}},
      {"\033\033P1$r0m\033\\", {"c27"}},
      // Esc, then a string in its C1 form.
      {"\033\x9d"
       "0;title\a",
       {"c27"}},
      // A sequence after ESC ESC is Alt with that key.
      {"\033\033[A", {"— 98"}},
      {"\033\033[1;5D", {"— 9B"}},
      {"\033\033OP", {"00 68"}},
  });
  // Two presses 30 ms apart arrive in two reads, or in one.
  EXPECT_EQ(decodeReads({{"\033", 0ms}, {"\033", 30ms}}), Keys{"c27"});
  EXPECT_EQ(decodeReads({{"\033\033", 0ms}}), Keys{"c27"});
  // Further apart, each is Esc.
  EXPECT_EQ(decodeReads({{"\033", 0ms}, {"\033", 150ms}}), (Keys{"c27", "c27"}));
  // Esc and then Up within the timeout read as rxvt's Alt+Up.
  EXPECT_EQ(decodeReads({{"\033", 0ms}, {"\033[A", 30ms}}), Keys{"00 98"});
}

// ---------------------------------------------------------------------------
// Control strings, terminal replies, reports: dropped whole

// Each is typed between the keys a and x, in one read and byte by byte; only
// a and x may come out.
const std::vector<std::pair<std::string_view, std::string>> controlStrings = {
    // OSC with BEL or ST, 7-bit and C1, raw and UTF-8 encoded.
    {"OSC title BEL", "\033]0;evil\a"},
    {"OSC title ST", "\033]2;evil\033\\"},
    {"OSC colour reply", "\033]11;rgb:0000/0000/0000\033\\"},
    {"OSC empty", "\033]\a"},
    {"OSC C1 ST", "\033]0;evil\x9c"},
    {"C1 OSC",
     "\x9d"
     "0;evil\a"},
    {"C1 OSC C1 ST",
     "\x9d"
     "0;evil\x9c"},
    {"OSC with UTF-8 holding 9C", "\033]0;\xc4\x9c\xc3\xa9t\a"},
    {"OSC with C0 inside",
     "\033]0;a\rb\nc\x18"
     "d\a"},
    {"OSC with a lone C2",
     "\033]0;\xc2"
     "a\a"},
    // A continuation byte with no character under way leaves no character
    // open, so the 9C after it is ST.
    {"OSC with a lone continuation byte, C1 ST", "\033]0;\xa9\x9c"},
    {"DCS with a stray continuation byte after a character, C1 ST", "\033P\xc3\xa9\xa9\x9c"},
    // DCS, SOS, PM, APC: ST only.
    {"DCS", "\033P1$r0m\033\\"},
    {"DCS XTVERSION", "\033P>|xterm(390)\033\\"},
    {"DCS with BEL inside", "\033Pq\a#0;2;0;0;0\033\\"},
    {"DCS empty", "\033P\033\\"},
    {"DCS C1",
     "\x90"
     "1$r0m\x9c"},
    {"SOS", "\033Xanything\033\\"},
    {"SOS C1",
     "\x98"
     "anything\x9c"},
    {"PM", "\033^privacy\033\\"},
    {"PM C1",
     "\x9e"
     "privacy\x9c"},
    {"APC", "\033_Gi=1;OK\033\\"},
    {"APC C1",
     "\x9f"
     "Gi=1;OK\x9c"},
    // CSI replies and reports.
    {"primary device attributes", "\033[?64;1;2;6;22c"},
    {"secondary device attributes", "\033[>41;390;0c"},
    {"C1 device attributes", "\x9b?64;1c"},
    {"DEC private mode report", "\033[?2026;2$y"},
    {"ANSI mode report", "\033[4;2$y"},
    {"cursor position report", "\033[12;40R"},
    {"status report", "\033[0n"},
    {"window size report", "\033[8;43;80t"},
    {"kitty keyboard flags", "\033[?1u"},
    {"focus in and out", "\033[I\033[O"},
    {"empty bracketed paste", "\033[200~\033[201~"},
    {"SGR mouse press and release", "\033[<0;10;5M\033[<0;10;5m"},
    {"urxvt mouse", "\033[32;10;5M"},
    {"unknown CSI", "\033[999~"},
    {"too many parameters", "\033[1;2;3;4;5A"},
    {"no such modifier", "\033[1;99A"},
    {"sub-parameter", "\033[1:2A"},
    {"C0 inside a CSI", "\033[1;5\rD"},
    {"BEL inside a CSI", "\033[1\a~"},
    {"DEL inside a CSI", "\033[1\x7f~"},
    {"UTF-8 inside a CSI", "\033[1\xc3\xa9~"},
    {"unknown SS3", "\033Oz"},
    {"SS3 with too many parameters", "\033O5;3;2P"},
    {"Linux function not a key", "\033[[Z"},
    {"huge parameter", "\033[99999999999999999999~"},
    {"over-long CSI", "\033[" + std::string(100, '1') + "~"},
    {"over-long CSI with C0", "\033[" + std::string(40, '1') + "\r~"},
    {"over-long SS3", "\033O" + std::string(40, '2') + "P"},
    {"over-long OSC", "\033]0;" + std::string(5000, 'e') + "\a"},
    {"over-long DCS with UTF-8", "\033P" + std::string(3000, 'x') + std::string(500, '\xc3') + "\033\\"},
};

TEST(KeyDecoderControlStrings, AreDroppedWholeAndKeysAroundThemArrive) {
  for (const auto& [name, bytes] : controlStrings) {
    SCOPED_TRACE(name);
    const std::string typed = "a" + bytes + "x";
    EXPECT_EQ(decodeAtOnce(typed), (Keys{"c97", "c120"})) << "at once";
    if (bytes.size() < 1000) {
      EXPECT_EQ(decodeSplit(typed), (Keys{"c97", "c120"})) << "byte by byte";
    }
    // Followed at once by a key sequence, and after the Esc timeout.
    EXPECT_EQ(decodeAtOnce(bytes + "\033[A"), Keys{"00 48"}) << "then Up";
    EXPECT_EQ(decodeReads({{bytes, 0ms}, {"\033", 10ms}}), Keys{"c27"}) << "then Esc";
  }
}

TEST(KeyDecoderControlStrings, StringsCutByAPauseAreDroppedAndLaterKeysCount) {
  const auto pause = KeyDecoder::stringTimeout;
  for (const std::string& cut :
       std::vector<std::string>{"\033]0;evil", "\033P1$r", "\033Xsos", "\033^pm", "\033_apc",
                                "\x9d"
                                "0;t",
                                "\x90"
                                "q",
                                "\033]0;evil\033", "\033P\xc3", "\033]0;" + std::string(300, 'e')}) {
    SCOPED_TRACE(printable(cut));
    EXPECT_EQ(decodeReads({{"a" + cut, 0ms}, {"x", pause}}), (Keys{"c97", "c120"}));
    // Cut and never continued: nothing at all.
    EXPECT_EQ(decodeReads({{cut, 0ms}}), none);
  }
  // A shorter gap inside a string is a slow link: the string goes on.
  EXPECT_EQ(decodeReads({{"\033]0;ti", 0ms}, {"tle\a", pause - 1ms}, {"x", 2 * pause - 2ms}}), Keys{"c120"});
  EXPECT_EQ(decodeReads({{"\033P1", 0ms}, {"$r0m\033", 300ms}, {"\\x", 600ms}}), Keys{"c120"});
  // Keys typed while a cut string still waits are its bytes; Esc and key
  // sequences end it.
  EXPECT_EQ(decodeReads({{"\033]0;ti", 0ms}, {"\033[A", 100ms}}), Keys{"00 48"});
  EXPECT_EQ(decodeReads({{"\033]0;ti", 0ms}, {"\033", 100ms}, {"\033", 300ms}}), Keys{"c27"});
}

TEST(KeyDecoderControlStrings, IntroducersAloneAreAltKeys) {
  // ESC P, X, ^, _ and ] alone after the Esc timeout are Alt with the key.
  expectCases({
      {"\033P", {"00 19"}},
      {"\033X", {"00 2D"}},
      {"\033^", {"00 7D"}},
      {"\033_", {"00 82"}},
      {"\033]", {"— 1B"}},
      {"\x9d", none},
      {"\x90", none},
  });
  EXPECT_EQ(decodeReads({{"\033P", 0ms}, {"a", 150ms}}), (Keys{"00 19", "c97"}));
  // Alt+P and then Up typed fast: both.
  EXPECT_EQ(decodeReads({{"\033P", 0ms}, {"\033[A", 50ms}}), (Keys{"00 19", "00 48"}));
}

TEST(KeyDecoderControlStrings, EveryIntermediateByteIsDroppedWithItsSequence) {
  for (int intermediate = 0x20; intermediate <= 0x2F; ++intermediate) {
    const std::string i(1, static_cast<char>(intermediate));
    SCOPED_TRACE(printable(i));
    std::vector<std::string> junk = {
        "\033[" + i + "A",     "\033[1;5" + i + "D", "\033[1;3" + i + "A",  "\033[1;2" + i + "P",
        "\033[15;2" + i + "~", "\033[" + i + "1;5D", "\033[1;" + i + "5D",  "\033[" + i + i + "H",
        "\033O" + i + "P",     "\033O" + i + "5S",   "\033\033[" + i + "A", "\033\033[1;5" + i + "~",
        "\033[?1;2" + i + "y", "\033[" + i + "M",    "\x9b" + i + "A",
    };
    if (intermediate != '$') {
      // After one number '$' ends rxvt's Shift keys.
      junk.push_back("\033[1" + i + "1~");
      junk.push_back("\033[2" + i + "~");
      junk.push_back("\033[1" + i + "P");
    }
    for (const std::string& sequence : junk) {
      SCOPED_TRACE(printable(sequence));
      EXPECT_EQ(decodeAtOnce(sequence + "x"), Keys{"c120"}) << "at once";
      EXPECT_EQ(decodeSplit(sequence + "x"), Keys{"c120"}) << "byte by byte";
    }
  }
}

TEST(KeyDecoderControlStrings, MouseReportsAreToldFromCtrlDeleteByTheirRead) {
  // X10 reports, one byte or one UTF-8 character per value, in one read.
  for (const std::string& report : std::vector<std::string>{
           "\033[M #!", "\033[M\x7f\xff\xc3", "\033[M \xc3\xa9\xc3\xa9", "\033[Ma\xc2\x80!", "\033\033[M #!"}) {
    SCOPED_TRACE(printable(report));
    EXPECT_EQ(decodeReads({{"a" + report + "x", 0ms}}), (Keys{"c97", "c120"}));
    EXPECT_EQ(decodeReads({{report, 0ms}, {"x", 10ms}}), Keys{"c120"});
  }
  // st's Ctrl+Delete ends its read; keys typed after it come later.
  EXPECT_EQ(decodeReads({{"\033[M", 0ms}, {"abc", 20ms}}), (Keys{"00 93", "c97", "c98", "c99"}));
  EXPECT_EQ(decodeReads({{"\033[M", 0ms}, {"\033[M", 30ms}, {"\033[M", 60ms}}), (Keys{"00 93", "00 93", "00 93"}));
  // A report cut by its read's end takes nothing more.
  EXPECT_EQ(decodeReads({{"\033[M #", 0ms}, {"xy", 20ms}}), (Keys{"c120", "c121"}));
  // A report cut inside a UTF-8 value is dropped too.
  EXPECT_EQ(decodeReads({{"\033[M\xf0\x81\x81", 0ms}, {"x", 20ms}}), Keys{"c120"});
  // A C0 byte is never part of a report.
  EXPECT_EQ(decodeReads({{"\033[M \r", 0ms}}), Keys{"c13"});
  EXPECT_EQ(decodeReads({{"\033[M\r", 0ms}}), (Keys{"00 93", "c13"}));
  // A read that fills all the room offered may go on in the next read.
  {
    KeyDecoder decoder;
    std::string bytes(decoder.capacityForBytes() - 3, 'a');
    bytes += "\033[M";
    EXPECT_EQ(decoder.feed(bytesOf(bytes), start), bytes.size());
    while (decoder.hasKey()) decoder.takeKey();
    EXPECT_EQ(decoder.feed(bytesOf(" #!x"), start), 4U);
    Keys keys;
    collect(decoder, keys);
    EXPECT_EQ(keys, Keys{"c120"});
  }
  // Fed byte by byte without read ends, the report is still taken whole.
  KeyDecoder decoder;
  for (const char byte : std::string_view("\033[M #!x")) decoder.feed(static_cast<std::uint8_t>(byte), start);
  Keys keys;
  collect(decoder, keys);
  EXPECT_EQ(keys, Keys{"c120"});
}

// A control sequence may be 32 bytes long, ESC and '[' (or the one C1 byte)
// included and an Alt ESC in front not; one byte more and it is dropped.
TEST(KeyDecoderControlStrings, SequencesOfMoreThanThirtyTwoBytesAreDropped) {
  const std::string csi = "\033[";
  const std::string c1Csi = "\x9b";
  const std::string altCsi = "\033\033[";
  const std::string zeros28(28, '0');
  expectCases({
      {csi + zeros28 + "1~x", {"00 47", "c120"}},
      {csi + "0" + zeros28 + "1~x", {"c120"}},
      {c1Csi + "0" + zeros28 + "1~x", {"00 47", "c120"}},
      {c1Csi + "00" + zeros28 + "1~x", {"c120"}},
      {altCsi + zeros28 + "1~x", {"— 97", "c120"}},
      {altCsi + "0" + zeros28 + "1~x", {"c120"}},
  });
  const std::vector<std::pair<std::string, std::size_t>> pending = {
      {csi, 2}, {csi + "1;", 4}, {c1Csi, 1}, {c1Csi + "1;", 3}, {altCsi, 2}, {altCsi + "1;", 4},
  };
  for (const auto& [bytes, count] : pending) {
    SCOPED_TRACE(printable(bytes));
    KeyDecoder decoder;
    decoder.feed(bytesOf(bytes), start);
    EXPECT_EQ(decoder.pendingBytes(), count);
  }
}

// ---------------------------------------------------------------------------
// Plain bytes and UTF-8

TEST(KeyDecoderBytes, ControlAndPrintableBytes) {
  expectCases({
      {"\x7f", {"c8"}},
      {"\b", {"c8"}},
      {"\0"s, {"00 03"}},
      {"\r", {"c13"}},
      {"\n", {"c10"}},
      {"\t", {"c9"}},
      {"\x03", {"c3"}},
      {"\x1a", {"c26"}},
      {"\x1c", {"c28"}},
      {"aA", {"c97", "c65"}},
      {" ~", {"c32", "c126"}},
      {"\a", {"c7"}},
  });
}

TEST(KeyDecoderBytes, Utf8) {
  expectCases({
      {"\xc3\xa9", {"c130"}},      // é
      {"\xc3\xb1", {"c164"}},      // ñ
      {"\xe2\x96\x88", {"c219"}},  // full block
      {"\xc2\xa0", {"c255"}},      // no-break space
      {"\xce\xb1", {"c224"}},      // α is 224: the console discards it
      {"\xe2\x89\xa1", {"c240"}},  // ≡ is 240: discarded too
      {"\xc2\xb2", {"c253"}},      // ² is 253: discarded too
      {"\xe2\x82\xac", none},      // € has no code page 437 glyph
      {"\xe2\x86\x91", none},      // ↑ is glyph 24, never a control key
      {"\xf0\x9f\x98\x80", none},  // emoji
      // U+1F61B: its last byte is 9B, inside the character, so no CSI.
      {"\xf0\x9f\x98\x9b"
       "A",
       {"c65"}},
      // U+42588 has no glyph, though its low 16 bits are the full block's.
      {"\xf1\x82\x96\x88", none},
      {"\xc3\xa9\xc3\xa9", {"c130", "c130"}},
      // U+0080-U+009F are characters here, not C1 controls: no code, dropped.
      {"a\xc2\x9b"
       "1A",
       {"c97", "c49", "c65"}},
      {"\xc2\x9d"
       "x",
       {"c120"}},
  });
}

TEST(KeyDecoderBytes, InvalidUtf8IsDroppedWithoutLeakingBytes) {
  expectCases({
      {"\x80", none},
      {"\xbf", none},
      {"\xf8\x80\x80\x80\x80", none},
      {"\xff", none},
      {"\xc0\x80", none},
      {"\xc0\x9b"
       "A",
       {"c65"}},  // 9B goes with the C0, and is no CSI
      {"\xc1\xbf", none},
      {"\xe0\x80\x80", none},
      {"\xe0\x9f\xbf", none},
      {"\xf0\x8f\xbf\xbf", none},
      {"\xed\xa0\x80", none},
      {"\xed\xbf\xbf", none},
      {"\xf4\x90\x80\x80", none},
      // Overlong forms of characters that do have a code: é (130) and the
      // full block (219) in three and four bytes.
      {"\xe0\x83\xa9", none},
      {"\xf0\x80\x83\xa9", none},
      {"\xf0\x82\x96\x88", none},
      // A lead byte where a later continuation should be: the upper half
      // block (223) is E2 96 80.
      {"\xe2\x96\xc0"
       "a",
       {"c97"}},
      {"\xf5\x80\x80\x80", none},
      {"\xc2\x80", none},
      {"\xc2\x9c", none},
      {"\x9c", none},
      {"\303a", {"c97"}},  // C3 then a
      {"\xe2\x96z", {"c122"}},
      {"\xf0\x9f\x98\033[A", {"00 48"}},
      {"\xc3\xc3\xa9", {"c130"}},
      {"\xa9\xc3\xa9\xa9", {"c130"}},
  });
}

// ---------------------------------------------------------------------------
// Timing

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

TEST(KeyDecoderTiming, WaitInMillisecondsIsRoundedUpAndZeroWhenDue) {
  using namespace std::chrono;
  KeyDecoder decoder;
  EXPECT_EQ(decoder.millisecondsToDeadline(start), -1);  // nothing pending: wait for input
  decoder.feed(0x1B, start);
  EXPECT_EQ(decoder.millisecondsToDeadline(start), 100);
  EXPECT_EQ(decoder.millisecondsToDeadline(start + microseconds(59'800)), 41);  // 40.2 ms left
  EXPECT_EQ(decoder.millisecondsToDeadline(start + microseconds(99'999)), 1);
  EXPECT_EQ(decoder.millisecondsToDeadline(start + 100ms), 0);
  EXPECT_EQ(decoder.millisecondsToDeadline(start + 5s), 0);
}

TEST(KeyDecoderTiming, DeadlineCountsFromTheLastByte) {
  KeyDecoder decoder;
  decoder.feed(0x1B, start);
  decoder.feed('[', start + 80ms);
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

TEST(KeyDecoderTiming, AStringThatHasBegunWaitsTheLongerPause) {
  KeyDecoder decoder;
  decoder.feed(bytesOf("\033]"), start);
  EXPECT_EQ(decoder.deadline(), start + KeyDecoder::escapeTimeout);  // still maybe Alt+]
  decoder.feed(bytesOf("0"), start + 10ms);
  EXPECT_EQ(decoder.deadline(), start + 10ms + KeyDecoder::stringTimeout);
  decoder.feed(bytesOf("\033"), start + 20ms);
  EXPECT_EQ(decoder.deadline(), start + 20ms + KeyDecoder::stringTimeout);
  decoder.feed(bytesOf("\\"), start + 30ms);
  EXPECT_FALSE(decoder.deadline());
  EXPECT_FALSE(decoder.hasKey());
}

TEST(KeyDecoderTiming, KeysAfterTheTimeoutCountAlone) {
  const auto sequence = [](std::initializer_list<std::pair<std::uint8_t, std::chrono::milliseconds>> bytes) {
    KeyDecoder decoder;
    Keys keys;
    for (const auto& [byte, at] : bytes) decoder.feed(byte, start + at);  // no expire() in between
    collect(decoder, keys);
    return keys;
  };
  EXPECT_EQ(sequence({{0x1B, 0ms}, {'a', 99ms}}), Keys{"00 1E"});
  EXPECT_EQ(sequence({{0x1B, 0ms}, {'a', 100ms}}), (Keys{"c27", "c97"}));
  EXPECT_EQ(sequence({{0x1B, 0ms}, {'O', 10ms}, {'x', 200ms}}), (Keys{"00 18", "c120"}));
  EXPECT_EQ(sequence({{0x1B, 0ms}, {'[', 10ms}, {'A', 200ms}}), (Keys{"00 1A", "c65"}));
  EXPECT_EQ(sequence({{0x1B, 0ms}, {0x1B, 10ms}, {'[', 200ms}}), (Keys{"c27", "c91"}));
  EXPECT_EQ(sequence({{0x1B, 0ms}, {'[', 10ms}, {'1', 20ms}, {'~', 300ms}}), (Keys{"c126"}));
  EXPECT_EQ(sequence({{0xC3, 0ms}, {0xA9, 150ms}, {'e', 160ms}}), (Keys{"c101"}));
  EXPECT_EQ(sequence({{0x1B, 0ms}, {0x1B, 150ms}, {0x1B, 300ms}}), (Keys{"c27", "c27"}));
}

// Bytes that were waiting to be read are never late: a process stopped
// between a sequence's bytes finds the rest waiting when it runs again, and
// the sequence is whole however long the stop took.
TEST(KeyDecoderTiming, BytesWaitingToBeReadGoOnWithThePendingSequence) {
  const auto afterStall = [](std::string_view first, std::string_view waiting) {
    KeyDecoder decoder;
    decoder.feed(bytesOf(first), start);
    Keys keys;
    collect(decoder, keys);
    EXPECT_EQ(decoder.feedReadable(bytesOf(waiting), start + 5s), waiting.size());
    collect(decoder, keys);
    decoder.expire(start + 5s + KeyDecoder::stringTimeout);
    collect(decoder, keys);
    return keys;
  };
  EXPECT_EQ(afterStall("\033", "[A"), Keys{"00 48"});
  EXPECT_EQ(afterStall("\033[1;", "5D"), Keys{"00 73"});
  EXPECT_EQ(afterStall("\033", "a"), Keys{"00 1E"});
  EXPECT_EQ(afterStall("\033", "\033"), Keys{"c27"});  // Esc pressed twice
  EXPECT_EQ(afterStall("\xc3", "\xa9"), Keys{"c130"});
  EXPECT_EQ(afterStall("\033]0;ti", "tle\ax"), Keys{"c120"});
  // Nothing pending: the bytes are keys as ever.
  EXPECT_EQ(afterStall("", "ab"), (Keys{"c97", "c98"}));
  // Fed as arriving late instead, the pending Esc is over first.
  KeyDecoder late;
  late.feed(0x1B, start);
  late.feed(bytesOf("[A"), start + 5s);
  Keys keys;
  collect(late, keys);
  EXPECT_EQ(keys, (Keys{"c27", "c91", "c65"}));
}

TEST(KeyDecoderTiming, AfterWaitingBytesTheTimeoutCountsFromThem) {
  KeyDecoder decoder;
  decoder.feed(0x1B, start);
  decoder.feedReadable(bytesOf("["), start + 5s);
  EXPECT_EQ(decoder.deadline(), start + 5s + KeyDecoder::escapeTimeout);
  decoder.expire(start + 5s + 99ms);
  EXPECT_FALSE(decoder.hasKey());
  decoder.expire(start + 5s + KeyDecoder::escapeTimeout);
  EXPECT_EQ(shown(decoder.takeKey()), "00 1A");  // Alt+[
  EXPECT_FALSE(decoder.deadline());
}

TEST(KeyDecoderTiming, PartialSequencesResolveOnTheTimeout) {
  const std::vector<std::pair<std::string, Keys>> cases = {
      {"\033O", {"00 18"}},
      {"\033[", {"00 1A"}},
      {"\033\033", {"c27"}},
      {"\033[1;5", none},
      {"\033O5", none},
      {"\xe2\x96", none},
      {"\033[[", none},
      {"\033\033[", {"c27", "00 1A"}},
      {"\033\033[1;", none},
      {"\033P", {"00 19"}},
      {"\x9b", none},
      {"\x9b"
       "1",
       none},
  };
  for (const auto& [bytes, keys] : cases) {
    SCOPED_TRACE(printable(bytes));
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
    EXPECT_EQ(shown(decoder.takeKey()), "c107");
  }
}

// ---------------------------------------------------------------------------
// Capacity

TEST(KeyDecoderCapacity, FeedStopsWhenTheRingIsFull) {
  KeyDecoder decoder;
  const std::string many(300, 'a');
  const std::size_t taken = decoder.feed(bytesOf(many), start);
  EXPECT_LT(taken, many.size());
  EXPECT_GE(taken, KeyDecoder::keyCapacity - 3);
  EXPECT_FALSE(decoder.feed('b', start));
  EXPECT_EQ(decoder.capacityForBytes(), 0U);
  std::size_t keys = 0;
  while (decoder.hasKey()) {
    EXPECT_EQ(decoder.takeKey(), (KeyEvent{'a', 0}));
    ++keys;
  }
  EXPECT_EQ(keys, taken);
  EXPECT_TRUE(decoder.feed('b', start));
  EXPECT_EQ(decoder.takeKey(), (KeyEvent{'b', 0}));
}

TEST(KeyDecoderCapacity, CapacityForBytesIsAlwaysTaken) {
  // Pending prefixes that complete with two keys, and timeouts that add two:
  // the promised number of bytes still all fit.
  for (const std::string& prefix :
       std::vector<std::string>{"", "\033", "\033\033", "\033[", "\033O", "\033\033[", "\033P", "\033]0"}) {
    for (const std::string_view body : {"\r", "\033"}) {
      for (const auto at : {0ms, 200ms, 600ms}) {
        SCOPED_TRACE(printable(prefix));
        KeyDecoder decoder;
        decoder.feed(bytesOf(prefix), start);
        std::string bytes;
        while (bytes.size() < decoder.capacityForBytes()) bytes += body;
        bytes.resize(decoder.capacityForBytes());
        EXPECT_EQ(decoder.feed(bytesOf(bytes), start + at), bytes.size());
      }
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
  decoder.feed(bytesOf("5D"), start);
  EXPECT_EQ(shown(decoder.takeKey()), "c53");
  EXPECT_EQ(shown(decoder.takeKey()), "c68");
}

}  // namespace
}  // namespace pesalibra
