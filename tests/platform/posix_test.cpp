// What only the POSIX build of the platform layer has (links, permission
// bits, FIFOs, signals); the contract both builds keep is in
// platform_contract_test.cpp.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/platform_test_support.h"
#include "test_support.h"

namespace tulm::platform {
namespace {

using test::FileMode;
using test::ReadFile;
using test::ScopedTempDir;
using test::WriteFile;

TEST(QuoteArgumentTest, PlainWordsStayBareOthersAreSingleQuoted) {
  struct Case {
    const char* word;
    const char* quoted;
  } cases[] = {
      {"OLD.ARJ", "OLD.ARJ"},   {"/tmp/a-b_c/x:1%2+3,4=5@6", "/tmp/a-b_c/x:1%2+3,4=5@6"},
      {"-rf", "-rf"},           {"", "''"},
      {"a b", "'a b'"},         {"it's", "'it'\\''s'"},
      {"$(rm x)", "'$(rm x)'"}, {"a;b", "'a;b'"},
      {"`id`", "'`id`'"},       {"*.arj", "'*.arj'"},
      {"a\nb", "'a\nb'"},       {"~user", "'~user'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(QuoteArgument(c.word), c.quoted);
  }
}

TEST(QuoteArgumentTest, ShellGivesTheWordBackByteForByte) {
  ScopedTempDir tmp;
  test::ScopedEnv shell("COMSPEC", nullptr);
  const std::string words[] = {"plain",     "a b  c",  "it's", "$(echo no)",
                               "`echo no`", "a;b|c&d", "-n",   "\"q\" \\ \t",
                               "'",         "",        "*",    "\x80\xff"};
  for (const std::string& word : words) {
    SCOPED_TRACE(word);
    std::string out = tmp / "out";
    int code = RunInterpreter(" /C printf %s " + QuoteArgument(word) + " > " + QuoteArgument(out));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(ReadFile(out), word);
  }
}

TEST(AttributesTest, MappedFromModeBitsAndName) {
  ScopedTempDir tmp;
  WriteFile(tmp / "plain", "x");
  WriteFile(tmp / "locked", "x");
  test::SetFileMode(tmp / "locked", 0444);
  WriteFile(tmp / ".hidden", "x");
  std::filesystem::create_directory(tmp / "sub");
  test::MakeSymlink(tmp / "sub", tmp / "linkdir");
  struct Case {
    std::string path;
    std::uint8_t attr;
  } cases[] = {
      {tmp / "plain", kAttrArchive},
      {tmp / "locked", kAttrArchive | kAttrReadOnly},
      {tmp / ".hidden", kAttrArchive | kAttrHidden},
      {tmp / "sub", kAttrFolder},
      {tmp / "sub/", kAttrFolder},
      {tmp / "sub/..", kAttrFolder},
      {tmp / "linkdir", kAttrFolder},  // followed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Result<std::uint8_t> attr = GetAttributes(PString(c.path));
    ASSERT_TRUE(Worked(attr));
    EXPECT_EQ(attr.value(), c.attr);
  }
  EXPECT_EQ(FailedAs(GetAttributes(PString(tmp / "missing"))), ErrorKind::NotFound);
  EXPECT_EQ(FailedAs(GetAttributes(PString(tmp / "plain/x"))), ErrorKind::NotFound);
}

TEST(AttributesTest, ReadOnlyClearsEveryWriteBitAndClearingAddsOwnerWrite) {
  ScopedTempDir tmp;
  WriteFile(tmp / "f", "x");
  test::SetFileMode(tmp / "f", 0664);
  ASSERT_TRUE(Worked(SetAttributes(PString(tmp / "f"), kAttrReadOnly | kAttrArchive)));
  EXPECT_EQ(FileMode(tmp / "f"), 0444u);
  ASSERT_TRUE(Worked(SetAttributes(PString(tmp / "f"), kAttrArchive)));
  EXPECT_EQ(FileMode(tmp / "f"), 0644u);

  // A folder that is writable can also be listed and entered by its owner.
  std::filesystem::create_directory(tmp / "d");
  test::SetFileMode(tmp / "d", 0444);
  ASSERT_TRUE(Worked(SetAttributes(PString(tmp / "d"), kAttrFolder)));
  EXPECT_EQ(FileMode(tmp / "d"), 0744u);

  EXPECT_FALSE(Worked(SetAttributes(PString(tmp / "missing"), kAttrArchive)));
}

TEST(AttributesTest, SaveAndRestoreKeepExactBits) {
  ScopedTempDir tmp;
  WriteFile(tmp / "f", "x");
  test::SetFileMode(tmp / "f", 02751);
  SavedAttributes saved = SaveAttributes(PString(tmp / "f"));
  ASSERT_TRUE(saved.valid);
  test::SetFileMode(tmp / "f", 0600);
  ASSERT_TRUE(Worked(RestoreAttributes(PString(tmp / "f"), saved)));
  EXPECT_EQ(FileMode(tmp / "f"), 02751u);

  EXPECT_FALSE(SaveAttributes(PString(tmp / "missing")).valid);
  EXPECT_FALSE(Worked(RestoreAttributes(PString(tmp / "f"), SavedAttributes{})));
}

class DirSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(tmp_ / "a.txt", "12345");
    WriteFile(tmp_ / "B.TXT", "");
    WriteFile(tmp_ / "README", "r");
    WriteFile(tmp_ / ".hidden", "h");
    WriteFile(tmp_ / "sub/inner", "");
    std::filesystem::create_directory(tmp_ / ".hsub");
    test::MakeSymlink(tmp_ / "sub", tmp_ / "dirlink");
    test::MakeSymlink(tmp_ / "a.txt", tmp_ / "filelink");
  }
  ScopedTempDir tmp_;
};

TEST_F(DirSearchTest, MaskDecidesFoldersAndHiddenEntries) {
  using V = std::vector<std::string>;
  struct Case {
    std::uint8_t mask;
    V names;
  } cases[] = {
      {kAttrAny,
       {".", "..", ".hidden", ".hsub", "B.TXT", "README", "a.txt", "dirlink", "filelink", "sub"}},
      {0, {"B.TXT", "README", "a.txt", "dirlink", "filelink"}},
      {kAttrFolder, {".", "..", "B.TXT", "README", "a.txt", "dirlink", "filelink", "sub"}},
      {kAttrHidden, {".hidden", "B.TXT", "README", "a.txt", "dirlink", "filelink"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mask));
    EXPECT_EQ(EntryNames(SearchEntries(tmp_ / "*.*", c.mask)), c.names);
  }
}

TEST_F(DirSearchTest, EntriesCarryAttributesSizeTimeAndLinks) {
  test::SetMtime(tmp_ / "a.txt", 1000000000, 123456789);
  auto found = SearchEntries(tmp_ / "*", kAttrAny);
  EXPECT_EQ(found["a.txt"].attr, kAttrArchive);
  EXPECT_EQ(found["a.txt"].size, 5u);
  EXPECT_FALSE(found["a.txt"].isLink);
  EXPECT_EQ(found["sub"].attr, kAttrFolder);
  EXPECT_EQ(found[".hsub"].attr, kAttrFolder | kAttrHidden);
  EXPECT_EQ(found["."].attr, kAttrFolder);
  // A link never looks like a folder, so no walk enters it.
  EXPECT_EQ(found["dirlink"].attr, kAttrArchive);
  EXPECT_TRUE(found["dirlink"].isLink);
  EXPECT_TRUE(found["filelink"].isLink);

  DirSearch search;
  DirEntry e;
  ASSERT_TRUE(Worked(search.First(PString(tmp_ / "a.txt"), kAttrAny, e)));
  EXPECT_EQ(e.time, (FileTime{1000000000, 123456789}));
}

// The light search a walk uses tells the same entries apart the same way:
// what is a folder, what is hidden, what is a link.
TEST_F(DirSearchTest, TypesOnlySearchClassifiesLikeTheFullOne) {
  for (std::uint8_t mask : {kAttrAny, std::uint8_t{0}, kAttrFolder, kAttrHidden}) {
    SCOPED_TRACE(static_cast<int>(mask));
    auto full = SearchEntries(tmp_ / "*.*", mask);
    auto light = SearchEntries(tmp_ / "*.*", mask, true);
    ASSERT_EQ(EntryNames(light), EntryNames(full));
    for (const auto& [name, info] : full) {
      SCOPED_TRACE(name);
      EXPECT_EQ(light[name].attr, info.attr & ~kAttrReadOnly);
      EXPECT_EQ(light[name].isLink, info.isLink);
    }
  }
}

// Both searches tell a FIFO and a link from a regular file (files and
// folders are in the contract test), the light one from the listing alone;
// a walk opens only what they call regular without looking at it again.
TEST(DirSearchKindsTest, RegularAndSpecialEntriesAreToldApart) {
  ScopedTempDir tmp;
  WriteFile(tmp / "file", "x");
  ASSERT_EQ(test::RunCommand("mkfifo " + test::ShellQuote(tmp / "fifo")).exitCode, 0);
  test::MakeSymlink(tmp / "file", tmp / "link");
  struct Case {
    const char* name;
    bool regular;
    bool special;
  } cases[] = {
      {"fifo", false, true},
      {"link", false, false},
  };
  for (bool typesOnly : {false, true}) {
    auto found = SearchEntries(tmp / "*", kAttrAny, typesOnly);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (typesOnly ? ", types only" : ", full"));
      ASSERT_EQ(found.count(c.name), 1u);
      EXPECT_EQ(found[c.name].isRegular, c.regular);
      EXPECT_EQ(found[c.name].isSpecial, c.special);
    }
  }
}

TEST(FileTest, OpenRefusesOddFilesAndWritingReadOnlyOnes) {
  ScopedTempDir tmp;
  std::filesystem::create_directory(tmp / "dir");
  ASSERT_EQ(test::RunCommand("mkfifo " + test::ShellQuote(tmp / "fifo")).exitCode, 0);
  File f;
  // An open that waited for a FIFO's other end would never return.
  EXPECT_EQ(FailedAs(f.Open(PString(tmp / "fifo"), OpenMode::Read)), ErrorKind::AccessDenied);
  EXPECT_EQ(FailedAs(f.Open(PString(tmp / "fifo"), OpenMode::ReadWrite)), ErrorKind::AccessDenied);
  EXPECT_EQ(FailedAs(f.Open(PString(tmp / "fifo"), OpenMode::Create)), ErrorKind::AccessDenied);
  EXPECT_EQ(FailedAs(f.Open(PString(tmp / "dir"), OpenMode::Read)), ErrorKind::AccessDenied);
  EXPECT_EQ(FailedAs(f.Open(PString("/dev/null"), OpenMode::Read)), ErrorKind::AccessDenied);
  EXPECT_EQ(FailedAs(f.Open(PString(tmp / "missing"), OpenMode::Read)), ErrorKind::NotFound);
  // A read-only file is read but never opened for writing, also by root.
  WriteFile(tmp / "locked", "keep");
  test::SetFileMode(tmp / "locked", 0444);
  EXPECT_EQ(FailedAs(f.Open(PString(tmp / "locked"), OpenMode::ReadWrite)),
            ErrorKind::AccessDenied);
  EXPECT_EQ(FailedAs(f.Open(PString(tmp / "locked"), OpenMode::Create)), ErrorKind::AccessDenied);
  EXPECT_EQ(ReadFile(tmp / "locked"), "keep");
  ASSERT_TRUE(Worked(f.Open(PString(tmp / "locked"), OpenMode::Read)));
  EXPECT_TRUE(Worked(f.Close()));
  EXPECT_EQ(FailedAs(f.Open(PString(tmp / "nodir/x"), OpenMode::Create)), ErrorKind::NotFound);
  EXPECT_FALSE(f.IsOpen());
}

// What may stand under a name a listing called a regular file by the time
// it is opened: the open for a listed file, which spares the look before
// it, refuses the same as the open that looks, and never waits on a FIFO.
// (A regular file and a folder are in the contract test.)
TEST(FileTest, ListedFileOpenRefusesWhatIsNoRegularFile) {
  ScopedTempDir tmp;
  WriteFile(tmp / "file", "12345");
  ASSERT_EQ(test::RunCommand("mkfifo " + test::ShellQuote(tmp / "fifo")).exitCode, 0);
  test::MakeSymlink(tmp / "file", tmp / "link");
  test::MakeSymlink(tmp / "missing", tmp / "dangling");
  const std::string cases[] = {tmp / "fifo", tmp / "link", tmp / "dangling", "/dev/null"};
  for (const std::string& path : cases) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(IsRegularFile(PString(path)));
    for (OpenMode mode : {OpenMode::ReadEntry, OpenMode::ReadListedFile}) {
      File f;
      EXPECT_EQ(FailedAs(f.Open(PString(path), mode)), ErrorKind::AccessDenied);
      EXPECT_FALSE(f.IsOpen());
    }
  }
}

TEST(FileTest, CreateNewNeverOpensWhatStandsThere) {
  ScopedTempDir tmp;
  WriteFile(tmp / "target", "keep");
  test::MakeSymlink(tmp / "target", tmp / "link");
  test::MakeSymlink(tmp / "nowhere", tmp / "dangling");
  File f;
  EXPECT_EQ(FailedAs(f.Open(PString(tmp / "target"), OpenMode::CreateNew)), ErrorKind::Exists);
  EXPECT_EQ(FailedAs(f.Open(PString(tmp / "link"), OpenMode::CreateNew)), ErrorKind::Exists);
  EXPECT_EQ(FailedAs(f.Open(PString(tmp / "dangling"), OpenMode::CreateNew)), ErrorKind::Exists);
  EXPECT_FALSE(std::filesystem::exists(tmp / "nowhere"));
  EXPECT_EQ(ReadFile(tmp / "target"), "keep");
  ASSERT_TRUE(Worked(f.Open(PString(tmp / "new"), OpenMode::CreateNew)));
  EXPECT_EQ(f.Write("n", 1), 1);
}

// What a conversion makes is its user's alone until it takes the access
// of the file it stands in for: the same mode and, as root, the same owner.
TEST(AccessTest, NewFilesAreOwnersAloneUntilTheyTakeAnothersAccess) {
  ScopedTempDir tmp;
  File f;
  ASSERT_TRUE(Worked(f.Open(PString(tmp / "new"), OpenMode::CreateNew)));
  EXPECT_EQ(FileMode(tmp / "new"), 0600u);
  ASSERT_TRUE(Worked(MakePrivateFolder(PString(tmp / "work"))));
  EXPECT_EQ(FileMode(tmp / "work"), 0700u);
  EXPECT_EQ(FailedAs(MakePrivateFolder(PString(tmp / "work"))), ErrorKind::Exists);

  Result<FileId> id = f.GetId();
  FileId named;
  ASSERT_TRUE(Worked(id));
  ASSERT_TRUE(GetFileId(PString(tmp / "new"), false, named));
  EXPECT_EQ(id.value(), named);

  Result<FileAccess> got = GetFileAccess(PString(tmp / "new"));
  ASSERT_TRUE(Worked(got));
  const FileAccess mine = got.value();
  const bool root = test::RunningAsRoot();
  struct Case {
    std::uint32_t mode;
    std::uint32_t owner;  // 0: this user
  };
  const Case cases[] = {{0644, 0}, {0600, 0}, {0640, 0}, {0444, 0}, {0640, 1000}, {0604, 1000}};
  for (const Case& c : cases) {
    if (c.owner != 0 && !root) continue;
    SCOPED_TRACE(testing::Message() << std::oct << c.mode << " owner " << std::dec << c.owner);
    FileAccess like{true, c.mode, c.owner ? c.owner : mine.owner, c.owner ? c.owner : mine.group};
    EXPECT_TRUE(Worked(f.TakeAccess(like)));
    Result<FileAccess> now = GetFileAccess(PString(tmp / "new"));
    ASSERT_TRUE(Worked(now));
    EXPECT_EQ(now.value().mode, c.mode);
    EXPECT_EQ(now.value().owner, like.owner);
    EXPECT_EQ(now.value().group, like.group);
  }
  EXPECT_EQ(FailedAs(GetFileAccess(PString(tmp / "missing"))), ErrorKind::NotFound);
}

TEST(AccessTest, FoldersAreFlushedOrSaySoWhenThereIsNone) {
  ScopedTempDir tmp;
  EXPECT_TRUE(Worked(SyncFolder(PString(tmp.path()))));
  EXPECT_EQ(FailedAs(SyncFolder(PString(tmp / "missing"))), ErrorKind::NotFound);
}

TEST(NamesTest, EraseFileRefusesReadOnlyFilesAndFolders) {
  ScopedTempDir tmp;
  WriteFile(tmp / "plain", "x");
  WriteFile(tmp / "locked", "x");
  test::SetFileMode(tmp / "locked", 0444);
  test::MakeSymlink(tmp / "locked", tmp / "link");
  std::filesystem::create_directory(tmp / "dir");

  EXPECT_TRUE(Worked(EraseFile(PString(tmp / "plain"))));
  EXPECT_FALSE(std::filesystem::exists(tmp / "plain"));
  // Refused by our own check, also for root.
  EXPECT_EQ(FailedAs(EraseFile(PString(tmp / "locked"))), ErrorKind::AccessDenied);
  EXPECT_TRUE(std::filesystem::exists(tmp / "locked"));
  // A link goes itself; its read-only target stays.
  EXPECT_TRUE(Worked(EraseFile(PString(tmp / "link"))));
  EXPECT_FALSE(std::filesystem::is_symlink(tmp / "link"));
  EXPECT_TRUE(std::filesystem::exists(tmp / "locked"));
  EXPECT_EQ(FailedAs(EraseFile(PString(tmp / "dir"))), ErrorKind::AccessDenied);
  EXPECT_TRUE(std::filesystem::is_directory(tmp / "dir"));
  EXPECT_EQ(FailedAs(EraseFile(PString(tmp / "missing"))), ErrorKind::NotFound);

  // What this program unpacked goes even when read-only; a folder never.
  test::MakeSymlink(tmp / "locked", tmp / "link");
  EXPECT_TRUE(Worked(EraseUnpackedFile(PString(tmp / "link"))));
  EXPECT_TRUE(std::filesystem::exists(tmp / "locked"));
  EXPECT_TRUE(Worked(EraseUnpackedFile(PString(tmp / "locked"))));
  EXPECT_FALSE(std::filesystem::exists(tmp / "locked"));
  EXPECT_EQ(FailedAs(EraseUnpackedFile(PString(tmp / "dir"))), ErrorKind::AccessDenied);
  EXPECT_EQ(FailedAs(EraseUnpackedFile(PString(tmp / "missing"))), ErrorKind::NotFound);
}

TEST(NamesTest, RenameReplacesButNeverAReadOnlyDestination) {
  ScopedTempDir tmp;
  WriteFile(tmp / "a", "new");
  WriteFile(tmp / "b", "old");
  ASSERT_TRUE(Worked(RenameFile(PString(tmp / "a"), PString(tmp / "b"))));
  EXPECT_EQ(ReadFile(tmp / "b"), "new");
  EXPECT_FALSE(std::filesystem::exists(tmp / "a"));

  WriteFile(tmp / "c", "c");
  test::SetFileMode(tmp / "b", 0444);
  EXPECT_EQ(FailedAs(RenameFile(PString(tmp / "c"), PString(tmp / "b"))), ErrorKind::AccessDenied);
  EXPECT_EQ(ReadFile(tmp / "b"), "new");
  EXPECT_EQ(ReadFile(tmp / "c"), "c");

  // A link at the destination is replaced itself, not its target.
  WriteFile(tmp / "target", "t");
  test::MakeSymlink(tmp / "target", tmp / "link");
  ASSERT_TRUE(Worked(RenameFile(PString(tmp / "c"), PString(tmp / "link"))));
  EXPECT_FALSE(std::filesystem::is_symlink(tmp / "link"));
  EXPECT_EQ(ReadFile(tmp / "target"), "t");

  std::filesystem::create_directory(tmp / "dir");
  EXPECT_FALSE(Worked(RenameFile(PString(tmp / "link"), PString(tmp / "dir"))));
  EXPECT_EQ(ReadFile(tmp / "link"), "c");
  EXPECT_EQ(FailedAs(RenameFile(PString(tmp / "missing"), PString(tmp / "x"))),
            ErrorKind::NotFound);
}

TEST(NamesTest, FoldersLinksAndIds) {
  ScopedTempDir tmp;
  EXPECT_TRUE(Worked(MakeFolder(PString(tmp / "d"))));
  EXPECT_FALSE(Worked(MakeFolder(PString(tmp / "d"))));
  EXPECT_EQ(FailedAs(MakeFolder(PString(tmp / "x/y"))), ErrorKind::NotFound);
  WriteFile(tmp / "d/f", "");
  EXPECT_FALSE(Worked(RemoveFolder(PString(tmp / "d"))));
  test::MakeSymlink(tmp / "d", tmp / "link");
  EXPECT_TRUE(IsLink(PString(tmp / "link")));
  EXPECT_FALSE(IsLink(PString(tmp / "d")));

  PString real;
  ASSERT_TRUE(RealPath(PString(tmp / "link/f"), real));
  EXPECT_EQ(real.str(), std::filesystem::canonical(tmp / "d/f").string());
  EXPECT_FALSE(RealPath(PString(tmp / "missing"), real));

  FileId viaLink, direct, linkItself;
  ASSERT_TRUE(GetFileId(PString(tmp / "link"), true, viaLink));
  ASSERT_TRUE(GetFileId(PString(tmp / "d"), true, direct));
  ASSERT_TRUE(GetFileId(PString(tmp / "link"), false, linkItself));
  EXPECT_EQ(viaLink, direct);
  EXPECT_FALSE(linkItself == direct);
  EXPECT_FALSE(GetFileId(PString(tmp / "missing"), true, direct));

  ASSERT_TRUE(Worked(EraseFile(PString(tmp / "d/f"))));
  EXPECT_TRUE(Worked(RemoveFolder(PString(tmp / "d"))));
  EXPECT_EQ(FailedAs(RemoveFolder(PString(tmp / "d"))), ErrorKind::NotFound);
}

TEST(FoldersTest, ExpandPathResolvesTextOnly) {
  ScopedTempDir tmp;
  std::filesystem::create_directory(tmp / "real");
  std::filesystem::create_directory(tmp / "real/inner");
  test::MakeSymlink(tmp / "real/inner", tmp / "link");
  InFolder in(tmp.path().string());
  std::string cwd = GetCurrentFolder().str();
  ASSERT_EQ(cwd, tmp.path().string());
  // Relative paths are in the contract test.
  struct Case {
    std::string path;
    std::string expanded;
  } cases[] = {
      {"/x//y/", "/x/y/"},
      {"/x/../..", "/"},
      {"/", "/"},
      {"/..", "/"},
      // A link is not followed: ".." after it goes back in the text.
      {"link/..", cwd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(ExpandPath(PString(c.path)).str(), c.expanded);
  }
}

TEST(FoldersTest, TheRootKeepsItsSeparatorAsTheCurrentFolder) {
  InFolder in("/");
  EXPECT_EQ(GetCurrentFolder().str(), "/");
}

// Paths too long for a PString come back empty, never cut.
TEST(FoldersTest, PathsThatDoNotFitComeBackEmpty) {
  ScopedTempDir tmp;
  std::string deep = tmp.path().string();
  while (deep.size() <= PString::kMax) deep += "/" + std::string(40, 'd');
  std::filesystem::create_directories(deep);
  InFolder in(deep.substr(0, deep.rfind('/')));
  EXPECT_FALSE(GetCurrentFolder().empty());
  PString rel(std::string(40, 'd'));
  EXPECT_TRUE(ExpandPath(rel).empty());
  ASSERT_TRUE(Worked(ChangeFolder(rel)));
  EXPECT_TRUE(GetCurrentFolder().empty());
}

TEST(ProcessTest, ComspecNamesTheInterpreterAndGetsDashC) {
  ScopedTempDir tmp;
  test::WriteScript(tmp / "shell",
                    "for a in \"$@\"; do printf '[%s]' \"$a\"; done > \"$OUT\"\nexit 9\n");
  test::ScopedEnv out("OUT", (tmp / "args").c_str());
  {
    test::ScopedEnv shell("COMSPEC", (tmp / "shell").c_str());
    EXPECT_EQ(RunInterpreter(" /C arj x 'a b.arj'"), 9);
    EXPECT_EQ(ReadFile(tmp / "args"), "[-c][arj x 'a b.arj']");
  }
  {
    test::ScopedEnv shell("COMSPEC", (tmp / "missing").c_str());
    EXPECT_EQ(RunInterpreter(" /C exit 0"), 255);
  }
  {
    test::ScopedEnv shell("COMSPEC", "");
    EXPECT_EQ(RunInterpreter(" /C exit 4"), 4);
  }
}

TEST(ProcessDeathTest, SecondInterruptEndsTheProgramAndTheChild) {
  // "fast": the child shares the temporary folder made before the fork.
  GTEST_FLAG_SET(death_test_style, "fast");
  ScopedTempDir tmp;
  const std::string marker = tmp / "still-running";
  EXPECT_EXIT(
      {
        InstallInterruptHandlers();
        // The shell's parent is this program; the shell ignores the first
        // signal passed on to it, and the second ends the program and
        // kills the shell's group.
        (void)RunInterpreter(
            " /C trap '' INT TERM; kill -INT $PPID; sleep 0.2; kill -TERM $PPID; " +
            std::string("sleep 1; touch ") + marker);
        std::_Exit(1);
      },
      ::testing::ExitedWithCode(128 + SIGTERM), "");
  Delay(1500);
  EXPECT_FALSE(std::filesystem::exists(marker));
}

// Stands for the layer above: ends with the number the platform reports.
void ExitWithReportedCode(int code) {
  std::_Exit(code);
}

TEST(ProcessDeathTest, ArithmeticFaultIsRunTimeError200) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        InstallFaultHandlers(&ExitWithReportedCode);
        std::raise(SIGFPE);
      },
      ::testing::ExitedWithCode(200), "");
}

// GCC says so with a macro, clang with a feature test.
#if defined(__SANITIZE_ADDRESS__)
#define TULM_TEST_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TULM_TEST_UNDER_ASAN 1
#endif
#endif

TEST(ProcessDeathTest, MemoryFaultIsRunTimeError216) {
#if defined(TULM_TEST_UNDER_ASAN)
  GTEST_SKIP() << "AddressSanitizer reports bad memory accesses itself";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int sig : {SIGSEGV, SIGBUS}) {
    SCOPED_TRACE(sig);
    EXPECT_EXIT(
        {
          InstallFaultHandlers(&ExitWithReportedCode);
          std::raise(sig);
        },
        ::testing::ExitedWithCode(216), "");
  }
#endif
}

TEST(CommandLineTest, ArgumentZeroIsTheRealExecutable) {
  std::string longArg(300, 'x');
  char a0[] = "some-name-that-does-not-exist";
  char a1[] = "/r";
  std::vector<char> a2(longArg.begin(), longArg.end());
  a2.push_back('\0');
  char* argv[] = {a0, a1, a2.data(), nullptr};
  SetCommandLine(3, argv);
  EXPECT_EQ(ParamCount(), 2);
  EXPECT_EQ(ParamStr(0).str(), std::filesystem::canonical("/proc/self/exe").string());
  EXPECT_EQ(ParamStr(1).str(), "/r");
  EXPECT_EQ(ParamText(2), longArg);
  EXPECT_EQ(ParamStr(2).size(), PString::kMax);
  EXPECT_EQ(ParamStr(3).str(), "");
  EXPECT_EQ(ParamStr(-1).str(), "");
}

}  // namespace
// Another program that asks for the same lock (flock(1) does) is held back
// too.
TEST(FileLockTest, AnotherProgramIsHeldBack) {
  ScopedTempDir dir;
  PString path(dir / "a.arj");
  WriteFile(dir / "a.arj", "x");
  FileLock held;
  ASSERT_EQ(held.Lock(path, false), FileLock::Result::Locked);
  const std::string quoted = test::ShellQuote(path.str());
  EXPECT_NE(test::RunCommand("flock -n " + quoted + " true").exitCode, 0);
  held.Release();
  EXPECT_EQ(test::RunCommand("flock -n " + quoted + " true").exitCode, 0);
}

}  // namespace tulm::platform

namespace tulm::platform {
namespace {

// The proof compares what the walk tells with an archive's listing: times
// in UTC and on the local clock, permission bits, and the bytes, read
// without following a link.
TEST(WalkTreeTest, TellsTimesModesAndReadsFilesWhole) {
  ScopedTempDir tmp;
  const test::fs::path root = tmp.path() / "work";
  WriteFile(root / "sub" / "x.bin", std::string(300000, 'x'));
  WriteFile(root / "run", "#!/bin/sh\n");
  test::SetFileMode(root / "run", 0750);
  test::SetMtime(root / "run", 981173106);
  test::fs::create_symlink("run", root / "ln");
  const char* tz = std::getenv("TZ");
  const std::string savedTz = tz ? tz : "";
  setenv("TZ", "UTC-2", 1);
  tzset();

  std::map<std::string, std::string> bytes;
  std::map<std::string, TreeEntry> seen;
  ASSERT_TRUE(WalkTree(PString(root.string()), false, [&](const TreeEntry& e) {
    seen[e.path] = e;
    EXPECT_EQ(static_cast<bool>(e.readContents), e.kind == TreeEntry::Kind::File) << e.path;
    if (e.readContents) {
      std::string got;
      EXPECT_TRUE(e.readContents([&](std::string_view chunk) { got.append(chunk); }));
      bytes[e.path] = got;
    }
  }));
  if (tz) {
    setenv("TZ", savedTz.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();

  EXPECT_EQ(bytes["sub/x.bin"], std::string(300000, 'x'));
  EXPECT_EQ(bytes["run"], "#!/bin/sh\n");
  EXPECT_EQ(bytes.count("ln"), 0u);
  EXPECT_EQ(seen["run"].utcTime, 981173106);
  EXPECT_EQ(seen["run"].localTime, 981173106 + 7200);
  EXPECT_TRUE(seen["run"].hasMode);
  EXPECT_EQ(seen["run"].mode, 0750u);
  EXPECT_EQ(seen["ln"].kind, TreeEntry::Kind::Link);
}

// With grantOwner, the owner gets what reading takes on what the walk finds
// (this program unpacked it), each entry telling the mode it had; a link
// is never followed to change what it points to.
TEST(WalkTreeTest, GrantsTheOwnerReadingButNotThroughALink) {
  ScopedTempDir tmp;
  const test::fs::path root = tmp.path() / "work";
  WriteFile(root / "locked", "secret");
  WriteFile(root / "open", "open");
  WriteFile(root / "shut" / "inside", "inside");
  WriteFile(tmp.path() / "outside", "not ours");
  test::fs::create_symlink(tmp.path() / "outside", root / "ln");
  test::SetFileMode(root / "open", 0640);
  test::SetFileMode(root / "shut" / "inside", 0600);
  for (const char* name : {"locked", "shut", "../outside"}) test::SetFileMode(root / name, 0);

  std::map<std::string, TreeEntry> seen;
  ASSERT_TRUE(
      WalkTree(PString(root.string()), true, [&](const TreeEntry& e) { seen[e.path] = e; }));
  const struct {
    const char* path;
    std::uint32_t told;
    bool granted;
    unsigned now;
  } cases[] = {
      {"locked", 0, true, 0400},
      {"open", 0640, false, 0640},
      {"shut", 0, false, 0700},
      {"shut/inside", 0600, false, 0600},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(seen[c.path].mode, c.told);
    EXPECT_EQ(seen[c.path].grantedRead, c.granted);
    EXPECT_EQ(test::FileMode(root / c.path), c.now);
  }
  EXPECT_EQ(seen["ln"].kind, TreeEntry::Kind::Link);
  EXPECT_FALSE(seen["ln"].grantedRead);
  EXPECT_EQ(test::FileMode(tmp.path() / "outside"), 0u);
}

// A folder's own time is set through the folders above it, never through a
// link; a local time is turned into UTC by the rules of its date.
TEST(WalkTreeTest, FolderTimesAreSetAndLocalTimesTurnedIntoUtc) {
  ScopedTempDir tmp;
  const test::fs::path root = tmp.path() / "work";
  test::fs::create_directories(root / "a" / "b");
  test::fs::create_directories(tmp.path() / "elsewhere");
  test::fs::create_directory_symlink(tmp.path() / "elsewhere", root / "ln");
  EXPECT_TRUE(SetFolderTime(PString(root.string()), "a/b", 981173106));
  EXPECT_TRUE(SetFolderTime(PString(root.string()), "a", 315532802));
  EXPECT_EQ(test::GetTimes(root / "a" / "b").mtimeSec, 981173106);
  EXPECT_EQ(test::GetTimes(root / "a").mtimeSec, 315532802);
  EXPECT_FALSE(SetFolderTime(PString(root.string()), "ln", 981173106));
  EXPECT_FALSE(SetFolderTime(PString(root.string()), "missing", 981173106));
  EXPECT_NE(test::GetTimes(tmp.path() / "elsewhere").mtimeSec, 981173106);

  {
    test::ScopedEnv zone("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
    tzset();
    EXPECT_EQ(LocalToUtc(981173106 + 3600), 981173106);  // February: one hour east
    EXPECT_EQ(LocalToUtc(993441906 + 7200), 993441906);  // June: two hours
  }
  tzset();
}

}  // namespace
}  // namespace tulm::platform
