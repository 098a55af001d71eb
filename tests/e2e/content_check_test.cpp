// The checks around a conversion with stand-in archivers: the listing of
// both sides compared with the work folder, special files, and a source
// that changes while it is converted.

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "pipeline_fixture.h"

namespace tulm::test {
namespace {

class ContentCheck : public PipelineTest {
 protected:
  // Installs with a list template for both types (bin/fakelist, which lists
  // the tar inside the fake archive); a hook may replace its output.
  void InstallWithList(const std::string& ctlLines) {
    Install(ctlLines);
    std::string ini = IniText();
    std::string list = (bin_ / "fakelist").string();
    for (const char* type : {"ZIP", "ARJ"}) {
      std::string t = type;
      std::string test = "t @ArcName\n";
      std::size_t at = ini.find(t + " " + test);
      ASSERT_NE(at, std::string::npos);
      ini.insert(at + t.size() + 1 + test.size(), "list=" + list + " " + t + " @ArcName\n");
    }
    WriteFile(bin_ / "archives.ini", ini);
    WriteScript(bin_ / "fakelist", R"sh(hook="$(dirname "$0")/hook-$1-l"
[ -x "$hook" ] && exec "$hook" "$2"
tail -c +9 "$2" | tar -tvf - | awk '/^[-h]/{print $3,$6}'
)sh");
  }

  // The run must report exactly this mistake line and leave the source
  // and its folder as they were.
  void ExpectMistake(const CommandResult& r, const std::string& line, const std::string& name,
                     const std::string& bytes) {
    EXPECT_EQ(r.exitCode, 2) << r.output;
    std::vector<std::string> lines = OutputLines(r.output);
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << r.output;
    EXPECT_TRUE(ReadFile(data_ / name) == bytes) << "the source changed";
    EXPECT_EQ(ListTree(data_), std::vector<std::string>{name});
  }
};

TEST_F(ContentCheck, ListingsOfBothSidesMustMatchTheWorkFolder) {
  struct Case {
    const char* what;
    const char* ctl;
    const char* hook;  // "ARJ-l" or "ZIP-l"
    const char* body;  // the hook's script; "" for none
    const char* line;  // the mistake line after "[path]", or "" for success
  };
  const Case cases[] = {
      {"both listings match", "", "", "", ""},
      {"one member more listed than unpacked", "", "ARJ-l", "printf '1 a.txt\\n2 b.txt\\n'\n",
       "contents differ on [@]: b.txt listed, nothing unpacked."},
      {"a member of another size", "", "ARJ-l", "echo 5 a.txt\n",
       "contents differ on [@]: a.txt: 5 bytes listed, 1 byte unpacked."},
      {"the new archive holds another name than was packed", "", "ZIP-l", "echo 1 A.TXT\n",
       "contents differ on [@]: A.TXT listed, a.txt to pack."},
      {"the new archive lists nothing", "", "ZIP-l", "true\n", "listing mistake on [@]."},
      {"the list command fails", "", "ARJ-l", "echo 1 a.txt; exit 3\n", "listing mistake on [@]."},
      {"the list command prints no listing", "", "ARJ-l", "echo total 1\n",
       "listing mistake on [@]."},
      {"Verify no turns the check off", "Verify no\n", "ARJ-l", "true\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(data_);
    fs::remove_all(bin_);
    InstallWithList(c.ctl);
    if (*c.hook) Hook(c.hook, c.body);
    MakeArchive(data_ / "OLD.ARJ", "ARJ", {{"a.txt", "a"}});
    std::string bytes = ReadFile(data_ / "OLD.ARJ");

    CommandResult r = Run({"*.*"});
    if (!*c.line) {
      EXPECT_EQ(r.exitCode, 0) << r.output;
      EXPECT_EQ(ListTree(data_), std::vector<std::string>{"OLD.ZIP"});
      continue;
    }
    std::string line = c.line;
    line.replace(line.find('@'), 1, InData("OLD.ARJ"));
    ExpectMistake(r, line + " next archive!", "OLD.ARJ", bytes);
  }
}

// A hard link unpacked as a second name of one file: the listing may give
// its bytes once (as tar does), the new archive holds them twice.
TEST_F(ContentCheck, HardLinksCountOnceOrForEveryName) {
  InstallWithList("");
  Hook("ARJ-x", "echo hello > a && ln a b && exit 100\n");
  Hook("ARJ-l", "printf '6 a\\n0 b\\n'\n");
  MakeArchive(data_ / "OLD.ARJ", "ARJ", {{"x", "x"}});
  CommandResult r = Run({"*.*"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(Contents(data_ / "OLD.ZIP"), (FileMap{{"a", "hello\n"}, {"b", "hello\n"}}));
}

TEST_F(ContentCheck, ALinkWhereTheListingHasAFileIsAMistake) {
  InstallWithList("");
  // As unar leaves a hard link of a tar: a link to a name that is not there.
  Hook("ARJ-x", "ln -s gone b && echo hello > a && exit 100\n");
  Hook("ARJ-l", "printf '6 a\\n0 ./b\\n'\n");
  MakeArchive(data_ / "OLD.ARJ", "ARJ", {{"x", "x"}});
  std::string bytes = ReadFile(data_ / "OLD.ARJ");
  CommandResult r = Run({"*.*"});
  ExpectMistake(r,
                "contents differ on [" + InData("OLD.ARJ") +
                    "]: b: file listed, link unpacked. next archive!",
                "OLD.ARJ", bytes);
}

TEST_F(ContentCheck, SpecialFilesAreNeverPacked) {
  InstallWithList("");
  MakeArchive(data_ / "OLD.ARJ", "ARJ", {{"a.txt", "a"}});
  std::string bytes = ReadFile(data_ / "OLD.ARJ");
  std::vector<std::string> makers = {"mkdir sub && mkfifo sub/pipe"};
  if (RunningAsRoot()) makers.push_back("mknod null c 1 3");
  for (const std::string& maker : makers) {
    SCOPED_TRACE(maker);
    Hook("ARJ-x", maker + "\n");
    // With /n the nested run walks the work folder too; it must not open
    // the special file (a FIFO would block, a device may act).
    CommandResult r = Run({"/n", "/r", "*.*"});
    ExpectMistake(r, "special file in [" + InData("OLD.ARJ") + "]. next archive!", "OLD.ARJ",
                  bytes);
  }
}

TEST_F(ContentCheck, ASourceThatChangesWhileConvertingStays) {
  struct Case {
    const char* what;
    const char* hook;  // what happens to the source ($src) while it is converted
  };
  const Case cases[] = {
      {"written to", "printf more >> \"$src\"\n"},
      {"replaced by another file", "cp \"$src\" \"$src.new\" && mv \"$src.new\" \"$src\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(data_);
    fs::remove_all(bin_);
    InstallWithList("");
    // The test of the new archive runs last before the move into place.
    Hook("ZIP-t",
         std::string("src=\"$(dirname \"$(dirname \"$1\")\")/OLD.ARJ\"\n") + c.hook + "exit 0\n");
    MakeArchive(data_ / "OLD.ARJ", "ARJ", {{"a.txt", "a"}});
    CommandResult r = Run({"*.*"});
    EXPECT_EQ(r.exitCode, 2) << r.output;
    EXPECT_NE(r.output.find("changed while converting [" + InData("OLD.ARJ") + "]. next archive!"),
              std::string::npos)
        << r.output;
    EXPECT_EQ(ListTree(data_), std::vector<std::string>{"OLD.ARJ"});
  }
}

// Under StopOnError, a source that changes once its new archive stands in
// place ends the run with that new archive gone too: made from the old
// contents, it would make every later run say "exists".
TEST_F(ContentCheck, StopOnErrorTakesBackTheNewArchiveOfAChangedSource) {
  InstallWithList("StopOnError yes\n");
  MakeArchive(data_ / "OLD.ARJ", "ARJ", {{"a.txt", "a"}});
  const std::string before = ReadFile(data_ / "OLD.ARJ");
  // Another program writes to the source right after the new archive was
  // linked into place.
  CommandResult r =
      Run({"*.*"},
          {std::string("LD_PRELOAD=") + TULM_KILL_SHIM, "TULM_KILL_AT=link /OLD.ZIP 1",
           "TULM_TOUCH_INSTEAD=" + InData("OLD.ARJ"), "ASAN_OPTIONS=verify_asan_link_order=0"});
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_NE(r.output.find("changed while converting [" + InData("OLD.ARJ") + "]."),
            std::string::npos)
      << r.output;
  EXPECT_EQ(ListTree(data_), std::vector<std::string>{"OLD.ARJ"}) << r.output;
  EXPECT_EQ(ReadFile(data_ / "OLD.ARJ"), before + "!");
}

TEST_F(ContentCheck, MinAgePassesOverFilesChangedSinceThen) {
  InstallWithList("MinAge 600\n");
  MakeArchive(data_ / "NEW.ARJ", "ARJ", {{"a.txt", "a"}});
  MakeArchive(data_ / "OLD.ARJ", "ARJ", {{"a.txt", "a"}});
  SetMtime(data_ / "OLD.ARJ", 1000000000);
  CommandResult r = Run({"*.*"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("[NEW.ARJ] changed less than 600 seconds ago. passed over"),
            std::string::npos)
      << r.output;
  EXPECT_EQ(ListTree(data_), (std::vector<std::string>{"NEW.ARJ", "OLD.ZIP"}));
}

// A command that never ends is ended with everything it started, and the
// step fails; the run goes on.
TEST_F(ContentCheck, EveryCommandHasATimeLimit) {
  struct Case {
    const char* hook;
    const char* mistake;
  };
  const Case cases[] = {
      {"ARJ-x", "extraction mistake on ["},
      {"ARJ-l", "listing mistake on ["},
      {"ZIP-t", "testing mistake on ["},
      {"scan", "scanning mistake on ["},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hook);
    fs::remove_all(data_);
    fs::remove_all(bin_);
    std::string scan = (bin_ / "hook-scan").string();
    InstallWithList("Timeout 1\nScan " + scan + " @Folder\n");
    Hook("scan", "true\n");
    // A child of the hook that would outlive it, as a pipeline's would. Its
    // mark is this round's own, so a run of this test beside it (the other
    // build, the run through the shell) is not taken for a survivor.
    char mark[16];
    std::snprintf(mark, sizeof mark, "60.%09lld",
                  static_cast<long long>(
                      std::chrono::steady_clock::now().time_since_epoch().count() % 1000000000));
    Hook(c.hook, std::string("sleep ") + mark + " & sleep " + mark + "\n");
    MakeArchive(data_ / "OLD.ARJ", "ARJ", {{"a.txt", "a"}});
    std::string bytes = ReadFile(data_ / "OLD.ARJ");
    CommandResult r = Run({"*.*"});
    EXPECT_NE(r.output.find("time limit reached on [" + InData("OLD.ARJ") + "]\n" + c.mistake +
                            InData("OLD.ARJ") + "]. next archive!"),
              std::string::npos)
        << r.output;
    ExpectMistake(r, std::string(c.mistake) + InData("OLD.ARJ") + "]. next archive!", "OLD.ARJ",
                  bytes);
    std::string pattern = std::string("sleep ") + mark + "$";
    pattern.replace(pattern.find('.'), 1, "[.]");
    CommandResult left = RunCommand("pgrep -f '" + pattern + "' || true");
    EXPECT_EQ(left.output, "") << "a child outlived its time limit";
  }
}

}  // namespace
}  // namespace tulm::test
