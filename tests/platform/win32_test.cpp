// What only the Windows build of the platform layer has, run under Windows
// or Wine; the contract both builds keep is in platform_contract_test.cpp.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/platform.h"
#include "platform/platform_test_support.h"
#include "platform/win32_console.h"
#include "test_support.h"

namespace tulm::platform {
namespace {

using test::ScopedTempDir;

// A folder and a file whose paths are too long for the system's classic
// calls still work: the system gets them in the "\\?\" form. The last
// folder's name ends its path at 249 characters, so the lengths are the
// same whatever the temporary folder's.
TEST(Win32Folders, LongPathsWork) {
  ScopedTempDir tmp;
  std::string deep = tmp.path().string();
  ASSERT_LE(deep.size(), 238u) << deep;
  while (deep.size() + 41 < 239) {
    deep += "\\" + std::string(40, 'd');
    ASSERT_TRUE(Worked(MakeFolder(PString(deep)))) << deep;
  }
  deep += "\\" + std::string(248 - deep.size(), 'd');
  ASSERT_TRUE(Worked(MakeFolder(PString(deep)))) << deep;
  PString file(deep + "\\nnnnn");
  File f;
  ASSERT_TRUE(Worked(f.Open(file, OpenMode::CreateNew)));
  EXPECT_EQ(f.Write("x", 1), 1);
  ASSERT_TRUE(Worked(f.Close()));
  EXPECT_TRUE(Worked(GetAttributes(file)));
  EXPECT_TRUE(Worked(EraseFile(file)));
  EXPECT_EQ(FailedAs(GetAttributes(file)), ErrorKind::NotFound);
}

// A handle the program holds open, even an inheritable one, never reaches
// a command: with several jobs each command's capture file and pipe are
// open while the others start, and a command (or a program it leaves
// running) that inherited one would keep another's pipe from ending.
TEST(Win32Processes, CommandsInheritOnlyTheirStandardHandles) {
  const std::string probe = GetEnv("TULM_PROBE_HANDLE");
  if (!probe.empty()) {
    // Started by the test below: say whether its handle came along.
    std::printf("%s\n", test::HandleNamesFile(std::stoull(probe), "held-open.txt")
                            ? "inherited"
                            : "not inherited");
    return;
  }
  ScopedTempDir tmp;
  test::InheritableFile held(tmp.path() / "held-open.txt");
  ASSERT_NE(held.value(), 0u);
  ASSERT_TRUE(test::HandleNamesFile(held.value(), "held-open.txt"));
  test::ScopedEnv env("TULM_PROBE_HANDLE", std::to_string(held.value()).c_str());
  const std::string self = QuoteArgument(test::OwnProgram().string()) +
                           " --gtest_filter=Win32Processes.CommandsInheritOnlyTheirStandardHandles";
  // Captured, written to a file, and left on the console: each way of
  // starting a command.
  std::string captured;
  RunOptions options;
  options.capturedOutput = &captured;
  EXPECT_EQ(RunCommand(std::string(kInterpreterSwitch) + self, options).code, 0);
  EXPECT_NE(captured.find("not inherited"), std::string::npos) << captured;
  RunOptions toFile;
  toFile.outputFile = (tmp.path() / "out.txt").string();
  EXPECT_EQ(RunCommand(std::string(kInterpreterSwitch) + self, toFile).code, 0);
  const std::string written = test::ReadFile(tmp.path() / "out.txt");
  EXPECT_NE(written.find("not inherited"), std::string::npos) << written;
}

constexpr const char* kConsoleRole = "TULM_TEST_CONSOLE_ROLE";

std::string ConsoleTestCommand() {
  return QuoteArgument(test::OwnProgram().string()) +
         " --gtest_filter=Win32Console.CloseLogoffAndShutdownEndTheCommandsAndWait";
}

// In a child of its own, as Windows would: a command runs a minute, then
// the event comes. Its exit code says what went wrong.
int HandleEventWhileACommandRuns(unsigned long event) {
  test::ScopedEnv role(kConsoleRole, "sleep");
  RunResult ran;
  std::thread worker([&ran] {
    std::string output;
    RunOptions options;
    options.capturedOutput = &output;
    // Longer than the command: only the handler can end it early.
    options.killGraceMs = 120000;
    ran = RunCommand(std::string(kInterpreterSwitch) + ConsoleTestCommand(), options);
  });
  Delay(300);
  // Outlives this call: the handler's thread is left waiting.
  static std::atomic<bool> returned{false};
  std::thread handler([event] {
    detail::HandleConsoleEvent(event);
    returned = true;
  });
  handler.detach();
  worker.join();
  // A command that ran its minute out would have exited with 0.
  const bool endedEarly =
      ran.status == RunStatus::NotStarted || (ran.status == RunStatus::Exited && ran.exitCode != 0);
  if (!endedEarly) return 2;
  if (InterruptSignal() != 15) return 3;
  // The handler still waits: were it to return, Windows would end the
  // process before the run has cleaned up.
  Delay(200);
  if (returned.load()) return 4;
  return 0;
}

// A closed console window, a logoff and a shutdown end the commands under
// way at once and hold the process while the run cleans up, which Windows
// allows for a few seconds.
TEST(Win32Console, CloseLogoffAndShutdownEndTheCommandsAndWait) {
  const std::string role = GetEnv(kConsoleRole);
  if (role == "sleep") {
    std::this_thread::sleep_for(std::chrono::seconds(60));
    return;
  }
  if (!role.empty()) {
    const int code = HandleEventWhileACommandRuns(std::stoul(role));
    std::fflush(stdout);
    // Not exit: the handler's thread still waits, as it does under Windows.
    std::_Exit(code);
  }
  for (unsigned long event :
       {detail::kConsoleClose, detail::kConsoleLogoff, detail::kConsoleShutdown}) {
    SCOPED_TRACE(event);
    test::ScopedEnv childRole(kConsoleRole, std::to_string(event).c_str());
    std::string output;
    RunOptions options;
    options.capturedOutput = &output;
    const RunResult r = RunCommand(std::string(kInterpreterSwitch) + ConsoleTestCommand(), options);
    EXPECT_EQ(r.status, RunStatus::Exited) << output;
    EXPECT_EQ(r.exitCode, 0) << output;
  }
}

}  // namespace
}  // namespace tulm::platform
