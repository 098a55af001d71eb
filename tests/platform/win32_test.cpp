// What only the Windows build of the platform layer has, run under Windows
// or Wine; the contract both builds keep is in platform_contract_test.cpp.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/platform.h"
#include "platform/platform_test_support.h"
#include "test_support.h"

namespace tulm::platform {
namespace {

using test::ScopedTempDir;

// Past the classic limit of 260 characters once the names inside it are
// counted, a path still works: the system gets it in the "\\?\" form.
TEST(Win32Folders, LongPathsWork) {
  ScopedTempDir tmp;
  std::string deep = tmp.path().string();
  while (deep.size() < 230) {
    deep += "\\" + std::string(40, 'd');
    ASSERT_TRUE(Worked(MakeFolder(PString(deep)))) << deep;
  }
  PString file(deep + "\\" + std::string(250 - deep.size(), 'n'));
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

}  // namespace
}  // namespace tulm::platform
