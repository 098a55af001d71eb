// The driver's frame run end to end: the command line, the control file,
// the definitions file, the walk, and the description files kept per folder.

#include <algorithm>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pipeline_fixture.h"
#include "test_support.h"

namespace tulm::test {
namespace {

const std::string kBannerLines =
    "\n"
    "Dorsk's archive converter v0.4\n"
    "(c) Dorsk. Free to use and to pass on, with no warranty of any kind.\n"
    "\n";

// A target type that can pack: one that cannot would end the run at start.
const std::string kIni = "[ZIP]\nextension=ZIP\nident=0,504B0304\nadd=zip -r @ArcName .\n";

// The usage text, which names the control file beside the real program.
const std::string kNothingDone = "0 converted, 0 mistakes, 0 passed over; 0 -> 0 bytes\n";

// The output without the seconds that close the summary, which no test can
// know.
std::string WithoutSeconds(const std::string& output) {
  return std::regex_replace(output, std::regex("; [0-9,]+ s\n"), "\n");
}

std::string Quoted(const fs::path& exe, const std::vector<std::string>& params) {
  std::string cmd = ShellQuote(exe.string());
  for (const std::string& p : params) cmd += " " + ShellQuote(p);
  return cmd;
}

// Without an operand (a lone switch is none) the run says so, shows the
// usage with the control file in force, and ends; nothing is converted.
TEST(Driver, NoOperandGivesTheUsage) {
  ScopedTempDir dir;
  fs::path exe = InstallTulm(dir.path(), "Archives archives.ini\n", kIni);
  WriteFile(dir.path() / "r", "a file named like the switch");
  const std::string settings =
      "\nSettings: " + (fs::canonical(dir.path()) / "tulm.ctl").string() + "\n";
  const std::vector<std::string> cases[] = {{}, {"--"}, {"/r"}, {"/R", "-n", "--list"}};
  for (const auto& params : cases) {
    SCOPED_TRACE(params.size());
    CommandResult r = RunCommand(Quoted(exe, params), dir.path());
    EXPECT_EQ(r.exitCode, 1);
    const std::string head = kBannerLines + "no mask, file or folder given\nusage: tulm ";
    EXPECT_EQ(r.output.substr(0, head.size()), head) << r.output;
    EXPECT_NE(r.output.find(settings), std::string::npos) << r.output;
    EXPECT_EQ(r.output.substr(r.output.size() - 12), "\nexiting...\n") << r.output;
    EXPECT_EQ(ReadFile(dir.path() / "r"), "a file named like the switch");
  }
}

TEST(Driver, MissingControlOrDefinitionsFileEndsTheRun) {
  ScopedTempDir dir;
  fs::path exe = InstallTulm(dir.path(), "Archives none.ini\n", kIni);
  // The program looks beside its real path.
  fs::path real = fs::canonical(dir.path());

  CommandResult r = RunCommand(Quoted(exe, {"*.*"}), dir.path());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.output, kBannerLines + "canot open archives file [" + (real / "none.ini").string() +
                          "]\nexiting...\n");

  fs::remove(dir.path() / "tulm.ctl");
  r = RunCommand(Quoted(exe, {"*.*"}), dir.path());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.output, kBannerLines + "config file [" + (real / "tulm.ctl").string() +
                          "] not found\nexiting...\n");
}

TEST(Driver, WrongLinesAreReportedAndTheRunGoesOn) {
  ScopedTempDir dir;
  fs::path exe = InstallTulm(dir.path(),
                             "Archives archives.ini\n"
                             "KeepTime yes\n"
                             "Recurse=yes\n"
                             "; a comment\n"
                             "\n"
                             "Nested no\n"
                             "no such keyword\n",
                             kIni);
  WriteFile(dir.path() / "work" / "a.txt", "x");
  fs::path real = fs::canonical(dir.path());
  std::string ctl = (real / "tulm.ctl").string();
  CommandResult r = RunCommand(Quoted(exe, {"*.txt"}), dir.path() / "work");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(WithoutSeconds(r.output), kBannerLines + "wrong line [#3] in [" + ctl +
                                          "]\nwrong line [#7] in [" + ctl +
                                          "]\npause (3 seconds)...\nprocessing folder [" +
                                          (real / "work").string() + "]\n" + kNothingDone);
}

// A lone switch is no mask: on POSIX "/r" would otherwise name the root
// folder's "r" and, with /r, walk the whole file system.
// Folder lines of a run, as paths relative to the data folder ("" for it).
std::vector<std::string> FolderLines(const std::string& output, const fs::path& data) {
  std::vector<std::string> folders;
  const std::string head = "processing folder [", root = fs::canonical(data).string();
  for (const std::string& line : OutputLines(output)) {
    if (line.rfind(head, 0) != 0) continue;
    std::string folder = line.substr(head.size(), line.size() - head.size() - 1);
    EXPECT_EQ(folder.rfind(root, 0), 0u) << line;
    folders.push_back(folder.size() > root.size() ? folder.substr(root.size() + 1) : "");
  }
  return folders;
}

TEST_F(PipelineTest, WalkVisitsEveryFolderOnceDepthFirst) {
  Install("");
  ScopedTempDir outside;
  for (const char* f : {"f.txt", "one/f.txt", "one/two/.hidden", "one/two/three/f.txt",
                        "four/f.txt", "four/five/f.txt", ".git/f.txt", "empty/six/f.txt"})
    WriteFile(data_ / f, "x");
  WriteFile(outside.path() / "f.txt", "x");
  MakeSymlink(data_, data_ / "one" / "loop");
  MakeSymlink(outside.path(), data_ / "four" / "away");

  CommandResult r = Run({"/r", "*.*"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  std::vector<std::string> seen = FolderLines(r.output, data_);
  std::vector<std::string> sorted = seen;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<std::string>{"", "empty/six", "four", "four/five", "one",
                                              "one/two", "one/two/three"}))
      << r.output;
  // Each folder's subtree is one run of lines that starts with the folder.
  for (std::size_t i = 0; i < seen.size(); ++i) {
    std::string prefix = seen[i].empty() ? "" : seen[i] + "/";
    std::size_t end = i + 1;
    while (end < seen.size() && seen[end].rfind(prefix, 0) == 0) ++end;
    for (std::size_t j = end; j < seen.size(); ++j)
      EXPECT_NE(seen[j].rfind(prefix, 0), 0u) << seen[j] << " apart from " << seen[i];
    for (std::size_t j = 0; j < i; ++j)
      EXPECT_FALSE(!prefix.empty() && seen[j].rfind(prefix, 0) == 0) << seen[j];
  }
}

// The folder part of the mask is made absolute whatever its form.
TEST_F(PipelineTest, MaskFolderBecomesAbsolute) {
  Install("");
  WriteFile(data_ / "sub" / "-f.txt", "x");
  const std::string expected =
      "processing folder [" + (fs::canonical(data_) / "sub").string() + "]";
  const std::string masks[] = {"sub/*.txt", "./sub/../sub/*.txt", "../data/sub/*.txt",
                               (data_ / "sub/*.txt").string()};
  for (const std::string& mask : masks) {
    SCOPED_TRACE(mask);
    CommandResult r = Run({mask});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(OutputLines(r.output), std::vector<std::string>{expected});
  }
}

// Lists are written back when the walk leaves a folder and at the end of
// the run, to the file that holds them whatever its case; a folder's
// entries are renamed in place.
TEST_F(PipelineTest, DescriptionFilesKeptInEveryFolder) {
  Install("FileList FILES.BBS\n");
  for (const char* name : {"A.ARJ", "B.ARJ", "C.ARJ", "sub/D.ARJ"})
    MakeArchive(data_ / name, "ARJ", {{"x.txt", name}});
  const char* listName = "files.bbs";  // in small letters on disk
  WriteFile(data_ / listName,
            "A.ARJ first\r\nA.TXT text\r\nB.ARJ second\r\n >more\r\nC.ARJ third\r\n");
  WriteFile(data_ / "sub" / "FILES.BBS", "D.ARJ fourth\n");

  CommandResult r = Run({"/r", "*.ARJ"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(ReadFile(data_ / listName),
            "A.ZIP first\r\nA.TXT text\r\nB.ZIP second\r\n >more\r\nC.ZIP third\r\n");
  EXPECT_EQ(ReadFile(data_ / "sub" / "FILES.BBS"), "D.ZIP fourth\n");
  std::vector<std::string> tree = ListTree(data_);
  EXPECT_EQ(std::count(tree.begin(), tree.end(), "FILES.BBS"), 0) << "a list file was created";
}

// A fatal end writes nothing more: the list holds the renames of the
// archives converted before it and nothing else.
TEST_F(PipelineTest, FatalEndLeavesTheDescriptionFileAlone) {
  Install("StopOnError yes\nFileList files.bbs\n");
  for (const char* name : {"A.ARJ", "B.ARJ"}) MakeArchive(data_ / name, "ARJ", {{"x.txt", name}});
  WriteFile(data_ / "files.bbs", "A.ARJ first\r\nB.ARJ second\r\n");
  // The second extraction fails, whichever archive it is.
  std::string count = ShellQuote((tmp_.path() / "count").string());
  Hook("ARJ-x", "n=$(cat " + count + " 2>/dev/null || echo 0); echo $((n+1)) > " + count +
                    "; [ $n -ge 1 ] && exit 2; exit 0");

  CommandResult r = Run({"*.ARJ"});
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_EQ(OutputLines(r.output).back(), "exiting...");
  std::string list = ReadFile(data_ / "files.bbs");
  EXPECT_TRUE(list == "A.ZIP first\r\nB.ARJ second\r\n" ||
              list == "A.ARJ first\r\nB.ZIP second\r\n")
      << list;
}

}  // namespace
}  // namespace tulm::test
