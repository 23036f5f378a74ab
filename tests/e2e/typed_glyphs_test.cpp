// The program in tmux: every character of code page 437's upper half typed
// as UTF-8 (as a terminal sends it) shows in the name field as that glyph.
// The characters and the glyphs come from the reference table (iconv), not
// from the program's own.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "support/code_page_437.h"
#include "support/process.h"
#include "support/support.h"
#include "support/tmux_session.h"

namespace pesalibra::e2e {
namespace {

using namespace std::chrono_literals;

TEST(TypedGlyphs, EveryUpperHalfCharacterShowsInTheNameField) {
  if (!TmuxSession::available()) GTEST_SKIP() << TmuxSession::missingReason();
  TmuxSession tmux;
  ASSERT_TRUE(tmux.start(80, 43, TmuxSession::recordedRun(quoted(programPath()))));
  ASSERT_TRUE(tmux.waitForScreen("Nome:", 15000ms));

  // The field keeps the last ten characters typed; 224, 240 and 253 are
  // discarded by the keyboard poll, so they are not typed here.
  std::u32string typed;
  std::string chunk;
  int inChunk = 0;
  for (int code = 128; code < 256; ++code) {
    if (code == 224 || code == 240 || code == 253) continue;
    const char32_t glyph = testing::referenceGlyph(static_cast<std::uint8_t>(code));
    chunk += testing::utf8(glyph);
    typed += glyph;
    if (++inChunk < 10 && code != 255) continue;
    ASSERT_TRUE(tmux.sendBytes(chunk));
    const std::u32string shown = typed.substr(typed.size() > 10 ? typed.size() - 10 : 0);
    const std::string line = "    Nome: " + std::string(10 - shown.size(), ' ') + testing::utf8(shown);
    EXPECT_TRUE(tmux.waitForScreen(line, 5000ms)) << "expected '" << line << "', row 6 is '" << tmux.row(6) << "'";
    chunk.clear();
    inChunk = 0;
  }
  ASSERT_TRUE(tmux.sendKeys("Escape"));
  EXPECT_EQ(tmux.waitForFile("status").value_or("none"), "0");
}

}  // namespace
}  // namespace pesalibra::e2e
