// What outside input cannot do to the pipeline: names that mean something to
// the shell, links out of the work folder, paths that would be cut, and ends
// that come from outside (kill, Ctrl-C).

#include <regex>

#include "pipeline_fixture.h"

namespace tulm::test {
namespace {

// Every file the run left anywhere in the temporary tree whose name starts
// with "PWNED" (made only if a name was run as a command).
std::vector<std::string> Pwned(const fs::path& root) {
  std::vector<std::string> found;
  for (const std::string& rel : ListTree(root))
    if (fs::path(rel).filename().string().rfind("PWNED", 0) == 0) found.push_back(rel);
  return found;
}

TEST_F(PipelineTest, NamesThatMeanSomethingToTheShellConvertAsPlainNames) {
  const std::string folderName = "-d $(touch PWNED1); it's @LoStr{AB}";
  const std::string outer = "-a b'c $(touch PWNED2);x.ARJ";
  const std::string inner = "in ner`touch PWNED3`.arj";
  std::string scan = (bin_ / "scan").string();
  Install("Scan " + scan + " S @Folder\n");
  WriteScript(bin_ / "scan", "echo \"$# [$2]\" >> \"$(dirname \"$0\")/scan.log\"\n");
  data_ = data_ / folderName;
  MakeArchive(tmp_.path() / "inner", "ARJ", {{"x.txt", "x"}});
  MakeArchive(data_ / outer, "ARJ",
              {{inner, ReadFile(tmp_.path() / "inner")}, {"-rf", "dash"}, {"a b", "space"}});

  CommandResult r = Run({"/n", "*.*"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  // The nested runs name their work folders; the last two lines are the
  // inner and the outer archive.
  std::vector<std::string> lines = OutputLines(r.output);
  ASSERT_GE(lines.size(), 4u) << r.output;
  EXPECT_EQ(lines[0], "processing folder [" + Folder() + "]");
  for (std::size_t i = 1; i + 2 < lines.size(); ++i)
    EXPECT_EQ(lines[i].rfind("processing folder [" + Folder() + "/", 0), 0u) << lines[i];
  EXPECT_EQ(lines[lines.size() - 2], "[" + inner + "] -> [in ner`touch PWNED3`.ZIP] done!");
  EXPECT_EQ(lines.back(), "[" + outer + "] -> [-a b'c $(touch PWNED2);x.ZIP] done!");

  fs::path converted = data_ / "-a b'c $(touch PWNED2);x.ZIP";
  FileMap files = Contents(converted);
  EXPECT_EQ(files.size(), 3u);
  EXPECT_EQ(files["-rf"], "dash");
  EXPECT_EQ(files["a b"], "space");
  EXPECT_EQ(files.count("in ner`touch PWNED3`.ZIP"), 1u);
  EXPECT_FALSE(fs::exists(data_ / outer));
  // The scans (one per conversion, the nested one first) got the work
  // folder as one word.
  std::string folder = std::regex_replace(Folder(), std::regex(R"([\\^$.|?*+()\[\]{}])"), R"(\$&)");
  std::regex scanLines("(2 \\[" + folder + "(/[0-9a-f]{8}\\.tmp)+\\]\n){2}");
  std::string scanLog = ReadFile(bin_ / "scan.log");
  EXPECT_TRUE(std::regex_match(scanLog, scanLines)) << scanLog;
  EXPECT_EQ(Pwned(tmp_.path()), std::vector<std::string>{});
}

TEST_F(PipelineTest, LinksInTheContentsNeverLeadOutOfTheWorkFolder) {
  fs::path outside = tmp_.path() / "outside";
  WriteFile(outside / "victim.txt", "keep me\n");
  WriteFile(outside / "victim.ini", "keep me too\n");
  WriteFile(outside / "sub" / "deep.txt", "deep\n");
  WriteFile(outside / "secret.bbs", "secret.arj a private line\r\n");
  MakeArchive(outside / "inner.arj", "ARJ", {{"i.txt", "i"}});
  std::vector<std::string> outsideTree = ListTree(outside);
  std::string innerBytes = ReadFile(outside / "inner.arj");
  fs::path extra = tmp_.path() / "extra";
  WriteFile(extra / "cfg.ini", "added\n");
  MakeArchive(extra / "own.arj", "ARJ", {{"o.txt", "o"}});

  Install(
      "DeleteFile *.txt\nDeleteFile out/*.*\nDeleteFile out/sub/*.*\nDeleteFile ../*.*\n"
      "FileList FILES.BBS\nAddFile " +
      (extra / "cfg.ini").string() + "\n");
  // A linked archive and a linked description file beside an archive of
  // its own, which the nested run converts.
  MakeArchive(data_ / "LINKS.ARJ", "ARJ",
              {{"a.txt", "a"},
               {"keep.doc", "doc"},
               {"out", "->" + outside.string()},
               {"out.txt", "->" + (outside / "victim.txt").string()},
               {"cfg.ini", "->" + (outside / "victim.ini").string()},
               {"arc.arj", "->" + (outside / "inner.arj").string()},
               {"FILES.BBS", "->" + (outside / "secret.bbs").string()},
               {"own.arj", ReadFile(extra / "own.arj")}});
  WriteFile(data_ / "beside.txt", "beside\n");

  CommandResult r = Run({"/n", "/r", "LINKS.ARJ"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(OutputLines(r.output).back(), "[LINKS.ARJ] -> [LINKS.ZIP] done!");

  EXPECT_EQ(ListTree(outside), outsideTree);
  EXPECT_EQ(ReadFile(outside / "victim.txt"), "keep me\n");
  EXPECT_EQ(ReadFile(outside / "victim.ini"), "keep me too\n");
  EXPECT_EQ(ReadFile(outside / "sub" / "deep.txt"), "deep\n");
  EXPECT_EQ(ReadFile(outside / "inner.arj"), innerBytes);
  EXPECT_EQ(ReadFile(data_ / "beside.txt"), "beside\n");

  FileMap files = Contents(data_ / "LINKS.ZIP");
  EXPECT_EQ(files["cfg.ini"], "added\n");            // the link replaced, not written through
  EXPECT_EQ(files["out"], "->" + outside.string());  // the link itself, kept
  EXPECT_EQ(files["keep.doc"], "doc");
  EXPECT_EQ(files.count("a.txt") + files.count("out.txt"), 0u);
  EXPECT_EQ(files["own.ZIP"].substr(0, 8), "ZIPFAKE\n");
  // Nothing behind a link was read into the new archive.
  EXPECT_EQ(files["arc.arj"], "->" + (outside / "inner.arj").string());
  EXPECT_EQ(files["FILES.BBS"], "->" + (outside / "secret.bbs").string());
  EXPECT_EQ(files.count("arc.ZIP"), 0u);
  EXPECT_TRUE(WorkFolders(data_).empty());
}

// A walk opens nothing but regular files: a FIFO or a link named like an
// archive (of a type told by its extension alone, too) is left alone without
// a word, and the run never waits on a FIFO, whether the walk came upon it
// or its name was given whole.
TEST_F(PipelineTest, FifosAndLinksInTheWalkAreLeftAlone) {
  extraIni_ =
      "[TAR]\nextension=TAR\nident=\nextract=" + (bin_ / "fakearc").string() + " TAR x @ArcName\n";
  Install("");
  MakeArchive(data_ / "OLD.ARJ", "ARJ", {{"a.txt", "a"}});
  fs::path outside = tmp_.path() / "outside";
  MakeArchive(outside / "REAL.ARJ", "ARJ", {{"r.txt", "r"}});
  std::string real = ReadFile(outside / "REAL.ARJ");
  fs::create_directories(data_ / "sub");
  for (const char* fifo : {"PIPE.ARJ", "PIPE.TAR", "sub/PIPE.ARJ"})
    ASSERT_EQ(RunCommand("mkfifo " + ShellQuote(data_ / fifo)).exitCode, 0);
  MakeSymlink(outside / "REAL.ARJ", data_ / "LINK.ARJ");
  MakeSymlink(outside / "REAL.ARJ", data_ / "sub" / "LINK.TAR");

  CommandResult r = Run({"/r", "*.*"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(OutputLines(r.output), (std::vector<std::string>{
                                       "processing folder [" + Folder() + "]",
                                       "[OLD.ARJ] -> [OLD.ZIP] done!",
                                       "processing folder [" + InData("sub") + "]",
                                   }));
  EXPECT_EQ(ArchiverLog(), "ARJ x 3\nZIP a 3\nZIP t 3\n");

  for (const char* name : {"PIPE.TAR", "PIPE.ARJ", "LINK.ARJ", "sub/LINK.TAR"}) {
    SCOPED_TRACE(name);
    r = Run({name});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    for (const std::string& line : OutputLines(r.output))
      EXPECT_EQ(line.rfind("processing folder [", 0), 0u) << line;
  }
  EXPECT_EQ(ArchiverLog(), "ARJ x 3\nZIP a 3\nZIP t 3\n");
  for (const char* fifo : {"PIPE.ARJ", "PIPE.TAR", "sub/PIPE.ARJ"})
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(data_ / fifo))) << fifo;
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(data_ / "LINK.ARJ")));
  EXPECT_EQ(ReadFile(outside / "REAL.ARJ"), real);
  EXPECT_TRUE(WorkFolders(data_).empty());
  EXPECT_TRUE(WorkFolders(data_ / "sub").empty());
}

TEST_F(PipelineTest, APathThatWouldBeCutIsNotTouched) {
  // The archive's path fits, its work folder with the new archive does not.
  Install("DeleteFile *.txt\n");
  fs::path deep = data_;
  while (deep.string().size() < 180) deep /= std::string(40, 'd');
  deep /= std::string(235 - deep.string().size() - 1, 'e');
  ASSERT_EQ(deep.string().size(), 235u);
  MakeArchive(deep / "OLD.ARJ", "ARJ", {{"a.txt", "a"}});
  std::string source = ReadFile(deep / "OLD.ARJ");

  CommandResult r = RunCommand(ShellQuote(exe_.string()) + " '*.*'", deep);
  EXPECT_EQ(r.exitCode, 2) << r.output;
  EXPECT_EQ(OutputLines(r.output),
            (std::vector<std::string>{
                "processing folder [" + deep.string() + "]",
                "path too long on [" + (deep / "OLD.ARJ").string() + "]. next archive!",
            }));
  EXPECT_EQ(ReadFile(deep / "OLD.ARJ"), source);
  EXPECT_EQ(ListTree(deep), std::vector<std::string>{"OLD.ARJ"});

  // Reached through a short link, every path fits, but the work folder's
  // real path does not: the deletions cannot be kept inside it, so they are
  // not done, and the archive is not passed without them.
  fs::path deeper = deep / std::string(10, 'f');
  MakeArchive(deeper / "OLD.ARJ", "ARJ", {{"a.txt", "a"}});
  MakeSymlink(deeper, data_ / "short");
  r = Run({"short/*.*"});
  EXPECT_EQ(r.exitCode, 2) << r.output;
  EXPECT_EQ(OutputLines(r.output),
            (std::vector<std::string>{
                "processing folder [" + InData("short") + "]",
                "path too long on [" + InData("short/OLD.ARJ") + "]. next archive!",
            }));
  EXPECT_EQ(ListTree(deeper), std::vector<std::string>{"OLD.ARJ"});
}

// Runs the program as the process-group leader, its pid in data/../pid, so a
// hook can signal it (or, like a terminal, its whole group).
CommandResult RunAsLeader(const fs::path& exe, const fs::path& dir, const fs::path& pidFile) {
  return RunCommand(
      "echo $$ > " + ShellQuote(pidFile.string()) + "; exec " + ShellQuote(exe.string()) + " '*.*'",
      dir);
}

TEST_F(PipelineTest, KilledInTheMiddleOfAnArchiverTheSourceStays) {
  for (const char* hook : {"ZIP-a", "ZIP-t"}) {
    SCOPED_TRACE(hook);
    fs::remove_all(data_);
    fs::remove_all(bin_);
    Install("KillExist yes\n");
    fs::path pid = tmp_.path() / "pid";
    Hook(hook, "kill -KILL $(cat " + ShellQuote(pid.string()) + ")\n");
    MakeArchive(data_ / "OLD.ARJ", "ARJ", {{"a.txt", "a"}});
    std::string source = ReadFile(data_ / "OLD.ARJ");

    CommandResult r = RunAsLeader(exe_, data_, pid);
    EXPECT_EQ(r.exitCode, 128 + 9) << r.output;
    EXPECT_EQ(ReadFile(data_ / "OLD.ARJ"), source);
    EXPECT_FALSE(fs::exists(data_ / "OLD.ZIP"));
  }
}

TEST_F(PipelineTest, InterruptionCleansUpAndWritesTheListsBack) {
  struct Case {
    const char* name;
    const char* kill;  // sent by the second extraction
    int exitCode;
  };
  const Case cases[] = {
      // Ctrl-C reaches the whole group, the archiver too.
      {"SIGINT", "kill -INT -$p; sleep 5", 130},
      // SIGTERM reaches the program only; the archiver ends on its own.
      {"SIGTERM", "kill -TERM $p; exit 1", 143},
      // A closed terminal or a dropped connection.
      {"SIGHUP", "kill -HUP -$p; sleep 5", 129},
      {"SIGQUIT", "kill -QUIT $p; exit 1", 131},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(data_);
    fs::remove_all(bin_);
    fs::remove(tmp_.path() / "count");
    Install("FileList FILES.BBS\n");
    fs::path pid = tmp_.path() / "pid";
    fs::path count = tmp_.path() / "count";
    Hook("ARJ-x", "n=$(cat " + ShellQuote(count.string()) + " 2>/dev/null || echo 0)\n" +
                      "echo $((n + 1)) > " + ShellQuote(count.string()) + "\n" + "p=$(cat " +
                      ShellQuote(pid.string()) + ")\n" + "[ $n = 1 ] && { " + c.kill +
                      "; }\nexit 0\n");
    MakeArchive(data_ / "A.ARJ", "ARJ", {{"a.txt", "a"}});
    MakeArchive(data_ / "B.ARJ", "ARJ", {{"b.txt", "b"}});
    WriteFile(data_ / "FILES.BBS", "A.ARJ first\r\nB.ARJ second\r\n");
    std::string sourceA = ReadFile(data_ / "A.ARJ"), sourceB = ReadFile(data_ / "B.ARJ");

    CommandResult r = RunAsLeader(exe_, data_, pid);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
    // Ended by the signal itself, so a calling shell loop sees it.
    EXPECT_EQ(r.signal, c.exitCode - 128);
    std::vector<std::string> lines = OutputLines(r.output);
    ASSERT_EQ(lines.size(), 3u) << r.output;
    bool aFirst = lines[1] == "[A.ARJ] -> [A.ZIP] done!";
    EXPECT_TRUE(aFirst || lines[1] == "[B.ARJ] -> [B.ZIP] done!") << lines[1];
    EXPECT_EQ(lines[2], "interrupted. exiting...");
    // The interrupted archive is as it was, the converted one's entry renamed.
    std::string left = aFirst ? "B" : "A";
    EXPECT_EQ(ReadFile(data_ / (left + ".ARJ")), aFirst ? sourceB : sourceA);
    EXPECT_FALSE(fs::exists(data_ / (left + ".ZIP")));
    EXPECT_EQ(ReadFile(data_ / "FILES.BBS"),
              aFirst ? "A.ZIP first\r\nB.ARJ second\r\n" : "A.ARJ first\r\nB.ZIP second\r\n");
    EXPECT_TRUE(WorkFolders(data_).empty());
    EXPECT_FALSE(fs::exists(data_ / "core"));
  }
}

}  // namespace
}  // namespace tulm::test
