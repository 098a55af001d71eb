#include "app/made_archives.h"

#include <string>

#include <gtest/gtest.h>

#include "test_support.h"

namespace tulm {
namespace {

using test::ScopedTempDir;
using test::WriteFile;
namespace fs = std::filesystem;

// An archive made here is known under every name that leads to it, and
// only under those.
TEST(MadeArchivesTest, KnowsTheFileNotTheSpelling) {
  ScopedTempDir dir;
  WriteFile(dir / "OLD.zip", "made");
  WriteFile(dir / "other.zip", "not made");
  WriteFile(dir / "old.ZIP", "another file on a case-sensitive system");
  fs::create_hard_link(dir / "OLD.zip", dir / "link.zip");
  MadeArchives made;
  made.Insert(PString(dir / "OLD.zip"));

  struct Case {
    const char* name;
    bool made;
  } cases[] = {
      {"OLD.zip", true},
      // Another name of the same file.
      {"link.zip", true},
      {"other.zip", false},
      // Listed under its own spelling, so a file of its own.
      {"old.ZIP", false},
      // Not there at all.
      {"Old.Zip", false},
      {"missing.zip", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(made.Contains(PString(dir / c.name)), c.made);
  }

  // The made archive is still known after its name has gone.
  fs::remove(dir / "OLD.zip");
  EXPECT_TRUE(made.Contains(PString(dir / "OLD.zip")));
  EXPECT_TRUE(made.Contains(PString(dir / "link.zip")));
  made.clear();
  EXPECT_TRUE(made.empty());
  EXPECT_FALSE(made.Contains(PString(dir / "link.zip")));
}

}  // namespace
}  // namespace tulm
