// The command line as a user types it: help and version, both spellings of
// the switches, "--", the list run, and the run's summary line.

#include <cstdio>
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

// A definitions file of more types than 16 bits count: a type past 32,767
// is found, and one past 65,535 is not taken for another.
TEST_F(PipelineTest, TypesFarDownALongDefinitionsFileAreFound) {
  const std::string arc = (bin_ / "fakearc").string();
  auto fakeType = [&](const std::string& name, const std::string& type, const std::string& hex) {
    return "[" + name + "]\nident=0," + hex + "\nextract=" + arc + " " + type + " x @ArcName\n";
  };
  auto fillers = [](int from, int to) {
    std::string text;
    char ident[16];
    for (int i = from; i < to; ++i) {
      std::snprintf(ident, sizeof ident, "%08X", i);
      text += "[T" + std::to_string(i) + "]\nident=0," + ident + "\n";
    }
    return text;
  };
  // ZIP and ARJ come first; LZH is type 40,000 and the second ARJ type,
  // which wins over the first, is type 70,000.
  extraIni_ = fillers(2, 40000) + fakeType("LZH", "LZH", "4C5A4846414B450A") +
              fillers(40001, 70000) + fakeType("ARJ again", "ARJ", "41524A46414B450A");
  Install("");
  MakeArchive(data_ / "A.ARJ", "ARJ", {{"a.txt", "a"}});
  MakeArchive(data_ / "B.LZH", "LZH", {{"b.txt", "b"}});

  CommandResult r = Run({"-l", "*.*"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(OutputLines(r.output),
            (std::vector<std::string>{"[" + InData("A.ARJ") + "] ARJ again",
                                      "[" + InData("B.LZH") + "] LZH", "LZH: 1", "ARJ again: 1",
                                      "2 to convert"}));
  r = Run({"*.*"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(Contents(data_ / "A.ZIP"), (FileMap{{"a.txt", "a"}}));
  EXPECT_EQ(Contents(data_ / "B.ZIP"), (FileMap{{"b.txt", "b"}}));
}

// One line after the last archive counts what the run did; nested runs,
// which print no banner either, add none of their own.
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
  EXPECT_EQ(SummaryOf(r.output), "1 converted, 1 mistake, 1 passed over; " + grouped(oldSize) +
                                     " -> " + grouped(newSize) + " bytes")
      << r.output;
  EXPECT_EQ(Count(r.output, "Dorsk's archive converter"), 1u) << r.output;
  EXPECT_EQ(Count(r.output, " passed over; "), 1u) << r.output;
}

// An archive whose inner archive failed is converted and still a mistake,
// so the summary agrees with the exit code; a fatal end prints no summary.
TEST_F(PipelineTest, SummaryAgreesWithTheExitCode) {
  MakeArchive(data_ / "bad", "ARJ", {{"x.txt", "x"}});
  const std::string bad = ReadFile(data_ / "bad");
  fs::remove(data_ / "bad");
  struct Case {
    std::string ctl;
    int exitCode;
    std::string summary;
  };
  const Case cases[] = {
      {"", 2, "1 converted, 1 mistake, 0 passed over; "},
      {"StopOnError yes\n", 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ctl);
    fs::remove_all(data_);
    fs::remove_all(bin_);
    Install(c.ctl);
    Hook("ARJ-x", "case \"$1\" in *BAD.arj) exit 2;; esac");
    MakeArchive(data_ / "OUTER.ARJ", "ARJ", {{"BAD.arj", bad}});
    CommandResult r = Run({"/n", "*.*"});
    EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
    EXPECT_EQ(SummaryOf(r.output).substr(0, c.summary.size()), c.summary) << r.output;
    if (c.summary.empty()) {
      EXPECT_EQ(Count(r.output, " passed over; "), 0u) << r.output;
    }
  }
}

}  // namespace
}  // namespace tulm::test
