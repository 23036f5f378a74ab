// The Windows program itself, started by this test without a console: its
// report comes through a pipe. (Its runs in a console, with redirected
// input and ended by an interrupt, are driven from Linux: tests/e2e/wine.)

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

using namespace std::chrono_literals;

// The program's path as Windows names it: wine shows the Linux root as Z:.
std::wstring programPath() {
  std::wstring path;
  for (const char c : std::string(PESALIBRA_PROGRAM_EXE)) path += c == '/' ? L'\\' : static_cast<wchar_t>(c);
  return path.rfind(L"\\", 0) == 0 ? L"Z:" + path : path;
}

struct Pipe {
  HANDLE read = INVALID_HANDLE_VALUE;
  HANDLE write = INVALID_HANDLE_VALUE;
  Pipe() {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    CreatePipe(&read, &write, &inherit, 0);
  }
  ~Pipe() {
    closeRead();
    closeWrite();
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  void closeRead() {
    if (read != INVALID_HANDLE_VALUE) CloseHandle(read);
    read = INVALID_HANDLE_VALUE;
  }
  void closeWrite() {
    if (write != INVALID_HANDLE_VALUE) CloseHandle(write);
    write = INVALID_HANDLE_VALUE;
  }
  std::string readAll() {
    std::string all;
    char buffer[512];
    DWORD got = 0;
    while (ReadFile(read, buffer, sizeof buffer, &got, nullptr) && got > 0) all.append(buffer, got);
    return all;
  }
};

struct ProgramRun {
  PROCESS_INFORMATION process{};
  bool started = false;
  ~ProgramRun() {
    if (!started) return;
    if (WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(process.hProcess, 99);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
  }
  // The exit code, or -1 when it had not ended within the limit.
  long long exitCode(std::chrono::milliseconds limit) const {
    if (WaitForSingleObject(process.hProcess, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0) return -1;
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    return code;
  }
};

// Starts the program with these standard handles (a console handle where
// INVALID_HANDLE_VALUE is given and the console is inherited).
void start(ProgramRun& run, HANDLE input, HANDLE output, DWORD flags) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input != INVALID_HANDLE_VALUE ? input : GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = output != INVALID_HANDLE_VALUE ? output : GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = startup.hStdOutput;
  std::wstring command = L"\"" + programPath() + L"\"";
  run.started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr, &startup,
                               &run.process) != FALSE;
}

TEST(ConsoleProgram, WithoutAConsoleTheReportGoesToStandardOutputAndNothingWaits) {
  Pipe output;
  Pipe input;
  ProgramRun run;
  start(run, input.read, output.write, DETACHED_PROCESS);
  ASSERT_TRUE(run.started);
  output.closeWrite();
  const std::string report = output.readAll();
  EXPECT_EQ(run.exitCode(30s), 0);
  const std::string start = "\r\nIllegal function call in module PESALIB  at address ";
  ASSERT_EQ(report.size(), start.size() + 9 + 2) << report;
  EXPECT_EQ(report.substr(0, start.size()), start);
  EXPECT_EQ(report[start.size() + 4], ':');
  EXPECT_EQ(report.substr(report.size() - 2), "\r\n");
}

}  // namespace
