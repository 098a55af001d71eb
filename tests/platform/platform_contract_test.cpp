// The contract of the platform layer that every build keeps: the POSIX
// unit tests and the Windows ones (under Wine) run this one file. Where
// the systems differ, a table has a column for each.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform/platform_test_support.h"
#include "test_support.h"

namespace tulm::platform {
namespace {

using test::ReadFile;
using test::ScopedTempDir;
using test::WriteFile;

TEST(MatchPatternTest, DosRules) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.*", "a.txt", true},
      {"*.*", "README", true},
      {"*.*", ".hidden", true},
      {"*.*", "a.b.c", true},
      {"*", "a.b", true},
      {"*.arj", "OLD.ARJ", true},
      {"*.ARJ", "old.arj", true},
      {"*.arj", "old.arj.bak", false},
      {"*.arj", "arj", false},
      {"a*.z?p", "abc.zip", true},
      {"a*.z?p", "A.ZAP", true},
      {"a*.z?p", "a.b.zip", true},
      {"a*.z?p", "a.zp", false},
      {"a*.z?p", "abc.zipx", false},
      {"a*.z?p", "b.zip", false},
      {"a*.*", "abc", true},
      {"a*.*", "bc", false},
      {"*.", "README", true},
      {"*.", "a.txt", false},
      {"a?.", "ab", true},
      {"a?.", "abc", false},
      {"???", "abc", true},
      {"???", "ab", false},
      {"???", "abcd", false},
      {"name.txt", "NAME.TXT", true},
      {"name.txt", "name.tx", false},
      {".", ".", true},
      {"..", "..", true},
      {".", "..", false},
      {"", "a", false},
      // Only Latin letters fold: UTF-8 bytes are taken as they are.
      {"\xD0\xB0", "\xD0\x90", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " vs " + c.name);
    EXPECT_EQ(MatchPattern(c.pattern, c.name), c.match);
  }
}

// A read-only file is read, but never erased, replaced or opened to be
// written; its state is saved and restored whole.
TEST(AttributesTest, ReadOnlyFilesStayAsTheyAre) {
  ScopedTempDir tmp;
  const PString file(tmp / "f.arj");
  WriteFile(tmp / "f.arj", "x");
  Result<std::uint8_t> attr = GetAttributes(file);
  ASSERT_TRUE(Worked(attr));
  EXPECT_EQ(attr.value() & (kAttrFolder | kAttrReadOnly), 0);

  ASSERT_TRUE(Worked(SetAttributes(file, kAttrReadOnly)));
  attr = GetAttributes(file);
  ASSERT_TRUE(Worked(attr));
  EXPECT_TRUE(attr.value() & kAttrReadOnly);
  EXPECT_EQ(FailedAs(EraseFile(file)), ErrorKind::AccessDenied);
  WriteFile(tmp / "g.arj", "g");
  EXPECT_EQ(FailedAs(RenameFile(PString(tmp / "g.arj"), file)), ErrorKind::AccessDenied);
  File f;
  EXPECT_EQ(FailedAs(f.Open(file, OpenMode::Create)), ErrorKind::AccessDenied);
  EXPECT_EQ(ReadFile(tmp / "f.arj"), "x");
  ASSERT_TRUE(Worked(f.Open(file, OpenMode::Read)));
  EXPECT_TRUE(Worked(f.Close()));

  const SavedAttributes saved = SaveAttributes(file);
  ASSERT_TRUE(saved.valid);
  ASSERT_TRUE(Worked(SetAttributes(file, 0)));
  EXPECT_TRUE(Worked(RenameFile(PString(tmp / "g.arj"), file)));
  EXPECT_EQ(ReadFile(tmp / "f.arj"), "g");
  ASSERT_TRUE(Worked(RestoreAttributes(file, saved)));
  attr = GetAttributes(file);
  ASSERT_TRUE(Worked(attr));
  EXPECT_TRUE(attr.value() & kAttrReadOnly);
}

template <class T>
Status StatusOf(const Result<T>& result) {
  return result.ok() ? Ok() : Status(result.error());
}

// A failure says what kind it is, which callers decide by, and why in the
// system's words, which they show; a refusal the program makes itself
// (a read-only file) is said in words too. Nothing is changed by a failure.
TEST(ErrorsTest, FailuresCarryTheirKindAndWords) {
  ScopedTempDir tmp;
  const PString missing(tmp / "none"), locked(tmp / "locked"), other(tmp / "other");
  WriteFile(tmp / "locked", "x");
  WriteFile(tmp / "other", "y");
  ASSERT_TRUE(Worked(SetAttributes(locked, kAttrReadOnly)));
  File f;
  DirSearch search;
  DirEntry e;
  const struct {
    const char* what;
    std::function<Status()> call;
    ErrorKind kind;
  } cases[] = {
      {"open a missing file", [&] { return f.Open(missing, OpenMode::Read); }, ErrorKind::NotFound},
      {"attributes of a missing file", [&] { return StatusOf(GetAttributes(missing)); },
       ErrorKind::NotFound},
      {"folder in a missing folder", [&] { return MakeFolder(PString(tmp / "none/sub")); },
       ErrorKind::NotFound},
      {"erase a read-only file", [&] { return EraseFile(locked); }, ErrorKind::AccessDenied},
      {"rename over a read-only file", [&] { return RenameFile(other, locked); },
       ErrorKind::AccessDenied},
      {"empty a read-only file", [&] { return f.Open(locked, OpenMode::Create); },
       ErrorKind::AccessDenied},
      {"append to a read-only file", [&] { return f.Open(locked, OpenMode::Append); },
       ErrorKind::AccessDenied},
      {"write a read-only file", [&] { return f.Open(locked, OpenMode::ReadWrite); },
       ErrorKind::AccessDenied},
      {"create an existing name", [&] { return f.Open(other, OpenMode::CreateNew); },
       ErrorKind::Exists},
      {"make an existing folder", [&] { return MakeFolder(PString(tmp.path().string())); },
       ErrorKind::Exists},
      {"move onto an existing name", [&] { return RenameNoReplace(other, locked); },
       ErrorKind::Exists},
      {"search that matches nothing",
       [&] { return search.First(PString(tmp / "none*"), kAttrAny, e); }, ErrorKind::NoMoreEntries},
      {"search past its end", [&] { return search.Next(e); }, ErrorKind::NoMoreEntries},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Status result = c.call();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.kind(), c.kind);
    EXPECT_NE(result.error().message, "");
    EXPECT_FALSE(f.IsOpen());
  }
  EXPECT_EQ(ReadFile(tmp / "locked"), "x");
  EXPECT_EQ(ReadFile(tmp / "other"), "y");
}

TEST(FileTest, ReadWriteSeekSizeAndTime) {
  ScopedTempDir tmp;
  const PString name(tmp / "f");
  File f;
  ASSERT_TRUE(Worked(f.Open(name, OpenMode::CreateNew)));
  EXPECT_EQ(f.Write("hello world", 11), 11);
  EXPECT_EQ(f.Size(), 11);
  ASSERT_TRUE(Worked(f.Seek(6)));
  char buf[16] = {};
  EXPECT_EQ(f.Read(buf, sizeof buf), 5);
  EXPECT_EQ(std::string(buf, 5), "world");
  EXPECT_EQ(f.Position(), 11);
  EXPECT_TRUE(Worked(f.Sync()));
  EXPECT_TRUE(Worked(f.Close()));
  EXPECT_FALSE(f.IsOpen());
  EXPECT_EQ(f.Read(buf, 1), -1);
  EXPECT_EQ(f.Write("x", 1), -1);

  // A time set comes back, from the open file and after a new open, as the
  // file system keeps it: Windows in steps of 100 nanoseconds.
  const struct {
    FileTime set, posix, windows;
  } times[] = {
      {{946684800, 123456700}, {946684800, 123456700}, {946684800, 123456700}},
      {{1234567890, 987654321}, {1234567890, 987654321}, {1234567890, 987654300}},
  };
  for (const auto& c : times) {
    SCOPED_TRACE(c.set.nsec);
    const FileTime& want = OnThisSystem(c.posix, c.windows);
    ASSERT_TRUE(Worked(f.Open(name, OpenMode::ReadWrite)));
    ASSERT_TRUE(Worked(f.SetTime(c.set)));
    Result<FileTime> got = f.GetTime();
    ASSERT_TRUE(Worked(got));
    EXPECT_EQ(got.value(), want);
    ASSERT_TRUE(Worked(f.Open(name, OpenMode::Read)));
    got = f.GetTime();
    ASSERT_TRUE(Worked(got));
    EXPECT_EQ(got.value(), want);
    EXPECT_TRUE(Worked(f.Close()));
    EXPECT_EQ(test::GetTimes(tmp / "f").mtimeNsec, want.nsec);
  }

  // ReadWrite keeps what a file holds; Create empties it.
  WriteFile(tmp / "g", "old");
  ASSERT_TRUE(Worked(f.Open(PString(tmp / "g"), OpenMode::ReadWrite)));
  EXPECT_EQ(f.Size(), 3);
  ASSERT_TRUE(Worked(f.Open(PString(tmp / "g"), OpenMode::Create)));
  EXPECT_EQ(f.Size(), 0);
  EXPECT_TRUE(Worked(f.Close()));
}

// A hidden file, made as the system makes one: on POSIX a name that begins
// with a dot, on Windows the hidden attribute. Returns its name.
std::string MakeHiddenFile(const test::fs::path& folder, const std::string& name) {
  const std::string hidden = kWindowsBuild ? name : "." + name;
  WriteFile(folder / hidden, "h");
  if (kWindowsBuild) {
    EXPECT_EQ(RunInterpreter(std::string(kInterpreterSwitch) + "attrib +h " +
                             QuoteArgument((folder / hidden).string())),
              0);
  }
  return hidden;
}

// A search takes the folder part of its pattern with each separator the
// system knows (a bare pattern searches the current folder), matches names
// by the DOS rules, and leaves folders and hidden entries out unless the
// mask asks for them.
TEST(FolderSearchTest, PatternsMasksAndErrors) {
  ScopedTempDir tmp;
  for (const char* name : {"A.ARJ", "b.arj", "c.zip", "README", "sub.arj/inner"})
    WriteFile(tmp.path() / "d" / name, "x");
  const std::string hidden = MakeHiddenFile(tmp.path() / "d", "h.arj");
  using V = std::vector<std::string>;
  const struct {
    std::string pattern;
    std::uint8_t mask;
    V names;
  } cases[] = {
      {"d/*.arj", kAttrArchive, {"A.ARJ", "b.arj"}},
      {"d/*.ARJ", kAttrHidden, {"A.ARJ", "b.arj", hidden}},
      {"d/*.arj", kAttrFolder, {"A.ARJ", "b.arj", "sub.arj"}},
      {"d/*.", 0, {"README"}},
      {"d/sub.arj/*.*", kAttrAny, {".", "..", "inner"}},
      {"d/README", kAttrAny, {"README"}},
      {"d/*.rar", kAttrAny, {}},
  };
  const V separators = OnThisSystem<V>({"/"}, {"/", "\\"});
  for (const std::string& sep : separators) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.pattern + " with " + sep);
      std::string pattern = tmp.path().string() + sep + c.pattern;
      std::replace(pattern.end() - static_cast<std::ptrdiff_t>(c.pattern.size()), pattern.end(),
                   '/', sep[0]);
      V want = c.names;
      std::sort(want.begin(), want.end());
      std::optional<ErrorKind> first;
      EXPECT_EQ(EntryNames(SearchEntries(pattern, c.mask, false, &first)), want);
      EXPECT_EQ(first, want.empty() ? std::optional(ErrorKind::NoMoreEntries) : std::nullopt);
    }
  }
  {
    InFolder in((tmp.path() / "d").string());
    EXPECT_EQ(EntryNames(SearchEntries("*.zip", kAttrAny)), V{"c.zip"});
  }
  for (const char* missing : {"missing/*.*", "d/A.ARJ/*.*"}) {
    SCOPED_TRACE(missing);
    std::optional<ErrorKind> first;
    SearchEntries(tmp / missing, kAttrAny, false, &first);
    EXPECT_EQ(first, ErrorKind::NotFound);
  }

  // Next after the end, and on a search never started, stays at the end.
  DirSearch search;
  DirEntry e;
  EXPECT_EQ(FailedAs(search.Next(e)), ErrorKind::NoMoreEntries);
  ASSERT_TRUE(Worked(search.First(PString(tmp / "d/README"), kAttrAny, e)));
  EXPECT_EQ(FailedAs(search.Next(e)), ErrorKind::NoMoreEntries);
  EXPECT_EQ(FailedAs(search.Next(e)), ErrorKind::NoMoreEntries);
}

// Both searches tell a regular file from a folder, and what they call
// regular opens in the mode for listed files as in the mode that looks
// first; a folder is refused by both, a name that is gone said to be so.
TEST(FolderSearchTest, ListedRegularFilesOpenAsEntriesDo) {
  ScopedTempDir tmp;
  WriteFile(tmp / "file", "12345");
  std::filesystem::create_directory(tmp / "dir");
  const struct {
    const char* name;
    bool listed;
    bool regular;
    std::optional<ErrorKind> failure;
  } cases[] = {
      {"file", true, true, std::nullopt},
      {"dir", true, false, ErrorKind::AccessDenied},
      {"missing", false, false, ErrorKind::NotFound},
  };
  for (bool typesOnly : {false, true}) {
    auto found = SearchEntries(tmp / "*", kAttrAny, typesOnly);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (typesOnly ? ", types only" : ", full"));
      ASSERT_EQ(found.count(c.name), c.listed ? 1u : 0u);
      if (c.listed) {
        EXPECT_EQ(found[c.name].isRegular, c.regular);
        EXPECT_FALSE(found[c.name].isSpecial);
        EXPECT_FALSE(found[c.name].isLink);
      }
    }
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsRegularFile(PString(tmp / c.name)), c.regular);
    for (OpenMode mode : {OpenMode::ReadEntry, OpenMode::ReadListedFile}) {
      File f;
      EXPECT_EQ(FailedAs(f.Open(PString(tmp / c.name), mode)), c.failure);
      EXPECT_EQ(f.IsOpen(), !c.failure);
      if (!c.failure) {
        EXPECT_EQ(f.Size(), 5);
        char buf[8] = {};
        EXPECT_EQ(f.Read(buf, sizeof buf), 5);
      }
    }
  }
}

// The walk names every entry with "/" below the root, enters folders (one
// its owner may not change is opened up, so it can be removed later), and
// tells a file's size and bytes; hard links of one file share an id. A
// folder's own time is set and read back.
TEST(WalkTreeTest, SeesEveryEntryAndOpensFoldersUp) {
  ScopedTempDir tmp;
  const test::fs::path root = tmp.path() / "work";
  WriteFile(root / "a" / "b" / "deep.txt", "deep");
  WriteFile(root / "top.txt", "top!!");
  test::fs::create_hard_link(root / "top.txt", root / "a" / "twin.txt");
  test::fs::create_directories(root / "locked");
  ASSERT_TRUE(Worked(SetAttributes(PString((root / "locked").string()), kAttrReadOnly)));

  std::map<std::string, TreeEntry> seen;
  ASSERT_TRUE(
      WalkTree(PString(root.string()), true, [&](const TreeEntry& e) { seen[e.path] = e; }));
  std::string listing;
  for (const auto& [path, e] : seen)
    listing +=
        path + (e.kind == TreeEntry::Kind::Folder ? "/ " : " " + std::to_string(e.size) + " ");
  EXPECT_EQ(listing, "a/ a/b/ a/b/deep.txt 4 a/twin.txt 5 locked/ top.txt 5 ");
  EXPECT_TRUE(seen["a/twin.txt"].id == seen["top.txt"].id);
  EXPECT_FALSE(seen["a/b/deep.txt"].id == seen["top.txt"].id);
  Result<std::uint8_t> attr = GetAttributes(PString((root / "locked").string()));
  ASSERT_TRUE(Worked(attr));
  EXPECT_EQ(attr.value() & kAttrReadOnly, 0);
  EXPECT_FALSE(WalkTree(PString((root / "missing").string()), false, [](const TreeEntry&) {}));

  ASSERT_TRUE(SetFolderTime(PString(root.string()), "a/b", 981173106));
  std::string top;
  ASSERT_TRUE(WalkTree(PString(root.string()), false, [&](const TreeEntry& e) {
    if (e.path == "top.txt") {
      EXPECT_TRUE(e.readContents([&](std::string_view chunk) { top.append(chunk); }));
    }
    if (e.path == "a/b") {
      EXPECT_EQ(e.utcTime, 981173106);
    }
  }));
  EXPECT_EQ(top, "top!!");
  EXPECT_FALSE(SetFolderTime(PString(root.string()), "top.txt", 981173106));
}

// The current folder comes back as it was set, without a trailing
// separator; a path expands against it in the text alone, with the
// system's separator, a trailing one kept.
TEST(FoldersTest, CurrentFolderAndExpandedPaths) {
  ScopedTempDir tmp;
  const std::string base = tmp.path().string();
  const std::string sep(1, PathSeparator());
  InFolder in(base + sep);
  EXPECT_EQ(NameKey(GetCurrentFolder().str()), NameKey(base));
  const struct {
    const char* path;
    std::string expanded;
  } cases[] = {
      {"a.arj", base + sep + "a.arj"},
      {"", base},
      {".", base},
      {"./", base + sep},
      {"a/./b/../c", base + sep + "a" + sep + "c"},
      {"sub/", base + sep + "sub" + sep},
      {"x/../y/", base + sep + "y" + sep},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(NameKey(ExpandPath(PString(c.path)).str()), NameKey(c.expanded));
  }
  // A backslash parts names only where it is the separator.
  EXPECT_EQ(NameKey(ExpandPath(PString("y\\z.arj")).str()),
            NameKey(OnThisSystem(base + "/y\\z.arj", base + "\\y\\z.arj")));
  EXPECT_EQ(FailedAs(ChangeFolder(PString(tmp / "missing"))), ErrorKind::NotFound);
}

// The command goes to the build's interpreter (/bin/sh, cmd.exe), whose
// code comes back; kNotHere where that interpreter has no such command.
constexpr int kNotHere = -1;

TEST(ProcessTest, ExitCodesOfTheInterpreter) {
  ScopedTempDir tmp;
  test::ScopedEnv shell("COMSPEC", nullptr);
  const struct {
    const char* params;
    int posix;
    int windows;
  } cases[] = {
      {" /C exit 0", 0, 0},
      {" /C exit 3", 3, 3},
      // POSIX keeps the low byte; the whole code of Windows does not fit.
      {" /C exit 300", 44, 255},
      {" /C true; false", 1, kNotHere},
      {" /C kill -KILL $$", 255, kNotHere},
      {" /C kill -TERM $$", 255, kNotHere},
      {" /C no-such-program-here 2>/dev/null", 127, kNotHere},
      {" /C no-such-program-here 2>NUL", kNotHere, 255},
      {"   exit 7", 7, kNotHere},  // no switch: the text itself
  };
  for (const auto& c : cases) {
    const int want = OnThisSystem(c.posix, c.windows);
    if (want == kNotHere) continue;
    SCOPED_TRACE(c.params);
    EXPECT_EQ(RunInterpreter(c.params), want);
  }
  // An interpreter that cannot be started.
  test::ScopedEnv missing("COMSPEC", (tmp / "missing").c_str());
  EXPECT_EQ(RunInterpreter(std::string(kInterpreterSwitch) + "exit 0"), 255);
}

// A command reads the end of its input at once, whatever this program was
// given.
TEST(ProcessTest, ChildInputIsEmpty) {
  ScopedTempDir tmp;
  WriteFile(tmp / "input", "secret\n");
  test::ScopedStdInput input(tmp.path() / "input");
  test::ScopedEnv shell("COMSPEC", nullptr);
  const std::string reader =
      OnThisSystem<std::string>("if read -r line; then echo \"read: $line\"; else echo nothing; fi",
                                "set /p line=& if defined line (echo read) else (echo nothing)");
  std::string output;
  RunOptions options;
  options.capturedOutput = &output;
  options.captureLimit = 1 << 20;
  const RunResult r = RunCommand(std::string(kInterpreterSwitch) + reader, options);
  EXPECT_EQ(r.status, RunStatus::Exited);
  EXPECT_EQ(output.substr(0, 7), "nothing") << output;
}

// Two holders never have one file at once, and the lock follows the name
// when a new file is renamed over it.
TEST(FileLockTest, OneHolderAtATimeOnTheFileUnderTheName) {
  ScopedTempDir dir;
  PString path(dir / "a.arj");
  WriteFile(dir / "a.arj", "x");
  FileLock first, second;
  ASSERT_EQ(first.Lock(path, false), FileLock::Result::Locked);
  EXPECT_EQ(second.Lock(path, false), FileLock::Result::Busy);
  first.Release();
  EXPECT_EQ(second.Lock(path, false), FileLock::Result::Locked);
  second.Release();

  // A file renamed over the name while a holder waits: the waiter gets the
  // new file, not the one no one looks at any more.
  ASSERT_EQ(first.Lock(path, false), FileLock::Result::Locked);
  std::thread waiter([&] { EXPECT_EQ(second.Lock(path, true), FileLock::Result::Locked); });
  Delay(50);
  WriteFile(dir / "new", "y");
  ASSERT_TRUE(Worked(RenameFile(PString(dir / "new"), path)));
  first.Release();
  waiter.join();
  EXPECT_EQ(first.Lock(path, false), FileLock::Result::Busy);
  second.Release();

  ASSERT_TRUE(Worked(EraseFile(path)));
  EXPECT_EQ(first.Lock(path, true), FileLock::Result::Missing);
  EXPECT_FALSE(first.Held());
}

TEST(NamesTest, RenameNoReplaceNeverOverwrites) {
  ScopedTempDir dir;
  WriteFile(dir / "new", "new");
  WriteFile(dir / "taken", "old");
  EXPECT_EQ(FailedAs(RenameNoReplace(PString(dir / "new"), PString(dir / "taken"))),
            ErrorKind::Exists);
  EXPECT_EQ(ReadFile(dir / "taken"), "old");
  EXPECT_TRUE(Worked(RenameNoReplace(PString(dir / "new"), PString(dir / "free"))));
  EXPECT_EQ(ReadFile(dir / "free"), "new");
  EXPECT_FALSE(test::fs::exists(dir / "new"));
}

TEST(ClockTest, PinnedAndRealClock) {
  DateTime fixed;
  fixed.year = 1999;
  fixed.month = 12;
  fixed.day = 31;
  fixed.hour = 23;
  fixed.hundredths = 99;
  SetClockForTesting(fixed);
  EXPECT_EQ(Now().year, 1999);
  EXPECT_EQ(Now().hundredths, 99);
  SetClockForTesting(std::nullopt);
  DateTime now = Now();
  EXPECT_GE(now.year, 2024);
  EXPECT_TRUE(now.month >= 1 && now.month <= 12);
  EXPECT_TRUE(now.day >= 1 && now.day <= 31);
  EXPECT_LE(now.dayOfWeek, 6);
  EXPECT_LE(now.hour, 23);
  EXPECT_LE(now.second, 59);
  EXPECT_LE(now.hundredths, 99);
}

// A line shows its control characters escaped, so that a file name cannot
// end it and forge the next one; raw text is written as it is.
TEST(ConsoleTest, LinesShowControlCharactersEscaped) {
  std::string out;
  SetThreadConsoleBuffer(&out);
  WriteLine("[x\n1 converted, 0 mistakes.arj] done!");
  WriteLine("tab\there \x1b[2J bell\a del\x7f cr\r \xc3\xa9 C:\\DIR");
  WriteText("raw\ntext\n");
  SetThreadConsoleBuffer(nullptr);
  EXPECT_EQ(out,
            "[x\\n1 converted, 0 mistakes.arj] done!\n"
            "tab\\there \\x1b[2J bell\\x07 del\\x7f cr\\r \xc3\xa9 C:\\DIR\n"
            "raw\ntext\n");
}

}  // namespace
}  // namespace tulm::platform
