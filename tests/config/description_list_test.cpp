#include "config/description_list.h"

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/control_file.h"
#include "config/ini_file.h"
#include "platform/platform.h"
#include "test_support.h"

namespace tulm {
namespace {

using test::ReadFile;
using test::ScopedTempDir;
using test::WriteFile;

constexpr const char* kPrefix = " >";

// Loads the text from a file, renames the entry of from (if any) to to and
// saves the list back over it.
std::string Renamed(const std::string& text, const char* from, const char* to) {
  ScopedTempDir dir;
  std::string path = dir / "files.bbs";
  WriteFile(path, text);
  DescriptionList list;
  EXPECT_TRUE(list.Load(path, kPrefix).ok());
  EXPECT_TRUE(list.Complete());
  std::int32_t index = -1;
  if (from) {
    EXPECT_TRUE(list.Search(DescriptionEntry(from), index)) << from;
    if (index >= 0 && index < list.Count()) list.RenameEntry(index, to);
  }
  EXPECT_TRUE(list.Save(path, kPrefix).ok());
  return ReadFile(path);
}

// The bytes of a long list: entry i is "Fnnnnn.ARJ  entry i" with CR LF.
std::string LongList(int count, int renamed, const char* newName) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%05d.ARJ", i);
    out += (i == renamed ? std::string(newName) : std::string(name)) + "  entry " +
           std::to_string(i) + "\r\n";
  }
  return out;
}

// A rename changes the name in its line and nothing else: the user's order,
// spacing, continuation style, blank lines and line ends stay byte for byte.
TEST(DescriptionList, RenameChangesOnlyTheName) {
  struct Case {
    const char* what;
    std::string in;
    const char* from;
    const char* to;
    std::string out;
  };
  const Case cases[] = {
      {"the file's own order", "ZZZ.TXT last\r\nGAMES.ARJ three\r\nAAA.TXT first\r\n", "GAMES.ARJ",
       "GAMES.zip", "ZZZ.TXT last\r\nGAMES.zip three\r\nAAA.TXT first\r\n"},
      {"two spaces after the name",
       "ZZZ.TXT  last by name\r\nGAMES.ARJ  three games\r\nAAA.TXT  first by name\r\n", "GAMES.ARJ",
       "GAMES.zip",
       "ZZZ.TXT  last by name\r\nGAMES.zip  three games\r\nAAA.TXT  first by name\r\n"},
      {"blank-indented continuations", "B.ARJ one\r\n   second line\r\n\tthird line\r\nA.ARJ x\r\n",
       "B.ARJ", "B.zip", "B.zip one\r\n   second line\r\n\tthird line\r\nA.ARJ x\r\n"},
      {"| continuations", "B.ARJ one\r\n | two\r\n | three\r\nA.ARJ x\r\n", "B.ARJ", "B.zip",
       "B.zip one\r\n | two\r\n | three\r\nA.ARJ x\r\n"},
      {"> continuations with LF lines", "b.arj 2\n >more\na.arj 1\n", "b.arj", "b.zip",
       "b.zip 2\n >more\na.arj 1\n"},
      {"a final line without CR LF", "b.arj 2\r\na.arj 1", "a.arj", "a.zip", "b.arj 2\r\na.zip 1"},
      {"lone CR line ends", "b.arj 2\r >more\ra.arj 1\r", "b.arj", "b.zip",
       "b.zip 2\r >more\ra.arj 1\r"},
      {"Ctrl-Z at the end", "b.arj 2\r\na.arj 1\r\n\x1a", "a.arj", "a.zip",
       "b.arj 2\r\na.zip 1\r\n\x1a"},
      {"text after the Ctrl-Z", "a.arj 1\r\n\x1a\r\nb.zip 2\r\n", "a.arj", "a.zip",
       "a.zip 1\r\n\x1a\r\nb.zip 2\r\n"},
      {"blank lines", "b.arj x\r\n\r\n\r\na.arj y\r\n", "a.arj", "a.zip",
       "b.arj x\r\n\r\n\r\na.zip y\r\n"},
      {"a quoted name with a space", "x.txt 1\r\n\"my file.arj\" a description\r\n", "my file.arj",
       "my file.zip", "x.txt 1\r\n\"my file.zip\" a description\r\n"},
      {"a name that gains a space", "a.arj  x\r\n", "a.arj", "a b.zip", "\"a b.zip\"  x\r\n"},
      {"a TAB after the name", "GAMES.ARJ\tThree games\r\n", "GAMES.ARJ", "GAMES.ZIP",
       "GAMES.ZIP\tThree games\r\n"},
      {"a quoted name holding quotes", "\"say \"hi\".arj\" greeting\r\n", "say \"hi\".arj",
       "say \"hi\".zip", "\"say \"hi\".zip\" greeting\r\n"},
      {"quotes around a name without a space", "\"plain.arj\" x \"y\"\r\n", "plain.arj",
       "plain.zip", "plain.zip x \"y\"\r\n"},
      {"a name only", "a.arj\r\n", "a.arj", "a.zip", "a.zip\r\n"},
      {"a second entry of the name stays", "a.arj one\r\na.arj two\r\n", "a.arj", "a.zip",
       "a.zip one\r\na.arj two\r\n"},
      {"a continuation before the first entry", " >orphan\r\nb.arj y\r\n", "b.arj", "b.zip",
       " >orphan\r\nb.zip y\r\n"},
      {"nothing renamed", "c 3\nA 1\r\n\"q\" \tx\r\r\n\x1a\x1a", nullptr, nullptr,
       "c 3\nA 1\r\n\"q\" \tx\r\r\n\x1a\x1a"},
      {"an empty file", "", nullptr, nullptr, ""},
      {"40,000 entries", LongList(40000, -1, ""), "F39999.ARJ", "F39999.zip",
       LongList(40000, 39999, "F39999.zip")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Renamed(c.in, c.from, c.to), c.out);
  }
}

// With a code page, an entry matches a name on disk by its bytes or by its
// name read in that page; one found through the page is renamed in it.
TEST(DescriptionList, EntriesInACodePage) {
  // "ИГРЫ" in code page 866, and in UTF-8 as names on disk have it.
  const std::string dos = "\x88\x83\x90\x9b";
  const std::string utf8 = "\xd0\x98\xd0\x93\xd0\xa0\xd0\xab";
  struct Case {
    const char* what;
    int codePage;
    std::string in;
    std::string from;
    std::string to;
    std::string out;  // "" when from is not found
  };
  const Case cases[] = {
      {"a DOS name found and written in its page", 866, dos + ".ARJ  games\r\nb.arj x\r\n",
       utf8 + ".ARJ", utf8 + ".zip", dos + ".zip  games\r\nb.arj x\r\n"},
      {"a quoted DOS name with a space", 866, "\"" + dos + " 2.ARJ\" games\r\n", utf8 + " 2.ARJ",
       utf8 + " 2.zip", "\"" + dos + " 2.zip\" games\r\n"},
      {"a UTF-8 name in the same file stays UTF-8", 866, utf8 + ".ARJ games\r\n", utf8 + ".ARJ",
       utf8 + ".zip", utf8 + ".zip games\r\n"},
      {"plain names as ever", 866, "a.arj x\r\n", "a.arj", "a.zip", "a.zip x\r\n"},
      {"no code page: bytes only", 0, dos + ".ARJ games\r\n", utf8 + ".ARJ", utf8 + ".zip", ""},
      {"another page reads other letters", 1251, dos + ".ARJ games\r\n", utf8 + ".ARJ",
       utf8 + ".zip", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedTempDir dir;
    std::string path = dir / "files.bbs";
    WriteFile(path, c.in);
    DescriptionList list;
    list.SetCodePage(c.codePage);
    ASSERT_TRUE(list.Load(path, kPrefix).ok());
    std::int32_t index = -1;
    const DescriptionEntry probe{PString(c.from)};
    if (!list.Search(probe, index)) {
      EXPECT_EQ(c.out, "");
      continue;
    }
    ASSERT_NE(c.out, "");
    list.RenameEntry(index, PString(c.to), list.NamesInCodePage(index, probe.Name));
    ASSERT_TRUE(list.Save(path, kPrefix).ok());
    EXPECT_EQ(ReadFile(path), c.out);
  }
}

TEST(DescriptionList, MissingFileLoadsEmpty) {
  ScopedTempDir dir;
  DescriptionList list;
  EXPECT_FALSE(list.Load(dir / "none.bbs", kPrefix).ok());
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.LoadedFrom(), PString());
}

// A file that is there but cannot be opened (a FIFO, which is never opened
// to be read) fails each reader as unreadable, in the system's words.
TEST(ConfigReaders, AFileThatCannotBeOpenedSaysWhy) {
  if (!platform::FilesHaveModes()) GTEST_SKIP() << "no FIFOs on this system";
  ScopedTempDir dir;
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(test::RunCommand("mkfifo " + test::ShellQuote(fifo)).exitCode, 0);
  ControlFile control;
  control.AddKeyword("Recurse");
  IniFile ini;
  DescriptionList list;
  const struct {
    const char* reader;
    std::function<Status()> load;
  } cases[] = {
      {"control file", [&] { return control.Load(PString(fifo)); }},
      {"settings", [&] { return ini.Load(PString(fifo)); }},
      {"description list", [&] { return list.Load(PString(fifo), kPrefix); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reader);
    const Status loaded = c.load();
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.kind(), ErrorKind::Unreadable);
    EXPECT_NE(loaded.error().message, "");
  }
}

// A rename through the list: the entry keeps its written place and the list
// still finds every entry afterwards.
TEST(DescriptionList, RenamedEntriesKeepTheirPlaceAndStayFindable) {
  ScopedTempDir dir;
  std::string path = dir / "files.bbs";
  WriteFile(path, "a.arj first\r\nb.arj second\r\nc.arj third\r\nm.txt notes\r\n");
  DescriptionList list;
  ASSERT_TRUE(list.Load(path, kPrefix).ok());
  const char* renames[][2] = {{"a.arj", "z.zip"}, {"b.arj", "a0.zip"}, {"c.arj", "my c.zip"}};
  for (const auto& rename : renames) {
    SCOPED_TRACE(rename[0]);
    std::int32_t index = -1;
    ASSERT_TRUE(list.Search(DescriptionEntry(rename[0]), index));
    list.RenameEntry(index, rename[1]);
  }
  for (const char* name : {"z.zip", "a0.zip", "my c.zip", "m.txt"}) {
    SCOPED_TRACE(name);
    std::int32_t index = -1;
    EXPECT_TRUE(list.Search(DescriptionEntry(name), index));
  }
  std::int32_t index = -1;
  EXPECT_FALSE(list.Search(DescriptionEntry("a.arj"), index));
  ASSERT_TRUE(list.Save(path, kPrefix).ok());
  EXPECT_EQ(ReadFile(path),
            "z.zip first\r\na0.zip second\r\n\"my c.zip\" third\r\nm.txt notes\r\n");
}

TEST(DescriptionList, RemovedEntryIsGoneAndTheRestStayFindable) {
  ScopedTempDir dir;
  std::string path = dir / "files.bbs";
  WriteFile(path, "a.zip 1\r\nb.zip 2\r\nc.zip 3\r\n");
  DescriptionList list;
  ASSERT_TRUE(list.Load(path, kPrefix).ok());
  std::int32_t index = -1;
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
  ASSERT_TRUE(list.Save(path, kPrefix).ok());
  EXPECT_EQ(ReadFile(path), "d.zip 1\r\nc.zip 3\r\n");
}

TEST(DescriptionList, SearchFindsAnyCasePreferringExactBytes) {
  ScopedTempDir dir;
  std::string path = dir / "files.bbs";
  DescriptionList list;

  // An entry in capitals for a file in small letters.
  WriteFile(path, "OLD.ARJ from old media\r\n");
  ASSERT_TRUE(list.Load(path, kPrefix).ok());
  std::int32_t index = -1;
  ASSERT_TRUE(list.Search(DescriptionEntry("old.arj"), index));
  list.RenameEntry(index, "old.zip");
  ASSERT_TRUE(list.Save(path, kPrefix).ok());
  EXPECT_EQ(ReadFile(path), "old.zip from old media\r\n");

  if (!platform::CaseSensitiveNames()) return;
  // Two files that differ only in case are two entries; the exact one is
  // the one renamed.
  WriteFile(path, "old.arj small\r\nOLD.ARJ capitals\r\nother.arj x\r\n");
  ASSERT_TRUE(list.Load(path, kPrefix).ok());
  ASSERT_EQ(list.Count(), 3);
  ASSERT_TRUE(list.Search(DescriptionEntry("old.arj"), index));
  list.RenameEntry(index, "old.zip");
  ASSERT_TRUE(list.Search(DescriptionEntry("OLD.ARJ"), index));
  EXPECT_EQ(list.At(index)->Lines.At(0)->Text, PString("capitals"));
  ASSERT_TRUE(list.Search(DescriptionEntry("Old.Arj"), index));
  EXPECT_EQ(list.At(index)->Name, PString("OLD.ARJ"));
  ASSERT_TRUE(list.Save(path, kPrefix).ok());
  EXPECT_EQ(ReadFile(path), "old.zip small\r\nOLD.ARJ capitals\r\nother.arj x\r\n");
}

TEST(DescriptionList, ReadOnlyFileIsUpdatedAndStaysReadOnly) {
  ScopedTempDir dir;
  std::string path = dir / "files.bbs";
  WriteFile(path, "b.zip 2\na.zip 1\n");
  test::SetFileMode(path, 0444);
  DescriptionList list;
  ASSERT_TRUE(list.Load(path, kPrefix).ok());
  std::int32_t index = -1;
  ASSERT_TRUE(list.Search(DescriptionEntry("b.zip"), index));
  list.RenameEntry(index, "c.zip");
  EXPECT_TRUE(list.Save(path, kPrefix).ok());
  EXPECT_EQ(ReadFile(path), "c.zip 2\na.zip 1\n");
  EXPECT_EQ(test::FileMode(path), 0444u);
}

TEST(DescriptionList, OldFileIntactUntilTheNewOneIsRenamedOverIt) {
  ScopedTempDir dir;
  std::string path = dir / "files.bbs";
  const std::string old = "b.zip 2\na.zip 1\n";
  WriteFile(path, old);
  DescriptionList list;
  ASSERT_TRUE(list.Load(path, kPrefix).ok());

  // Stopped between writing the new file and renaming it.
  PString newName;
  ASSERT_TRUE(list.WriteNewFile(path, kPrefix, newName).ok());
  EXPECT_EQ(ReadFile(path), old);
  EXPECT_EQ(ReadFile(newName.str()), old);
  // Named by the stem asked for while that name is free.
  PString stemmed, next;
  ASSERT_TRUE(list.WriteNewFile(path, kPrefix, stemmed, nullptr, "1a2b3c4d").ok());
  EXPECT_EQ(stemmed.str(), dir / "1a2b3c4d.lst");
  ASSERT_TRUE(list.WriteNewFile(path, kPrefix, next, nullptr, "1a2b3c4d").ok());
  EXPECT_TRUE(next.str().ends_with(".tmp")) << next.str();

  // A rename that fails (a folder stands under the name) leaves neither
  // the folder changed nor a new file behind.
  ScopedTempDir other;
  test::fs::create_directory(other.path() / "files.bbs");
  EXPECT_FALSE(list.Save(other / "files.bbs", kPrefix).ok());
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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedTempDir dir;
    std::string path = dir / "descript.ion";
    WriteFile(path, c.text);
    DescriptionList list;
    ASSERT_TRUE(list.Load(path, kPrefix).ok());
    EXPECT_FALSE(list.Complete());
    EXPECT_FALSE(list.Save(path, kPrefix).ok());
    EXPECT_EQ(ReadFile(path), c.text);
  }
}

}  // namespace
}  // namespace tulm
