#include "types/run_error.h"

#include <gtest/gtest.h>

namespace tulm {
namespace {

// Before the console's report is handed in (or in a program that has none)
// a run-time error still ends the program with its number and says so.
TEST(RunErrorDeathTest, WithoutAReportABareLineAndTheExitCode) {
  EXPECT_EXIT(
      {
        SetRunErrorReport(nullptr);
        RunError(kRunErrorRange);
      },
      testing::ExitedWithCode(213), "run-time error 213");
}

}  // namespace
}  // namespace tulm
