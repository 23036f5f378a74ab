// Every character of code page 437's upper half typed as UTF-8, as a
// terminal sends it, through the key decoder, the keyboard poll and the key
// loop into the name field. The expected codes come from the reference
// table (iconv), not from the program's own.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "form/form_harness.h"
#include "platform/ecma48/key_decoder.h"
#include "support/code_page_437.h"
#include "support/hex.h"

namespace pesalibra {
namespace {

// The key events a terminal's bytes decode to.
std::vector<KeyEvent> decoded(const std::string& bytes) {
  KeyDecoder decoder;
  const auto now = KeyDecoder::Clock::now();
  for (const char byte : bytes) decoder.feed(static_cast<std::uint8_t>(byte), now);
  decoder.expire(now + KeyDecoder::escapeTimeout);
  std::vector<KeyEvent> events;
  while (decoder.hasKey()) events.push_back(decoder.takeKey());
  return events;
}

// The console discards 224 and 240 (they arrive with scan code 0, as from
// Alt and the keypad) and 253; every other code of the upper half is typed.
bool discarded(int code) { return code == 224 || code == 240 || code == 253; }

TEST(TypedCharacters, EveryUpperHalfGlyphReachesTheNameFieldAsItsCode) {
  for (int code = 128; code < 256; ++code) {
    const char32_t glyph = testing::referenceGlyph(static_cast<std::uint8_t>(code));
    SCOPED_TRACE("code 0x" + testing::hexByte(code) + ", typed as " + testing::utf8(glyph));
    const std::vector<KeyEvent> events = decoded(testing::utf8(glyph));
    ASSERT_EQ(events.size(), 1U);
    EXPECT_EQ(events[0].character, code);

    testing::FormRun run(testing::keys({testing::typed("A"), events, testing::typed("Z")}));
    run.run();
    const Text& name = run.last().form.fieldText[0];
    // A name field keeps the last ten characters of ten spaces, itself and the key.
    const std::string typed = discarded(code) ? "AZ" : std::string{'A', static_cast<char>(code), 'Z'};
    EXPECT_EQ(name, std::string(10 - typed.size(), ' ') + typed);
  }
}

}  // namespace
}  // namespace pesalibra
