#include "app/folder_lists.h"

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

Console& ListsConsole() {
  static PlatformConsole console;
  return console;
}

SortedStringList Names(std::initializer_list<const char*> names) {
  SortedStringList list;
  for (const char* n : names) list.insert(PString(n));
  return list;
}

// Three conversions in one folder, with both usual description files: each
// entry is found and renamed, in place, in both files.
TEST(FolderLists, SeveralConversionsInOneFolder) {
  ScopedTempDir dir;
  std::string folder = dir.path().string() + "/";
  WriteFile(dir / "files.bbs",
            "a.arj first\r\n >more\r\nb.arj second\r\nc.arj third\r\nreadme.txt text\r\n");
  WriteFile(dir / "descript.ion", "c.arj C\nb.arj B\n");

  ObjectList<DescriptionList> lists;
  LoadDescriptionLists(Names({"files.bbs", "descript.ion", "missing.bbs"}), PString(folder), lists);
  ASSERT_EQ(lists.Count(), 3);
  // Renamed to names that sort elsewhere: each entry stays where the user
  // put it and stays findable.
  RenameDescriptions(lists, PString(folder + "a.arj"), PString(folder + "z.zip"));
  RenameDescriptions(lists, PString(folder + "b.arj"), PString(folder + "b.zip"));
  RenameDescriptions(lists, PString(folder + "c.arj"), PString(folder + "a c.zip"));
  EXPECT_TRUE(SaveDescriptionLists(ListsConsole(), lists, false).ok());

  EXPECT_EQ(ReadFile(dir / "files.bbs"),
            "z.zip first\r\n >more\r\nb.zip second\r\n\"a c.zip\" third\r\nreadme.txt text\r\n");
  EXPECT_EQ(ReadFile(dir / "descript.ion"), "\"a c.zip\" C\nb.zip B\n");
  // No description file is ever created.
  EXPECT_EQ(test::ListTree(dir.path()), (std::vector<std::string>{"descript.ion", "files.bbs"}));
}

TEST(FolderLists, ListFileFoundWhateverItsCase) {
  ScopedTempDir dir;
  std::string folder = dir.path().string() + "/";
  WriteFile(dir / "FILES.BBS", "OLD.ARJ an old archive\r\n");
  test::fs::create_directory(dir.path() / "Descript.Ion");  // a folder is no list
  ScopedTempDir outside;
  WriteFile(outside / "secret.txt", "x\r\n");
  test::MakeSymlink(outside.path() / "secret.txt", dir.path() / "index.txt");  // nor a link
  WriteFile(outside.path() / "real" / "files.bbs", "x\r\n");
  test::MakeSymlink(outside.path(), dir.path() / "away");  // nor a file behind one

  EXPECT_EQ(FindListFile(PString(folder), PString("Descript.ion")), PString());
  EXPECT_EQ(FindListFile(PString(folder), PString("index.txt")), PString());
  EXPECT_EQ(FindListFile(PString(folder), PString("INDEX.TXT")), PString());
  EXPECT_EQ(FindListFile(PString(folder), PString("away/real/files.bbs")), PString());
  if (!platform::CaseSensitiveNames()) return;
  EXPECT_EQ(FindListFile(PString(folder), PString("files.bbs")).str(), folder + "FILES.BBS");

  ObjectList<DescriptionList> lists;
  LoadDescriptionLists(Names({"files.bbs"}), PString(folder), lists);
  RenameDescriptions(lists, PString(folder + "old.arj"), PString(folder + "old.zip"));
  EXPECT_TRUE(SaveDescriptionLists(ListsConsole(), lists, false).ok());
  // Written back to the file it came from, not to a new one.
  EXPECT_EQ(ReadFile(dir / "FILES.BBS"), "old.zip an old archive\r\n");
  EXPECT_FALSE(test::fs::exists(dir.path() / "files.bbs"));
}

// A list whose file went away meanwhile is not written: that would create
// a file.
TEST(FolderLists, FileGoneBeforeSavingIsNotRecreated) {
  ScopedTempDir dir;
  std::string folder = dir.path().string() + "/";
  WriteFile(dir / "files.bbs", "a.arj x\r\n");
  ObjectList<DescriptionList> lists;
  LoadDescriptionLists(Names({"files.bbs"}), PString(folder), lists);
  test::fs::remove(dir.path() / "files.bbs");
  EXPECT_TRUE(SaveDescriptionLists(ListsConsole(), lists, false).ok());
  EXPECT_TRUE(test::ListTree(dir.path()).empty());
}

}  // namespace
// Written back, the file is read again and given this run's renames, so an
// entry that another program renamed since the load stays renamed.
TEST(FolderLists, SaveKeepsWhatAnotherWriterChangedSinceTheLoad) {
  ScopedTempDir dir;
  std::string folder = dir.path().string() + "/";
  WriteFile(dir / "files.bbs", "a.arj first\r\nb.arj second\r\n");
  ObjectList<DescriptionList> lists;
  LoadDescriptionLists(Names({"files.bbs"}), PString(folder), lists);
  RenameDescriptions(lists, PString(folder + "a.arj"), PString(folder + "a.zip"));
  WriteFile(dir / "files.bbs", "a.arj first\r\nb.zip second\r\nc.txt new\r\n");
  RenameLog renames{{PString(folder + "a.arj"), PString(folder + "a.zip")}};
  EXPECT_TRUE(SaveDescriptionLists(ListsConsole(), lists, true, &renames).ok());
  EXPECT_EQ(ReadFile(dir / "files.bbs"), "a.zip first\r\nb.zip second\r\nc.txt new\r\n");

  // A file gone since is not made again.
  test::fs::remove(dir / "files.bbs");
  EXPECT_TRUE(SaveDescriptionLists(ListsConsole(), lists, false, &renames).ok());
  EXPECT_FALSE(test::fs::exists(dir / "files.bbs"));
}

// A file another program changed since the load and that cannot be read
// again is not written over: the list in hand would undo that program's
// change. It is told, counts as a failure, and the list is kept for a
// later write-back.
TEST(FolderLists, ChangedFileThatCannotBeReadAgainIsNotWrittenOver) {
  ScopedTempDir dir;
  std::string folder = dir.path().string() + "/";
  WriteFile(dir / "files.bbs", "a.arj first\r\nb.arj second\r\n");
  ObjectList<DescriptionList> lists;
  LoadDescriptionLists(Names({"files.bbs"}), PString(folder), lists);
  RenameDescriptions(lists, PString(folder + "a.arj"), PString(folder + "a.zip"));
  RenameLog renames{{PString(folder + "a.arj"), PString(folder + "a.zip")}};

  // Swapped for something that is no longer a readable file.
  test::fs::remove(dir / "files.bbs");
  ASSERT_EQ(test::RunCommand("mkfifo " + test::ShellQuote(dir / "files.bbs")).exitCode, 0);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(SaveDescriptionLists(ListsConsole(), lists, true, &renames).ok());
  EXPECT_NE(testing::internal::GetCapturedStdout().find("description file not written back"),
            std::string::npos);
  EXPECT_EQ(test::fs::status(dir / "files.bbs").type(), test::fs::file_type::fifo);

  // Readable again: the renames land on what the file holds then.
  test::fs::remove(dir / "files.bbs");
  WriteFile(dir / "files.bbs", "a.arj first\r\nb.arj second\r\nc.txt new\r\n");
  EXPECT_TRUE(SaveDescriptionLists(ListsConsole(), lists, true, &renames).ok());
  EXPECT_EQ(ReadFile(dir / "files.bbs"), "a.zip first\r\nb.arj second\r\nc.txt new\r\n");
}

}  // namespace tulm
