// A file that this program (or another) holds open or locked is still
// replaced by a rename, the same on every build: description files are
// written back while their lock is held, and a source archive is locked
// while its new archive may take its name.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "test_support.h"

namespace tulm::test {
namespace {

using platform::File;
using platform::FileLock;

TEST(ReplaceTest, ARenameReplacesAFileThatIsHeldOpen) {
  struct Holder {
    const char* name;
    std::function<bool(const PString&, FileLock&, File&)> hold;
  };
  const std::vector<Holder> holders = {
      {"a lock", [](const PString& p, FileLock& l,
                    File&) { return l.Lock(p, false) == FileLock::Result::Locked; }},
      {"a reader", [](const PString& p, FileLock&,
                      File& f) { return f.Open(p, platform::OpenMode::Read).ok(); }},
      {"a lock and a reader",
       [](const PString& p, FileLock& l, File& f) {
         return l.Lock(p, false) == FileLock::Result::Locked &&
                f.Open(p, platform::OpenMode::Read).ok();
       }},
  };
  for (const Holder& holder : holders) {
    SCOPED_TRACE(holder.name);
    ScopedTempDir dir;
    const PString path(dir / "files.bbs");
    WriteFile(dir / "files.bbs", "old\r\n");
    WriteFile(dir / "new.tmp", "new\r\n");
    FileLock lock;
    File reader;
    ASSERT_TRUE(holder.hold(path, lock, reader));

    ASSERT_TRUE(platform::RenameFile(PString(dir / "new.tmp"), path).ok());
    EXPECT_EQ(ReadFile(dir / "files.bbs"), "new\r\n");
    // What the holder has open is the old file.
    if (reader.IsOpen()) {
      char bytes[8] = {};
      EXPECT_EQ(reader.Read(bytes, sizeof bytes), 5);
      EXPECT_EQ(std::string(bytes), "old\r\n");
    }
    // The lock under the name is free: the old holder guards the old file.
    FileLock next;
    EXPECT_EQ(next.Lock(path, false), FileLock::Result::Locked);
    next.Release();
    lock.Release();
    EXPECT_TRUE(reader.Close().ok());
    // Nothing of the old file stays behind once it is let go.
    EXPECT_EQ(ListTree(dir.path()), std::vector<std::string>{"files.bbs"});
  }
}

TEST(ReplaceTest, AHeldReadOnlyFileIsStillNotReplaced) {
  ScopedTempDir dir;
  const PString path(dir / "files.bbs");
  WriteFile(dir / "files.bbs", "old");
  WriteFile(dir / "new.tmp", "new");
  ASSERT_TRUE(platform::SetAttributes(path, platform::kAttrReadOnly).ok());
  FileLock lock;
  ASSERT_EQ(lock.Lock(path, false), FileLock::Result::Locked);
  EXPECT_EQ(platform::RenameFile(PString(dir / "new.tmp"), path).kind(), ErrorKind::AccessDenied);
  lock.Release();
  EXPECT_EQ(ReadFile(dir / "files.bbs"), "old");
  EXPECT_EQ(ReadFile(dir / "new.tmp"), "new");
  ASSERT_TRUE(platform::SetAttributes(path, 0).ok());
}

}  // namespace
}  // namespace tulm::test
