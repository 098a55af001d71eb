// The Windows build of the platform layer, run under Windows or Wine.

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

#include "platform/platform.h"
#include "test_support.h"

namespace tulm::platform {
namespace {

using test::ScopedTempDir;

PString P(const test::fs::path& p) {
  return PString(p.string());
}

TEST(Win32Names, UpperNameFollowsTheFileSystem) {
  const char* const same[][2] = {
      {"arc.zip", "ARC.ZIP"},
      {"\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89"},                // été, ÉTÉ
      {"\xD0\xB0\xD1\x80\xD1\x85", "\xD0\x90\xD0\xA0\xD0\xA5"},  // Cyrillic
  };
  for (const auto& c : same) {
    SCOPED_TRACE(c[0]);
    EXPECT_EQ(UpperName(c[0]), UpperName(c[1]));
  }
  EXPECT_NE(UpperName("\xC3\xA9"), UpperName("E"));
  // Bytes that are no UTF-8 keep all but their Latin letters.
  EXPECT_EQ(UpperName("a\xA9z"), "A\xA9Z");
}

TEST(Win32Files, AttributesAndReadOnlyRules) {
  ScopedTempDir tmp;
  PString file = P(tmp.path() / "f.arj");
  test::WriteFile(tmp.path() / "f.arj", "x");
  std::uint8_t attr = 0;
  ASSERT_EQ(GetAttributes(file, attr), kOk);
  EXPECT_EQ(attr & (kAttrFolder | kAttrReadOnly), 0);

  ASSERT_EQ(SetAttributes(file, kAttrReadOnly), kOk);
  ASSERT_EQ(GetAttributes(file, attr), kOk);
  EXPECT_TRUE(attr & kAttrReadOnly);
  EXPECT_EQ(EraseFile(file), kErrAccessDenied);
  test::WriteFile(tmp.path() / "g.arj", "g");
  EXPECT_EQ(RenameFile(P(tmp.path() / "g.arj"), file), kErrAccessDenied);
  File f;
  EXPECT_EQ(f.Open(file, OpenMode::Create), kErrAccessDenied);
  EXPECT_EQ(test::ReadFile(tmp.path() / "f.arj"), "x");

  SavedAttributes saved = SaveAttributes(file);
  ASSERT_EQ(SetAttributes(file, 0), kOk);
  EXPECT_EQ(RenameFile(P(tmp.path() / "g.arj"), file), kOk);
  EXPECT_EQ(test::ReadFile(tmp.path() / "f.arj"), "g");
  ASSERT_EQ(RestoreAttributes(file, saved), kOk);
  ASSERT_EQ(GetAttributes(file, attr), kOk);
  EXPECT_TRUE(attr & kAttrReadOnly);

  EXPECT_EQ(GetAttributes(P(tmp.path() / "none"), attr), kErrFileNotFound);
  EXPECT_EQ(MakeFolder(P(tmp.path() / "none" / "sub")), kErrPathNotFound);
  File g;
  EXPECT_EQ(g.Open(P(tmp.path() / "f.arj"), OpenMode::CreateNew), kErrExists);
}

TEST(Win32Files, TimesAndContentsRoundTrip) {
  ScopedTempDir tmp;
  PString name = P(tmp.path() / "t.bin");
  File f;
  ASSERT_EQ(f.Open(name, OpenMode::CreateNew), kOk);
  EXPECT_EQ(f.Write("hello", 5), 5);
  EXPECT_EQ(f.Seek(1), kOk);
  char buf[8] = {};
  EXPECT_EQ(f.Read(buf, sizeof buf), 4);
  EXPECT_EQ(std::string(buf), "ello");
  EXPECT_EQ(f.Size(), 5);
  // Windows keeps 100-nanosecond steps.
  const FileTime when{946684800, 123456700};
  ASSERT_EQ(f.SetTime(when), kOk);
  ASSERT_EQ(f.Close(), kOk);
  ASSERT_EQ(f.Open(name, OpenMode::Read), kOk);
  FileTime got;
  ASSERT_EQ(f.GetTime(got), kOk);
  EXPECT_EQ(got, when);
}

TEST(Win32Folders, SearchTakesBothSeparatorsAndHidesHiddenFiles) {
  ScopedTempDir tmp;
  test::WriteFile(tmp.path() / "d" / "A.ARJ", "a");
  test::WriteFile(tmp.path() / "d" / "b.arj", "b");
  test::WriteFile(tmp.path() / "d" / "c.zip", "c");
  test::WriteFile(tmp.path() / "d" / "h.arj", "h");
  std::uint8_t attr = 0;
  ASSERT_EQ(GetAttributes(P(tmp.path() / "d" / "h.arj"), attr), kOk);
  // Hidden through the system, as Windows marks such files.
  ASSERT_EQ(RunInterpreter(std::string(kInterpreterSwitch) + "attrib +h " +
                           QuoteArgument((tmp.path() / "d" / "h.arj").string())),
            0);
  for (std::string sep : {"\\", "/"}) {
    SCOPED_TRACE(sep);
    DirSearch search;
    DirEntry e;
    std::string names;
    for (int rc = search.First(P(tmp.path().string() + sep + "d" + sep + "*.arj"), kAttrArchive, e);
         rc == kOk; rc = search.Next(e))
      names += e.name.str() + " ";
    EXPECT_EQ(names, "A.ARJ b.arj ");
  }
  DirSearch none;
  DirEntry e;
  EXPECT_EQ(none.First(P(tmp.path() / "nothing" / "*"), kAttrAny, e), kErrPathNotFound);
}

// The search tells a walk which entries are regular files, and such an
// entry opens in the mode for listed files as in the mode that looks first;
// a folder is refused by both.
TEST(Win32Folders, ListedRegularFilesOpenAsEntriesDo) {
  ScopedTempDir tmp;
  test::WriteFile(tmp.path() / "f.arj", "12345");
  std::filesystem::create_directory(tmp.path() / "dir.arj");
  std::map<std::string, bool> regular;
  DirSearch search;
  DirEntry e;
  for (int rc = search.FirstTypesOnly(P(tmp.path() / "*.arj"), kAttrAny, e); rc == kOk;
       rc = search.Next(e))
    regular[e.name.str()] = e.isRegular;
  EXPECT_EQ(regular, (std::map<std::string, bool>{{"dir.arj", false}, {"f.arj", true}}));
  for (OpenMode mode : {OpenMode::ReadEntry, OpenMode::ReadListedFile}) {
    File f;
    ASSERT_EQ(f.Open(P(tmp.path() / "f.arj"), mode), kOk);
    EXPECT_EQ(f.Size(), 5);
    EXPECT_NE(f.Open(P(tmp.path() / "dir.arj"), mode), kOk);
  }
  EXPECT_TRUE(IsRegularFile(P(tmp.path() / "f.arj")));
  EXPECT_FALSE(IsRegularFile(P(tmp.path() / "dir.arj")));
  EXPECT_FALSE(IsRegularFile(P(tmp.path() / "none")));
}

// The walk names every entry with "/" below the root, enters folders (a
// read-only one is opened up, so it can be removed later), and tells a
// file's size; hard links of one file share an id.
TEST(Win32Folders, WalkTreeSeesEveryEntryAndOpensFoldersUp) {
  ScopedTempDir tmp;
  const test::fs::path root = tmp.path() / "work";
  test::WriteFile(root / "a" / "b" / "deep.txt", "deep");
  test::WriteFile(root / "top.txt", "top!!");
  test::fs::create_hard_link(root / "top.txt", root / "a" / "twin.txt");
  test::fs::create_directories(root / "locked");
  ASSERT_EQ(SetAttributes(P(root / "locked"), kAttrReadOnly), kOk);

  std::map<std::string, TreeEntry> seen;
  ASSERT_TRUE(WalkTree(P(root), true, [&](const TreeEntry& e) { seen[e.path] = e; }));
  std::string listing;
  for (const auto& [path, e] : seen)
    listing +=
        path + (e.kind == TreeEntry::Kind::Folder ? "/ " : " " + std::to_string(e.size) + " ");
  EXPECT_EQ(listing, "a/ a/b/ a/b/deep.txt 4 a/twin.txt 5 locked/ top.txt 5 ");
  EXPECT_TRUE(seen["a/twin.txt"].id == seen["top.txt"].id);
  EXPECT_FALSE(seen["a/b/deep.txt"].id == seen["top.txt"].id);
  std::uint8_t attr = 0;
  ASSERT_EQ(GetAttributes(P(root / "locked"), attr), kOk);
  EXPECT_EQ(attr & kAttrReadOnly, 0);
  EXPECT_FALSE(WalkTree(P(root / "missing"), false, [](const TreeEntry&) {}));

  // A file's bytes are read during the visit; a folder's own time is set
  // and read back.
  ASSERT_TRUE(SetFolderTime(P(root), "a/b", 981173106));
  std::string top;
  ASSERT_TRUE(WalkTree(P(root), false, [&](const TreeEntry& e) {
    if (e.path == "top.txt") {
      EXPECT_TRUE(e.readContents([&](std::string_view chunk) { top.append(chunk); }));
    }
    if (e.path == "a/b") {
      EXPECT_EQ(e.utcTime, 981173106);
    }
  }));
  EXPECT_EQ(top, "top!!");
  EXPECT_FALSE(SetFolderTime(P(root), "top.txt", 981173106));
}

// Goes back to the folder it was made in, so the temporary one can go.
struct FolderGuard {
  PString saved = GetCurrentFolder();
  ~FolderGuard() { EXPECT_EQ(ChangeFolder(saved), kOk); }
};

TEST(Win32Folders, PathsExpandAndLongOnesWork) {
  ScopedTempDir tmp;
  FolderGuard guard;
  PString base = P(tmp.path());
  ASSERT_EQ(ChangeFolder(base), kOk);
  EXPECT_EQ(UpperName(GetCurrentFolder().str()), UpperName(base.str()));
  EXPECT_EQ(UpperName(ExpandPath("x/../y/").str()), UpperName(base.str() + "\\y\\"));
  EXPECT_EQ(UpperName(ExpandPath("y\\z.arj").str()), UpperName(base.str() + "\\y\\z.arj"));

  // Past the classic limit of 260 characters once the names inside it are
  // counted.
  std::string deep = base.str();
  while (deep.size() < 230) {
    deep += "\\" + std::string(40, 'd');
    ASSERT_EQ(MakeFolder(PString(deep)), kOk) << deep;
  }
  PString file(deep + "\\" + std::string(250 - deep.size(), 'n'));
  File f;
  ASSERT_EQ(f.Open(file, OpenMode::CreateNew), kOk);
  EXPECT_EQ(f.Write("x", 1), 1);
  ASSERT_EQ(f.Close(), kOk);
  std::uint8_t attr = 0;
  EXPECT_EQ(GetAttributes(file, attr), kOk);
  EXPECT_EQ(EraseFile(file), kOk);
  EXPECT_EQ(GetAttributes(file, attr), kErrFileNotFound);
}

TEST(Win32Processes, ExitCodesOfTheInterpreter) {
  EXPECT_EQ(RunInterpreter(std::string(kInterpreterSwitch) + "exit 3"), 3);
  EXPECT_EQ(RunInterpreter(std::string(kInterpreterSwitch) + "exit 0"), 0);
  test::ScopedEnv comspec("COMSPEC", "Z:\\no\\such\\interpreter.exe");
  EXPECT_EQ(RunInterpreter(std::string(kInterpreterSwitch) + "exit 0"), 255);
}

// A handle the program holds open, even an inheritable one, never reaches
// a command: with several jobs each command's capture file and pipe are
// open while the others start, and a command (or a program it leaves
// running) that inherited one would keep another's pipe from ending.
TEST(Win32Processes, CommandsInheritOnlyTheirStandardHandles) {
  const std::string probe = GetEnv("TULM_PROBE_HANDLE");
  if (!probe.empty()) {
    // Started by the test below: say whether its handle came along.
    std::printf("%s\n", test::HandleNamesFile(std::stoull(probe), "held-open.txt")
                            ? "inherited"
                            : "not inherited");
    return;
  }
  ScopedTempDir tmp;
  test::InheritableFile held(tmp.path() / "held-open.txt");
  ASSERT_NE(held.value(), 0u);
  ASSERT_TRUE(test::HandleNamesFile(held.value(), "held-open.txt"));
  test::ScopedEnv env("TULM_PROBE_HANDLE", std::to_string(held.value()).c_str());
  const std::string self = QuoteArgument(test::OwnProgram().string()) +
                           " --gtest_filter=Win32Processes.CommandsInheritOnlyTheirStandardHandles";
  // Captured, written to a file, and left on the console: each way of
  // starting a command.
  std::string captured;
  RunOptions options;
  options.capturedOutput = &captured;
  EXPECT_EQ(RunCommand(std::string(kInterpreterSwitch) + self, options).code, 0);
  EXPECT_NE(captured.find("not inherited"), std::string::npos) << captured;
  RunOptions toFile;
  toFile.outputFile = (tmp.path() / "out.txt").string();
  EXPECT_EQ(RunCommand(std::string(kInterpreterSwitch) + self, toFile).code, 0);
  const std::string written = test::ReadFile(tmp.path() / "out.txt");
  EXPECT_NE(written.find("not inherited"), std::string::npos) << written;
}

// A command reads the end of its input at once, whatever this program was
// given.
TEST(Win32Processes, ChildInputIsEmpty) {
  ScopedTempDir tmp;
  test::WriteFile(tmp.path() / "input", "secret\r\n");
  test::ScopedStdInput input(tmp.path() / "input");
  std::string output;
  RunOptions options;
  options.capturedOutput = &output;
  options.captureLimit = 1 << 20;
  RunResult r = RunCommand(std::string(kInterpreterSwitch) +
                               "set /p line=& if defined line (echo read) else (echo nothing)",
                           options);
  EXPECT_EQ(r.status, RunStatus::Exited);
  EXPECT_EQ(output.substr(0, 7), "nothing") << output;
}

}  // namespace
}  // namespace tulm::platform
