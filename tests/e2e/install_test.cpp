// The installed program: `cmake --install` of this build into a temporary
// prefix, run through its bin/ link.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "test_support.h"

namespace tulm::test {
namespace {

bool HaveTool(const std::string& tool) {
  return RunCommand("command -v " + ShellQuote(tool) + " >/dev/null").exitCode == 0;
}

class Installed : public testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTool("cmake")) GTEST_SKIP() << "needs cmake, which is missing";
    CommandResult r = RunCommand("cmake --install " + ShellQuote(BuildDir().string()) +
                                 " --prefix " + ShellQuote(prefix_.string()));
    ASSERT_EQ(r.exitCode, 0) << r.output;
  }

  ScopedTempDir tmp_;
  fs::path prefix_ = tmp_.path() / "prefix with space";
  fs::path link_ = prefix_ / "bin/tulm";
};

TEST_F(Installed, ProgramAndItsFilesStandTogetherBehindALink) {
  EXPECT_EQ(ListTree(prefix_ / "lib/tulm"),
            (std::vector<std::string>{"archives.ini", "tulm", "tulm.ctl"}));
  ASSERT_TRUE(fs::is_symlink(fs::symlink_status(link_)));
  EXPECT_EQ(fs::read_symlink(link_), fs::path("../lib/tulm/tulm"));
  EXPECT_EQ(ReadFile(prefix_ / "lib/tulm/tulm.ctl"), ReadFile(DataDir() / "tulm.ctl"));
  EXPECT_EQ(ReadFile(prefix_ / "lib/tulm/archives.ini"), ReadFile(DataDir() / "archives.ini"));
  EXPECT_TRUE(fs::is_regular_file(prefix_ / "share/man/man1/tulm.1"));

  // Started through the link, it finds its control file beside the real
  // program: a mask that matches nothing is a normal, silent run.
  fs::path empty = tmp_.path() / "empty";
  fs::create_directories(empty);
  CommandResult r =
      RunCommand(ShellQuote(link_.string()) + " " + ShellQuote((empty / "*.*").string()), empty);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(r.output.find("not found"), std::string::npos) << r.output;
}

TEST_F(Installed, ConvertsThroughTheLinkWithTheShippedDefinitions) {
  for (const char* tool : {"7z", "zip", "unzip"})
    if (!HaveTool(tool)) GTEST_SKIP() << "needs the archiver " << tool << ", which is missing";
  fs::path folder = tmp_.path() / "data";
  fs::path source = folder / "OLD.ARJ";
  WriteFile(source, ReadFile(FixturesDir() / "made/arj/default.arj"));
  SetFileMode(source, 0644);

  CommandResult r =
      RunCommand("tulm '*.*'", folder,
                 {"PATH=" + (prefix_ / "bin").string() + ":" + std::string(getenv("PATH"))});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("[OLD.ARJ] -> [OLD.zip] done!"), std::string::npos) << r.output;
  EXPECT_EQ(ListTree(folder), std::vector<std::string>{"OLD.zip"});
  CommandResult t = RunCommand("unzip -tqq OLD.zip", folder);
  EXPECT_EQ(t.exitCode, 0) << t.output;
}

TEST_F(Installed, ManualPageRendersWithoutWarnings) {
  if (!HaveTool("man")) GTEST_SKIP() << "needs man (man-db), which is missing";
  std::string page = ShellQuote((prefix_ / "share/man/man1/tulm.1").string());
  CommandResult warnings = RunCommand("man --warnings -l " + page + " 2>&1 >/dev/null");
  EXPECT_EQ(warnings.exitCode, 0);
  EXPECT_EQ(warnings.output, "");
  CommandResult text = RunCommand("man -l " + page + " 2>/dev/null", {}, {"MANWIDTH=80"});
  EXPECT_EQ(text.exitCode, 0) << text.output;
  for (const char* part : {"NAME", "SYNOPSIS", "tulm [/r] [/n] [/k] filemask", "EXIT STATUS"})
    EXPECT_NE(text.output.find(part), std::string::npos) << part << "\n" << text.output;
}

}  // namespace
}  // namespace tulm::test
