// The command line as a user types it: help and version, both spellings of
// the switches, "--", the list run, and the run's summary line.

#include <algorithm>
#include <cstdio>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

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
  const std::string usage = "usage: tulm \\[/r\\] [^\n]* <mask, file or folder>\\.\\.\\.\n[^]*";
  const Case cases[] = {
      {{"--help"}, 0, banner + usage},
      {{"--help", "*.ARJ"}, 0, banner + usage},
      {{"/r", "-h", "*.ARJ"}, 0, banner + usage},
      {{"*.ARJ", "/?"}, 0, banner + usage},
      {{"--version"}, 0, "tulm [0-9.]+\n"},
      {{"/n", "--version", "*.ARJ"}, 0, "tulm [0-9.]+\n"},
      {{"-x", "*.ARJ"}, 1, banner + "unknown switch \\[-x\\]\n" + usage + "\nexiting...\n"},
      {{"/r", "-rx", "*.ARJ"}, 1, banner + "unknown switch \\[-rx\\]\n" + usage + "\nexiting...\n"},
      {{"-r"}, 1, banner + "no mask, file or folder given\n" + usage + "\nexiting...\n"},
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

// -r, -n and -k, bundled or long, do what /r, /n and /k do: walk below,
// convert the archive inside, give the new archive the time of now.
TEST_F(PipelineTest, DashSwitchesMeanWhatSlashSwitchesMean) {
  Install("KeepTime yes\n");
  MakeArchive(data_ / "inner", "ARJ", {{"x.txt", "x"}});
  const std::string inner = ReadFile(data_ / "inner");
  fs::remove(data_ / "inner");
  const std::vector<std::string> spellings[] = {
      {"-r", "-N", "-k", "*.ARJ"},
      {"-rNk", "*.ARJ"},
      {"--recursive", "--nested", "--no-keep-time", "-j", "2", "*.ARJ"},
  };
  for (const auto& params : spellings) {
    SCOPED_TRACE(Joined(params));
    fs::remove_all(data_);
    MakeArchive(data_ / "sub" / "OUTER.ARJ", "ARJ", {{"IN.ARJ", inner}});
    SetMtime(data_ / "sub" / "OUTER.ARJ", 1000000000);

    CommandResult r = Run(params);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    ASSERT_TRUE(fs::exists(data_ / "sub" / "OUTER.ZIP")) << r.output;
    FileMap contents = Contents(data_ / "sub" / "OUTER.ZIP");
    ASSERT_EQ(contents.count("IN.ZIP"), 1u) << r.output;
    EXPECT_NE(GetTimes(data_ / "sub" / "OUTER.ZIP").mtimeSec, 1000000000);
  }
}

// Every operand is converted, in the order given: names the shell
// expanded, a folder (every file in it, below it only with -r), a mask.
TEST_F(PipelineTest, EveryOperandIsConverted) {
  Install("");
  struct Case {
    std::vector<std::string> params;
    std::vector<std::string> converted;  // new archives, relative to the data folder
  };
  const Case cases[] = {
      {{"C.ARJ", "A.ARJ", "B.ARJ"}, {"A.ZIP", "B.ZIP", "C.ZIP"}},
      {{"dir"}, {"dir/D.ZIP"}},
      {{"-r", "dir/"}, {"dir/D.ZIP", "dir/sub/E.ZIP"}},
      {{"dir/sub", "A.*"}, {"A.ZIP", "dir/sub/E.ZIP"}},
      {{"*.lzh"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Joined(c.params));
    fs::remove_all(data_);
    for (const char* name : {"A.ARJ", "B.ARJ", "C.ARJ", "dir/D.ARJ", "dir/sub/E.ARJ"})
      MakeArchive(data_ / name, "ARJ", {{"x.txt", name}});
    CommandResult r = Run(c.params);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::vector<std::string> made;
    for (const std::string& path : ListTree(data_))
      if (path.size() > 4 && path.substr(path.size() - 4) == ".ZIP") made.push_back(path);
    EXPECT_EQ(made, c.converted) << r.output;
    EXPECT_EQ(SummaryOf(r.output).substr(0, 2), std::to_string(c.converted.size()) + " ")
        << r.output;
  }
  // In the order given.
  fs::remove_all(data_);
  for (const char* name : {"A.ARJ", "B.ARJ"}) MakeArchive(data_ / name, "ARJ", {{"x.txt", name}});
  CommandResult r = Run({"B.ARJ", "A.ARJ"});
  EXPECT_LT(r.output.find("[B.ARJ] -> [B.ZIP] done!"), r.output.find("[A.ARJ] -> [A.ZIP] done!"))
      << r.output;
}

// An operand that names nothing ends the run before anything is converted,
// with a line on standard output and standard error each.
TEST_F(PipelineTest, OperandNamingNothingConvertsNothing) {
  Install("");
  MakeArchive(data_ / "A.ARJ", "ARJ", {{"x.txt", "x"}});
  const std::string source = ReadFile(data_ / "A.ARJ");
  const std::string missingFolder = (tmp_.path() / "nonexist" / "*.*").string();
  const std::vector<std::string> cases[] = {
      {"A.ARJ", "MISSING.ARJ"},
      {missingFolder, "A.ARJ"},
  };
  for (const auto& params : cases) {
    SCOPED_TRACE(Joined(params));
    std::string command = ShellQuote(exe_.string());
    for (const std::string& p : params) command += " " + ShellQuote(p);
    CommandResult r = RunCommand(command + " 2>err", data_);
    EXPECT_EQ(r.exitCode, 1) << r.output;
    const std::string& missing = params[0] == "A.ARJ" ? params[1] : params[0];
    EXPECT_NE(r.output.find("not found [" + missing + "]\n"), std::string::npos) << r.output;
    EXPECT_EQ(ReadFile(data_ / "err"), "not found [" + missing + "]\n");
    EXPECT_EQ(ReadFile(data_ / "A.ARJ"), source);
    EXPECT_EQ(ArchiverLog(), "");
    fs::remove(data_ / "err");
  }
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

// A control file of one's own (--config, or $TULM_CONFIG) and a target
// type picked by its section name (--to) hold for the nested runs too.
TEST_F(PipelineTest, ConfigAndTargetTypeOfOnesOwn) {
  Install("");
  const fs::path own = tmp_.path() / "own.ctl";
  WriteFile(own, "Archives archives.ini\nDeleteFile *.bak\n");
  MakeArchive(data_ / "inner", "ARJ", {{"x.txt", "x"}, {"x.bak", "b"}});
  const std::string inner = ReadFile(data_ / "inner");
  fs::remove(data_ / "inner");
  auto innerOf = [this](const fs::path& outer, const std::string& name) {
    WriteFile(tmp_.path() / "inner-copy", Contents(outer)[name]);
    return Contents(tmp_.path() / "inner-copy");
  };

  MakeArchive(data_ / "OUTER.ARJ", "ARJ", {{"IN.ARJ", inner}, {"y.bak", "b"}});
  CommandResult r = Run({"--config", own.string(), "-n", "*.ARJ"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  FileMap outer = Contents(data_ / "OUTER.ZIP");
  EXPECT_EQ(outer.count("y.bak"), 0u) << r.output;
  EXPECT_EQ(innerOf(data_ / "OUTER.ZIP", "IN.ZIP"), (FileMap{{"x.txt", "x"}})) << r.output;

  r = Run({"--help"}, {"TULM_CONFIG=" + own.string()});
  EXPECT_NE(r.output.find("\nSettings: " + own.string() + "\n"), std::string::npos) << r.output;

  fs::remove_all(data_);
  MakeArchive(data_ / "OUTER.ZIP", "ZIP", {{"IN.ARJ", inner}});
  r = Run({"--to=arj", "-n", "OUTER.ZIP"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(ListTree(data_), std::vector<std::string>{"OUTER.ARJ"}) << r.output;
  EXPECT_EQ(innerOf(data_ / "OUTER.ARJ", "IN.ARJ"), (FileMap{{"x.txt", "x"}, {"x.bak", "b"}}))
      << r.output;

  r = Run({"--to", "RAR", "OUTER.ARJ"});
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_NE(r.output.find("no type [RAR] in archives file ["), std::string::npos) << r.output;
  EXPECT_EQ(ListTree(data_), std::vector<std::string>{"OUTER.ARJ"});
}

// What the archivers say is kept with their archive: shown, indented,
// only under its mistake line (with one job or several), always with -v,
// which also shows each command; -q leaves only mistakes and the summary.
// A scanner's findings are always shown, under the archive's name.
TEST_F(PipelineTest, ArchiversOutputGoesWithItsArchive) {
  const std::string scan = (bin_ / "scanner").string();
  struct Case {
    std::vector<std::string> params;
    std::string jobs;
    std::vector<std::string> lines;  // without the banner
  };
  const std::string bad = "[" + InData("BAD.ARJ") + "]";
  const std::vector<std::string> mistake = {"extraction mistake on " + bad + ". next archive!",
                                            "    noise of BAD.ARJ",
                                            "    ERROR: Data Error : BAD.ARJ"};
  auto joined = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const std::string summaryStart = "1 converted, 1 mistake, 0 passed over; ";
  const Case cases[] = {
      {{"*.ARJ"},
       "1",
       joined(joined({"processing folder [" + Folder() + "]"}, mistake),
              {"scan of [GOOD.ARJ]:", "    FOUND: x.txt", "[GOOD.ARJ] -> [GOOD.ZIP] done!"})},
      {{"*.ARJ"},
       "2",
       joined(joined({"processing folder [" + Folder() + "]"}, mistake),
              {"scan of [GOOD.ARJ]:", "    FOUND: x.txt", "[GOOD.ARJ] -> [GOOD.ZIP] done!"})},
      {{"-q", "*.ARJ"}, "1", joined(mistake, {"scan of [GOOD.ARJ]:", "    FOUND: x.txt"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Joined(c.params) + " jobs " + c.jobs);
    fs::remove_all(data_);
    fs::remove_all(bin_);
    Install("Jobs " + c.jobs + "\nScan " + scan + " @Folder\n");
    WriteScript(bin_ / "scanner", "[ -f \"$1/x.txt\" ] && echo 'FOUND: x.txt'\nexit 0\n");
    Hook("ARJ-x",
         "echo \"noise of $(basename \"$1\")\"; case \"$1\" in *BAD*) echo \"ERROR: Data Error : "
         "$(basename \"$1\")\" >&2; exit 2;; esac");
    MakeArchive(data_ / "BAD.ARJ", "ARJ", {{"y.txt", "y"}});
    MakeArchive(data_ / "GOOD.ARJ", "ARJ", {{"x.txt", "x"}});
    CommandResult r = Run(c.params);
    EXPECT_EQ(r.exitCode, 2) << r.output;
    EXPECT_EQ(SummaryOf(r.output).substr(0, summaryStart.size()), summaryStart) << r.output;
    EXPECT_EQ(OutputLines(r.output), c.lines) << r.output;
    if (c.params[0] == "-q") {
      EXPECT_EQ(r.output.find("Dorsk's"), std::string::npos) << r.output;
    }
  }

  // -v: each command as it starts, and what every archiver said.
  fs::remove(data_ / "GOOD.ZIP");
  MakeArchive(data_ / "GOOD.ARJ", "ARJ", {{"x.txt", "x"}});
  CommandResult r = Run({"-v", "GOOD.ARJ"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("\nrun: "), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("done!\n    noise of GOOD.ARJ\n"), std::string::npos) << r.output;
}

// --log appends every line the run (and its nested runs) prints, each
// after its time, and what every archiver said, shown or not.
TEST_F(PipelineTest, LogKeepsEveryLineAndEveryArchiversWords) {
  Install("");
  Hook("ARJ-x", "echo \"noise of $(basename \"$1\")\"");
  MakeArchive(data_ / "inner", "ARJ", {{"x.txt", "x"}});
  const std::string inner = ReadFile(data_ / "inner");
  fs::remove(data_ / "inner");
  MakeArchive(data_ / "OUTER.ARJ", "ARJ", {{"IN.ARJ", inner}});
  const fs::path log = tmp_.path() / "run.log";
  WriteFile(log, "earlier\n");

  CommandResult r = Run({"--log", log.string(), "-n", "OUTER.ARJ"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  std::vector<std::string> lines;
  std::istringstream in(ReadFile(log));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "earlier");
  const std::regex stamped("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} (.*)");
  std::vector<std::string> texts;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[i], m, stamped)) << lines[i];
    texts.push_back(m[1]);
  }
  auto has = [&](const std::string& text) { return std::count(texts.begin(), texts.end(), text); };
  EXPECT_EQ(has("[OUTER.ARJ] -> [OUTER.ZIP] done!"), 1) << ReadFile(log);
  EXPECT_EQ(has("[IN.ARJ] -> [IN.ZIP] done!"), 1) << ReadFile(log);
  EXPECT_EQ(has("    noise of OUTER.ARJ"), 1) << ReadFile(log);
  EXPECT_EQ(has("    noise of IN.ARJ"), 1) << ReadFile(log);
  EXPECT_EQ(
      std::count_if(texts.begin(), texts.end(),
                    [&](const std::string& t) { return t.rfind(SummaryOf(r.output), 0) == 0; }),
      1)
      << ReadFile(log);
  // None of it on the console.
  EXPECT_EQ(r.output.find("noise of"), std::string::npos) << r.output;

  r = Run({"--log", (tmp_.path() / "none" / "run.log").string(), "OUTER.ZIP"});
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_NE(r.output.find("cannot open log file ["), std::string::npos) << r.output;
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

// --report writes one JSON object per archive, nested runs' archives
// included, to a file that several runs may append to.
TEST_F(PipelineTest, ReportHasALineOfJsonPerArchive) {
  Install("");
  Hook("ARJ-x", "case \"$1\" in *BAD*) exit 2;; esac");
  MakeArchive(data_ / "inner", "ARJ", {{"x.txt", "x"}});
  const std::string inner = ReadFile(data_ / "inner");
  fs::remove(data_ / "inner");
  MakeArchive(data_ / "A.ARJ", "ARJ", {{"IN.ARJ", inner}, {"a.txt", "a"}});
  MakeArchive(data_ / "BAD.ARJ", "ARJ", {{"b.txt", "b"}});
  MakeArchive(data_ / "C.ARJ", "ARJ", {{"c.txt", "c"}});
  WriteFile(data_ / "C.ZIP", "already there");
  const auto sizeA = static_cast<std::int64_t>(fs::file_size(data_ / "A.ARJ"));
  const fs::path report = tmp_.path() / "report.jsonl";

  CommandResult r = Run({"--report", report.string(), "-n", "*.ARJ"});
  EXPECT_EQ(r.exitCode, 2) << r.output;
  std::map<std::string, nlohmann::json> byName;
  std::istringstream in(ReadFile(report));
  for (std::string line; std::getline(in, line);) {
    nlohmann::json object = nlohmann::json::parse(line, nullptr, false);
    ASSERT_FALSE(object.is_discarded()) << line;
    byName[fs::path(object.value("path", "")).filename().string()] = object;
  }
  ASSERT_EQ(byName.size(), 4u) << ReadFile(report);
  const nlohmann::json& a = byName["A.ARJ"];
  EXPECT_EQ(a["path"], InData("A.ARJ"));
  EXPECT_EQ(a["type"], "ARJ");
  EXPECT_EQ(a["result"], "converted");
  EXPECT_EQ(a["new_path"], InData("A.ZIP"));
  EXPECT_EQ(a["size_before"], sizeA);
  EXPECT_EQ(a["size_after"], static_cast<std::int64_t>(fs::file_size(data_ / "A.ZIP")));
  EXPECT_EQ(a["members"], 2);
  EXPECT_TRUE(a["seconds"].is_number());
  EXPECT_EQ(byName["IN.ARJ"]["result"], "converted");
  EXPECT_EQ(byName["BAD.ARJ"]["result"], "mistake");
  EXPECT_EQ(byName["BAD.ARJ"]["reason"], "extraction mistake");
  EXPECT_EQ(byName["C.ARJ"]["result"], "passed over");
  EXPECT_EQ(byName["C.ARJ"]["reason"], "exists");
}

// On a terminal a status line shows which archive is under way, n of N,
// rewritten in place and taken away before every line; never in output
// that goes elsewhere.
TEST_F(PipelineTest, StatusLineOnATerminalOnly) {
  if (!HaveTool("script")) GTEST_SKIP() << "needs script (bsdutils), which is missing";
  Install("");
  MakeArchive(data_ / "A.ARJ", "ARJ", {{"a.txt", "a"}});
  MakeArchive(data_ / "B.ARJ", "ARJ", {{"b.txt", "b"}});
  WriteFile(data_ / "notes.txt", "no archive");
  const std::string command = ShellQuote(exe_.string()) + " '*.*'";
  CommandResult r = RunCommand("script -qec " + ShellQuote(command) + " /dev/null", data_);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  // In the walk's order, whichever that is.
  for (const char* name : {"A.ARJ", "B.ARJ"}) {
    EXPECT_NE(r.output.find("/2] " + InData(name) + " (ARJ, "), std::string::npos) << r.output;
  }
  EXPECT_NE(r.output.find("\r[1/2] "), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("\r[2/2] "), std::string::npos) << r.output;
  EXPECT_NE(r.output.find(" bytes) unpacking\r"), std::string::npos) << r.output;
  // Taken away before each line: every line of the run starts clean.
  const std::size_t done = r.output.find("[A.ARJ] -> [A.ZIP] done!");
  ASSERT_NE(done, std::string::npos) << r.output;
  EXPECT_EQ(r.output[done - 1], '\r') << r.output;
  EXPECT_NE(r.output.find("\r2 converted, 0 mistakes"), std::string::npos) << r.output;

  fs::remove_all(data_);
  MakeArchive(data_ / "A.ARJ", "ARJ", {{"a.txt", "a"}});
  r = Run({"*.*"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(r.output.find("[1/"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find('\r'), std::string::npos) << r.output;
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
  EXPECT_EQ(Count(r.output, " bytes"), 1u) << r.output;
  // The archives that failed stand just above it, and it ends with the
  // seconds the run took.
  EXPECT_NE(r.output.find("\nfailed: [" + InData("BAD.ARJ") + "] extraction mistake\n" +
                          SummaryOf(r.output)),
            std::string::npos)
      << r.output;
  EXPECT_TRUE(std::regex_search(r.output, std::regex("; [0-9]+ s\n$"))) << r.output;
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
