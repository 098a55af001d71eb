#include "util/run_error_report.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <regex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "test_support.h"
#include "types/object_list.h"
#include "types/run_error.h"

namespace tulm {
namespace {

using test::ReadFile;
using test::ScopedTempDir;

// The whole report for an error number; only the location varies.
std::regex Report(const std::string& digits) {
  return std::regex("\nA bug #" + digits +
                    ", was founded at [0-9A-F]{4}:[0-9A-F]{4}\\.\n"
                    "Please report to tulm-bugs@tulm\\.example\\.\n"
                    "Ой-ой, что-то сломалось!\n");
}

// Runs the statement in a child whose standard output goes to a file, then
// checks the exit code and that the file holds the earlier output followed
// by the report.
#define EXPECT_REPORT(statement, code, digits)                                           \
  do {                                                                                   \
    ScopedTempDir dir;                                                                   \
    const std::string out = dir / "stdout.txt";                                          \
    EXPECT_EXIT(                                                                         \
        {                                                                                \
          if (!std::freopen(out.c_str(), "w", stdout)) std::_Exit(99);                   \
          UseRunErrorReport();                                                           \
          std::printf("before");                                                         \
          statement;                                                                     \
        },                                                                               \
        testing::ExitedWithCode(code), "");                                              \
    std::string text = ReadFile(out);                                                    \
    EXPECT_EQ(text.rfind("before", 0), 0u) << "earlier output must come first";          \
    EXPECT_TRUE(std::regex_match(text.substr(6), Report(digits))) << "output: " << text; \
  } while (0)

TEST(RunErrorDeathTest, ReportAndExitCode) {
  struct Case {
    int code;
    const char* digits;
  };
  const Case cases[] = {{213, "213"}, {200, "200"}, {4, "004"}, {16, "016"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_REPORT(RunError(c.code), c.code, c.digits);
  }
}

TEST(RunErrorDeathTest, ListIndexPastTheEndIs213) {
  ObjectList<int> list;
  list.Insert(std::make_unique<int>(7));
  EXPECT_EQ(*list.At(0), 7);
  EXPECT_REPORT(list.At(1), 213, "213");
  EXPECT_REPORT(list.At(-1), 213, "213");
}

// A fault can come while the console is locked (another thread writing) or
// its buffers are damaged: the report must still come out and the program
// end, not hang. What was still buffered is given up.
TEST(RunErrorDeathTest, FaultReportNeedsNoConsoleLockNorBuffer) {
  ScopedTempDir dir;
  const std::string out = dir / "stdout.txt";
  EXPECT_EXIT(
      {
        if (!std::freopen(out.c_str(), "w", stdout)) std::_Exit(98);
        platform::InstallFaultHandlers(&WriteFaultReport);
        // A hang ends with another code, not the test run.
        std::thread([] {
          std::this_thread::sleep_for(std::chrono::seconds(10));
          std::_Exit(99);
        }).detach();
        std::atomic<bool> locked{false};
        std::thread([&locked] {
          test::LockStandardOutput();
          std::printf("buffered");
          locked = true;
          std::this_thread::sleep_for(std::chrono::hours(1));
        }).detach();
        while (!locked) std::this_thread::yield();
        std::raise(SIGFPE);
      },
      testing::ExitedWithCode(200), "");
  EXPECT_TRUE(std::regex_match(ReadFile(out), Report("200"))) << ReadFile(out);
}

}  // namespace
}  // namespace tulm
