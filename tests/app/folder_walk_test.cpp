#include "app/folder_walk.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.h"

namespace tulm {
namespace {

using test::ScopedTempDir;
using test::WriteFile;

// The paths handed on, relative to the root ("sub/a.arj").
std::vector<std::string> Walk(const ScopedTempDir& dir, const std::string& pattern, bool recurse) {
  std::string root = dir.path().string() + "/";
  std::vector<std::string> seen;
  WalkFolder(PString(root), PString(pattern), recurse, [&](const PString& path, bool) {
    EXPECT_EQ(path.view().substr(0, root.size()), root);
    seen.push_back(path.str().substr(root.size()));
  });
  return seen;
}

std::string FolderPart(const std::string& rel) {
  std::size_t slash = rel.rfind('/');
  return slash == std::string::npos ? "" : rel.substr(0, slash + 1);
}

// "" and every folder on the way to folder ("one/", "one/two/").
std::vector<std::string> Ancestors(const std::string& folder) {
  std::vector<std::string> out{""};
  for (std::size_t i = 0; i < folder.size(); ++i)
    if (folder[i] == '/') out.push_back(folder.substr(0, i + 1));
  return out;
}

std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// A tree of several levels, hidden files, a dot-folder, a link loop, a link
// to a folder outside and a link to a file.
void MakeTree(const ScopedTempDir& dir, const ScopedTempDir& outside) {
  for (const char* f : {"a.arj", ".hidden.arj", "note.txt", "one/b.arj", "one/two/c.arj",
                        "one/two/three/d.arj", "one/two/three/e.arj", "one/.git/x.arj",
                        "four/f.arj", "four/five/g.arj", "empty/six/h.arj"})
    WriteFile(dir / f, "x");
  WriteFile(outside / "out.arj", "x");
  test::MakeSymlink(dir.path(), dir.path() / "one" / "loop");
  test::MakeSymlink(outside.path(), dir.path() / "four" / "away");
  test::MakeSymlink(outside.path() / "out.arj", dir.path() / "four" / "linked.arj");
}

TEST(WalkFolder, VisitsTheWholeTreeDepthFirstWithoutLinksOrDotFolders) {
  ScopedTempDir dir, outside;
  MakeTree(dir, outside);
  std::vector<std::string> seen = Walk(dir, "*.arj", true);

  // Every file once, the hidden one too; no link, not even one to a file,
  // and nothing under .git, behind the loop or in the folder outside.
  EXPECT_EQ(Sorted(seen),
            (std::vector<std::string>{".hidden.arj", "a.arj", "empty/six/h.arj", "four/f.arj",
                                      "four/five/g.arj", "one/b.arj", "one/two/c.arj",
                                      "one/two/three/d.arj", "one/two/three/e.arj"}));

  // Depth first, a folder's own files before its subfolders: the files of
  // every folder's subtree form one run that starts with its own files.
  std::map<std::string, std::pair<std::size_t, std::size_t>> span;  // first, last
  for (std::size_t i = 0; i < seen.size(); ++i) {
    for (const std::string& folder : Ancestors(FolderPart(seen[i]))) {
      auto [it, fresh] = span.try_emplace(folder, i, i);
      if (!fresh) it->second.second = i;
    }
  }
  for (const auto& [folder, range] : span) {
    SCOPED_TRACE(folder);
    std::size_t inside = 0, own = 0;
    for (std::size_t i = range.first; i <= range.second; ++i) {
      if (seen[i].rfind(folder, 0) == 0) ++inside;
      if (FolderPart(seen[i]) == folder) {
        EXPECT_EQ(i, range.first + own) << "own files after a subfolder's";
        ++own;
      }
    }
    EXPECT_EQ(inside, range.second - range.first + 1) << "subtree not contiguous";
  }
}

TEST(WalkFolder, WithoutRecurseOnlyTheFolderItself) {
  ScopedTempDir dir, outside;
  MakeTree(dir, outside);
  EXPECT_EQ(Sorted(Walk(dir, "*.*", false)),
            (std::vector<std::string>{".hidden.arj", "a.arj", "note.txt"}));
  EXPECT_EQ(Walk(dir, "NOTE.TXT", false), std::vector<std::string>{"note.txt"});
  EXPECT_TRUE(Walk(dir, "one", false).empty());
}

// A folder named like a work folder belongs to a run (maybe another one,
// still converting): its archives are never handed on.
TEST(WalkFolder, NeverEntersAWorkFolder) {
  ScopedTempDir dir;
  for (const char* f : {"a.arj", "0a1b2c3d.tmp/in.arj", "one/9F8E7D6C.TMP/deep/in.arj",
                        "0a1b2c3d.tmpx/b.arj", "one/0a1b2c3.tmp/c.arj"})
    WriteFile(dir / f, "x");
  EXPECT_EQ(Sorted(Walk(dir, "*.arj", true)),
            (std::vector<std::string>{"0a1b2c3d.tmpx/b.arj", "a.arj", "one/0a1b2c3.tmp/c.arj"}));
}

// The walk hands on what the listing said of each file: only a regular file
// found through a wildcard is opened without another look; a FIFO is handed
// on (and refused when opened) and a name given whole is looked at again.
TEST(WalkFolder, SaysWhichFilesTheListingShowedRegular) {
  ScopedTempDir dir;
  WriteFile(dir / "a.arj", "x");
  WriteFile(dir / "sub/b.arj", "x");
  ASSERT_EQ(test::RunCommand("mkfifo " + test::ShellQuote(dir / "p.arj")).exitCode, 0);
  struct Case {
    const char* pattern;
    std::map<std::string, bool> seen;
  } cases[] = {
      {"*.arj", {{"a.arj", true}, {"p.arj", false}, {"sub/b.arj", true}}},
      {"?.ARJ", {{"a.arj", true}, {"p.arj", false}, {"sub/b.arj", true}}},
      {"A.ARJ", {{"a.arj", false}}},
      {"b.arj", {{"sub/b.arj", false}}},
  };
  std::string root = dir.path().string() + "/";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    std::map<std::string, bool> seen;
    WalkFolder(PString(root), PString(c.pattern), true,
               [&](const PString& path, bool listedRegular) {
                 seen[path.str().substr(root.size())] = listedRegular;
               });
    EXPECT_EQ(seen, c.seen);
  }
}

TEST(WalkFolder, MissingFolderGivesNothing) {
  ScopedTempDir dir;
  std::vector<std::string> seen;
  WalkFolder(PString(dir / "none/"), PString("*.*"), true,
             [&](const PString& path, bool) { seen.push_back(path.str()); });
  EXPECT_TRUE(seen.empty());
}

// What a text cannot name is not handed on, and not passed over in silence
// either: a file whose path is too long, and a folder that cannot be
// searched, each reach tooLong whole.
TEST(WalkFolder, PathsTooLongAreReportedWhole) {
  ScopedTempDir dir;
  std::string root = dir.path().string() + "/";
  std::string deep = "d" + std::string(120, 'x') + "/" + std::string(120, 'y');
  std::string longName = std::string(260 - root.size(), 'n') + ".arj";
  WriteFile(dir / "a.arj", "x");
  WriteFile(dir / longName, "x");
  WriteFile(dir / (deep + "/b.arj"), "x");
  std::vector<std::string> seen, reported;
  WalkFolder(
      PString(root), PString("*.*"), true,
      [&](const PString& path, bool) { seen.push_back(path.str().substr(root.size())); },
      [&](const std::string& path) { reported.push_back(path.substr(root.size())); });
  EXPECT_EQ(seen, std::vector<std::string>{"a.arj"});
  EXPECT_EQ(Sorted(reported), Sorted({longName, deep}));
}

}  // namespace
}  // namespace tulm
