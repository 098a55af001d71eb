#include "archivers/archiver_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_archiver.h"
#include "test_support.h"

namespace tulm {
namespace {

using test::FakeArchiver;
using test::ScopedTempDir;
namespace fs = std::filesystem;

TEST(ArchiverListTest, LastMatchingTypeWins) {
  ScopedTempDir dir;
  ArchiverList list;
  list.AddArchiver("a", "0,41", "", "", "");   // A: first byte "A"
  list.AddArchiver("b", "0,42", "", "", "");   // B
  list.AddArchiver("c", "-1,5A", "", "", "");  // C: last byte "Z"
  list.AddArchiver("d", "", "", "", "");       // D: by extension
  struct Case {
    const char* name;
    const char* content;
    std::int16_t index;
  } cases[] = {
      {"both", "AxxZ", 2}, {"a-only", "Axx", 0}, {"none", "xxx", -1},
      {"b.d", "BxxZ", 3},  {"b", "Bxx", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::WriteFile(dir / c.name, c.content);
    list.SetArchive(PString(dir / c.name));
    EXPECT_EQ(list.CurrentIndex, -1);
    EXPECT_EQ(list.IdentifyArchive(), c.index);
    EXPECT_EQ(list.CurrentIndex, c.index);
  }

  ArchiverList empty;
  empty.SetArchive(PString(dir / "both"));
  EXPECT_EQ(empty.IdentifyArchive(), -1);
  list.SetArchive("");
  EXPECT_EQ(list.IdentifyArchive(), -1);
}

TEST(ArchiverListTest, RunsTheTemplatesOfTheArchivesType) {
  ScopedTempDir dir;
  FakeArchiver zipTool(dir.path(), "zip");
  FakeArchiver arjTool(dir.path(), "arj");
  ArchiverList list;
  list.AddArchiver("zip", "0,504B", zipTool.Path() + " add @ArcName",
                   zipTool.Path() + " add @ArcName", zipTool.Path() + " test @ArcName");
  list.AddArchiver("arj", "0,60EA", arjTool.Path() + " x @ArcName", "",
                   arjTool.Path() + " t @ArcName");
  const std::string arj = dir / "in.arj";
  test::WriteFile(arj, "\x60\xea rest");

  list.SetArchive(PString(arj));
  EXPECT_EQ(list.ExtractArchive(PString(dir / "w")).Code(), 0);
  EXPECT_EQ(list.CurrentIndex, 1);
  EXPECT_EQ(arjTool.Args(), (std::vector<std::string>{"x", arj}));
  EXPECT_EQ(arjTool.Folder(), fs::canonical(dir / "w").string());

  // The type is kept: a file that no longer matches is still tested as arj.
  test::WriteFile(arj, "changed");
  EXPECT_EQ(list.TestArchive().Code(), 0);
  EXPECT_EQ(arjTool.Args(), (std::vector<std::string>{"t", arj}));
  list.SetArchive(PString(arj));
  EXPECT_EQ(list.TestArchive().Code(), kNoArchive);

  // Packing makes a new archive of the first type in the folder.
  list.SetArchive(PString(arj));
  test::WriteFile(arj, "\x60\xea rest");
  ASSERT_EQ(list.IdentifyArchive(), 1);
  EXPECT_EQ(list.PackArchive(PString(dir / "w")).Code(), 0);
  const std::string packed = list.ArchiveName.Text().str();
  EXPECT_EQ(fs::path(packed).parent_path(), fs::path(dir / "w"));
  const std::string stem = fs::path(packed).filename().string();
  EXPECT_EQ(stem.size(), 12u);
  EXPECT_EQ(stem.substr(8), ".zip");
  EXPECT_EQ(stem.find_first_not_of("0123456789abcdef"), 8u);
  EXPECT_EQ(zipTool.Args(), (std::vector<std::string>{"add", packed}));
  EXPECT_EQ(zipTool.Folder(), fs::canonical(dir / "w").string());
  // The new archive is of the first type, so the first type's test runs
  // even when its bytes look like another type's.
  EXPECT_EQ(list.CurrentIndex, 0);
  test::WriteFile(packed, "\x60\xea packed");
  EXPECT_EQ(list.TestArchive().Code(), 0);
  EXPECT_EQ(zipTool.Args(), (std::vector<std::string>{"test", packed}));
}

TEST(ArchiverListTest, NothingRunsWithoutAKnownArchive) {
  ScopedTempDir dir;
  FakeArchiver tool(dir.path(), "tool");
  const std::string templ = tool.Path() + " @ArcName";
  ArchiverList list;
  list.AddArchiver("zip", "0,504B", templ, templ, "");
  test::WriteFile(dir / "unknown.zip", "text");
  test::WriteFile(dir / "known.zip", "PK..");

  EXPECT_EQ(list.ExtractArchive(PString(dir / "w")).Code(), kNoArchive);
  EXPECT_EQ(list.TestArchive().Code(), kNoArchive);
  EXPECT_EQ(list.PackArchive(PString(dir / "w")).Code(), kNoArchive);

  list.SetArchive(PString(dir / "unknown.zip"));
  EXPECT_EQ(list.ExtractArchive(PString(dir / "w")).Code(), kNoArchive);
  EXPECT_EQ(list.TestArchive().Code(), kNoArchive);
  EXPECT_FALSE(tool.Ran());

  // An empty test template counts as nothing to test.
  list.SetArchive(PString(dir / "known.zip"));
  EXPECT_EQ(list.TestArchive().Code(), kNothingRun);

  ArchiverList empty;
  empty.SetArchive(PString(dir / "known.zip"));
  EXPECT_EQ(empty.PackArchive(PString(dir / "w")).Code(), kNoArchive);
  EXPECT_EQ(empty.ArchiveName.Text(), PString(dir / "known.zip"));

  // A folder so long that the new name would be cut is not packed into.
  const PString deep(dir / std::string(240, 'd'));
  EXPECT_EQ(list.PackArchive(deep).Code(), kCommandTooLong);
  EXPECT_EQ(list.ArchiveName.Text(), PString(dir / "known.zip"));
  EXPECT_FALSE(tool.Ran());
}

}  // namespace
}  // namespace tulm
