// How a step and a whole run end: what the archivers' results mean, a nested
// run that does not end normally, and a program that cannot start.

#include <algorithm>
#include <set>

#include "pipeline_fixture.h"

namespace tulm::test {
namespace {

// Finds the nearest tulm above the hook (the one running the extraction)
// and kills it with the signal.
std::string KillOwnRun(const std::string& signal) {
  return "p=$PPID\n"
         "while [ \"$(cat /proc/$p/comm)\" != tulm ]; do p=$(cut -d' ' -f4 /proc/$p/stat); done\n"
         "kill -" +
         signal + " $p\n";
}

// A FAT file system mounted at a folder for the life of the object: through
// a loop device where the kernel has FAT, else through FUSE (fusefat).
// Reason() says why neither worked.
class ScopedFatMount {
 public:
  ScopedFatMount(const fs::path& image, const fs::path& at) : at_(at) {
    if (!RunningAsRoot()) {
      reason_ = "mounting needs root";
      return;
    }
    CommandResult r = RunCommand("truncate -s 16M " + ShellQuote(image.string()) +
                                 " && mkfs.vfat " + ShellQuote(image.string()));
    if (r.exitCode != 0) {
      reason_ = "no FAT image (mkfs.vfat from dosfstools): " + r.output;
      return;
    }
    fs::create_directories(at);
    const std::string img = ShellQuote(image.string()), dir = ShellQuote(at.string());
    r = RunCommand("mount -t vfat -o loop " + img + " " + dir + " && mountpoint -q " + dir);
    if (r.exitCode == 0) {
      unmount_ = "umount ";
      return;
    }
    CommandResult f = RunCommand("fusefat -o rw+ " + img + " " + dir + " && mountpoint -q " + dir);
    if (f.exitCode == 0) {
      unmount_ = "fusermount -u ";
      return;
    }
    reason_ = "cannot mount a FAT image: " + r.output + f.output;
  }
  ~ScopedFatMount() {
    if (!unmount_.empty()) RunCommand(unmount_ + ShellQuote(at_.string()));
  }
  ScopedFatMount(const ScopedFatMount&) = delete;
  ScopedFatMount& operator=(const ScopedFatMount&) = delete;

  bool Mounted() const { return !unmount_.empty(); }
  const std::string& Reason() const { return reason_; }

 private:
  fs::path at_;
  std::string unmount_;
  std::string reason_;
};

// A folder made read-only for the life of the object: by its permissions
// (which do not stop root) or by mounting it read-only on itself (which
// needs root). Reason() says why it could not be done.
class ScopedReadOnlyFolder {
 public:
  enum class How { Permissions, Mount };
  ScopedReadOnlyFolder(const fs::path& folder, How how) : folder_(folder), how_(how) {
    if (how == How::Permissions) {
      if (RunningAsRoot()) {
        reason_ = "root writes whatever the permissions";
        return;
      }
      SetFileMode(folder, 0555);
      done_ = true;
      return;
    }
    if (!RunningAsRoot()) {
      reason_ = "mounting needs root";
      return;
    }
    const std::string dir = ShellQuote(folder.string());
    CommandResult r = RunCommand("mount --bind " + dir + " " + dir);
    if (r.exitCode != 0) {
      reason_ = "cannot bind-mount a folder: " + r.output;
      return;
    }
    done_ = true;
    r = RunCommand("mount -o remount,bind,ro " + dir);
    if (r.exitCode != 0) reason_ = "cannot make a bind mount read-only: " + r.output;
  }
  ~ScopedReadOnlyFolder() {
    if (!done_) return;
    if (how_ == How::Permissions)
      SetFileMode(folder_, 0755);
    else
      RunCommand("umount " + ShellQuote(folder_.string()));
  }
  ScopedReadOnlyFolder(const ScopedReadOnlyFolder&) = delete;
  ScopedReadOnlyFolder& operator=(const ScopedReadOnlyFolder&) = delete;

  bool ReadOnly() const { return done_ && reason_.empty(); }
  const std::string& Reason() const { return reason_; }

 private:
  fs::path folder_;
  How how_;
  bool done_ = false;
  std::string reason_;
};

// Where no work folder can be made beside the archive, the line says so
// and why before the extraction mistake; the archive stays as it was and
// the run goes on to the next one.
TEST_F(PipelineTest, AWorkFolderThatCannotBeMadeSaysWhy) {
  struct Case {
    const char* name;
    ScopedReadOnlyFolder::How how;
    const char* reason;
  };
  const Case cases[] = {
      {"read-only by permissions", ScopedReadOnlyFolder::How::Permissions, "Permission denied"},
      {"on a read-only mount", ScopedReadOnlyFolder::How::Mount, "Read-only file system"},
  };
  std::string skipped;
  int ran = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(data_);
    fs::remove_all(bin_);
    Install("");
    MakeArchive(data_ / "A.ARJ", "ARJ", {{"a.txt", "a"}});
    MakeArchive(data_ / "B.ARJ", "ARJ", {{"b.txt", "b"}});
    const std::map<std::string, std::string> sources = {{"A.ARJ", ReadFile(data_ / "A.ARJ")},
                                                        {"B.ARJ", ReadFile(data_ / "B.ARJ")}};
    ScopedReadOnlyFolder readOnly(data_, c.how);
    if (!readOnly.ReadOnly()) {
      skipped += std::string(c.name) + ": " + readOnly.Reason() + "; ";
      continue;
    }
    ++ran;

    CommandResult r = Run({"*.*"});
    EXPECT_EQ(r.exitCode, 2) << r.output;
    std::vector<std::string> lines = OutputLines(r.output);
    ASSERT_EQ(lines.size(), 5u) << r.output;
    EXPECT_EQ(lines[0], "processing folder [" + Folder() + "]");
    // Each archive in the folder's order: why, then its mistake.
    const std::string before = "cannot create work folder [" + Folder() + "/";
    const std::string after = std::string("]: ") + c.reason;
    std::set<std::string> failed;
    for (std::size_t i = 1; i + 1 < lines.size(); i += 2) {
      const std::string& line = lines[i];
      EXPECT_TRUE(
          line.starts_with(before) && line.ends_with(after) &&
          IsWorkFolderName(line.substr(before.size(), line.size() - before.size() - after.size())))
          << line;
      for (const auto& [name, source] : sources)
        if (lines[i + 1] == "extraction mistake on [" + InData(name) + "]. next archive!")
          failed.insert(name);
    }
    EXPECT_EQ(failed, (std::set<std::string>{"A.ARJ", "B.ARJ"})) << r.output;
    for (const auto& [name, source] : sources) EXPECT_EQ(ReadFile(data_ / name), source) << name;
    EXPECT_EQ(ArchiverLog(), "");
    EXPECT_TRUE(WorkFolders(data_).empty());
  }
  if (ran == 0) GTEST_SKIP() << skipped;
}

// With KillExist on a file system that ignores case, OLD.ARJ becomes
// OLD.ZIP and old.lzh then targets old.ZIP: the same file, whose source is
// gone already. It is never replaced.
TEST_F(PipelineTest, OnAFileSystemThatIgnoresCaseAnArchiveMadeHereStays) {
  ScopedFatMount fat(tmp_.path() / "fat.img", data_);
  if (!fat.Mounted()) GTEST_SKIP() << fat.Reason();
  Install("KillExist yes\n");
  // FAT keeps no owners or modes, which tar would fail to set.
  Hook("ARJ-x",
       "tail -c +9 \"$1\" | tar -xf - --no-same-owner --no-same-permissions -m 2>/dev/null\n"
       "exit 100\n");
  MakeArchive(data_ / "OLD.ARJ", "ARJ", {{"first.txt", "1"}});
  MakeArchive(data_ / "old.lzh", "ARJ", {{"second.txt", "2"}});
  const std::map<std::string, std::string> sources = {{"OLD.ARJ", ReadFile(data_ / "OLD.ARJ")},
                                                      {"old.lzh", ReadFile(data_ / "old.lzh")}};

  CommandResult r = Run({"*.*"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  std::vector<std::string> lines = OutputLines(r.output);
  ASSERT_EQ(lines.size(), 3u) << r.output;
  bool oldFirst = lines[1] == "[OLD.ARJ] -> [OLD.ZIP] done!";
  std::string kept = oldFirst ? "old.lzh" : "OLD.ARJ";
  EXPECT_EQ(lines[1], oldFirst ? "[OLD.ARJ] -> [OLD.ZIP] done!" : "[old.lzh] -> [old.ZIP] done!");
  EXPECT_EQ(lines[2], oldFirst ? "[old.lzh] -> [old.ZIP] exists. next archive!"
                               : "[OLD.ARJ] -> [OLD.ZIP] exists. next archive!");
  EXPECT_EQ(ReadFile(data_ / kept), sources.at(kept));
  EXPECT_EQ(Contents(data_ / "OLD.ZIP"),
            oldFirst ? (FileMap{{"first.txt", "1"}}) : (FileMap{{"second.txt", "2"}}));
  EXPECT_TRUE(WorkFolders(data_).empty());
}

// The new archive is judged by the target type's test alone, and only a
// command that was not run counts as "nothing to run" or "too long".
TEST_F(PipelineTest, ArchiverResultsAreJudgedByWhatHappened) {
  struct Case {
    const char* name;
    const char* hook;
    const char* body;
    const char* extraIni;
    std::vector<std::string> lines;  // after "processing folder"
  };
  // A type without a test whose signature the new ZIP also carries.
  const std::string lookalike = "[SIT]\nextension=SIT\nident=0,5A495046414B450A2E2F\n";
  const std::string old = InData("OLD.ARJ");
  const Case cases[] = {
      {"the target's test runs on a lookalike",
       "ZIP-t",
       "exit 3",
       lookalike.c_str(),
       {"testing mistake on [" + old + "]. next archive!"}},
      {"a real test that exits 66",
       "ZIP-t",
       "exit 66",
       "",
       {"testing mistake on [" + old + "]. next archive!"}},
      {"an extraction that exits 254",
       "ARJ-x",
       "exit 254",
       "",
       {"extraction mistake on [" + old + "]. next archive!"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(data_);
    fs::remove_all(bin_);
    extraIni_ = c.extraIni;
    Install("");
    Hook(c.hook, c.body);
    MakeArchive(data_ / "OLD.ARJ", "ARJ", {{"a.txt", "a"}});
    std::string source = ReadFile(data_ / "OLD.ARJ");

    CommandResult r = Run({"*.*"});
    EXPECT_EQ(r.exitCode, 2) << r.output;
    std::vector<std::string> expected = {"processing folder [" + Folder() + "]"};
    expected.insert(expected.end(), c.lines.begin(), c.lines.end());
    EXPECT_EQ(OutputLines(r.output), expected);
    EXPECT_EQ(ReadFile(data_ / "OLD.ARJ"), source);
    EXPECT_FALSE(fs::exists(data_ / "OLD.ZIP"));
    EXPECT_TRUE(WorkFolders(data_).empty());
  }
}

// A nested run that was killed or ended fatally may have left the folder
// half converted: the outer archive is not packed from it.
TEST_F(PipelineTest, ANestedRunThatEndsAbnormallyFailsTheArchive) {
  for (const char* signal : {"KILL", "TERM"}) {
    SCOPED_TRACE(signal);
    fs::remove_all(data_);
    fs::remove_all(bin_);
    Install("");
    // After the kill the extraction does nothing more: a killed run's
    // archiver that went on writing would race the removal of the folder
    // it writes into.
    Hook("ARJ-x",
         std::string("case \"$1\" in *INNER.arj) ") + KillOwnRun(signal) + " exit 1;; esac\n");
    MakeArchive(data_ / "inner", "ARJ", {{"x.txt", "x"}});
    std::string inner = ReadFile(data_ / "inner");
    fs::remove(data_ / "inner");
    MakeArchive(data_ / "OUTER.ARJ", "ARJ", {{"INNER.arj", inner}});
    std::string source = ReadFile(data_ / "OUTER.ARJ");

    CommandResult r = Run({"/n", "*.*"});
    EXPECT_EQ(r.exitCode, 2) << r.output;
    std::vector<std::string> lines = OutputLines(r.output);
    const std::string mistake = "nested mistake on [" + InData("OUTER.ARJ") + "]. next archive!";
    EXPECT_NE(std::find(lines.begin(), lines.end(), mistake), lines.end()) << r.output;
    EXPECT_EQ(ReadFile(data_ / "OUTER.ARJ"), source);
    EXPECT_FALSE(fs::exists(data_ / "OUTER.ZIP"));
    EXPECT_TRUE(WorkFolders(data_).empty());
  }
}

// A console nobody reads any more ("tulm '*.*' | head") or that cannot be
// written (a full disk) ends the run, cleaned up: the archive under way
// stays as it was, the one done before keeps its new name in the list.
// A reader that goes away ends it by SIGPIPE, a full disk with code 1.
TEST_F(PipelineTest, AConsoleThatFailsEndsTheRunCleanly) {
  enum class Console { DiskFull, ReaderGoneAtStart, ReaderGoneAfterFirstLine };
  struct Case {
    const char* name;
    Console console;
    int exitCode;
    int converted;
  };
  constexpr int kSigPipe = 13;
  const Case cases[] = {
      {"disk full", Console::DiskFull, 1, 0},
      {"reader gone before the start", Console::ReaderGoneAtStart, 128 + kSigPipe, 0},
      // The extractions wait until the reader is gone, so the first
      // archive's "done!" is the first line that finds no reader.
      {"reader gone after the first line", Console::ReaderGoneAfterFirstLine, 128 + kSigPipe, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(data_);
    fs::remove_all(bin_);
    Install("FileList FILES.BBS\n");
    ScopedGate gate(tmp_.path() / "gate");
    Hook("ARJ-x", "{ read go < \"$GATE\"; } 2>/dev/null\nexit 0\n");
    MakeArchive(data_ / "A.ARJ", "ARJ", {{"a.txt", "a"}});
    MakeArchive(data_ / "B.ARJ", "ARJ", {{"b.txt", "b"}});
    WriteFile(data_ / "FILES.BBS", "A.ARJ first\r\nB.ARJ second\r\n");
    const std::map<std::string, std::string> sources = {{"A", ReadFile(data_ / "A.ARJ")},
                                                        {"B", ReadFile(data_ / "B.ARJ")}};

    CommandResult r;
    const std::vector<std::string> env = {"GATE=" + gate.path().string()};
    if (c.console == Console::DiskFull) {
      gate.Open();
      r = RunCommand("{ " + ShellQuote(exe_.string()) + " '*.*'; echo $? > " +
                         ShellQuote(tmp_ / "STATUS") + "; } > /dev/full",
                     data_, env);
      ASSERT_EQ(r.exitCode, 0) << r.output;
      r.exitCode = std::stoi(ReadFile(tmp_ / "STATUS"));
    } else if (c.console == Console::ReaderGoneAtStart) {
      gate.Open();
      r = RunWithReaderGone({exe_.string(), "*.*"}, data_, env);
    } else {
      const std::string first = "processing folder [" + Folder() + "]\n";
      r = RunWithReaderGone(
          {exe_.string(), "*.*"}, data_, env,
          [&](const std::string& read) { return read.find(first) != std::string::npos; },
          [&] { gate.Open(); });
    }
    EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
    // Whichever archive the walk gave first may be converted, whole and
    // under its new name in the list; anything else stays as it was.
    std::string bbs = ReadFile(data_ / "FILES.BBS");
    int converted = 0;
    for (const auto& [name, source] : sources) {
      SCOPED_TRACE(name);
      const std::string description = name == "A" ? " first" : " second";
      if (fs::exists(data_ / (name + ".ZIP"))) {
        ++converted;
        EXPECT_FALSE(fs::exists(data_ / (name + ".ARJ")));
        EXPECT_EQ(Contents(data_ / (name + ".ZIP")),
                  (FileMap{{name == "A" ? "a.txt" : "b.txt", name == "A" ? "a" : "b"}}));
        EXPECT_NE(bbs.find(name + ".ZIP" + description), std::string::npos) << bbs;
      } else {
        EXPECT_EQ(ReadFile(data_ / (name + ".ARJ")), source);
        EXPECT_NE(bbs.find(name + ".ARJ" + description), std::string::npos) << bbs;
      }
    }
    EXPECT_EQ(converted, c.converted);
    EXPECT_TRUE(WorkFolders(data_).empty());
  }
}

// The program's own path is used whole (its control file, the nested run);
// one that does not fit ends the run at once.
TEST_F(PipelineTest, AProgramPathThatDoesNotFitIsFatal) {
  fs::path deep = tmp_.path();
  while (deep.string().size() <= 260) deep /= std::string(60, 'p');
  fs::path exe = InstallTulm(deep, "Archives archives.ini\n", IniText());
  fs::create_directories(data_);

  CommandResult r = RunCommand(ShellQuote(exe.string()) + " '*.*'", data_);
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_EQ(OutputLines(r.output), (std::vector<std::string>{
                                       "program path too long [" + exe.string() + "]",
                                       "exiting...",
                                   }));
}

}  // namespace
}  // namespace tulm::test
