#include "app/read_control_file.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "test_support.h"

namespace tulm {
namespace {

using test::ScopedTempDir;
using test::WriteFile;

// Reads a control file with the given text, as if the program stood in the
// same temporary folder.
struct Read {
  ScopedTempDir dir;
  ControlSettings settings;
  ControlFileResult result;
  PString program;

  explicit Read(const std::string& text) {
    program = PString(dir / "tulm");
    WriteFile(dir / "tulm.ctl", text);
    result = ReadControlSettings(ControlFilePath(program), program, settings);
  }
};

std::vector<std::string> Texts(const SortedStringList& list) {
  std::vector<std::string> out;
  for (const PString& s : list) out.push_back(s.str());
  return out;
}

TEST(ReadControlSettings, FlagsAreOnOnlyForYes) {
  struct Case {
    std::string value;
    bool on;
  };
  const Case cases[] = {{"yes", true},
                        {"YES", true},
                        {"Yes", true},
                        {"\"yes\"", true},
                        {"no", false},
                        {"1", false},
                        {"true", false},
                        {"on", false},
                        {"", false},
                        {"yes!", false},
                        {"yes\r\nRecurse no", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    Read r("Recurse " + c.value + "\r\n");
    ASSERT_EQ(r.result, ControlFileResult::Read);
    EXPECT_EQ(r.settings.Recurse, c.on);
  }
}

TEST(ReadControlSettings, EachFlagKeywordSetsItsOwnFlag) {
  const char* keywords[] = {"Recurse", "Nested", "KeepTime", "StopOnError", "KillExist"};
  for (int k = 0; k < 5; ++k) {
    SCOPED_TRACE(keywords[k]);
    Read r(std::string(keywords[k]) + " yes\n");
    const ControlSettings& s = r.settings;
    const bool flags[] = {s.Recurse, s.Nested, s.KeepTime, s.StopOnError, s.KillExist};
    for (int f = 0; f < 5; ++f) EXPECT_EQ(flags[f], f == k) << keywords[f];
  }
}

TEST(ReadControlSettings, ArchivesFileIsFoundBesideTheProgramWhenBare) {
  struct Case {
    std::string line;
    std::string expected;  // "$" stands for the program's folder
  };
  const Case cases[] = {
      {"Archives types.ini", "$/types.ini"},
      {"Archives conf/types.ini", "conf/types.ini"},
      {"Archives /etc/tulm/Types.INI", "/etc/tulm/Types.INI"},
      {"Archives \"my types.ini\"", "$/my types.ini"},
      {"Archives a.ini\nArchives b.ini", "$/a.ini"},
      {"", "$/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Read r(c.line + "\n");
    std::string expected = c.expected;
    if (expected[0] == '$') expected = r.dir.path().string() + expected.substr(1);
    EXPECT_EQ(r.settings.ArchivesFile.str(), expected);
  }
}

TEST(ReadControlSettings, ListsAreSortedWithoutDuplicates) {
  Read r(
      "AddFile /x/Notice.txt\n"
      "AddFile /x/notice.txt\n"
      "AddFile /x/Notice.txt\n"
      "DeleteFile *.bak\n"
      "Scan zscan @Folder\n"
      "Scan ascan --Quiet @Folder\n"
      "FileList files.bbs\n"
      "FileList descript.ion\n");
  ASSERT_EQ(r.result, ControlFileResult::Read);
  const ControlSettings& s = r.settings;
  if (platform::CaseSensitiveNames()) {
    // Upper-casing would break a Linux path or command, so the case stays.
    EXPECT_EQ(Texts(s.AddFiles), (std::vector<std::string>{"/x/Notice.txt", "/x/notice.txt"}));
    EXPECT_EQ(Texts(s.ScanCommands),
              (std::vector<std::string>{"ascan --Quiet @Folder", "zscan @Folder"}));
    EXPECT_EQ(Texts(s.FileListNames), (std::vector<std::string>{"descript.ion", "files.bbs"}));
  } else {
    EXPECT_EQ(Texts(s.AddFiles), std::vector<std::string>{"/X/NOTICE.TXT"});
    EXPECT_EQ(Texts(s.ScanCommands),
              (std::vector<std::string>{"ASCAN --QUIET @FOLDER", "ZSCAN @FOLDER"}));
    EXPECT_EQ(Texts(s.FileListNames), (std::vector<std::string>{"DESCRIPT.ION", "FILES.BBS"}));
  }
  EXPECT_EQ(s.DeleteFiles.size(), 1u);
}

TEST(ReadControlSettings, WrongLinesAndMissingFile) {
  Read wrong("Recurse yes\n; comment\nRecurse=yes\n\nKeepTime yes\nNested yes\nNoSuchKey 1\n");
  ASSERT_EQ(wrong.result, ControlFileResult::Read);
  EXPECT_EQ(wrong.settings.WrongLines, (std::vector<std::int32_t>{3, 7}));
  // The lines that could be read still count.
  EXPECT_TRUE(wrong.settings.Recurse && wrong.settings.KeepTime && wrong.settings.Nested);

  ScopedTempDir dir;
  ControlSettings settings;
  PString program(dir / "tulm");
  EXPECT_EQ(ReadControlSettings(ControlFilePath(program), program, settings),
            ControlFileResult::NotFound);
  EXPECT_EQ(ControlFilePath(program).str(), dir / "tulm.ctl");
}

// The control file that ships with the program reads without a wrong line
// and gives the defaults it promises.
TEST(ReadControlSettings, ShippedControlFile) {
  PString program((test::DataDir() / "tulm").string());
  ControlSettings s;
  ASSERT_EQ(ReadControlSettings(ControlFilePath(program), program, s), ControlFileResult::Read);
  EXPECT_TRUE(s.WrongLines.empty());
  EXPECT_TRUE(s.KeepTime);
  EXPECT_FALSE(s.Recurse || s.Nested || s.StopOnError || s.KillExist);
  EXPECT_EQ(s.ArchivesFile.str(), (test::DataDir() / "archives.ini").string());
  EXPECT_EQ(s.FileListNames.size(), 2u);
  EXPECT_TRUE(s.AddFiles.empty() && s.DeleteFiles.empty() && s.ScanCommands.empty());
}

}  // namespace
TEST(ReadControlSettings, JobsTakesZeroTo256ElseAWrongLineAndOne) {
  struct Case {
    std::string value;
    int jobs;
    bool wrong;
  };
  const Case cases[] = {
      {"", 1, false},      {"1", 1, false},   {"0", 0, false},     {"4", 4, false},
      {"256", 256, false}, {"257", 1, true},  {"-1", 1, true},     {"two", 1, true},
      {"2x", 1, true},     {"1000", 1, true}, {"\"3\"", 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // Among other wrong lines it keeps its place by number.
    Read r("bogus\n" + (c.value.empty() ? std::string() : "Jobs " + c.value + "\n") + "bogus\n");
    ASSERT_EQ(r.result, ControlFileResult::Read);
    EXPECT_EQ(r.settings.Jobs, c.jobs);
    std::vector<std::int32_t> expected = c.value.empty() ? std::vector<std::int32_t>{1, 2}
                                         : c.wrong       ? std::vector<std::int32_t>{1, 2, 3}
                                                         : std::vector<std::int32_t>{1, 3};
    EXPECT_EQ(r.settings.WrongLines, expected);
  }
}

}  // namespace tulm
