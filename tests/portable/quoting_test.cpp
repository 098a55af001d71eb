// Names put into a command line reach the program whole through the build's
// own command interpreter, and none of their characters runs a command or
// expands a variable.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "test_support.h"

namespace tulm::test {
namespace {

// The copied program's "args" call leaves the words it received in args.txt, so the comparison
// covers the whole way through QuoteArgument and the interpreter.
TEST(QuoteArgument, HostileWordsArriveWhole) {
  ScopedTempDir tmp;
  fs::path arc = tmp.path() / fs::path(TULM_FAKE_ARC).filename();
  fs::copy_file(TULM_FAKE_ARC, arc);
  fs::path out = tmp.path() / "args.txt";
  fs::path marker = tmp.path() / "ran";
  // Set to a known value so that an expansion shows: %TULMVAR% would arrive as "expanded".
  ScopedEnv var("TULMVAR", "expanded");
  const std::vector<std::string> words = {
      "plain.arj",
      "a&b %PATH% ^x.arj",
      "%TULMVAR%",
      "100%TULMVAR%%TULMVAR%%",
      "x & echo ran > " + marker.string(),
      "x | echo ran > " + marker.string(),
      "<in> & (paren) [b] {c} ;=,+~`!'",
      "ends with backslash\\",
      "back\\\\%slashes\\",
      "$HOME `id` $(id) 'single'",
      "with space",
      "-dash",
  };
  std::string command = std::string(platform::kInterpreterSwitch) +
                        platform::QuoteArgument(arc.string()) + " args " +
                        platform::QuoteArgument(out.string());
  for (const std::string& w : words) command += " " + platform::QuoteArgument(w);
  // Asserted, since args.txt means nothing unless the command ended with 0.
  ASSERT_EQ(platform::RunInterpreter(command), 0) << command;

  // One word to a line, in order: "with space" split in two would give the lines "with" and
  // "space" and fail.
  std::string expected;
  for (const std::string& w : words) expected += w + "\n";
  EXPECT_EQ(ReadFile(out), expected) << command;
  // Only the "echo ran" words name this file, so it exists only if their & or | reached the
  // interpreter as an operator.
  EXPECT_FALSE(fs::exists(marker));
}

// Letters, digits, dots, slashes and underscores call for no quoting, so such words must come back
// unchanged.
TEST(QuoteArgument, PlainWordsStayBare) {
  for (const char* w : {"arc.zip", "sub/arc.zip", "ARC_1.ZIP"}) {
    SCOPED_TRACE(w);
    EXPECT_EQ(platform::QuoteArgument(w), w);
  }
}

}  // namespace
}  // namespace tulm::test
