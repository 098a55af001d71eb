#include "config/ini_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace tulm {
namespace {

using test::ScopedTempDir;
using test::WriteFile;

std::vector<std::string> SectionNames(IniFile& ini) {
  std::vector<std::string> out;
  PString name;
  for (ini.NextSection(true, name); !ini.AtEnd; ini.NextSection(false, name))
    out.push_back(name.str());
  return out;
}

class IniFileTest : public testing::Test {
 protected:
  // Writes the bytes and loads them into ini_; true when they loaded.
  bool Load(const std::string& bytes) {
    WriteFile(dir_.path() / "defs.ini", bytes);
    return ini_.Load(PString(dir_ / "defs.ini")).ok();
  }

  ScopedTempDir dir_;
  IniFile ini_;
};

using Names = std::vector<std::string>;

TEST_F(IniFileTest, ParsesHeadersAndEntries) {
  ASSERT_TRUE(
      Load("; leading comment\r\n"
           "[Zip]\r\n"
           "extension = zip\r\n"
           "ident=0,504B0304\r\n"
           "\r\n"
           "  extract =  unzip -o  @ArcName  \r\n"
           "add=zip==ignored=too\r\n"
           "[ Spaced ]\r\n"
           "[Arj] behind the bracket\r\n"
           "novalue\r\n"
           "=nokey\r\n"
           "[zip]\r\n"
           "extension=second\r\n"
           "test=t\r\n"
           "[]\r\n"
           "k=v\r\n"
           "[\xA0\xA1\xE0\r\n"
           "\xF1=yo\r\n"));
  // The comment above the first header makes no section; "[]" names one
  // with an empty name, and "[zip]" reopens "Zip".
  EXPECT_EQ(SectionNames(ini_), (Names{"Zip", " Spaced ", "Arj", "", "\xA0\xA1\xE0"}));
  EXPECT_TRUE(ini_.StrayLines().empty());

  const struct {
    const char *section, *key, *value;
  } lookups[] = {
      {"", "K", "v"},
      {"ZIP", "EXTENSION", "zip"},  // the first of two equal keys
      {"zip", "test", "t"},         // merged from the second "[zip]"
      {"Zip", "extract", "unzip -o  @ArcName"},
      {"Zip", "add", "zip==ignored=too"},  // what follows the first run of "="
      {"Spaced", "anything", ""},
      {"arj", "novalue", ""},
      {"arj", "", "nokey"},
      {"\x80\x81\x90", "\xF0", "yo"},  // CP866 Cyrillic in either case
      {"Zip", "missing", ""},
      {"Missing", "extension", ""},
  };
  for (const auto& l : lookups) {
    SCOPED_TRACE(testing::Message() << "[" << l.section << "] " << l.key);
    EXPECT_EQ(ini_.GetValue(l.section, l.key), l.value);
  }
  EXPECT_EQ(ini_.FindSection(" spaced "), 1);
  EXPECT_EQ(ini_.FindSection("Spaced"), -1);
  // The blank line below "[Zip]" is an entry with an empty key and value.
  const IniSection& zip = *ini_.Sections().At(0);
  EXPECT_EQ(zip.FindEntry(""), 2);
  EXPECT_EQ(zip.FindEntry("TEST"), 6);
  EXPECT_EQ(zip.Entries().Count(), 7);
}

// Sections and entries are counted in 32 bits: the ones past 32,767 and
// 65,535 are found at their own numbers, never another's.
TEST_F(IniFileTest, SectionsAndEntriesPastSixteenBitsAreFound) {
  std::string text;
  for (int i = 0; i < 70000; ++i) text += "[S" + std::to_string(i) + "]\n";
  text += "[Last]\n";
  for (int i = 0; i < 70000; ++i) text += "k" + std::to_string(i) + "=v\n";
  ASSERT_TRUE(Load(text));
  EXPECT_EQ(ini_.FindSection("S40000"), 40000);
  EXPECT_EQ(ini_.FindSection("S69999"), 69999);
  EXPECT_EQ(ini_.FindSection("Last"), 70000);
  const IniSection& last = *ini_.Sections().At(70000);
  EXPECT_EQ(last.FindEntry("k32768"), 32768);
  EXPECT_EQ(last.FindEntry("k65536"), 65536);
}

// A command's own options and words keep their equals signs.
TEST_F(IniFileTest, ValuesKeepEveryEqualsSignAfterTheFirstRun) {
  ASSERT_TRUE(
      Load("[T]\n"
           "extract=tar --strip-components=1 -xf @ArcName\n"
           "add = 7z a @ArcName && echo a=b > x\n"
           "test===x=\n"));
  EXPECT_EQ(ini_.GetValue("T", "extract"), "tar --strip-components=1 -xf @ArcName");
  EXPECT_EQ(ini_.GetValue("T", "add"), "7z a @ArcName && echo a=b > x");
  EXPECT_EQ(ini_.GetValue("T", "test"), "x=");
  EXPECT_EQ(ini_.Sections().At(0)->Entries().At(2)->Line, 4);
}

// Before the first header, blank lines and ";" or "#" lines are comments;
// any other text there belongs to no section and is told by its number.
TEST_F(IniFileTest, TextBeforeTheFirstHeader) {
  ASSERT_TRUE(
      Load("; remarks\n"
           "\n"
           "  # more remarks\n"
           "extension=zip\n"
           "; and more\n"
           "[ZIP]\n"
           "; inside a section a line is an entry, as it always was\n"
           "extension=zip\n"));
  EXPECT_EQ(SectionNames(ini_), Names{"ZIP"});
  EXPECT_EQ(ini_.StrayLines(), std::vector<std::int32_t>{4});
  EXPECT_TRUE(ini_.CutLines().empty());
  EXPECT_EQ(ini_.GetValue("ZIP", "extension"), "zip");
  EXPECT_FALSE(ini_.Sections().At(0)->Damaged);
}

TEST_F(IniFileTest, LineEndStylesReadTheSameLines) {
  const struct {
    const char* name;
    std::string end;
  } styles[] = {{"CR LF", "\r\n"}, {"LF", "\n"}, {"CR", "\r"}};
  for (const auto& style : styles) {
    SCOPED_TRACE(style.name);
    const std::string& e = style.end;
    WriteFile(dir_.path() / "s.ini", "[A]" + e + "k=1" + e + "[B]" + e + "k=2" + e + "j=3");
    IniFile ini;
    ASSERT_TRUE(ini.Load(PString(dir_ / "s.ini")).ok());
    EXPECT_EQ(SectionNames(ini), (Names{"A", "B"}));
    EXPECT_EQ(ini.GetValue("A", "k"), "1");
    EXPECT_EQ(ini.GetValue("B", "k"), "2");
    EXPECT_EQ(ini.GetValue("B", "j"), "3");
    EXPECT_EQ(ini.Sections().At(0)->Entries().Count(), 1);
  }
}

TEST_F(IniFileTest, CtrlZEndsTheFile) {
  ASSERT_TRUE(
      Load("[A]\nk=ab\x1a"
           "cd\n[B]\nj=2\n"));
  EXPECT_EQ(SectionNames(ini_), Names{"A"});
  EXPECT_EQ(ini_.GetValue("A", "k"), "ab");
  EXPECT_EQ(ini_.Sections().At(0)->Entries().Count(), 1);
}

// A cut value would name another command: a line that does not fit is
// left out, its number kept and its section marked; a cut header leaves
// out its section's lines too, so they cannot land in the one above.
TEST_F(IniFileTest, LinesThatDoNotFitAreLeftOut) {
  ASSERT_TRUE(Load("[A]\n" + std::string(256, 'x') + "\r\nk=" + std::string(300, 'v') +
                   "\rn=1\n[B]\nk=b\n[" + std::string(300, 'C') + "]\nk=c\nt=c\n[D]\nt=d"));
  EXPECT_EQ(ini_.CutLines(), (std::vector<std::int32_t>{2, 3, 7}));
  EXPECT_EQ(SectionNames(ini_), (Names{"A", "B", "D"}));
  const IniSection& a = *ini_.Sections().At(0);
  ASSERT_EQ(a.Entries().Count(), 1);
  EXPECT_EQ(ini_.GetValue("A", "k"), "");
  EXPECT_EQ(ini_.GetValue("A", "n"), "1");
  EXPECT_TRUE(a.Damaged);
  EXPECT_FALSE(ini_.Sections().At(1)->Damaged);
  EXPECT_EQ(ini_.GetValue("B", "t"), "");
  EXPECT_EQ(ini_.GetValue("D", "t"), "d");
}

TEST_F(IniFileTest, EmptyAndMissingFilesHaveNoSections) {
  ASSERT_TRUE(Load(""));
  EXPECT_EQ(ini_.Sections().Count(), 0);
  PString name = "stale";
  ini_.NextSection(true, name);
  EXPECT_EQ(name, "");
  EXPECT_TRUE(ini_.AtEnd);

  IniFile missing;
  EXPECT_FALSE(missing.Load(PString(dir_ / "missing.ini")).ok());
  EXPECT_EQ(missing.FileName.Text(), PString(dir_ / "missing.ini"));
  EXPECT_EQ(missing.Sections().Count(), 0);
  EXPECT_FALSE(IniFile().Load(PString(dir_.path().string())).ok());
}

TEST(IniFileSetTest, LoadsEachFileOnceAndWalksItsSections) {
  ScopedTempDir dir;
  const PString path(dir / "defs.ini");
  WriteFile(path.str(), "[A]\nk=1\n[B]\n");
  IniFileSet set;
  PString name;
  set.NextSection(true, path, name);
  EXPECT_EQ(name, "A");
  EXPECT_FALSE(set.AtEnd);
  EXPECT_EQ(set.GetValue(path, "a", "K"), "1");

  // Later changes on disk are not seen, and the name matches in any case.
  WriteFile(path.str(), "[A]\nk=2\n");
  EXPECT_EQ(&set.GetFile(UpperStr(path)), &set.GetFile(path));
  EXPECT_EQ(set.GetValue(UpperStr(path), "A", "k"), "1");

  set.NextSection(false, path, name);
  EXPECT_EQ(name, "B");
  set.NextSection(false, path, name);
  EXPECT_EQ(name, "");
  EXPECT_TRUE(set.AtEnd);

  // A file that cannot be read stays in the set without sections.
  const PString missing(dir / "missing.ini");
  set.NextSection(true, missing, name);
  EXPECT_TRUE(set.AtEnd);
  EXPECT_EQ(set.GetValue(missing, "A", "k"), "");
  EXPECT_NE(&set.GetFile(missing), &set.GetFile(path));
}

}  // namespace
}  // namespace tulm
