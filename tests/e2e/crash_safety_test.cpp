// A conversion cut short at any instant, by a kill or by a power cut, and
// the run after it: every archive is then either the old one, byte for
// byte, or the new one, whole; its description names what exists; and no
// work folder, journal or temporary file is left. Also who may read what
// a conversion makes.

#include <set>

#include "pipeline_fixture.h"

namespace tulm::test {
namespace {

const std::vector<std::string> kNames = {"A", "B", "C"};

FileMap FilesOf(const std::string& name) {
  return {{"readme.txt", "about " + name + "\n"}, {"sub/data.bin", std::string(300, name[0])}};
}

std::string ListText() {
  std::string text;
  for (const std::string& name : kNames) text += name + ".ARJ about " + name + "\r\n";
  return text;
}

class CrashSafety : public PipelineTest {
 protected:
  // The three archives and their description list in folder.
  void Lay(const fs::path& folder) {
    fs::create_directories(folder);
    for (const std::string& name : kNames) {
      MakeArchive(folder / (name + ".ARJ"), "ARJ", FilesOf(name));
      originals_[name] = ReadFile(folder / (name + ".ARJ"));
    }
    WriteFile(folder / "files.bbs", ListText());
  }

  CommandResult RunIn(const fs::path& folder, const std::string& params,
                      const std::string& killAt = "", const std::string& prefix = "") {
    std::vector<std::string> env;
    if (!killAt.empty()) {
      env = {std::string("LD_PRELOAD=") + TULM_KILL_SHIM, "TULM_KILL_AT=" + killAt,
             // The sanitizer build's runtime would refuse to come second.
             "ASAN_OPTIONS=verify_asan_link_order=0"};
    }
    return RunCommand(prefix + ShellQuote(exe_.string()) + " " + params, folder, env);
  }

  // A killed tulm leaves the archivers it started running (each in a group
  // of its own); they finish their step in a work folder after it. Waits
  // until none is left, so what the test looks at stays still.
  void WaitForOrphans() {
    std::string path = (bin_ / "fakearc").string();
    // A bracket that the pattern's own text does not match.
    path.insert(path.size() - 1, "[");
    path += "]";
    CommandResult r =
        RunCommand("while pgrep -f " + ShellQuote(path) + " > /dev/null; do sleep 0.05; done");
    ASSERT_EQ(r.exitCode, 0) << r.output;
  }

  // What the run after a crash must leave.
  void ExpectWholeOutcome(const fs::path& folder) {
    std::multiset<std::string> described;
    std::istringstream list(ReadFile(folder / "files.bbs"));
    for (std::string line; std::getline(list, line);) {
      std::string name = line.substr(0, line.find(' '));
      EXPECT_TRUE(fs::exists(folder / name)) << "the list names a missing " << name;
      EXPECT_EQ(line, name + " about " + name.substr(0, 1) + "\r");
      described.insert(name.substr(0, 1));
    }
    EXPECT_EQ(described, std::multiset<std::string>(kNames.begin(), kNames.end()))
        << ReadFile(folder / "files.bbs");
    for (const std::string& name : kNames) {
      SCOPED_TRACE(name);
      fs::path old = folder / (name + ".ARJ"), made = folder / (name + ".ZIP");
      if (fs::exists(old)) {
        EXPECT_EQ(ReadFile(old), originals_[name]);
        EXPECT_FALSE(fs::exists(made));
      } else {
        ASSERT_TRUE(fs::exists(made)) << "neither the old nor the new archive is there";
        EXPECT_EQ(TypeOf(made), "ZIPFAKE\n");
        EXPECT_EQ(Contents(made), FilesOf(name));
      }
    }
    for (const auto& entry : fs::directory_iterator(folder)) {
      std::string file = entry.path().filename().string();
      std::string upper = file;
      for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      EXPECT_FALSE(upper.ends_with(".TMP") || upper.ends_with(".JNL") || upper.ends_with(".LST"))
          << file << " left";
    }
  }

  std::map<std::string, std::string> originals_;
};

// Killed at each step of a replacement, with one job and with three; a
// list run in between names the journal and changes nothing.
TEST_F(CrashSafety, AKillAtAnyStepIsFinishedOrUndoneByTheNextRun) {
  struct Point {
    const char* what;
    const char* killAt;
  };
  const Point points[] = {
      {"after the first new archive's link", "link .ZIP 1"},
      {"after the second new archive's link", "link .ZIP 2"},
      {"before the description list's rename", "before-rename files.bbs 1"},
      {"after the description list's rename", "rename files.bbs 1"},
      {"after the source's erase", "unlink .ARJ 1"},
      {"inside the work folder's removal", "unlinkat - 1"},
  };
  for (int jobs : {1, 3}) {
    for (const Point& point : points) {
      SCOPED_TRACE(std::string(point.what) + ", jobs " + std::to_string(jobs));
      fs::remove_all(data_);
      fs::remove_all(bin_);
      Install("FileList files.bbs\nJobs " + std::to_string(jobs) + "\n");
      Lay(data_);

      CommandResult killed = RunIn(data_, "'*.ARJ'", point.killAt);
      ASSERT_EQ(killed.exitCode, 128 + SIGKILL) << killed.output;
      WaitForOrphans();

      const std::vector<std::string> before = ListTree(data_);
      CommandResult listed = RunIn(data_, "/l '*.ARJ'");
      EXPECT_NE(listed.output.find("journal ["), std::string::npos) << listed.output;
      EXPECT_NE(listed.output.find("] left by an interrupted run"), std::string::npos)
          << listed.output;
      EXPECT_EQ(ListTree(data_), before);

      CommandResult rerun = RunIn(data_, "'*.ARJ'");
      EXPECT_EQ(rerun.exitCode, 0) << rerun.output;
      EXPECT_EQ(rerun.output.find("exists. next archive!"), std::string::npos) << rerun.output;
      SCOPED_TRACE(killed.output + rerun.output);
      ExpectWholeOutcome(data_);
    }
  }
}

// A journal that cannot be trusted is told about and left as it was, and
// the archives around it are converted all the same.
TEST_F(CrashSafety, AJournalThatCannotBeTrustedIsLeftAlone) {
  struct Case {
    const char* what;
    std::string text;
    const char* told;
  };
  const Case cases[] = {
      {"cut short", "tulm replacement 1\nsource A.ARJ\n", "cannot be read. left alone"},
      {"of another version", "tulm replacement 9\n", "written by another version of tulm"},
      {"naming a file outside its folder",
       "tulm replacement 1\nsource ../A.ARJ\ntarget A.ZIP\nwork 0000000a.tmp\nnew 1 2 3 4\n"
       "old 1 2 3 4\nreplaces 0\nend\n",
       "cannot be read. left alone"},
      {"naming files that no longer exist",
       "tulm replacement 1\nsource GONE.ARJ\ntarget GONE.ZIP\nwork 0000000a.tmp\nnew 1 2 3 4\n"
       "old 1 2 3 4\nreplaces 0\nend\n",
       "names files that no longer exist. left alone"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(data_);
    fs::remove_all(bin_);
    Install("FileList files.bbs\n");
    Lay(data_);
    WriteFile(data_ / "0000000a.jnl", c.text);
    fs::create_directories(data_ / "0000000a.tmp");

    CommandResult r = RunIn(data_, "'*.ARJ'");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("journal [" + InData("0000000a.jnl") + "] " + c.told),
              std::string::npos)
        << r.output;
    EXPECT_EQ(ReadFile(data_ / "0000000a.jnl"), c.text);
    EXPECT_TRUE(fs::is_directory(data_ / "0000000a.tmp"));
    for (const std::string& name : kNames) EXPECT_TRUE(fs::exists(data_ / (name + ".ZIP")));
  }
}

// A journal another run holds is that run's; once nobody holds it, an
// empty one (the archive was being unpacked or packed) has its work folder
// removed with it.
TEST_F(CrashSafety, AJournalOfALiveRunIsLeftToIt) {
  Install("FileList files.bbs\n");
  Lay(data_);
  WriteFile(data_ / "0000000a.jnl", "");
  WriteFile(data_ / "0000000a.tmp" / "unpacked.txt", "u");

  CommandResult held = RunIn(data_, "'*.ARJ'", "", "flock 0000000a.jnl ");
  EXPECT_EQ(held.exitCode, 0) << held.output;
  EXPECT_EQ(held.output.find("0000000a"), std::string::npos) << held.output;
  EXPECT_TRUE(fs::exists(data_ / "0000000a.jnl"));
  EXPECT_EQ(ReadFile(data_ / "0000000a.tmp" / "unpacked.txt"), "u");

  CommandResult after = RunIn(data_, "'*.ARJ'");
  EXPECT_EQ(after.exitCode, 0) << after.output;
  EXPECT_NE(
      after.output.find("removed [" + InData("0000000a.tmp") + "] left by an interrupted run"),
      std::string::npos)
      << after.output;
  ExpectWholeOutcome(data_);
}

// The new archive takes the source's mode, and as root its owner and
// group; the rewritten list keeps its own; the work folder is the running
// user's alone while the archive is unpacked there. A user who cannot give
// the source's group drops the group's bits instead, silently.
TEST_F(CrashSafety, ThePrivateStaysPrivate) {
  struct Case {
    const char* what;
    unsigned sourceMode, listMode;
    const char* owners;  // of the archive and the list; "" the running user's
    const char* runAs;   // "" the test's user
    unsigned madeMode, keptListMode;
  };
  const Case cases[] = {
      {"a private archive", 0600, 0640, "", "", 0600, 0640},
      {"a shared archive", 0664, 0644, "", "", 0664, 0644},
      {"a user's private archive, converted by root", 0600, 0640, "1000:1000", "", 0600, 0640},
      {"a user's group archive, converted by root", 0640, 0660, "1000:1000", "", 0640, 0660},
      {"an archive of root's group, converted by its user", 0640, 0660, "1000:0", "1000:1000", 0600,
       0600},
  };
  const bool root = RunningAsRoot();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Giving files to another user, and being one, needs root.
    if ((*c.owners || *c.runAs) && !root) continue;
    fs::remove_all(data_);
    fs::remove_all(bin_);
    Install("FileList files.bbs\n");
    MakeArchive(data_ / "PRIV.ARJ", "ARJ", {{"secret.txt", "s"}});
    WriteFile(data_ / "files.bbs", "PRIV.ARJ mine\r\n");
    SetFileMode(data_ / "PRIV.ARJ", c.sourceMode);
    SetFileMode(data_ / "files.bbs", c.listMode);
    const fs::path seenIn = tmp_.path() / "seen";
    fs::remove_all(seenIn);
    fs::create_directories(seenIn);
    std::string prefix;
    if (*c.runAs) {
      SetFileMode(tmp_.path(), 0755);
      ASSERT_EQ(
          RunCommand("chown " + std::string(c.runAs) + " . " + ShellQuote(seenIn.string()), data_)
              .exitCode,
          0);
      const std::string user = std::string(c.runAs).substr(0, 4);
      prefix = "setpriv --reuid=" + user + " --regid=" + user + " --clear-groups ";
    }
    if (*c.owners) {
      ASSERT_EQ(
          RunCommand("chown " + std::string(c.owners) + " PRIV.ARJ files.bbs", data_).exitCode, 0);
    }
    const std::string owners =
        *c.owners ? std::string(c.owners) + "\n" : RunCommand("stat -c %u:%g .", data_).output;
    Hook("ARJ-x", "stat -c %a . > " + ShellQuote((seenIn / "mode").string()));

    CommandResult r = RunCommand(prefix + ShellQuote(exe_.string()) + " '*.ARJ'", data_);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(OutputLines(r.output).back(), "[PRIV.ARJ] -> [PRIV.ZIP] done!") << r.output;
    EXPECT_EQ(ReadFile(seenIn / "mode"), "700\n");
    ASSERT_TRUE(fs::exists(data_ / "PRIV.ZIP")) << r.output;
    EXPECT_EQ(FileMode(data_ / "PRIV.ZIP"), c.madeMode);
    EXPECT_EQ(FileMode(data_ / "files.bbs"), c.keptListMode);
    EXPECT_EQ(ReadFile(data_ / "files.bbs"), "PRIV.ZIP mine\r\n");
    const std::string expected = *c.runAs ? std::string(c.runAs) + "\n" : owners;
    EXPECT_EQ(RunCommand("stat -c %u:%g PRIV.ZIP files.bbs", data_).output, expected + expected);
  }
}

// A file system mounted for the life of the object, its loop device
// detached with the unmount.
class ScopedMount {
 public:
  ScopedMount(const fs::path& image, const fs::path& at, const std::string& options) : at_(at) {
    fs::create_directories(at);
    CommandResult r = RunCommand("mount -o loop," + options + " " + ShellQuote(image.string()) +
                                 " " + ShellQuote(at.string()));
    if (r.exitCode == 0)
      mounted_ = true;
    else
      reason_ = "cannot mount an ext4 image on a loop device: " + r.output;
  }
  ~ScopedMount() {
    if (!mounted_) return;
    const std::string at = ShellQuote(at_.string());
    // A lazy unmount should anything still hold it; the loop device goes
    // with the last unmount (mount sets it to clear itself).
    if (RunCommand("umount " + at).exitCode != 0) (void)RunCommand("umount -l " + at);
  }
  ScopedMount(const ScopedMount&) = delete;
  ScopedMount& operator=(const ScopedMount&) = delete;
  bool Mounted() const { return mounted_; }
  const std::string& Reason() const { return reason_; }

 private:
  fs::path at_;
  bool mounted_ = false;
  std::string reason_;
};

// The power goes at a chosen instant: the disk image is copied as the
// disk holds it then (no sync), mounted again so its journal replays as
// after a restart, and converted by the next run.
TEST_F(CrashSafety, APowerCutAtAnyInstantLosesNothing) {
  if (!RunningAsRoot()) GTEST_SKIP() << "mounting needs root";
  if (!fs::exists("/dev/loop-control")) GTEST_SKIP() << "no loop devices here";
  if (RunCommand("command -v mkfs.ext4").exitCode != 0) GTEST_SKIP() << "no mkfs.ext4 here";
  const fs::path image = tmp_.path() / "disk.img", copy = tmp_.path() / "copy.img";
  const fs::path disk = tmp_.path() / "disk", after = tmp_.path() / "after";
  CommandResult made = RunCommand("truncate -s 16M " + ShellQuote(image.string()) +
                                  " && mkfs.ext4 -q -F " + ShellQuote(image.string()));
  ASSERT_EQ(made.exitCode, 0) << made.output;
  // No timed commit of the file system's journal while the test looks:
  // what is on the disk is what the program put there.
  ScopedMount mounted(image, disk, "commit=60");
  if (!mounted.Mounted()) GTEST_SKIP() << mounted.Reason();

  struct Instant {
    const char* what;
    const char* killAt;
    int jobs;
  };
  const Instant instants[] = {
      {"right after the run", "", 1},
      {"right after the run with three jobs", "", 3},
      {"right after the first link", "link .ZIP 1", 1},
      {"right after the first source's erase", "unlink .ARJ 1", 3},
  };
  for (const Instant& instant : instants) {
    SCOPED_TRACE(instant.what);
    fs::remove_all(bin_);
    Install("FileList files.bbs\nJobs " + std::to_string(instant.jobs) + "\n");
    fs::remove_all(disk / "data");
    Lay(disk / "data");
    ASSERT_EQ(RunCommand("sync").exitCode, 0);

    CommandResult r = RunIn(disk / "data", "'*.ARJ'", instant.killAt);
    EXPECT_EQ(r.exitCode, *instant.killAt ? 128 + SIGKILL : 0) << r.output;
    WaitForOrphans();
    // The file system's journal commits what the run changed, as its own
    // timed commit would a few seconds later (flushing another file does
    // that), but what no one flushed stays in memory: then the power goes.
    CommandResult cut = RunCommand("printf x | dd of=" + ShellQuote((disk / "stamp").string()) +
                                   " conv=fsync status=none && cp --sparse=always " +
                                   ShellQuote(image.string()) + " " + ShellQuote(copy.string()));
    ASSERT_EQ(cut.exitCode, 0) << cut.output;

    ScopedMount restarted(copy, after, "rw");
    ASSERT_TRUE(restarted.Mounted()) << restarted.Reason();
    CommandResult rerun = RunIn(after / "data", "'*.ARJ'");
    EXPECT_EQ(rerun.exitCode, 0) << rerun.output;
    SCOPED_TRACE(r.output + rerun.output);
    ExpectWholeOutcome(after / "data");
  }
}

}  // namespace
}  // namespace tulm::test
