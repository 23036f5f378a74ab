#pragma once
// Small helpers the end-to-end tests share: quoting for sh, bounded waits,
// files, scratch directories, the program under test and what /proc tells
// of a process. Running other programs: process.h.
//
// Example:
//   ScratchDirectory scratch("pesalibra-load");
//   ASSERT_FALSE(scratch.path().empty());
//   ASSERT_TRUE(waitUntil([&] { return readFile(scratch.path() / "status").has_value(); }));

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace pesalibra::e2e {

using namespace std::chrono_literals;

// The program under test, from PESALIBRA_BINARY; empty when that is not set.
inline std::string programPath() {
  const char* binary = std::getenv("PESALIBRA_BINARY");
  return binary == nullptr ? std::string() : std::string(binary);
}

// `text` as one word for sh.
inline std::string quoted(const std::string& text) {
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// `words` as one command line for sh, each word quoted.
inline std::string quotedWords(const std::vector<std::string>& words) {
  std::string line;
  for (const std::string& word : words) line += (line.empty() ? "" : " ") + quoted(word);
  return line;
}

inline std::string trimmedLineEnds(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// Polls `condition` every `step` until it holds or `limit` has passed; whether it held.
inline bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = 5000ms,
                      std::chrono::milliseconds step = 10ms) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(step);
  }
}

// A file's bytes as they are; nullopt when it cannot be read.
inline std::optional<std::string> readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// Writes `contents` as the whole of the file; whether that worked.
inline bool writeFile(const std::filesystem::path& path, std::string_view contents) {
  std::ofstream out(path, std::ios::binary);
  out << contents;
  return static_cast<bool>(out);
}

// A new directory of the test's own, named `prefix` and six random
// characters, in `parent`; removed with all it holds when this goes. Its
// path is empty when it could not be made.
class ScratchDirectory {
 public:
  explicit ScratchDirectory(const std::string& prefix,
                            const std::filesystem::path& parent = std::filesystem::temp_directory_path()) {
    std::string pattern = (parent / (prefix + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }

  ~ScratchDirectory() {
    if (!path_.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(path_, ignored);
    }
  }

  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The fields of /proc/<pid>/stat after the command name: [0] the state
// letter, [11] and [12] user and system time in clock ticks. Empty when the
// file cannot be read.
inline std::vector<std::string> processStatFields(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  const std::string content((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::vector<std::string> fields;
  // The name, in parentheses, may hold spaces and parentheses of its own.
  const std::size_t close = content.rfind(')');
  if (close == std::string::npos) return fields;
  std::string field;
  for (std::size_t i = close + 2; i <= content.size(); ++i) {
    if (i == content.size() || content[i] == ' ') {
      fields.push_back(field);
      field.clear();
    } else {
      field += content[i];
    }
  }
  return fields;
}

// A process's state letter from /proc (R, S, T, Z, ...); '?' when unreadable.
inline char processState(pid_t pid) {
  const std::vector<std::string> fields = processStatFields(pid);
  return !fields.empty() && !fields[0].empty() ? fields[0][0] : '?';
}

// Whether process `pid` has ended: gone, or a zombie nobody has reaped yet.
inline bool processEnded(pid_t pid) { return kill(pid, 0) != 0 || processState(pid) == 'Z'; }

// A process's user + system time so far, in clock ticks turned into
// microseconds; -1 when /proc cannot tell.
inline long processCpuMicroseconds(pid_t pid) {
  const std::vector<std::string> fields = processStatFields(pid);
  if (fields.size() < 13) return -1;
  const long ticks = std::stol(fields[11]) + std::stol(fields[12]);
  return ticks * 1000000L / sysconf(_SC_CLK_TCK);
}

}  // namespace pesalibra::e2e
