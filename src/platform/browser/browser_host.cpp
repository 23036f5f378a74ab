/*
 * Carries bytes, text and sizes between the C++ program and the page's pesalibraHost object. The
 * C++ functions wrap JavaScript imports, which receive a buffer as an address and a length in the
 * module's memory. The two asynchronous imports suspend the C++ stack while the browser runs; the
 * others finish without yielding to it.
 */
#include "platform/browser/browser_host.h"

#include <cstdlib>

#include <emscripten/em_js.h>
#include <emscripten/emscripten.h>

// The bodies are JavaScript, run in the module's scope, where Module is the
// object the page created the module with.

// NOLINTBEGIN: the macros define the imports the page answers.
// clang-format off
EM_JS(void, pesalibra_write_to_terminal, (const std::uint8_t* data, std::size_t length), {
  Module["pesalibraHost"].write(HEAPU8.slice(data, data + length));
});

// slice() copies the bytes out of the module's memory, so the page can keep them while the caller
// reuses its buffer for the next frame.
EM_JS(void, pesalibra_write_frame, (const std::uint8_t* data, std::size_t length), {
  Module["pesalibraHost"].frame(HEAPU8.slice(data, data + length));
});

EM_JS(void, pesalibra_describe_screen, (const char* data, std::size_t length), {
  Module["pesalibraHost"].describe(UTF8ToString(data, length));
});

// set() copies whatever length the host returns, so the host's read() must keep to `room`.
EM_JS(std::size_t, pesalibra_read_typed, (std::uint8_t* buffer, std::size_t room), {
  const bytes = Module["pesalibraHost"].read(room);
  HEAPU8.set(bytes, buffer);
  return bytes.length;
});

EM_JS(int, pesalibra_read_ended_key, (), { return Module["pesalibraHost"].readEndedKey() ? 1 : 0; });

EM_JS(void, pesalibra_discard_typed, (), { Module["pesalibraHost"].discard(); });

EM_ASYNC_JS(void, pesalibra_wait_for_typing, (int timeout), {
  await Module["pesalibraHost"].waitForTyping(timeout);
});

EM_JS(int, pesalibra_terminal_columns, (), { return Module["pesalibraHost"].columns(); });

EM_JS(int, pesalibra_terminal_rows, (), { return Module["pesalibraHost"].rows(); });

// The status goes out first: the promise never settles, so nothing after the await runs.
EM_ASYNC_JS(void, pesalibra_end_program, (int status), {
  Module["pesalibraHost"].ended(status);
  await new Promise(() => {});
});
// clang-format on
// NOLINTEND

namespace pesalibra::browser {

void writeToTerminal(std::string_view bytes) noexcept {
  if (!bytes.empty()) {
    pesalibra_write_to_terminal(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  }
}

void writeFrame(std::string_view bytes) noexcept {
  if (!bytes.empty()) {
    pesalibra_write_frame(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  }
}

// Empty text is passed on, unlike in the two writes above, because it tells the page that the
// screen is not the program's own.
void describeScreen(std::string_view lines) noexcept { pesalibra_describe_screen(lines.data(), lines.size()); }

std::size_t readTyped(std::uint8_t* buffer, std::size_t room) noexcept {
  return room == 0 ? 0 : pesalibra_read_typed(buffer, room);
}

bool readEndedKey() noexcept { return pesalibra_read_ended_key() != 0; }

void discardTyped() noexcept { pesalibra_discard_typed(); }

void waitForTyping(int timeoutMilliseconds) { pesalibra_wait_for_typing(timeoutMilliseconds); }

TerminalSize terminalSize() noexcept { return {pesalibra_terminal_columns(), pesalibra_terminal_rows()}; }

void endProgram(int status) {
  pesalibra_end_program(status);
  std::abort();  // not reached: the wait above never ends
}

}  // namespace pesalibra::browser
