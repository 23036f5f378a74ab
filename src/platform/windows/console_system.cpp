#include "platform/windows/console_system.h"

#include <cstdio>
#include <string>

namespace pesalibra {

ConsoleSystem::ConsoleSystem(ConsoleSession& session) noexcept : session_(session) {}

bool ConsoleSystem::standardInputIsConsole() { return session_.standardInputIsConsole(); }

bool ConsoleSystem::standardOutputIsConsole() { return session_.standardOutputIsConsole(); }

bool ConsoleSystem::readStandardInputByte(std::uint8_t& byte) {
  blockingReadAllowed_ = false;
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (input == nullptr || input == INVALID_HANDLE_VALUE) {
    return false;
  }
  unsigned char got = 0;
  DWORD count = 0;
  if (ReadFile(input, &got, 1, &count, nullptr) == FALSE || count != 1) {
    return false;  // the end of a file, a closed pipe, an unreadable handle
  }
  byte = got;
  return true;
}

bool ConsoleSystem::standardInputReady() {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (!inputType_) {
    inputType_ = input == nullptr || input == INVALID_HANDLE_VALUE ? FILE_TYPE_UNKNOWN : GetFileType(input);
  }
  if (*inputType_ != FILE_TYPE_PIPE || blockingReadAllowed_) {
    return true;  // a file, a device, or none: the read sees the end
  }
  DWORD available = 0;
  if (PeekNamedPipe(input, nullptr, 0, nullptr, &available, nullptr) != FALSE) {
    return available > 0;
  }
  // A pipe whose writer has gone: ready, and the read sees the end. A pipe
  // that cannot be looked into (wine's view of a Unix pipe): whether a byte
  // waits is not known, so the frame goes out before a read that may wait.
  const DWORD error = GetLastError();
  return error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED;
}

bool ConsoleSystem::waitForStandardInput() {
  blockingReadAllowed_ = true;
  return true;
}

void ConsoleSystem::writeStandardOutput(std::string_view bytes) { session_.writeStandard(STD_OUTPUT_HANDLE, bytes); }

void ConsoleSystem::enterRawInput() { session_.enterRawInput(); }

void ConsoleSystem::leaveRawInput() { session_.restoreInput(); }

void ConsoleSystem::shortPause() { countDownBriefly(); }

void ConsoleSystem::exitProcess(int status) {
  session_.giveBack();
  // A window too small whose reason was not said yet (the report did not go
  // to the console): the user's buffer is active again by now.
  session_.explain();
  static_cast<void>(std::fflush(nullptr));
  ExitProcess(static_cast<UINT>(status));
}

void ConsoleSystem::endAfterFailure(std::string_view line) noexcept {
  session_.giveBack();
  session_.writeStandard(STD_ERROR_HANDLE, line);
  ExitProcess(1);
}

}  // namespace pesalibra
