/*
 * Checks how ControlFile turns lines of keyword and value into numbered lists of values, and how
 * it reports the lines it cannot use. The tests write small files into a temporary folder, load
 * them, and read back values and wrong line numbers, both counted from 1. Keywords must be
 * registered before a load, since a line is matched against them. Values build up over successive
 * loads of the same object, so tests that need a clean start construct their own ControlFile.
 */
#include "config/control_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "test_support.h"

namespace tulm {
namespace {

using test::ScopedTempDir;
using test::WriteFile;

// A keyword's number is its place in the order of the AddKeyword calls, starting at 1. These
// constants must therefore follow the list in the fixture's constructor: Nested is added second
// and so is 2. Inserting a name in one place only would shift the numbers after it.
enum Key {
  kRecurse = 1,
  kNested,
  kKeepTime,
  kStopOnError,
  kKillExist,
  kArchives,
  kAddFile,
  kDeleteFile,
  kScan,
  kFileList
};

class ControlFileTest : public testing::Test {
 protected:
  ControlFileTest() {
    for (const char* name : {"Recurse", "Nested", "KeepTime", "StopOnError", "KillExist",
                             "Archives", "AddFile", "DeleteFile", "Scan", "FileList"})
      ctl_.AddKeyword(name);
  }

  // Writes the bytes as a control file and loads it; true when it loaded.
  bool Load(const std::string& bytes, const std::string& name = "tulm.ctl") {
    // Loads under the same name overwrite the file but not what ctl_ already holds. The last file
    // written stays in the folder, where a test can load it again with another object.
    WriteFile(dir_.path() / name, bytes);
    return ctl_.Load(PString(dir_ / name)).ok();
  }

  std::vector<std::string> Values(std::int32_t keyword) const {
    std::vector<std::string> out;
    for (std::int32_t i = 1; i <= ctl_.ValueCount(keyword); ++i)
      out.push_back(ctl_.GetValue(keyword, i).str());
    return out;
  }

  std::vector<std::int32_t> WrongLines() const {
    std::vector<std::int32_t> out;
    for (std::int32_t i = 1; i <= ctl_.BadLineCount(); ++i) out.push_back(ctl_.BadLineNumber(i));
    return out;
  }

  ScopedTempDir dir_;
  ControlFile ctl_;
};

using Strings = std::vector<std::string>;
using Numbers = std::vector<std::int32_t>;

TEST_F(ControlFileTest, ReadsKeywordLinesWithCommentsBlanksAndQuotes) {
  ASSERT_TRUE(
      Load("; settings\r\n"
           "recurse YES\r\n"
           "Nested\tno ; trailing comment\r\n"
           "   \t \r\n"
           "AddFile\r\n"
           "Archives \"my defs.ini\"\r\n"
           "DeleteFile *.bak\r\n"
           "DELETEFILE  \t *.tmp  \r\n"
           "DeleteFile \"\"a \"b\" c\"\r\n"
           "Scan \"check;quoted\"\r\n"));
  EXPECT_EQ(Values(kRecurse), Strings{"YES"});
  EXPECT_EQ(Values(kNested), Strings{"no"});
  // A keyword with nothing behind it gives no value, yet is not a wrong line either, as the last
  // check of this test shows.
  EXPECT_EQ(ctl_.ValueCount(kAddFile), 0);
  EXPECT_EQ(Values(kArchives), Strings{"my defs.ini"});
  // The outer quotes go, even a doubled one in front, while quotes inside the value stay. The two
  // spellings of the keyword feed one list in file order.
  EXPECT_EQ(Values(kDeleteFile), (Strings{"*.bak", "*.tmp", "a \"b\" c"}));
  // The semicolon cuts inside quotes too; the leading quote left goes.
  EXPECT_EQ(Values(kScan), Strings{"check"});
  EXPECT_EQ(ctl_.BadLineCount(), 0);
}

TEST_F(ControlFileTest, LineEndStylesGiveTheSameValuesAndLineNumbers) {
  const Strings lines = {"Recurse yes", "",        "; note", "Recurse=yes", "Scan one", "", "",
                         "bogus line",  "Scan two"};
  const struct {
    const char* name;
    std::string end;
  } styles[] = {{"LF", "\n"}, {"CR LF", "\r\n"}, {"CR", "\r"}, {"LF CR", "\n\r"}};
  for (const auto& style : styles) {
    SCOPED_TRACE(style.name);
    std::string text;
    for (const std::string& line : lines) text += line + style.end;
    // A fresh object for each style, because a second load would add to the values of the first
    // and spoil the counts.
    ControlFile ctl;
    for (const char* name : {"Recurse", "Scan"}) ctl.AddKeyword(name);
    WriteFile(dir_.path() / "styles.ctl", text);
    ASSERT_TRUE(ctl.Load(PString(dir_ / "styles.ctl")).ok());
    EXPECT_EQ(ctl.ValueCount(1), 1);
    ASSERT_EQ(ctl.ValueCount(2), 2);
    EXPECT_EQ(ctl.GetValue(2, 1), "one");
    EXPECT_EQ(ctl.GetValue(2, 2), "two");
    ASSERT_EQ(ctl.BadLineCount(), 2);
    EXPECT_EQ(ctl.BadLineNumber(1), 4);
    EXPECT_EQ(ctl.BadLineNumber(2), 8);
  }
}

TEST_F(ControlFileTest, ReportsEveryUnusableLineWithItsNumber) {
  ASSERT_TRUE(
      Load("@Define @Empty\n"  // 1: empty macro text
           "Recurse=yes\n"     // 2: keyword joined by "=" is one unknown word
           "@Empty\n"          // 3: nothing left after expansion
           "   \n"             // 4: blank
           "Unknown value\n"   // 5
           "  Scan  ok\n"      // 6
           "RecurseYes\n"      // 7: a keyword must be a whole word
           "\x1a"));           // 8: Ctrl-Z is an ordinary character here
  EXPECT_EQ(WrongLines(), (Numbers{2, 3, 5, 7, 8}));
  EXPECT_EQ(Values(kScan), Strings{"ok"});
  EXPECT_EQ(ctl_.ValueCount(kRecurse), 0);
}

TEST_F(ControlFileTest, DefinesApplyToTheLinesBelowOnly) {
  // The clock is faked only while ctl is being constructed and is reset before the load. The 2024
  // and Mar expected below therefore hold only if the date macros take their values at
  // construction, not when a line is expanded.
  platform::SetClockForTesting(platform::DateTime{2024, 3, 5, 2, 14, 7, 9, 0});
  ControlFile ctl;
  platform::SetClockForTesting(std::nullopt);
  for (const char* name : {"Archives", "Scan", "FileList"}) ctl.AddKeyword(name);
  WriteFile(dir_.path() / "m.ctl",
            "Archives @Ini\n"
            "@define @Ini defs.ini words behind are ignored\n"
            "Archives @INI\n"
            "@DEFINE @ini other.ini\n"
            "Archives @ini\n"
            "@Define @Cmd Scan\n"
            "@Cmd run.sh\n"
            "@Define\n"
            "Scan @UpStr{abc}\n"
            "FileList files-@cYear-@cTextMonth.bbs\n");
  ASSERT_TRUE(ctl.Load(PString(dir_ / "m.ctl")).ok());
  // The first line comes before any define, so its macro stays as written. The later define
  // replaces the earlier one whatever the case of the name, and only the first word after the name
  // becomes its text.
  ASSERT_EQ(ctl.ValueCount(1), 3);
  EXPECT_EQ(ctl.GetValue(1, 1), "@Ini");
  EXPECT_EQ(ctl.GetValue(1, 2), "defs.ini");
  EXPECT_EQ(ctl.GetValue(1, 3), "other.ini");
  // Macros work in keyword names too; function calls are left alone.
  ASSERT_EQ(ctl.ValueCount(2), 2);
  EXPECT_EQ(ctl.GetValue(2, 1), "run.sh");
  EXPECT_EQ(ctl.GetValue(2, 2), "@UpStr{abc}");
  EXPECT_EQ(ctl.GetValue(3, 1), "files-2024-Mar.bbs");
  // This also covers the bare @Define, which is passed over without being reported.
  EXPECT_EQ(ctl.BadLineCount(), 0);
}

// A value cut to 255 characters would name another file or run another
// command, so a line that does not fit, as read or once expanded, is a
// wrong line and gives no value.
TEST_F(ControlFileTest, LinesThatDoNotFitAreWrongLines) {
  const std::string x250(250, 'x');
  const std::string path(240, 'p');
  ASSERT_TRUE(Load("Scan " + x250 +
                   "y\n"            // 1: 256 characters
                   "Recurse yes\n"  // 2
                   "DeleteFile " +
                   x250 +
                   "\r"  // 3: cut, CR alone
                   "@Define @Log " +
                   path +
                   "\n"                                 // 4: fits
                   "Scan scanner --log=@Log @Folder\n"  // 5: fits no more
                   "AddFile a.txt ; " +
                   x250 +
                   "\n"  // 6: only the comment is cut
                   "@Define @Long " +
                   x250 +
                   "\n"  // 7: cut define
                   "FileList " +
                   std::string(246, 'f') + "@Log"));  // 8: long last line
  EXPECT_EQ(WrongLines(), (Numbers{1, 3, 5, 7, 8}));
  EXPECT_TRUE(Values(kScan).empty());
  EXPECT_TRUE(Values(kDeleteFile).empty());
  EXPECT_TRUE(Values(kFileList).empty());
  EXPECT_EQ(Values(kRecurse), Strings{"yes"});
  EXPECT_EQ(Values(kAddFile), Strings{"a.txt"});
}

TEST_F(ControlFileTest, SecondLoadAddsValuesAndReplacesWrongLines) {
  ASSERT_TRUE(Load("Scan a\nwrong\n", "first.ctl"));
  // The wrong lines describe the latest successful load only, whereas values from both files are
  // kept in load order.
  EXPECT_EQ(WrongLines(), Numbers{2});
  ASSERT_TRUE(Load("Scan b\n", "second.ctl"));
  EXPECT_EQ(Values(kScan), (Strings{"a", "b"}));
  EXPECT_EQ(ctl_.BadLineCount(), 0);
}

TEST_F(ControlFileTest, EmptyFileIsOneBlankLine) {
  ASSERT_TRUE(Load(""));
  for (std::int32_t k = kRecurse; k <= kFileList; ++k) EXPECT_EQ(ctl_.ValueCount(k), 0);
  EXPECT_EQ(ctl_.BadLineCount(), 0);
}

TEST_F(ControlFileTest, LoadFailsWithoutChangingAnything) {
  // Leaves one value and one wrong line behind, so that a failed load which cleared or added
  // anything would show in the checks below.
  ASSERT_TRUE(Load("Scan kept\nwrong\n"));
  EXPECT_FALSE(ctl_.Load(PString(dir_ / "missing.ctl")).ok());
  EXPECT_FALSE(ctl_.Load(PString(dir_.path().string())).ok());
  // Not a regular file: refused rather than read forever.
  EXPECT_FALSE(ctl_.Load("/dev/zero").ok());
  EXPECT_EQ(Values(kScan), Strings{"kept"});
  EXPECT_EQ(WrongLines(), Numbers{2});

  // Without keywords the load itself fails. The file still holds the two lines written above,
  // neither of which could match, and yet no wrong lines are recorded.
  ControlFile noKeywords;
  EXPECT_FALSE(noKeywords.Load(PString(dir_ / "tulm.ctl")).ok());
  EXPECT_EQ(noKeywords.BadLineCount(), 0);
}

TEST_F(ControlFileTest, OutOfRangeQueriesGiveNeutralAnswers) {
  ASSERT_TRUE(Load("Recurse yes\nwrong\n"));
  EXPECT_EQ(ctl_.ValueCount(0), 0);
  EXPECT_EQ(ctl_.ValueCount(11), 0);
  // Covers an index below and above the single value, a keyword number on either side of the valid
  // 1 to 10, and a valid keyword that has no values.
  const struct {
    std::int32_t keyword, index;
  } values[] = {{kRecurse, 0}, {kRecurse, 2}, {0, 1}, {11, 1}, {kNested, 1}};
  for (const auto& v : values) {
    SCOPED_TRACE(testing::Message() << v.keyword << "," << v.index);
    EXPECT_EQ(ctl_.GetValue(v.keyword, v.index), "");
  }
  // Line numbers start at 1, so -1 cannot be mistaken for a real line.
  EXPECT_EQ(ctl_.BadLineNumber(0), -1);
  EXPECT_EQ(ctl_.BadLineNumber(2), -1);
  EXPECT_EQ(ctl_.BadLineNumber(1), 2);
}

}  // namespace
}  // namespace tulm
