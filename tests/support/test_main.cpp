// The main of every test program, in place of gtest_main.
//
// A test that cannot run here (a terminal or tool that is not installed)
// skips with GTEST_SKIP() << reason. ctest shows only "Skipped" for it, so
// this main makes the reason visible:
// - each skipped test and its reason is printed after the run, and appended
//   to the file given as --skip-log=FILE, which ctest prints at the end of
//   the whole run;
// - with PESALIBRA_REQUIRE_ALL=1 a skipped test fails instead: it is reported
//   as failed (never as "[  SKIPPED ]", which ctest would take for a skip)
//   and the program ends with status 1. A reason that starts with
//   "not on this machine: " names hardware no package provides (a Linux
//   virtual console); such a skip stays a skip.

#include <fcntl.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

struct Skip {
  std::string test;
  std::string reason;
};

constexpr std::string_view notOnThisMachine = "not on this machine: ";

bool requireAll() {
  const char* value = std::getenv("PESALIBRA_REQUIRE_ALL");
  return value != nullptr && std::string_view(value) == "1";
}

// The reason a skipped test gave; a skip in a suite's or the program's
// set-up is recorded on their results instead of the test's.
std::string skipReason(const testing::TestInfo& test) {
  const auto reasonIn = [](const testing::TestResult& result) {
    std::string reason;
    for (int i = 0; i < result.total_part_count(); ++i) {
      const testing::TestPartResult& part = result.GetTestPartResult(i);
      if (part.skipped()) {
        if (!reason.empty()) reason += "; ";
        reason += part.message();
      }
    }
    return reason;
  };
  std::string reason = reasonIn(*test.result());
  if (reason.empty()) {
    if (const testing::TestSuite* suite = testing::UnitTest::GetInstance()->current_test_suite()) {
      reason = reasonIn(suite->ad_hoc_test_result());
    }
  }
  if (reason.empty()) reason = reasonIn(testing::UnitTest::GetInstance()->ad_hoc_test_result());
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' ')) reason.pop_back();
  return reason.empty() ? "no reason given" : reason;
}

// Forwards every event to gtest's own printer, and collects the skipped
// tests. When every test is required, a skipped test's end and the run's
// summary are printed here instead, as failures.
class SkipReporter : public testing::TestEventListener {
 public:
  SkipReporter(std::unique_ptr<testing::TestEventListener> printer, bool required)
      : printer_(std::move(printer)), required_(required) {}

  const std::vector<Skip>& skips() const { return skips_; }
  // The skips that count as failures.
  std::size_t failedSkips() const { return failedSkips_; }

  void OnTestProgramStart(const testing::UnitTest& unit) override { printer_->OnTestProgramStart(unit); }
  void OnTestIterationStart(const testing::UnitTest& unit, int iteration) override {
    printer_->OnTestIterationStart(unit, iteration);
  }
  void OnEnvironmentsSetUpStart(const testing::UnitTest& unit) override { printer_->OnEnvironmentsSetUpStart(unit); }
  void OnEnvironmentsSetUpEnd(const testing::UnitTest& unit) override { printer_->OnEnvironmentsSetUpEnd(unit); }
  void OnTestSuiteStart(const testing::TestSuite& suite) override { printer_->OnTestSuiteStart(suite); }
  void OnTestStart(const testing::TestInfo& test) override { printer_->OnTestStart(test); }
  void OnTestPartResult(const testing::TestPartResult& part) override { printer_->OnTestPartResult(part); }
  void OnTestEnd(const testing::TestInfo& test) override {
    if (!test.result()->Skipped()) {
      printer_->OnTestEnd(test);
      return;
    }
    Skip skip{std::string(test.test_suite_name()) + "." + test.name(), skipReason(test)};
    if (required_ && skip.reason.rfind(notOnThisMachine, 0) != 0) {
      ++failedSkips_;
      std::cout << "[  FAILED  ] " << skip.test << ": could not run (" << skip.reason
                << ") and PESALIBRA_REQUIRE_ALL=1 requires every test to run\n"
                << std::flush;
    } else {
      printer_->OnTestEnd(test);
    }
    skips_.push_back(std::move(skip));
  }
  void OnTestSuiteEnd(const testing::TestSuite& suite) override { printer_->OnTestSuiteEnd(suite); }
  void OnEnvironmentsTearDownStart(const testing::UnitTest& unit) override {
    printer_->OnEnvironmentsTearDownStart(unit);
  }
  void OnEnvironmentsTearDownEnd(const testing::UnitTest& unit) override { printer_->OnEnvironmentsTearDownEnd(unit); }
  void OnTestIterationEnd(const testing::UnitTest& unit, int iteration) override {
    if (failedSkips_ == 0) {
      printer_->OnTestIterationEnd(unit, iteration);
      return;
    }
    // gtest's summary would list the skipped tests as "[  SKIPPED ]".
    std::cout << "[==========] " << unit.test_to_run_count() << " tests ran.\n"
              << "[  FAILED  ] " << failedSkips_ << " required tests could not run.\n"
              << std::flush;
  }
  void OnTestProgramEnd(const testing::UnitTest& unit) override { printer_->OnTestProgramEnd(unit); }

 private:
  std::unique_ptr<testing::TestEventListener> printer_;
  bool required_;
  std::vector<Skip> skips_;
  std::size_t failedSkips_ = 0;
};

// One line per skipped test, appended in one write so that test programs
// running side by side do not mix their lines.
void appendToSkipLog(const std::string& path, const std::vector<Skip>& skips) {
  if (path.empty() || skips.empty()) return;
  std::string lines;
  for (const Skip& skip : skips) lines += "  " + skip.test + ": " + skip.reason + "\n";
#if defined(_WIN32)
  const int log = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_BINARY, 0644);
  const auto size = static_cast<unsigned>(lines.size());
#else
  const int log = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  const std::size_t size = lines.size();
#endif
  if (log < 0) return;
  if (write(log, lines.data(), size) < 0) {
    std::cerr << "cannot write the skip log " << path << "\n";
  }
  close(log);
}

// Takes --skip-log=FILE out of the arguments gtest left.
std::string takeSkipLog(int& argc, char** argv) {
  constexpr std::string_view flag = "--skip-log=";
  std::string path;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument.substr(0, flag.size()) == flag) {
      path = argument.substr(flag.size());
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  return path;
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleMock(&argc, argv);
  const std::string skipLog = takeSkipLog(argc, argv);
  const bool required = requireAll();
  testing::TestEventListeners& listeners = testing::UnitTest::GetInstance()->listeners();
  std::unique_ptr<testing::TestEventListener> printer(listeners.Release(listeners.default_result_printer()));
  if (!printer) printer = std::make_unique<testing::EmptyTestEventListener>();
  auto* reporter = new SkipReporter(std::move(printer), required);
  listeners.Append(reporter);  // the listeners own it from here
  const int status = RUN_ALL_TESTS();

  const std::vector<Skip>& skips = reporter->skips();
  for (const Skip& skip : skips) {
    if (!required || skip.reason.rfind(notOnThisMachine, 0) == 0) {
      std::cout << "skipped: " << skip.test << ": " << skip.reason << "\n";
    }
  }
  std::cout << std::flush;
  appendToSkipLog(skipLog, skips);
  return status != 0 || reporter->failedSkips() != 0 ? 1 : 0;
}
