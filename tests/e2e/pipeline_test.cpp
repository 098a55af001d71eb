// The road of one archive: conversion, replacement and the failures of each
// step, seen from outside through the built program.

#include <algorithm>

#include "pipeline_fixture.h"

namespace tulm::test {
namespace {

const FileMap kOldFiles = {{"a.txt", "alpha\n"}, {"sub/b.txt", "beta\n"}};

TEST_F(PipelineTest, ConvertsTheOneArchiveOfAFolderAndSkipsEverythingElse) {
  Install("");
  MakeArchive(data_ / "OLD.ARJ", "ARJ", kOldFiles);
  WriteFile(data_ / "README.TXT", "read me\n");
  MakeArchive(data_ / "NEW.ZIP", "ZIP", {{"n.txt", "n\n"}});
  std::string newZip = ReadFile(data_ / "NEW.ZIP");

  CommandResult r = Run({"*.*"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(OutputLines(r.output), (std::vector<std::string>{
                                       "processing folder [" + Folder() + "]",
                                       "[OLD.ARJ] -> [OLD.ZIP] done!",
                                   }));
  EXPECT_FALSE(fs::exists(data_ / "OLD.ARJ"));
  EXPECT_EQ(TypeOf(data_ / "OLD.ZIP"), "ZIPFAKE\n");
  EXPECT_EQ(Contents(data_ / "OLD.ZIP"), kOldFiles);
  EXPECT_EQ(ReadFile(data_ / "NEW.ZIP"), newZip);
  EXPECT_EQ(ReadFile(data_ / "README.TXT"), "read me\n");
  EXPECT_TRUE(WorkFolders(data_).empty());
  EXPECT_EQ(ArchiverLog(), "ARJ x 3\nZIP a 3\nZIP t 3\n");

  // A second walk meets the new OLD.ZIP and leaves it alone.
  r = Run({"*.*"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(OutputLines(r.output),
            (std::vector<std::string>{"processing folder [" + Folder() + "]"}));
  EXPECT_EQ(ArchiverLog(), "ARJ x 3\nZIP a 3\nZIP t 3\n");
}

// Only a real extension is replaced: the ends of "tool-1.2" and "tool-1.3"
// would make them one name, and the second would never be converted. The
// description entries follow the names made.
TEST_F(PipelineTest, ANameLosesOnlyARealExtension) {
  Install("FileList files.bbs\n");
  const std::vector<std::pair<std::string, std::string>> names = {
      {"tool-1.2", "tool-1.2.ZIP"},
      {"tool-1.3", "tool-1.3.ZIP"},
      {"Version 1.0 of my game", "Version 1.0 of my game.ZIP"},
      {"GAMES.ARJ", "GAMES.ZIP"}};
  std::string list;
  for (const auto& [name, converted] : names) {
    MakeArchive(data_ / name, "ARJ", {{"a.txt", name}});
    // A name with a blank cannot stand in a description file.
    if (name.find(' ') == std::string::npos) list += name + " about " + name + "\r\n";
  }
  WriteFile(data_ / "files.bbs", list);

  CommandResult r = Run({"*.*"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  std::vector<std::string> lines = OutputLines(r.output);
  std::string wanted;
  for (const auto& [name, converted] : names) {
    SCOPED_TRACE(name);
    std::string done = "[" + name + "] -> [" + converted + "] done!";
    EXPECT_NE(std::find(lines.begin(), lines.end(), done), lines.end()) << r.output;
    EXPECT_FALSE(fs::exists(data_ / name));
    EXPECT_EQ(Contents(data_ / converted), (FileMap{{"a.txt", name}}));
    if (name.find(' ') == std::string::npos) {
      EXPECT_NE(ReadFile(data_ / "files.bbs").find(converted + " about " + name + "\r\n"),
                std::string::npos)
          << ReadFile(data_ / "files.bbs");
    }
  }
}

TEST_F(PipelineTest, ReplacementFollowsKillExist) {
  struct Case {
    const char* name;
    const char* source;
    bool killExist;
    const char* line;
    bool sourceStays;
  };
  const Case cases[] = {
      // OLD.ZIP already stands beside OLD.ARJ.
      {"exists-kept", "OLD.ARJ", false, "[OLD.ARJ] -> [OLD.ZIP] exists. next archive!", true},
      {"exists-replaced", "OLD.ARJ", true, "[OLD.ARJ] -> [OLD.ZIP] done!", false},
      // An ARJ archive that already carries the target extension: the target
      // is the source itself.
      {"same-kept", "OLD.ZIP", false, "[OLD.ZIP] -> [OLD.ZIP] exists. next archive!", true},
      {"same-replaced", "OLD.ZIP", true, "[OLD.ZIP] -> [OLD.ZIP] done!", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(data_);
    Install(c.killExist ? "KillExist yes\n" : "");
    MakeArchive(data_ / c.source, "ARJ", kOldFiles);
    bool same = std::string(c.source) == "OLD.ZIP";
    if (!same) WriteFile(data_ / "OLD.ZIP", "existing\n");
    std::string source = ReadFile(data_ / c.source);
    std::int64_t sourceMtime = GetTimes(data_ / c.source).mtimeNsec;
    StatTimes zipTimes = GetTimes(data_ / "OLD.ZIP");

    CommandResult r = Run({"*.*"});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(OutputLines(r.output),
              (std::vector<std::string>{"processing folder [" + Folder() + "]", c.line}));
    EXPECT_TRUE(WorkFolders(data_).empty());
    if (c.sourceStays) {
      EXPECT_EQ(ReadFile(data_ / c.source), source);
      EXPECT_EQ(GetTimes(data_ / c.source).mtimeNsec, sourceMtime);
      if (!same) {
        EXPECT_EQ(ReadFile(data_ / "OLD.ZIP"), "existing\n");
        EXPECT_EQ(GetTimes(data_ / "OLD.ZIP"), zipTimes);
      }
    } else {
      if (!same) {
        EXPECT_FALSE(fs::exists(data_ / c.source));
      }
      EXPECT_EQ(TypeOf(data_ / "OLD.ZIP"), "ZIPFAKE\n");
      EXPECT_EQ(Contents(data_ / "OLD.ZIP"), kOldFiles);
    }
  }
}

// Two archives of one name but for the extension: the second must not
// replace what the first became, since the first one's source is gone.
TEST_F(PipelineTest, KillExistNeverReplacesAnArchiveMadeInThisRun) {
  Install("KillExist yes\n");
  const FileMap first = {{"1.txt", "one"}}, second = {{"2.txt", "two"}};
  MakeArchive(data_ / "OLD.ARJ", "ARJ", first);
  MakeArchive(data_ / "OLD.BAK", "ARJ", second);

  CommandResult r = Run({"OLD.*"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  std::vector<std::string> lines = OutputLines(r.output);
  ASSERT_EQ(lines.size(), 3u) << r.output;
  bool arjFirst = lines[1] == "[OLD.ARJ] -> [OLD.ZIP] done!";
  EXPECT_TRUE(arjFirst || lines[1] == "[OLD.BAK] -> [OLD.ZIP] done!") << lines[1];
  EXPECT_EQ(lines[2], std::string(arjFirst ? "[OLD.BAK]" : "[OLD.ARJ]") +
                          " -> [OLD.ZIP] exists. next archive!");
  EXPECT_EQ(Contents(data_ / "OLD.ZIP"), arjFirst ? first : second);
  EXPECT_TRUE(fs::exists(data_ / (arjFirst ? "OLD.BAK" : "OLD.ARJ")));
  EXPECT_FALSE(fs::exists(data_ / (arjFirst ? "OLD.ARJ" : "OLD.BAK")));
}

TEST_F(PipelineTest, ReadOnlySourceStaysBesideTheNewArchiveWithItsTime) {
  // The owner-write bit clear: the source cannot be erased, even by root,
  // yet its time is read, since reading needs no write access.
  Install("KeepTime yes\n");
  MakeArchive(data_ / "OLD.ARJ", "ARJ", kOldFiles);
  SetMtime(data_ / "OLD.ARJ", 1000000000, 5);
  SetFileMode(data_ / "OLD.ARJ", 0444);
  std::string source = ReadFile(data_ / "OLD.ARJ");

  CommandResult r = Run({"*.*"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(OutputLines(r.output), (std::vector<std::string>{
                                       "processing folder [" + Folder() + "]",
                                       "[OLD.ARJ] -> [OLD.ZIP] done!",
                                       "[OLD.ARJ] stays: read-only file",
                                   }));
  EXPECT_EQ(ReadFile(data_ / "OLD.ARJ"), source);
  EXPECT_EQ(FileMode(data_ / "OLD.ARJ"), 0444u);
  EXPECT_EQ(Contents(data_ / "OLD.ZIP"), kOldFiles);
  StatTimes t = GetTimes(data_ / "OLD.ZIP");
  EXPECT_EQ(t.mtimeSec, 1000000000);
  EXPECT_EQ(t.mtimeNsec, 5);
}

// Under StopOnError the first failing step ends the run: the line, then
// "exiting..." and exit code 1, the work folder gone and both sources as
// they were. (What each failing step leaves when the run goes on is tested
// in-process, tests/app/pipeline_decisions_test.cpp.)
TEST_F(PipelineTest, UnderStopOnErrorAFailedStepEndsTheRunAndLeavesTheSources) {
  struct Case {
    const char* name;
    const char* hook;  // hook script name
    const char* body;
    const char* prefix;
    const char* reason = "";  // told after the path
  };
  const Case cases[] = {
      {"extraction", "ARJ-x", "exit 3", "extraction mistake on "},
      {"packing", "ZIP-a", "exit 7", "packing mistake on "},
      {"test", "ZIP-t", "exit 1", "testing mistake on "},
      // A folder put at the target name just before the replacement, so the
      // move fails (a read-only folder would not stop root).
      {"move", "ZIP-t", "d=$(dirname \"$(dirname \"$1\")\"); mkdir -p \"$d/A.ZIP\" \"$d/B.ZIP\"",
       "replacing mistake on ", ": a folder stands there"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(data_);
    fs::remove_all(bin_);
    Install("StopOnError yes\n");
    Hook(c.hook, c.body);
    MakeArchive(data_ / "A.ARJ", "ARJ", kOldFiles);
    MakeArchive(data_ / "B.ARJ", "ARJ", kOldFiles);
    std::string source = ReadFile(data_ / "A.ARJ");
    std::string sourceB = ReadFile(data_ / "B.ARJ");

    CommandResult r = Run({"*.ARJ"});
    std::vector<std::string> lines = OutputLines(r.output);
    ASSERT_FALSE(lines.empty()) << r.output;
    EXPECT_EQ(lines[0], "processing folder [" + Folder() + "]");
    std::string a = std::string(c.prefix) + "[" + InData("A.ARJ") + "]" + c.reason + ".";
    std::string b = std::string(c.prefix) + "[" + InData("B.ARJ") + "]" + c.reason + ".";
    // The walk ends at the first archive, whichever the folder gives first.
    EXPECT_EQ(r.exitCode, 1) << r.output;
    ASSERT_EQ(lines.size(), 3u) << r.output;
    EXPECT_TRUE(lines[1] == a || lines[1] == b) << lines[1];
    EXPECT_EQ(lines[2], "exiting...");
    EXPECT_EQ(ReadFile(data_ / "A.ARJ"), source);
    EXPECT_EQ(ReadFile(data_ / "B.ARJ"), sourceB);
    EXPECT_FALSE(fs::is_regular_file(data_ / "A.ZIP"));
    EXPECT_TRUE(WorkFolders(data_).empty());
  }
}

TEST_F(PipelineTest, KeepTimeGivesTheOldTimeUnlessSwitchedOff) {
  struct Case {
    const char* name;
    const char* ctl;
    std::vector<std::string> params;
    bool kept;
  };
  const Case cases[] = {
      {"KeepTime", "KeepTime yes\n", {"*.*"}, true},
      {"KeepTime with /k", "KeepTime yes\n", {"/k", "*.*"}, false},
      {"no KeepTime", "", {"*.*"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(data_);
    Install(c.ctl);
    MakeArchive(data_ / "OLD.ARJ", "ARJ", kOldFiles);
    SetMtime(data_ / "OLD.ARJ", 946684800, 123456789);
    CommandResult r = Run(c.params);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    StatTimes t = GetTimes(data_ / "OLD.ZIP");
    if (c.kept) {
      EXPECT_EQ(t.mtimeSec, 946684800);
      EXPECT_EQ(t.mtimeNsec, 123456789);
    } else {
      EXPECT_GT(t.mtimeSec, 946684800 + 3600);
    }
  }
}

}  // namespace
}  // namespace tulm::test
