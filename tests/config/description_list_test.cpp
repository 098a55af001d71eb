#include "config/description_list.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "test_support.h"

namespace tulm {
namespace {

using test::ReadFile;
using test::ScopedTempDir;
using test::WriteFile;

constexpr const char* kPrefix = " >";

// Loads the text from a file and saves the list back over it.
std::string RoundTrip(const std::string& text) {
  ScopedTempDir dir;
  std::string path = dir / "files.bbs";
  WriteFile(path, text);
  DescriptionList list;
  EXPECT_FALSE(list.Load(path, kPrefix));
  EXPECT_FALSE(list.Save(path, kPrefix));
  return ReadFile(path);
}

TEST(DescriptionList, ReadAndWrittenBack) {
  struct Case {
    const char* what;
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"two continuation lines", "A.ZIP first\r\n >second\r\n >third\r\n",
       "A.ZIP first\r\n >second\r\n >third\r\n"},
      {"quoted name with a space", "\"my file.zip\" a description\r\n",
       "\"my file.zip\" a description\r\n"},
      {"quotes in the description of an unquoted name", "a.zip say \"hi\" there\r\n",
       "a.zip say \"hi\" there\r\n"},
      {"name only, written with a space", "a.zip\r\n", "a.zip \r\n"},
      {"sorted by name ignoring case", "c.zip 3\r\nA.zip 1\r\nb.zip 2\r\n",
       "A.zip 1\r\nb.zip 2\r\nc.zip 3\r\n"},
      {"LF line ends become CR LF", "b.zip 2\n >more\na.zip 1\n",
       "a.zip 1\r\nb.zip 2\r\n >more\r\n"},
      {"CR line ends and no last line end", "b.zip 2\r >more\ra.zip 1",
       "a.zip 1\r\nb.zip 2\r\n >more\r\n"},
      {"blank line sorts first as a single space", "b.zip x\r\n\r\na.zip y\r\n",
       " \r\na.zip y\r\nb.zip x\r\n"},
      {"continuation before the first entry is kept", " >orphan\r\nb.zip y\r\n >more\r\n",
       " >orphan\r\nb.zip y\r\n >more\r\n"},
      {"blank lines become one", "b.zip x\r\n\r\n\r\na.zip y\r\n", " \r\na.zip y\r\nb.zip x\r\n"},
      {"empty file stays empty", "", ""},
      {"Ctrl-Z ends the file and is written back at its end", "b.zip 2\r\na.zip 1\r\n\x1a",
       "a.zip 1\r\nb.zip 2\r\n\x1a"},
      {"Ctrl-Z after a last line without an end", "b.zip 2\r\na.zip 1\x1a",
       "a.zip 1\r\nb.zip 2\r\n\x1a"},
      {"TAB as separator is kept", "b.zip\tx y\r\na.zip 1\r\n", "a.zip 1\r\nb.zip\tx y\r\n"},
      {"quoted name holding quotes", "\"say \"hi\".arj\" greeting\r\n",
       "\"say \"hi\".arj\" greeting\r\n"},
      {"quoted name without a space", "\"a.zip\" x \"y\"\r\n", "\"a.zip\" x \"y\"\r\n"},
      {"quote that never closes", "\"abc def\r\n", "\"abc def\r\n"},
      {"name with a quote, unquoted", "say\"hi\".arj x\r\n", "say\"hi\".arj x\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(RoundTrip(c.in), c.out);
  }
}

TEST(DescriptionList, MissingFileLoadsEmpty) {
  ScopedTempDir dir;
  DescriptionList list;
  EXPECT_TRUE(list.Load(dir / "none.bbs", kPrefix));
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.LoadedFrom(), PString());
}

// A rename through the list: the entry keeps its written place and the list
// still finds every entry afterwards.
TEST(DescriptionList, RenamedEntriesKeepTheirPlaceAndStayFindable) {
  ScopedTempDir dir;
  std::string path = dir / "files.bbs";
  WriteFile(path, "a.arj first\r\nb.arj second\r\nc.arj third\r\nm.txt notes\r\n");
  DescriptionList list;
  ASSERT_FALSE(list.Load(path, kPrefix));
  const char* renames[][2] = {{"a.arj", "z.zip"}, {"b.arj", "a0.zip"}, {"c.arj", "my c.zip"}};
  for (const auto& rename : renames) {
    SCOPED_TRACE(rename[0]);
    std::int16_t index = -1;
    ASSERT_TRUE(list.Search(DescriptionEntry(rename[0]), index));
    list.RenameEntry(index, rename[1]);
  }
  for (const char* name : {"z.zip", "a0.zip", "my c.zip", "m.txt"}) {
    SCOPED_TRACE(name);
    std::int16_t index = -1;
    EXPECT_TRUE(list.Search(DescriptionEntry(name), index));
  }
  std::int16_t index = -1;
  EXPECT_FALSE(list.Search(DescriptionEntry("a.arj"), index));
  ASSERT_FALSE(list.Save(path, kPrefix));
  EXPECT_EQ(ReadFile(path),
            "z.zip first\r\na0.zip second\r\n\"my c.zip\" third\r\nm.txt notes\r\n");
}

// Names written with a TAB behind them, or in quotes of their own, are
// found by the file name and follow a rename.
TEST(DescriptionList, UnusualNameSpellingsFollowARename) {
  ScopedTempDir dir;
  std::string path = dir / "descript.ion";
  WriteFile(path,
            "GAMES.ARJ\tThree games\r\n\"say \"hi\".arj\" greeting\r\n\"plain.arj\" quoted\r\n");
  DescriptionList list;
  ASSERT_FALSE(list.Load(path, kPrefix));
  const char* renames[][2] = {
      {"GAMES.ARJ", "GAMES.ZIP"}, {"say \"hi\".arj", "say \"hi\".zip"}, {"plain.arj", "plain.zip"}};
  for (const auto& rename : renames) {
    SCOPED_TRACE(rename[0]);
    std::int16_t index = -1;
    ASSERT_TRUE(list.Search(DescriptionEntry(rename[0]), index));
    list.RenameEntry(index, rename[1]);
  }
  ASSERT_FALSE(list.Save(path, kPrefix));
  EXPECT_EQ(ReadFile(path),
            "\"say \"hi\".zip\" greeting\r\nGAMES.ZIP\tThree games\r\nplain.zip quoted\r\n");
}

TEST(DescriptionList, RemovedEntryIsGoneAndTheRestStayFindable) {
  ScopedTempDir dir;
  std::string path = dir / "files.bbs";
  WriteFile(path, "a.zip 1\r\nb.zip 2\r\nc.zip 3\r\n");
  DescriptionList list;
  ASSERT_FALSE(list.Load(path, kPrefix));
  std::int16_t index = -1;
  ASSERT_TRUE(list.Search(DescriptionEntry("a.zip"), index));
  list.RenameEntry(index, "d.zip");
  ASSERT_TRUE(list.Search(DescriptionEntry("b.zip"), index));
  list.RemoveEntry(index);
  for (const char* name : {"c.zip", "d.zip"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(list.Search(DescriptionEntry(name), index));
    EXPECT_EQ(list.At(index)->Name, PString(name));
  }
  EXPECT_FALSE(list.Search(DescriptionEntry("b.zip"), index));
  ASSERT_FALSE(list.Save(path, kPrefix));
  EXPECT_EQ(ReadFile(path), "d.zip 1\r\nc.zip 3\r\n");
}

TEST(DescriptionList, SearchFindsAnyCasePreferringExactBytes) {
  ScopedTempDir dir;
  std::string path = dir / "files.bbs";
  DescriptionList list;

  // An entry in capitals for a file in small letters.
  WriteFile(path, "OLD.ARJ from old media\r\n");
  ASSERT_FALSE(list.Load(path, kPrefix));
  std::int16_t index = -1;
  ASSERT_TRUE(list.Search(DescriptionEntry("old.arj"), index));
  list.RenameEntry(index, "old.zip");
  ASSERT_FALSE(list.Save(path, kPrefix));
  EXPECT_EQ(ReadFile(path), "old.zip from old media\r\n");

  if (!platform::CaseSensitiveNames()) return;
  // Two files that differ only in case are two entries; the exact one is
  // the one renamed.
  WriteFile(path, "old.arj small\r\nOLD.ARJ capitals\r\nother.arj x\r\n");
  ASSERT_FALSE(list.Load(path, kPrefix));
  ASSERT_EQ(list.Count(), 3);
  ASSERT_TRUE(list.Search(DescriptionEntry("old.arj"), index));
  list.RenameEntry(index, "old.zip");
  ASSERT_TRUE(list.Search(DescriptionEntry("OLD.ARJ"), index));
  EXPECT_EQ(list.At(index)->Lines.At(0)->Text, PString("capitals"));
  ASSERT_TRUE(list.Search(DescriptionEntry("Old.Arj"), index));
  EXPECT_EQ(list.At(index)->Name, PString("OLD.ARJ"));
  ASSERT_FALSE(list.Save(path, kPrefix));
  EXPECT_EQ(ReadFile(path), "OLD.ARJ capitals\r\nold.zip small\r\nother.arj x\r\n");
}

TEST(DescriptionList, ReadOnlyFileIsUpdatedAndStaysReadOnly) {
  ScopedTempDir dir;
  std::string path = dir / "files.bbs";
  WriteFile(path, "b.zip 2\na.zip 1\n");
  test::SetFileMode(path, 0444);
  DescriptionList list;
  ASSERT_FALSE(list.Load(path, kPrefix));
  EXPECT_FALSE(list.Save(path, kPrefix));
  EXPECT_EQ(ReadFile(path), "a.zip 1\r\nb.zip 2\r\n");
  EXPECT_EQ(test::FileMode(path), 0444u);
}

TEST(DescriptionList, OldFileIntactUntilTheNewOneIsRenamedOverIt) {
  ScopedTempDir dir;
  std::string path = dir / "files.bbs";
  const std::string old = "b.zip 2\na.zip 1\n";
  WriteFile(path, old);
  DescriptionList list;
  ASSERT_FALSE(list.Load(path, kPrefix));

  // Stopped between writing the new file and renaming it.
  PString newName;
  ASSERT_FALSE(list.WriteNewFile(path, kPrefix, newName));
  EXPECT_EQ(ReadFile(path), old);
  EXPECT_EQ(ReadFile(newName.str()), "a.zip 1\r\nb.zip 2\r\n");
  // Named by the stem asked for while that name is free.
  PString stemmed, next;
  ASSERT_FALSE(list.WriteNewFile(path, kPrefix, stemmed, nullptr, "1a2b3c4d"));
  EXPECT_EQ(stemmed.str(), dir / "1a2b3c4d.lst");
  ASSERT_FALSE(list.WriteNewFile(path, kPrefix, next, nullptr, "1a2b3c4d"));
  EXPECT_TRUE(next.str().ends_with(".tmp")) << next.str();

  // A rename that fails (a folder stands under the name) leaves neither
  // the folder changed nor a new file behind.
  ScopedTempDir other;
  test::fs::create_directory(other.path() / "files.bbs");
  EXPECT_TRUE(list.Save(other / "files.bbs", kPrefix));
  EXPECT_EQ(test::ListTree(other.path()), std::vector<std::string>{"files.bbs/"});
}

// Writing back a list that could not hold all of its file would lose text:
// such a file is left as it is.
TEST(DescriptionList, ListThatLostTextIsNotWritten) {
  struct Case {
    const char* what;
    std::string text;
  };
  const Case cases[] = {
      {"a line over 255 characters", "a.zip " + std::string(300, 'x') + "\r\nb.zip short\r\n"},
      {"256 characters ending in LF", "a.zip " + std::string(250, 'x') + "\nb.zip short\n"},
      {"256 characters ending in CR", "a.zip " + std::string(250, 'x') + "\rb.zip short\r"},
      {"a long last line without an end", "b.zip short\r\na.zip " + std::string(250, 'x')},
      {"text after the Ctrl-Z", "a.zip 1\r\n\x1a\r\nb.zip 2\r\n"},
      {"a second entry of a name", "a.zip one\r\n >x\r\na.zip two\r\n"},
      {"indented notes of another list format",
       "GAMES.ARJ x\r\n   indented note\r\n   another note\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedTempDir dir;
    std::string path = dir / "descript.ion";
    WriteFile(path, c.text);
    DescriptionList list;
    ASSERT_FALSE(list.Load(path, kPrefix));
    EXPECT_FALSE(list.Complete());
    EXPECT_TRUE(list.Save(path, kPrefix));
    EXPECT_EQ(ReadFile(path), c.text);
  }
}

}  // namespace
}  // namespace tulm
