/*
 * Checks the file and folder operations on real temporary trees: telling files from folders,
 * making folder paths, removing trees, copying, moving and erasing. A test builds its files with
 * the std::filesystem and test_support helpers, calls one operation with the path turned into a
 * PString, and then reads back bytes, modes, times and folder listings. The three fixtures each
 * prepare a source or a work folder that their tests change further. Wherever links are involved,
 * targets in a separate temporary folder must come out unchanged. Failure cases check that both
 * sides are as before and, in several tests, that no stray file is left.
 */
#include "util/file_system.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "test_support.h"

namespace tulm {
namespace {

namespace fs = std::filesystem;
using test::FileMode;
using test::GetTimes;
using test::ListTree;
using test::MakeSymlink;
using test::ReadFile;
using test::ScopedTempDir;
using test::SetFileMode;
using test::WriteFile;
using V = std::vector<std::string>;

PString P(const std::string& s) {
  return PString(s);
}

// Links count as what they lead to, so one path is never both file and folder here. A trailing
// separator does not stop a folder from being recognized, a missing path is neither, and the empty
// path counts as a folder.
TEST(FileSystemTest, IsFileAndIsFolder) {
  ScopedTempDir tmp;
  WriteFile(tmp / "f.txt", "x");
  WriteFile(tmp / "noext", "x");
  fs::create_directory(tmp / "dir");
  MakeSymlink(tmp / "dir", tmp / "dirlink");
  MakeSymlink(tmp / "f.txt", tmp / "filelink");
  struct Case {
    std::string path;
    bool file, folder;
  } cases[] = {
      {tmp / "f.txt", true, false},
      {tmp / "noext", true, false},
      {tmp / "dir", false, true},
      {tmp / "dir/", false, true},
      {tmp / "dirlink", false, true},
      {tmp / "filelink", true, false},
      {tmp / "missing", false, false},
      {"/", false, true},
      {"", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(IsFile(P(c.path)), c.file);
    EXPECT_EQ(IsFolder(P(c.path)), c.folder);
  }
}

// Whatever follows the last separator is taken as a file name and is not created, even if it could
// name a folder: "a/b/c/name.arj" makes a/b/c, while "a/b/c/d/" ends in a separator and so makes d
// as well.
TEST(FileSystemTest, MakeFolderPathCreatesTheFolderPartOnly) {
  ScopedTempDir tmp;
  EXPECT_TRUE(MakeFolderPath(P(tmp / "a/b/c/name.arj")).ok());
  EXPECT_TRUE(fs::is_directory(tmp / "a/b/c"));
  EXPECT_FALSE(fs::exists(tmp / "a/b/c/name.arj"));
  EXPECT_TRUE(MakeFolderPath(P(tmp / "a/b/c/d/")).ok());
  EXPECT_TRUE(fs::is_directory(tmp / "a/b/c/d"));
  // The dots are resolved before anything is created: x/../y/./z/f asks for y/z only, so x must
  // not appear on the way.
  EXPECT_TRUE(MakeFolderPath(P(tmp / "x/../y/./z/f")).ok());
  EXPECT_TRUE(fs::is_directory(tmp / "y/z"));
  EXPECT_FALSE(fs::exists(tmp / "x"));
  // The folder part, a/b, is already there, which counts as success. In "/name" it is the root,
  // where there is nothing to make either.
  EXPECT_TRUE(MakeFolderPath(P(tmp / "a/b/existing")).ok());
  EXPECT_TRUE(MakeFolderPath(P("/name")).ok());

  // A file in the way stops it.
  WriteFile(tmp / "blocker", "");
  EXPECT_FALSE(MakeFolderPath(P(tmp / "blocker/x/f")).ok());
  EXPECT_TRUE(fs::is_regular_file(tmp / "blocker"));
}

// A work folder as an archiver may leave it: read-only files, a read-only
// subfolder, hidden entries and links that lead out of it.
class RemoveTreeTest : public ::testing::Test {
 protected:
  // The modes of the outside files matter as much as their bytes: both are read-only, so a removal
  // that makes an entry writable through a link would show up as a changed mode.
  void SetUp() override {
    WriteFile(outside_ / "keep/precious", "p");
    WriteFile(outside_ / "lonely", "l");
    SetFileMode(outside_ / "keep/precious", 0444);
    SetFileMode(outside_ / "lonely", 0444);
    WriteFile(work_ + "/a.txt", "a");
    WriteFile(work_ + "/locked", "r");
    SetFileMode(work_ + "/locked", 0444);
    WriteFile(work_ + "/.hidden", "h");
    WriteFile(work_ + "/sub/deep/file", "d");
    WriteFile(work_ + "/sub/locked", "r");
    SetFileMode(work_ + "/sub/locked", 0400);
    WriteFile(work_ + "/.hsub/x", "x");
    fs::create_directory(work_ + "/closed");
    MakeSymlink(outside_ / "keep", work_ + "/dirlink");
    MakeSymlink(outside_ / "keep", work_ + "/sub/dirlink");
    MakeSymlink(outside_ / "lonely", work_ + "/filelink");
    MakeSymlink(outside_ / "nowhere", work_ + "/dangling");
    // The folders are closed last. Once sub is 0555 and closed is 0, an ordinary user can no
    // longer create entries in them, so the lines above would fail if they came later.
    SetFileMode(work_ + "/sub", 0555);
    SetFileMode(work_ + "/closed", 0);
  }

  // The listing catches deleted or added entries, and the modes catch a permission change that
  // went through a link.
  void ExpectOutsideIntact() {
    EXPECT_EQ(ListTree(outside_.path()), (V{"keep/", "keep/precious", "lonely"}));
    EXPECT_EQ(ReadFile(outside_ / "keep/precious"), "p");
    EXPECT_EQ(FileMode(outside_ / "keep/precious"), 0444u);
    EXPECT_EQ(FileMode(outside_ / "lonely"), 0444u);
  }

  ScopedTempDir tmp_, outside_;
  // Built from tmp_, so it has to stay declared after it: members are initialized in the order of
  // their declaration.
  std::string work_ = tmp_ / "0a1b2c3d.tmp";
};

TEST_F(RemoveTreeTest, RecurseRemovesEverythingButNeverEntersLinks) {
  RemoveTree(P(work_), true);
  // symlink_status looks at the entry itself. A plain exists would follow a link and report a
  // dangling one as gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(work_)));
  EXPECT_TRUE(ListTree(tmp_.path()).empty());
  ExpectOutsideIntact();
}

// An archive may hold paths far longer than any path text; its work folder
// goes all the same.
TEST_F(RemoveTreeTest, NoDepthIsTooDeep) {
  fs::path deep = work_;
  // Eight names of 60 characters, each with its separator, add 488 characters to work_. Each name
  // alone stays well within the usual limit of 255 bytes for one name; only the whole path is
  // long.
  for (int i = 0; i < 8; ++i) deep /= std::string(60, static_cast<char>('a' + i));
  WriteFile(deep / "bottom", "b");
  SetFileMode(deep / "bottom", 0444);
  MakeSymlink(outside_ / "keep", deep / "link");
  // Done after the file and the link are in place, since a folder without write permission takes
  // no new entries from an ordinary user and gives none up either.
  SetFileMode(deep, 0555);
  // Keeps the test meaningful: should kMax grow, this stops the test instead of letting it pass
  // with a path that is no longer too long.
  ASSERT_GT(deep.string().size(), 2 * PString::kMax);
  // Only work_ goes through P; the deep path would not fit, so the removal cannot rely on holding
  // a full path in one PString.
  RemoveTree(P(work_), true);
  EXPECT_FALSE(fs::exists(fs::symlink_status(work_)));
  ExpectOutsideIntact();
}

// The top level loses its files, the read-only and hidden ones too, and its links, whether they
// lead to a folder, to a file or nowhere. Subfolders stay with their contents, and so does the
// empty one.
TEST_F(RemoveTreeTest, WithoutRecurseOnlyTheFilesGo) {
  RemoveTree(P(work_), false);
  // ListTree names a link by its target's path, so the one left is looked at alone.
  EXPECT_TRUE(fs::is_symlink(work_ + "/sub/dirlink"));
  fs::remove(work_ + "/sub/dirlink");
  EXPECT_EQ(ListTree(work_), (V{".hsub/", ".hsub/x", "closed/", "sub/", "sub/deep/",
                                "sub/deep/file", "sub/locked"}));
  ExpectOutsideIntact();
}

// With a separator at the end the path means the contents of the folder, so everything inside goes
// and the folder itself remains.
TEST_F(RemoveTreeTest, TrailingSeparatorEmptiesButKeepsTheFolder) {
  RemoveTree(P(work_ + "/"), true);
  EXPECT_TRUE(fs::is_directory(work_));
  EXPECT_TRUE(ListTree(work_).empty());
  ExpectOutsideIntact();
}

TEST_F(RemoveTreeTest, ALinkGivenAsTheFolderIsRemovedItself) {
  MakeSymlink(outside_.path(), tmp_ / "link");
  RemoveTree(P(tmp_ / "link"), true);
  EXPECT_FALSE(fs::exists(fs::symlink_status(tmp_ / "link")));
  // With a separator at the end the system would resolve the link to the folder behind it, so this
  // form could empty outside_/keep.
  RemoveTree(P(work_ + "/dirlink/"), true);
  ExpectOutsideIntact();
  RemoveTree(P(tmp_ / "missing"), true);
  RemoveTree(P(""), true);
  ExpectOutsideIntact();
}

// The source gets an old time with a nanosecond part, so a copy that keeps only whole seconds is
// noticed. The dst folder is not made here; tests that need it create it themselves.
class CopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(src_, "source bytes");
    test::SetMtime(src_, 1500000000, 123456789);
  }
  ScopedTempDir tmp_, outside_;
  std::string src_ = tmp_ / "src.arj";
  std::string dst_ = tmp_ / "dst/dst.arj";
};

TEST_F(CopyTest, CopyKeepsBytesTimeAndMode) {
  fs::create_directory(tmp_ / "dst");
  SetFileMode(src_, 0440);
  ASSERT_TRUE(CopyOneFile(P(src_), P(dst_), false).ok());
  EXPECT_EQ(ReadFile(dst_), "source bytes");
  EXPECT_EQ(GetTimes(dst_).mtimeSec, 1500000000);
  EXPECT_EQ(GetTimes(dst_).mtimeNsec, 123456789);
  EXPECT_EQ(FileMode(dst_), 0440u);
  EXPECT_EQ(FileMode(src_), 0440u);
  EXPECT_EQ(ReadFile(src_), "source bytes");
  // No temporary file stays behind.
  EXPECT_EQ(ListTree(tmp_ / "dst"), (V{"dst.arj"}));

  // A read-only destination is never replaced; once writable, a file
  // larger than the copy buffer replaces it whole.
  std::string big(200000, '\0');
  // The pattern repeats every 251 bytes, a length that does not divide the usual power-of-two
  // buffer sizes, so a block that is lost, doubled or swapped changes the result.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 % 251);
  WriteFile(tmp_ / "big", big);
  EXPECT_FALSE(CopyOneFile(P(tmp_ / "big"), P(dst_), false).ok());
  EXPECT_EQ(ReadFile(dst_), "source bytes");
  SetFileMode(dst_, 0640);
  ASSERT_TRUE(CopyOneFile(P(tmp_ / "big"), P(dst_), false).ok());
  EXPECT_EQ(ReadFile(dst_), big);
  EXPECT_EQ(ListTree(tmp_ / "dst"), (V{"dst.arj"}));
}

TEST_F(CopyTest, AppendPutsTheSourceAfterTheOldBytes) {
  WriteFile(dst_, "old|");
  ASSERT_TRUE(CopyOneFile(P(src_), P(dst_), true).ok());
  EXPECT_EQ(ReadFile(dst_), "old|source bytes");
  // After an append the file carries the source's time, not the time of the write.
  EXPECT_EQ(GetTimes(dst_).mtimeNsec, 123456789);
  // Appending to nothing creates the file.
  ASSERT_TRUE(CopyOneFile(P(src_), P(tmp_ / "dst/new"), true).ok());
  EXPECT_EQ(ReadFile(tmp_ / "dst/new"), "source bytes");
}

TEST_F(CopyTest, ALinkAtTheDestinationIsReplacedNeverWrittenThrough) {
  WriteFile(outside_ / "target", "outside");
  SetFileMode(outside_ / "target", 0644);
  fs::create_directory(tmp_ / "dst");
  // Appending behaves like copying here: the result holds the source bytes alone, without the
  // bytes of the link's target in front.
  for (bool append : {false, true}) {
    SCOPED_TRACE(append);
    // On the second round the regular file from the first is in the way of the new link. On the
    // first there is nothing to remove, which is no error.
    fs::remove(dst_);
    MakeSymlink(outside_ / "target", dst_);
    ASSERT_TRUE(CopyOneFile(P(src_), P(dst_), append).ok());
    EXPECT_FALSE(fs::is_symlink(dst_));
    EXPECT_EQ(ReadFile(dst_), "source bytes");
    EXPECT_EQ(ReadFile(outside_ / "target"), "outside");
  }
  // A link to the source itself is replaced by a copy too.
  fs::remove(dst_);
  // Followed, this link would make source and destination the same file, which is refused
  // elsewhere. The link itself is what counts, so the copy goes ahead.
  MakeSymlink(src_, dst_);
  ASSERT_TRUE(CopyOneFile(P(src_), P(dst_), false).ok());
  EXPECT_FALSE(fs::is_symlink(dst_));
  EXPECT_EQ(ReadFile(src_), "source bytes");
}

TEST_F(CopyTest, NothingHappensWhenTheSourceCannotBeRead) {
  WriteFile(dst_, "old");
  // Comparing the times as well catches a destination that was rewritten with the same bytes.
  test::StatTimes before = GetTimes(dst_);
  fs::create_directory(tmp_ / "folder");
  // Opening a fifo for reading normally waits for a writer, so a copy that does not rule it out
  // could hang here instead of failing.
  ASSERT_EQ(test::RunCommand("mkfifo " + test::ShellQuote(tmp_ / "fifo")).exitCode, 0);
  for (std::string source : {tmp_ / "missing", tmp_ / "folder", tmp_ / "fifo"}) {
    SCOPED_TRACE(source);
    EXPECT_FALSE(CopyOneFile(P(source), P(dst_), false).ok());
    EXPECT_EQ(ReadFile(dst_), "old");
    EXPECT_EQ(GetTimes(dst_), before);
  }
  EXPECT_EQ(ListTree(tmp_ / "dst"), (V{"dst.arj"}));
}

TEST_F(CopyTest, NeverOntoItself) {
  // Only there to make the folder sub exist, so that sub/../src.arj can be resolved.
  WriteFile(tmp_ / "sub/x", "");
  // A hard link is the same file under an unrelated name, so comparing path texts, even with the
  // dots resolved, would not find it.
  ASSERT_EQ(test::RunCommand("ln " + test::ShellQuote(src_) + " " + test::ShellQuote(tmp_ / "hard"))
                .exitCode,
            0);
  MakeSymlink(src_, tmp_ / "srclink");
  const std::string sameFile[] = {src_, tmp_ / "sub/../src.arj", tmp_ / "hard"};
  for (const std::string& dest : sameFile) {
    for (bool append : {false, true}) {
      SCOPED_TRACE(dest + (append ? " append" : ""));
      EXPECT_FALSE(CopyOneFile(P(src_), P(dest), append).ok());
      EXPECT_EQ(ReadFile(src_), "source bytes");
    }
  }
  // A source that is a link to the destination is the destination.
  EXPECT_FALSE(CopyOneFile(P(tmp_ / "srclink"), P(src_), true).ok());
  EXPECT_EQ(ReadFile(src_), "source bytes");
}

// Copying does not create the destination's folder, whereas moving does.
TEST_F(CopyTest, AMissingDestinationFolderFails) {
  EXPECT_FALSE(CopyOneFile(P(src_), P(tmp_ / "nofolder/x"), false).ok());
  EXPECT_FALSE(fs::exists(tmp_ / "nofolder"));
}

// Two folders on different file systems, or nothing when there are none.
std::optional<std::pair<fs::path, fs::path>> CrossDeviceFolders(const ScopedTempDir& tmp) {
  platform::FileId here;
  if (!platform::GetFileId(P(tmp.path().string()), true, here)) return std::nullopt;
  for (const char* candidate : {"/dev/shm", "/run/shm", "/run", "/var/tmp", "/tmp"}) {
    platform::FileId there;
    // Skips a place that cannot be looked up or that lies on the same device as the temporary
    // folder.
    if (!platform::GetFileId(P(candidate), true, there) || there.device == here.device) continue;
    // Borrowing the temporary folder's name keeps the folders of different runs apart. If the
    // folder exists already or cannot be made, the next candidate is tried. The caller has to
    // remove the folder, since tmp does not cover it.
    fs::path dir = fs::path(candidate) / ("tulm-xdev-" + tmp.path().filename().string());
    std::error_code ec;
    if (fs::create_directory(dir, ec)) return std::make_pair(tmp.path(), dir);
  }
  return std::nullopt;
}

class MoveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(src_, "new archive");
    test::SetMtime(src_, 1600000000, 5);
  }
  ScopedTempDir tmp_;
  std::string src_ = tmp_ / "a/0a1b2c3d.tmp";
};

TEST_F(MoveTest, RenameReplacesAnExistingDestination) {
  WriteFile(tmp_ / "a/OLD.ZIP", "old archive");
  ASSERT_TRUE(MoveOneFile(P(src_), P(tmp_ / "a/OLD.ZIP")).ok());
  EXPECT_EQ(ReadFile(tmp_ / "a/OLD.ZIP"), "new archive");
  EXPECT_FALSE(fs::exists(src_));
  EXPECT_EQ(GetTimes(tmp_ / "a/OLD.ZIP").mtimeSec, 1600000000);
}

// A rename asks for write permission on the folder, not on the file it replaces, so the refusal
// has to come from a check of the destination's mode.
TEST_F(MoveTest, AReadOnlyDestinationIsNotReplaced) {
  WriteFile(tmp_ / "a/OLD.ZIP", "old archive");
  SetFileMode(tmp_ / "a/OLD.ZIP", 0444);
  EXPECT_FALSE(MoveOneFile(P(src_), P(tmp_ / "a/OLD.ZIP")).ok());
  EXPECT_EQ(ReadFile(tmp_ / "a/OLD.ZIP"), "old archive");
  EXPECT_EQ(ReadFile(src_), "new archive");
}

TEST_F(MoveTest, MissingFoldersAreCreated) {
  ASSERT_TRUE(MoveOneFile(P(src_), P(tmp_ / "b/c/NEW.ZIP")).ok());
  EXPECT_EQ(ReadFile(tmp_ / "b/c/NEW.ZIP"), "new archive");
  EXPECT_FALSE(fs::exists(src_));
}

TEST_F(MoveTest, FailuresLeaveTheSource) {
  fs::create_directory(tmp_ / "a/dir");
  WriteFile(tmp_ / "blocker", "");
  // The first destination is itself a folder; the second needs a folder below a regular file,
  // which cannot be created.
  const std::string dests[] = {tmp_ / "a/dir", tmp_ / "blocker/x/NEW.ZIP"};
  for (const std::string& dest : dests) {
    SCOPED_TRACE(dest);
    EXPECT_FALSE(MoveOneFile(P(src_), P(dest)).ok());
    EXPECT_EQ(ReadFile(src_), "new archive");
  }
  EXPECT_FALSE(MoveOneFile(P(tmp_ / "missing"), P(tmp_ / "x")).ok());
  EXPECT_FALSE(fs::exists(tmp_ / "x"));
}

TEST_F(MoveTest, OntoItselfOrALinkAtTheDestination) {
  // Moving a file onto itself is a success that changes nothing, unlike copying, which reports a
  // failure. The danger is deleting the source as if it had been moved.
  EXPECT_TRUE(MoveOneFile(P(src_), P(tmp_ / "a/../a/0a1b2c3d.tmp")).ok());
  EXPECT_EQ(ReadFile(src_), "new archive");

  ScopedTempDir outside;
  WriteFile(outside / "target", "outside");
  MakeSymlink(outside / "target", tmp_ / "a/LINKED.ZIP");
  ASSERT_TRUE(MoveOneFile(P(src_), P(tmp_ / "a/LINKED.ZIP")).ok());
  EXPECT_FALSE(fs::is_symlink(tmp_ / "a/LINKED.ZIP"));
  EXPECT_EQ(ReadFile(tmp_ / "a/LINKED.ZIP"), "new archive");
  EXPECT_EQ(ReadFile(outside / "target"), "outside");
}

// A rename cannot cross file systems, so the move has to copy and then delete. The test checks
// that bytes, mode and time survive that way and that a failure leaves the source alone.
TEST_F(MoveTest, AcrossFileSystemsTheSourceGoesOnlyAfterTheCopyStands) {
  auto dirs = CrossDeviceFolders(tmp_);
  if (!dirs) GTEST_SKIP() << "no two folders on different file systems here";
  fs::path there = dirs->second;
  // Runs on every way out, including a failed ASSERT, which returns from the test early. The error
  // code keeps remove_all from throwing inside the destructor.
  struct Cleanup {
    fs::path p;
    ~Cleanup() {
      std::error_code ec;
      SetFileMode(p / "OLD.ZIP", 0644);
      fs::remove_all(p, ec);
    }
  } cleanup{there};
  SetFileMode(src_, 0640);

  // A read-only destination there stops it before anything is copied.
  WriteFile(there / "OLD.ZIP", "old archive");
  SetFileMode(there / "OLD.ZIP", 0444);
  EXPECT_FALSE(MoveOneFile(P(src_), P((there / "OLD.ZIP").string())).ok());
  EXPECT_EQ(ReadFile(src_), "new archive");
  EXPECT_EQ(ReadFile(there / "OLD.ZIP"), "old archive");

  // So does a folder in the way there.
  fs::create_directory(there / "dir");
  EXPECT_FALSE(MoveOneFile(P(src_), P((there / "dir").string())).ok());
  EXPECT_EQ(ReadFile(src_), "new archive");
  // The listing also shows that neither refused move left a partial copy behind.
  EXPECT_EQ(ListTree(there), (V{"OLD.ZIP", "dir/"}));

  // Differs from the source's 0640, so the mode check below proves that the mode came from the
  // source and not from the replaced file.
  SetFileMode(there / "OLD.ZIP", 0644);
  ASSERT_TRUE(MoveOneFile(P(src_), P((there / "OLD.ZIP").string())).ok());
  EXPECT_EQ(ReadFile(there / "OLD.ZIP"), "new archive");
  EXPECT_EQ(FileMode(there / "OLD.ZIP"), 0640u);
  EXPECT_EQ(GetTimes(there / "OLD.ZIP").mtimeSec, 1600000000);
  EXPECT_EQ(GetTimes(there / "OLD.ZIP").mtimeNsec, 5);
  EXPECT_FALSE(fs::exists(src_));
  EXPECT_EQ(ListTree(there), (V{"OLD.ZIP", "dir/"}));

  // And back, into a folder that does not exist yet.
  ASSERT_TRUE(MoveOneFile(P((there / "OLD.ZIP").string()), P(tmp_ / "back/OLD.ZIP")).ok());
  EXPECT_EQ(ReadFile(tmp_ / "back/OLD.ZIP"), "new archive");
  EXPECT_FALSE(fs::exists(there / "OLD.ZIP"));
}

// A file that stays is never reported as erased: the caller is told what
// kind of failure it was, in words a user can read.
TEST(EraseByNameTest, ReadOnlyFilesStayAndSaySo) {
  ScopedTempDir tmp;
  WriteFile(tmp / "plain", "");
  WriteFile(tmp / "locked", "");
  SetFileMode(tmp / "locked", 0444);
  // The link leads to the read-only file but can be erased: only the entry named counts, and the
  // final listing shows that its target stayed.
  MakeSymlink(tmp / "locked", tmp / "link");
  EXPECT_TRUE(EraseByName(P(tmp / "plain")).ok());
  Status locked = EraseByName(P(tmp / "locked"));
  ASSERT_FALSE(locked.ok());
  // Unlinking does not look at the file's own mode, so this refusal comes from a check made by
  // EraseByName.
  EXPECT_EQ(locked.kind(), ErrorKind::AccessDenied);
  EXPECT_EQ(locked.error().Suffix(), ": read-only file");
  EXPECT_TRUE(EraseByName(P(tmp / "link")).ok());
  Status missing = EraseByName(P(tmp / "missing"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.kind(), ErrorKind::NotFound);
  EXPECT_FALSE(missing.error().message.empty());
  EXPECT_EQ(ListTree(tmp.path()), (V{"locked"}));
}

}  // namespace
}  // namespace tulm
