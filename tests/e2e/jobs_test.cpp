// Several archives converted at once in one process.

#include <algorithm>
#include <chrono>
#include <sstream>
#include <thread>

#include "pipeline_fixture.h"

namespace tulm::test {
namespace {

// Threads are started only where several archives can be worked on: not
// for a walk that finds one archive, and not in a nested run, which the
// outer run's jobs already keep busy. Each extraction writes down how many
// threads the program that started it has.
TEST_F(PipelineTest, OneArchiveOrANestedRunStartsNoThreads) {
  struct Case {
    const char* name;
    int archives;  // plain archives in data/
    bool nested;   // one more archive, holding two archives of its own
    bool threads;  // whether any extraction saw more than one thread
  };
  const Case cases[] = {
      {"one archive", 1, false, false},
      {"one archive holding two", 0, true, false},
      {"three archives", 3, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(data_);
    fs::remove_all(bin_);
    Install(std::string("Jobs 4\n") + (c.nested ? "Nested yes\n" : ""));
    fs::path counts = tmp_.path() / "threads";
    fs::remove(counts);
    // The nearest program above the archiver is the run that started it.
    Hook("ARJ-x",
         "p=$PPID\n"
         "while [ \"$p\" -gt 1 ] && [ \"$(cat /proc/$p/comm)\" != tulm ]; do\n"
         "  p=$(awk '{print $4}' /proc/$p/stat)\n"
         "done\n"
         "ls /proc/$p/task | wc -l >> " +
             ShellQuote(counts.string()) + "\n");
    for (int i = 0; i < c.archives; ++i)
      MakeArchive(data_ / ("A" + std::to_string(i) + ".ARJ"), "ARJ", {{"a.txt", "a"}});
    WriteFile(data_ / "notes.txt", "not an archive");
    if (c.nested) {
      MakeArchive(data_ / "i1", "ARJ", {{"x1.txt", "1"}});
      MakeArchive(data_ / "i2", "ARJ", {{"x2.txt", "2"}});
      std::string i1 = ReadFile(data_ / "i1"), i2 = ReadFile(data_ / "i2");
      fs::remove(data_ / "i1");
      fs::remove(data_ / "i2");
      MakeArchive(data_ / "OUTER.ARJ", "ARJ", {{"i1.arj", i1}, {"i2.arj", i2}});
    }

    CommandResult r = Run({"*.*"});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::istringstream lines(ReadFile(counts));
    std::vector<int> seen;
    for (int n; lines >> n;) seen.push_back(n);
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(c.archives + (c.nested ? 3 : 0)));
    bool threads = std::any_of(seen.begin(), seen.end(), [](int n) { return n > 1; });
    EXPECT_EQ(threads, c.threads) << ReadFile(counts);
  }
}

// What the archivers print stays with the lines of its archive, whole,
// though the archives unpack at the same time (shown for every archive
// with -v, under its line).
TEST_F(PipelineTest, ArchiversOutputStaysWithItsArchive) {
  Install("Jobs 2\n");
  Hook("ARJ-x", "n=$(basename \"$1\")\necho \"$n one\"\nsleep 0.3\necho \"$n two\" >&2\n");
  MakeArchive(data_ / "A.ARJ", "ARJ", {{"a.txt", "a"}});
  MakeArchive(data_ / "B.ARJ", "ARJ", {{"b.txt", "b"}});
  MakeArchive(data_ / "C.ARJ", "ARJ", {{"c.txt", "c"}});

  CommandResult r = Run({"-v", "*.ARJ"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  std::vector<std::string> lines = OutputLines(r.output);
  std::erase_if(lines, [](const std::string& line) { return line.rfind("run: ", 0) == 0; });
  ASSERT_GE(lines.size(), 10u) << r.output;
  EXPECT_EQ(lines[0], "processing folder [" + Folder() + "]");
  std::vector<std::string> seen;
  for (std::size_t i = 1; i < 10; i += 3) {
    std::string name = lines[i].substr(1, lines[i].find(']') - 1);
    seen.push_back(name);
    std::string base = name.substr(0, name.size() - 4);
    EXPECT_EQ(lines[i], "[" + name + "] -> [" + base + ".ZIP] done!") << r.output;
    EXPECT_EQ(lines[i + 1], "    " + name + " one") << r.output;
    EXPECT_EQ(lines[i + 2], "    " + name + " two") << r.output;
  }
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"A.ARJ", "B.ARJ", "C.ARJ"}));
}

// A system that cannot start the threads asked for: the run goes on with
// the workers it has, or with none, converting one by one; nothing is left
// half done and nothing ends the program.
TEST_F(PipelineTest, ThreadsThatCannotStartLeaveTheRunToTheWorkersThereAre) {
  for (const char* started : {"0", "1"}) {
    SCOPED_TRACE(std::string("threads that start: ") + started);
    fs::remove_all(data_);
    fs::remove_all(bin_);
    Install("Jobs 3\n");
    for (const char* name : {"A.ARJ", "B.ARJ", "C.ARJ"})
      MakeArchive(data_ / name, "ARJ", {{"x.txt", name}});
    CommandResult r = Run({"*.*"}, {std::string("LD_PRELOAD=") + TULM_KILL_SHIM,
                                    std::string("TULM_THREADS_FAIL_AFTER=") + started,
                                    "ASAN_OPTIONS=verify_asan_link_order=0"});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(ListTree(data_), (std::vector<std::string>{"A.ZIP", "B.ZIP", "C.ZIP"})) << r.output;
  }
}

// Killed outright while several archives are under way: every archive is
// still there, as it was or as its whole new archive.
TEST_F(PipelineTest, KilledWithSeveralJobsUnderWayEverySourceStays) {
  Install("Jobs 4\n");
  Hook("ARJ-x", "sleep 0.2\n");
  Hook("ZIP-a", "sleep 0.2\n");
  const int count = 8;
  std::map<std::string, std::string> sources;
  for (int i = 0; i < count; ++i) {
    std::string name = "S" + std::to_string(i);
    MakeArchive(data_ / (name + ".ARJ"), "ARJ", {{name + ".txt", name}});
    sources[name] = ReadFile(data_ / (name + ".ARJ"));
  }
  CommandResult r = RunCommand(
      ShellQuote(exe_.string()) + " '*.ARJ' > /dev/null & p=$!; sleep 0.6; kill -KILL $p; wait",
      data_);
  for (const auto& [name, source] : sources) {
    SCOPED_TRACE(name);
    fs::path arj = data_ / (name + ".ARJ"), zip = data_ / (name + ".ZIP");
    if (fs::exists(arj))
      EXPECT_EQ(ReadFile(arj), source);
    else
      EXPECT_EQ(Contents(zip), (FileMap{{name + ".txt", name}}));
  }
}

// Whether a process still runs: not gone, and not a zombie that no one
// has reaped yet.
bool StillRuns(const std::string& pid) {
  std::string stat = ReadFile(fs::path("/proc") / pid / "stat");
  std::size_t paren = stat.rfind(')');
  return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] != 'Z';
}

// Under StopOnError the first mistake in walk order ends the run at once:
// every command under way ends with all it started, even what ignores the
// polite signal, and no work folder is left.
TEST_F(PipelineTest, StopOnErrorEndsEveryCommandUnderWay) {
  Install("Jobs 4\nStopOnError yes\nRecurse yes\n");
  fs::path pids = tmp_.path() / "pids";
  // The top folder's archive is walked first; it fails once an archive of
  // sub/ is being unpacked, which holds on for as long as it is let.
  Hook("ARJ-x", "pids=" + ShellQuote(pids.string()) +
                    "\n"
                    "case \"$1\" in *FIRST.ARJ)\n"
                    "  i=0; while [ ! -s \"$pids\" ] && [ $i -lt 200 ]; do sleep 0.05; "
                    "i=$((i+1)); done\n"
                    "  exit 1 ;;\n"
                    "esac\n"
                    "trap '' TERM\necho $$ >> \"$pids\"\nsleep 30\n");
  MakeArchive(data_ / "FIRST.ARJ", "ARJ", {{"f.txt", "f"}});
  std::map<fs::path, std::string> sources = {{data_ / "FIRST.ARJ", ReadFile(data_ / "FIRST.ARJ")}};
  for (const char* name : {"S1.ARJ", "S2.ARJ", "S3.ARJ"}) {
    MakeArchive(data_ / "sub" / name, "ARJ", {{"s.txt", "s"}});
    sources[data_ / "sub" / name] = ReadFile(data_ / "sub" / name);
  }

  CommandResult r = Run({"*.ARJ"});
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_NE(r.output.find("extraction mistake on [" + InData("FIRST.ARJ") + "].\nexiting..."),
            std::string::npos)
      << r.output;
  std::istringstream started(ReadFile(pids));
  std::vector<std::string> running;
  for (std::string pid; started >> pid;) running.push_back(pid);
  ASSERT_FALSE(running.empty()) << "no archive of sub/ was under way";
  // A killed process may take a moment to be gone.
  for (int i = 0; i < 50 && std::any_of(running.begin(), running.end(), StillRuns); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  for (const std::string& pid : running) EXPECT_FALSE(StillRuns(pid)) << "left running: " << pid;
  EXPECT_EQ(WorkFolders(data_), std::vector<std::string>{});
  EXPECT_EQ(WorkFolders(data_ / "sub"), std::vector<std::string>{});
  for (const auto& [path, source] : sources) EXPECT_EQ(ReadFile(path), source) << path;
}

// SIGTERM while an archive is under way and two before it in the walk were
// put in place: the program ends the command, removes the work folder and
// writes the two renames into the description file before it ends.
TEST_F(PipelineTest, InterruptedWithJobsTheListsOfWhatWasDoneAreWritten) {
  Install("Jobs 2\nFileList FILES.BBS\n");
  fs::path pid = tmp_.path() / "pid";
  fs::path slots = tmp_.path() / "slots";
  fs::create_directories(slots);
  // The third extraction to start waits for the first two new archives,
  // then signals the program and goes on running, so that it is the signal
  // that ends it, never its own exit (the wait is only bounded so a broken
  // run cannot hang the test).
  Hook("ARJ-x", "s=" + ShellQuote(slots.string()) +
                    "\nfor i in 1 2 3; do mkdir \"$s/$i\" 2>/dev/null && break; done\n" +
                    "[ $i = 3 ] || exit 0\n"
                    "j=0\n"
                    "while [ $(ls " +
                    ShellQuote(data_.string()) +
                    " | grep -c 'ZIP$') -lt 2 ] && [ $j -lt 3000 ]; do\n"
                    "  sleep 0.05; j=$((j+1))\n"
                    "done\n"
                    "kill -TERM $(cat " +
                    ShellQuote(pid.string()) + ")\nexec sleep 60\n");
  std::map<std::string, std::string> sources;
  std::string list;
  for (const char* name : {"A", "B", "C"}) {
    MakeArchive(data_ / (std::string(name) + ".ARJ"), "ARJ", {{"f.txt", name}});
    sources[name] = ReadFile(data_ / (std::string(name) + ".ARJ"));
    list += std::string(name) + ".ARJ entry " + name + "\r\n";
  }
  WriteFile(data_ / "FILES.BBS", list);

  CommandResult r = RunCommand(
      "echo $$ > " + ShellQuote(pid.string()) + "; exec " + ShellQuote(exe_.string()) + " '*.*'",
      data_);
  EXPECT_EQ(r.exitCode, 143) << r.output;
  std::vector<std::string> lines = OutputLines(r.output);
  ASSERT_EQ(lines.size(), 4u) << r.output;
  EXPECT_EQ(lines[3], "interrupted. exiting...");
  // Which one was left depends on the folder's order; it is the one with no
  // line.
  std::string expected;
  for (const char* name : {"A", "B", "C"}) {
    std::string n = name;
    bool done = std::find(lines.begin(), lines.end(), "[" + n + ".ARJ] -> [" + n + ".ZIP] done!") !=
                lines.end();
    SCOPED_TRACE(n);
    if (done) {
      EXPECT_EQ(Contents(data_ / (n + ".ZIP")), (FileMap{{"f.txt", n}}));
    } else {
      EXPECT_EQ(ReadFile(data_ / (n + ".ARJ")), sources[n]);
      EXPECT_FALSE(fs::exists(data_ / (n + ".ZIP")));
    }
    expected += n + (done ? ".ZIP" : ".ARJ") + " entry " + n + "\r\n";
  }
  EXPECT_EQ(ReadFile(data_ / "FILES.BBS"), expected);
  EXPECT_EQ(WorkFolders(data_), std::vector<std::string>{});
}

// The disk fills while several archives unpack (a file-size limit on the
// run stands in for it): each archive whose contents do not fit is a
// mistake told in walk order, the others are converted, and no work folder
// is left behind.
TEST_F(PipelineTest, ArchivesThatDoNotFitFailAloneWhileOthersGoOn) {
  Install("Jobs 4\n");
  const std::string big(256 * 1024, 'b');
  std::vector<std::string> expected = {"processing folder [" + Folder() + "]"};
  std::map<std::string, std::string> sources;
  for (int i = 0; i < 6; ++i) {
    std::string name = "D" + std::to_string(i);
    bool fits = i % 2 == 0;
    MakeArchive(data_ / (name + ".ARJ"), "ARJ", {{name + ".txt", fits ? name : big}});
    sources[name] = ReadFile(data_ / (name + ".ARJ"));
    expected.push_back(fits ? "[" + name + ".ARJ] -> [" + name + ".ZIP] done!"
                            : "extraction mistake on [" + InData(name + ".ARJ") +
                                  "]. next archive!");
  }
  // 128 KiB in blocks of 512 bytes: the archives themselves are written by
  // the packer, and a small one fits.
  CommandResult r =
      RunCommand("ulimit -f 256; exec " + ShellQuote(exe_.string()) + " '*.ARJ' 2>&1", data_);
  EXPECT_EQ(r.exitCode, 2) << r.output;
  std::vector<std::string> lines;
  for (const std::string& line : OutputLines(r.output))
    if (line.rfind("processing", 0) == 0 || line.find(".ARJ]") != std::string::npos)
      lines.push_back(line);
  // The walk goes in the folder's own order, which names do not tell.
  std::sort(lines.begin() + (lines.empty() ? 0 : 1), lines.end());
  std::sort(expected.begin() + 1, expected.end());
  EXPECT_EQ(lines, expected) << r.output;
  EXPECT_EQ(WorkFolders(data_), std::vector<std::string>{});
  for (const auto& [name, source] : sources) {
    SCOPED_TRACE(name);
    if (source.size() > big.size())
      EXPECT_EQ(ReadFile(data_ / (name + ".ARJ")), source);
    else
      EXPECT_EQ(Contents(data_ / (name + ".ZIP")), (FileMap{{name + ".txt", name}}));
  }
}

}  // namespace
}  // namespace tulm::test
