#pragma once
// The strict reader of the bytes the program sends to its terminal, for the
// end-to-end tests: the test support library's terminal model behind its
// byte-stream front end, and the glyphs the program may draw.
//
// Example:
//   TerminalStream stream(80, 43);
//   stream.allowOnly(codePage437Glyphs());
//   stream.feed(bytes);
//   stream.finish();
//   EXPECT_TRUE(stream.ok()) << stream.error();
//   EXPECT_EQ(stream.rowText(stream.lastFrame(), 1).substr(0, 14), U" * Pesalibra *");

#include <string>

#include "support/code_page_437.h"
#include "support/terminal_model.h"

namespace pesalibra::e2e {

using TerminalStream = testing::TerminalByteStream;

// The glyphs of code page 437, from the reference table: the only ones the
// program draws. For allowOnly.
inline std::u32string codePage437Glyphs() { return testing::referenceGlyphs(); }

}  // namespace pesalibra::e2e
