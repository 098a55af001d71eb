/*
 * Checks how the text of a control file becomes settings, and how the file itself is chosen. Tests
 * on text build a Read, which writes the text into a fresh folder, reads it back and keeps
 * settings and result for the expectations. Complaints are tied to lines counted from 1:
 * WrongLines lists the lines that could not be read, while UnusableKey and UnusableLine name a bad
 * value in a key that matters more. The ChooseControlFile tests set environment variables for
 * their scope and look at the path that comes back.
 */
#include "app/read_control_file.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "test_support.h"

namespace tulm {
namespace {

using test::ScopedEnv;
using test::ScopedTempDir;
using test::WriteFile;

// Reads a control file with the given text, as if the program stood in the
// same temporary folder.
struct Read {
  // Members are destroyed in reverse order, so the folder declared first outlives the others.
  // Tests also use its path to work out the paths they expect.
  ScopedTempDir dir;
  ControlSettings settings;
  ControlFileResult result;
  // A path only; no program is put there. Its folder is what counts, for the control file and for
  // a bare archives file.
  PString program;

  // The text must be on disk before the read, under the name ControlFilePath derives: tulm gives
  // tulm.ctl in the same folder. Nothing is checked here, so a test that needs the file to have
  // been found asserts result itself.
  explicit Read(const std::string& text) {
    program = PString(dir / "tulm");
    WriteFile(dir / "tulm.ctl", text);
    result = ReadControlSettings(ControlFilePath(program), program, settings);
  }
};

// Keeps the list's own order, so a comparison checks sorting and duplicates along with the names.
std::vector<std::string> Texts(const SortedStringList& list) {
  std::vector<std::string> out;
  for (const PString& s : list) out.push_back(s.str());
  return out;
}

// A value that is no flag is told as a wrong line rather than read as
// "no"; for the flags that guard data the run must not start at all.
TEST(ReadControlSettings, FlagsAreYesNoOnOffTrueFalseOrOneZero) {
  struct Case {
    std::string value;
    bool on;
    bool wrong;
  };
  // A wrong value leaves Recurse at its default, off. The last case makes two lines, "Recurse yes"
  // and "Recurse no": the first one wins, and the second is not counted as wrong.
  const Case cases[] = {{"yes", true, false},     {"YES", true, false},
                        {"\"yes\"", true, false}, {"On", true, false},
                        {"true", true, false},    {"1", true, false},
                        {"no", false, false},     {"off", false, false},
                        {"FALSE", false, false},  {"0", false, false},
                        {"yes!", false, true},    {"2", false, true},
                        {"enabled", false, true}, {"yes\r\nRecurse no", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // The line ends in \r\n, so a carriage return left on the value would make even "yes" a wrong
    // line.
    Read r("Recurse " + c.value + "\r\n");
    ASSERT_EQ(r.result, ControlFileResult::Read);
    EXPECT_EQ(r.settings.Recurse, c.on);
    EXPECT_EQ(r.settings.WrongLines,
              c.wrong ? std::vector<std::int32_t>{1} : std::vector<std::int32_t>{});
    // Recurse does not stop a run, so its bad value shows in WrongLines alone.
    EXPECT_EQ(r.settings.UnusableKey, "");
  }
  for (const char* key : {"Verify", "KillExist"}) {
    SCOPED_TRACE(key);
    Read r(std::string("Recurse yes\n") + key + " enabled\n");
    EXPECT_EQ(r.settings.WrongLines, std::vector<std::int32_t>{2});
    EXPECT_EQ(r.settings.UnusableKey, key);
    EXPECT_EQ(r.settings.UnusableLine, 2);
  }
  // Verify is on by default, so "off" is the value that proves the keyword is read.
  EXPECT_FALSE(Read("Verify off\n").settings.Verify);
  EXPECT_TRUE(Read("Verify on\n").settings.Verify);
}

// "600s" or "10min" is no count of seconds, and one past 32 bits is none
// either: each would have meant no minimum age or no time limit.
TEST(ReadControlSettings, SecondsArePlainNumbers) {
  struct Case {
    std::string value;
    std::int32_t seconds;  // -1: unusable
  };
  // -5 is a number and reads as 0, while a lone minus sign has no digits and is unusable.
  // 2147483647 is the largest value the 32-bit field holds; 3000000000 is plain digits too, but
  // past it.
  const Case cases[] = {{"600", 600}, {"0", 0},      {"-5", 0},          {"2147483647", INT32_MAX},
                        {"600s", -1}, {"10min", -1}, {"3000000000", -1}, {"1e3", -1},
                        {"-", -1}};
  for (const char* key : {"MinAge", "Timeout"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(key) + " " + c.value);
      Read r("Nested yes\n" + std::string(key) + " " + c.value + "\n");
      const ControlSettings& s = r.settings;
      const std::int32_t got = std::string(key) == "MinAge" ? s.MinAge : s.Timeout;
      // For an unusable value only the key and its line are checked, not what the field holds.
      if (c.seconds >= 0) {
        EXPECT_EQ(got, c.seconds);
        EXPECT_EQ(s.UnusableKey, "");
      } else {
        EXPECT_EQ(s.UnusableKey, key);
        EXPECT_EQ(s.UnusableLine, 2);
      }
    }
  }
}

// A code page the lists' names could not be read in would leave lists
// naming files that are gone: the run must not start on it.
TEST(ReadControlSettings, ListCodePageIsOneTheSystemConverts) {
  // 0 means that no code page was set. A written 0 is refused below, so it is no way to ask for
  // the default.
  EXPECT_EQ(Read("Nested yes\n").settings.ListCodePage, 0);
  for (const char* value : {"866", "437", "1251"}) {
    SCOPED_TRACE(value);
    Read r(std::string("ListCodePage ") + value + "\n");
    EXPECT_EQ(r.settings.ListCodePage, std::stoi(value));
    EXPECT_EQ(r.settings.UnusableKey, "");
  }
  // A refused value leaves the field at 0. "866x" starts with a good number, so the whole value
  // has to be one; 99999 and 65001 are plain numbers and are refused all the same.
  for (const char* value : {"0", "cp866", "866x", "99999", "65001"}) {
    SCOPED_TRACE(value);
    Read r(std::string("Nested yes\nListCodePage ") + value + "\n");
    EXPECT_EQ(r.settings.ListCodePage, 0);
    EXPECT_EQ(r.settings.UnusableKey, "ListCodePage");
    EXPECT_EQ(r.settings.UnusableLine, 2);
  }
}

// --config, then $TULM_CONFIG, then the XDG place (or ~/.config), then the
// program's folder: the first that exists.
TEST(ChooseControlFile, FirstPlaceThatHoldsAFile) {
  ScopedTempDir dir;
  const std::string program = dir / "bin/tulm";
  const std::string env = dir / "env.ctl";
  const std::string xdg = dir / "xdg";
  const std::string home = dir / "home";
  const std::string xdgFile = xdg + "/tulm/tulm.ctl";
  const std::string homeFile = home + "/.config/tulm/tulm.ctl";
  // These three files exist in every case, so a place is passed by only through what its variable
  // says. Nothing is written beside the program: that last place is returned without a file in it.
  for (const std::string& f : {env, xdgFile, homeFile}) WriteFile(f, "Recurse yes\n");
  struct Case {
    // An empty config means that no switch was given. The other two go into the environment, where
    // an empty value counts as none.
    const char* what;
    std::string config, tulmConfig, xdgHome;
    std::string chosen;
  };
  // An absolute XDG_CONFIG_HOME takes the place of ~/.config even when it holds no file: the last
  // case goes straight to bin/tulm.ctl although homeFile exists.
  const Case cases[] = {
      {"the switch wins, even for a missing file", "x.ctl", env, xdg, "x.ctl"},
      {"then the environment", "", env, xdg, env},
      {"a missing file is passed by", "", env + ".none", xdg, xdgFile},
      {"then XDG_CONFIG_HOME", "", "", xdg, xdgFile},
      {"a relative XDG_CONFIG_HOME counts as none", "", "", "xdg", homeFile},
      {"no file there: beside the program", "", "", dir / "none", dir / "bin/tulm.ctl"},
  };
  ScopedEnv homeEnv("HOME", home.c_str());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both variables must be set before the call and need named objects, since an unnamed one
    // would end at its own semicolon.
    ScopedEnv tulmEnv("TULM_CONFIG", c.tulmConfig.c_str());
    ScopedEnv xdgEnv("XDG_CONFIG_HOME", c.xdgHome.c_str());
    ControlFileChoice choice = ChooseControlFile(c.config, PString(program));
    EXPECT_EQ(choice.path.str(), c.chosen);
    EXPECT_EQ(choice.fromSwitch, !c.config.empty());
    // A file that is merely missing, such as env.ctl.none, is not reported as passed over.
    EXPECT_TRUE(choice.passedOver.empty());
  }
}

// Run as root, a file the environment names steers the run only when root
// owns it and no one else may write it.
TEST(ChooseControlFile, RootTakesOnlyRootsOwnFiles) {
  // The test gives the file to another user, which takes root, and the rule it checks is about
  // root's runs.
  if (!platform::PrivilegedUser()) GTEST_SKIP() << "needs root";
  ScopedTempDir dir;
  const std::string file = dir / "env.ctl";
  WriteFile(file, "Recurse yes\n");
  // With no XDG folder and a HOME without a control file, a refused env.ctl leaves only the place
  // beside the program, so the chosen path tells taken from refused.
  ScopedEnv xdgEnv("XDG_CONFIG_HOME", nullptr);
  ScopedEnv homeEnv("HOME", (dir / "home").c_str());
  ScopedEnv tulmEnv("TULM_CONFIG", file.c_str());
  const PString program(dir / "tulm");
  struct Case {
    const char* what;
    int mode;
    int owner;
    bool taken;
  };
  const Case cases[] = {
      {"root's, only root writes", 0644, 0, true},
      {"others may write", 0666, 0, false},
      {"the group may write", 0664, 0, false},
      {"another user's", 0644, 65534, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // One file serves all cases, so owner and mode are both set each time and nothing carries over
    // from the case before.
    test::SetOwnerAndMode(file, static_cast<unsigned>(c.owner), static_cast<unsigned>(c.mode));
    ControlFileChoice choice = ChooseControlFile("", program);
    EXPECT_EQ(choice.path.str(), c.taken ? file : dir / "tulm.ctl");
    // A refused file is not dropped in silence: its path comes back in passedOver.
    EXPECT_EQ(choice.passedOver,
              c.taken ? std::vector<std::string>{} : std::vector<std::string>{file});
  }
}

TEST(ReadControlSettings, EachFlagKeywordSetsItsOwnFlag) {
  // The order must match flags below, as one index serves both. With Nested (k = 1) the flags must
  // read off, on, off, off, off, so a keyword that set its neighbour's flag would fail at two
  // places.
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
  // Only a bare name is put beside the program; conf/types.ini has a separator and stays relative
  // as written. Of two Archives lines the first wins, and with none the path is the folder and its
  // slash with no name.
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
    // The folder is known only at run time. Dropping the "$" alone keeps the slash, so "$/a.ini"
    // becomes the folder's path followed by "/a.ini".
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
  // Every list keeps its case (an upper-cased command passes other
  // options); where names ignore case a second spelling of a file name
  // is one name, but a command is never folded.
  if (platform::CaseSensitiveNames())
    EXPECT_EQ(Texts(s.AddFiles), (std::vector<std::string>{"/x/Notice.txt", "/x/notice.txt"}));
  else
    EXPECT_EQ(Texts(s.AddFiles), std::vector<std::string>{"/x/Notice.txt"});
  // The rest of the line is the command, options included, and @Folder is kept unexpanded.
  EXPECT_EQ(Texts(s.ScanCommands),
            (std::vector<std::string>{"ascan --Quiet @Folder", "zscan @Folder"}));
  EXPECT_EQ(Texts(s.FileListNames), (std::vector<std::string>{"descript.ion", "files.bbs"}));
  EXPECT_EQ(s.DeleteFiles.size(), 1u);
}

TEST(ReadControlSettings, WrongLinesAndMissingFile) {
  Read wrong("Recurse yes\n; comment\nRecurse=yes\n\nKeepTime yes\nNested yes\nNoSuchKey 1\n");
  ASSERT_EQ(wrong.result, ControlFileResult::Read);
  EXPECT_EQ(wrong.settings.WrongLines, (std::vector<std::int32_t>{3, 7}));
  // The lines that could be read still count.
  EXPECT_TRUE(wrong.settings.Recurse && wrong.settings.KeepTime && wrong.settings.Nested);

  // A bare folder is needed here, because Read would write a control file into it.
  ScopedTempDir dir;
  ControlSettings settings;
  PString program(dir / "tulm");
  EXPECT_EQ(ReadControlSettings(ControlFilePath(program), program, settings),
            ControlFileResult::NotFound);
  EXPECT_EQ(ControlFilePath(program).str(), dir / "tulm.ctl");
}

TEST(ReadControlSettings, CheckSettingsAndTheirDefaults) {
  struct Case {
    std::string text;
    bool verify;
    std::int32_t minAge, timeout;
  };
  // A key left out keeps its default, and a negative number becomes 0: with no Timeout line the
  // limit is 3600, with "Timeout -1" it is 0.
  const Case cases[] = {
      {"", true, 0, 3600},
      {"Verify no\nMinAge 600\nTimeout 0\n", false, 600, 0},
      {"Verify yes\nTimeout 90\n", true, 0, 90},
      {"MinAge -5\nTimeout -1\n", true, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Read r(c.text);
    // Empty text still makes a file, so even the first case is Read and not NotFound.
    ASSERT_EQ(r.result, ControlFileResult::Read);
    EXPECT_EQ(r.settings.Verify, c.verify);
    EXPECT_EQ(r.settings.MinAge, c.minAge);
    EXPECT_EQ(r.settings.Timeout, c.timeout);
  }
}

// The control file that ships with the program reads without a wrong line
// and gives the defaults it promises.
TEST(ReadControlSettings, ShippedControlFile) {
  PString program((test::DataDir() / "tulm").string());
  ControlSettings s;
  ASSERT_EQ(ReadControlSettings(ControlFilePath(program), program, s), ControlFileResult::Read);
  EXPECT_TRUE(s.WrongLines.empty());
  // KeepTime is off when no line sets it, so the shipped file has to turn it on itself.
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
  // The empty value stands for no Jobs line at all and gives 1 without a complaint. 0 and 256 are
  // the ends of the range; 257 falls back to 1 and is not cut down to 256.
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
    // The bogus lines are wrong in every case. With no Jobs line they are 1 and 2; a Jobs line
    // between them moves the second to 3, and a bad value such as 257 adds its own 2.
    std::vector<std::int32_t> expected = c.value.empty() ? std::vector<std::int32_t>{1, 2}
                                         : c.wrong       ? std::vector<std::int32_t>{1, 2, 3}
                                                         : std::vector<std::int32_t>{1, 3};
    EXPECT_EQ(r.settings.WrongLines, expected);
  }
}

}  // namespace tulm
