// The command line as a user types it: help and version, both spellings of
// the switches, "--", the list run, and the run's summary line.

#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pipeline_fixture.h"
#include "test_support.h"

namespace tulm::test {
namespace {

std::string Joined(const std::vector<std::string>& params) {
  std::string s;
  for (const std::string& p : params) s += "<" + p + ">";
  return s;
}

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Help and version answer wherever they stand and convert nothing; an
// unknown switch before the mask ends the run with the usage text.
TEST_F(PipelineTest, HelpVersionAndUnknownSwitchesConvertNothing) {
  Install("");
  MakeArchive(data_ / "A.ARJ", "ARJ", {{"a.txt", "a"}});
  const std::string source = ReadFile(data_ / "A.ARJ");
  struct Case {
    std::vector<std::string> params;
    int exitCode;
    std::string pattern;  // the whole output
  };
  const std::string banner = "\nDorsk's archive converter v0\\.4\n[^\n]*\n\n";
  const std::string usage = "usage: tulm \\[/r\\] \\[/n\\] \\[/k\\] <filemask>\n[^]*";
  const Case cases[] = {
      {{"--help"}, 0, banner + usage},
      {{"--help", "*.ARJ"}, 0, banner + usage},
      {{"/r", "-h", "*.ARJ"}, 0, banner + usage},
      {{"*.ARJ", "/?"}, 0, banner + usage},
      {{"--version"}, 0, "tulm [0-9.]+\n"},
      {{"/n", "--version", "*.ARJ"}, 0, "tulm [0-9.]+\n"},
      {{"-x", "*.ARJ"}, 1, banner + "unknown switch \\[-x\\]\n" + usage + "\nexiting...\n"},
      {{"/r", "-rn", "*.ARJ"}, 1, banner + "unknown switch \\[-rn\\]\n" + usage + "\nexiting...\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Joined(c.params));
    CommandResult r = Run(c.params);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_TRUE(std::regex_match(r.output, std::regex(c.pattern))) << r.output;
    EXPECT_EQ(ReadFile(data_ / "A.ARJ"), source);
    EXPECT_FALSE(fs::exists(data_ / "A.ZIP"));
    EXPECT_EQ(ArchiverLog(), "");
  }
}

// -r, -n and -k do what /r, /n and /k do: walk below, convert the archive
// inside, give the new archive the time of now.
TEST_F(PipelineTest, DashSwitchesMeanWhatSlashSwitchesMean) {
  Install("KeepTime yes\n");
  MakeArchive(data_ / "inner", "ARJ", {{"x.txt", "x"}});
  const std::string inner = ReadFile(data_ / "inner");
  fs::remove(data_ / "inner");
  MakeArchive(data_ / "sub" / "OUTER.ARJ", "ARJ", {{"IN.ARJ", inner}});
  SetMtime(data_ / "sub" / "OUTER.ARJ", 1000000000);

  CommandResult r = Run({"-r", "-N", "-k", "*.ARJ"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  ASSERT_TRUE(fs::exists(data_ / "sub" / "OUTER.ZIP")) << r.output;
  FileMap contents = Contents(data_ / "sub" / "OUTER.ZIP");
  ASSERT_EQ(contents.count("IN.ZIP"), 1u) << r.output;
  EXPECT_NE(GetTimes(data_ / "sub" / "OUTER.ZIP").mtimeSec, 1000000000);
}

// After "--" the next parameter is the mask, even one that begins with "-".
TEST_F(PipelineTest, DoubleDashEndsTheSwitches) {
  Install("");
  MakeArchive(data_ / "-x.ARJ", "ARJ", {{"a.txt", "a"}});
  CommandResult r = Run({"--", "-x.ARJ"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(OutputLines(r.output), (std::vector<std::string>{"processing folder [" + Folder() + "]",
                                                             "[-x.ARJ] -> [-x.ZIP] done!"}));
  EXPECT_EQ(Contents(data_ / "-x.ZIP"), (FileMap{{"a.txt", "a"}}));
}

// A list run walks as a conversion would and names what it would convert,
// then counts it per type; it writes nothing and runs no archiver.
TEST_F(PipelineTest, ListRunNamesWhatWouldBeConvertedAndChangesNothing) {
  Install("FileList FILES.BBS\n");
  MakeArchive(data_ / "A.ARJ", "ARJ", {{"a.txt", "a"}});
  MakeArchive(data_ / "sub" / "B.ARJ", "ARJ", {{"b.txt", "b"}});
  MakeArchive(data_ / "C.ZIP", "ZIP", {{"c.txt", "c"}});
  MakeArchive(data_ / ".hidden" / "D.ARJ", "ARJ", {{"d.txt", "d"}});
  WriteFile(data_ / "note.txt", "not an archive");
  WriteFile(data_ / "FILES.BBS", "A.ARJ  first\n");
  const std::vector<std::string> before = ListTree(data_);

  struct Case {
    std::vector<std::string> params;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {{"-l", "*.*"}, {"[" + InData("A.ARJ") + "] ARJ", "ARJ: 1", "1 to convert"}},
      {{"/L", "/r", "*.*"},
       {"[" + InData("A.ARJ") + "] ARJ", "[" + InData("sub/B.ARJ") + "] ARJ", "ARJ: 2",
        "2 to convert"}},
      {{"-l", "*.txt"}, {"0 to convert"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Joined(c.params));
    CommandResult r = Run(c.params);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(OutputLines(r.output), c.lines);
    EXPECT_EQ(SummaryOf(r.output), "");
    EXPECT_EQ(ListTree(data_), before);
    EXPECT_EQ(ArchiverLog(), "");
  }
}

// One line after the last archive counts what the run did; nested runs,
// which print no banner either, add no line of their own but a part of it.
TEST_F(PipelineTest, SummaryCountsConvertedMistakesAndPassedOver) {
  Install("");
  Hook("ARJ-x", "case \"$1\" in *BAD*) exit 2;; esac");
  MakeArchive(data_ / "inner", "ARJ", {{"x.txt", "x"}});
  const std::string inner = ReadFile(data_ / "inner");
  fs::remove(data_ / "inner");
  MakeArchive(data_ / "A.ARJ", "ARJ", {{"a.txt", std::string(5000, 'a')}, {"IN.ARJ", inner}});
  MakeArchive(data_ / "BAD.ARJ", "ARJ", {{"b.txt", "b"}});
  MakeArchive(data_ / "C.ARJ", "ARJ", {{"c.txt", "c"}});
  WriteFile(data_ / "C.ZIP", "already there");
  const auto oldSize = fs::file_size(data_ / "A.ARJ");

  CommandResult r = Run({"/n", "*.ARJ"});
  EXPECT_EQ(r.exitCode, 2) << r.output;
  ASSERT_TRUE(fs::exists(data_ / "A.ZIP")) << r.output;
  const auto newSize = fs::file_size(data_ / "A.ZIP");
  auto grouped = [](std::uintmax_t n) {
    std::string digits = std::to_string(n), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
      if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
      out += digits[i];
    }
    return out;
  };
  EXPECT_EQ(SummaryOf(r.output),
            "1 converted, 1 mistake, 1 passed over; " + grouped(oldSize) + " -> " +
                grouped(newSize) +
                " bytes; inside archives: 1 converted, 0 mistakes, 0 passed over")
      << r.output;
  EXPECT_EQ(Count(r.output, "Dorsk's archive converter"), 1u) << r.output;
  EXPECT_EQ(Count(r.output, " passed over; "), 1u) << r.output;
}

// What the nested runs did is counted as its own part of the summary: an
// inner archive whose new name is taken is passed over and leaves the outer
// archive converted; one that fails makes the exit code 2 and shows as a
// mistake inside. A fatal end prints no summary.
TEST_F(PipelineTest, SummaryCountsWhatTheNestedRunsDid) {
  MakeArchive(data_ / "inner", "ARJ", {{"x.txt", "x"}});
  const std::string inner = ReadFile(data_ / "inner");
  fs::remove(data_ / "inner");
  const FileMap clash = {{"CLASH.arj", inner}, {"CLASH.ZIP", "taken"}};
  struct Case {
    const char* name;
    std::string ctl;
    FileMap files;
    int exitCode;
    std::string summary;  // bytes left out
  };
  const Case cases[] = {
      {"one fails",
       "",
       {{"BAD.arj", inner}},
       2,
       "1 converted, 0 mistakes, 0 passed over; inside archives: 0 converted, 1 mistake, "
       "0 passed over"},
      {"one clashes, one converts",
       "",
       {{"GOOD.arj", inner}, *clash.begin(), *clash.rbegin()},
       0,
       "1 converted, 0 mistakes, 0 passed over; inside archives: 1 converted, 0 mistakes, "
       "1 passed over"},
      {"one clashes, one fails",
       "",
       {{"BAD.arj", inner}, *clash.begin(), *clash.rbegin()},
       2,
       "1 converted, 0 mistakes, 0 passed over; inside archives: 0 converted, 1 mistake, "
       "1 passed over"},
      {"one fails under StopOnError", "StopOnError yes\n", {{"BAD.arj", inner}}, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(data_);
    fs::remove_all(bin_);
    Install(c.ctl);
    Hook("ARJ-x", "case \"$1\" in *BAD.arj) exit 2;; esac");
    MakeArchive(data_ / "OUTER.ARJ", "ARJ", c.files);
    CommandResult r = Run({"/n", "*.*"});
    EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
    EXPECT_EQ(std::regex_replace(SummaryOf(r.output), std::regex("; [0-9,]+ -> [0-9,]+ bytes"), ""),
              c.summary)
        << r.output;
    if (c.exitCode == 1) {
      EXPECT_EQ(Count(r.output, " passed over"), 0u) << r.output;
      continue;
    }
    // The new archive holds what the nested run left, and nothing of the
    // report it handed back.
    FileMap outer = Contents(data_ / "OUTER.ZIP");
    EXPECT_EQ(outer.count("CLASH.arj"), c.files.count("CLASH.arj")) << r.output;
    EXPECT_EQ(outer.count("BAD.arj"), c.files.count("BAD.arj")) << r.output;
    EXPECT_EQ(outer.size(), c.files.size()) << r.output;
    EXPECT_EQ(ListTree(data_), std::vector<std::string>{"OUTER.ZIP"});
  }
}

}  // namespace
}  // namespace tulm::test
