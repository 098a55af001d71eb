// The pipeline's own decisions, with every command decided by a stand-in
// runner: which steps run, what a failed step leaves, in which order jobs
// print, and what ending the jobs leaves. What real archivers and real
// processes do is the end-to-end tests' part.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <thread>

#include "pipeline_harness.h"
#include "types/run_error.h"

namespace tulm::test {
namespace {

// Whether a command works on the archive that holds fail.txt: the source
// A.ARJ, or the work folder it was unpacked into, or the new archive in it.
bool OnFailing(const FakeCall& call) {
  if (fs::path(call.archive).filename() == "A.ARJ") return true;
  const fs::path folder =
      call.folder.empty() ? fs::path(call.archive).parent_path() : fs::path(call.folder);
  return fs::exists(folder / "fail.txt") || fs::exists(fs::path(call.archive) / "fail.txt");
}

using StepHook = std::function<std::optional<platform::RunResult>(const FakeCall&)>;

// A hook that acts for the failing archive only.
FakeRunner::Hook ForFailing(StepHook hook) {
  return [hook](const FakeCall& call) -> std::optional<platform::RunResult> {
    if (!OnFailing(call)) return std::nullopt;
    return hook(call);
  };
}

FakeRunner::Hook Returns(platform::RunResult result) {
  return ForFailing([result](const FakeCall&) { return result; });
}

// One archive: which commands run, what is said, and what is left.
TEST_F(InProcessPipeline, EachArchiveGetsTheStepsItsTypeAndSettingsCallFor) {
  const std::vector<std::string> all = {"ARJ x", "ARJ l", "ZIP a", "ZIP t", "ZIP l"};
  struct Case {
    const char* name;
    std::string ctl;
    Files data;  // name -> "ARJ"/"ZIP" (an archive of that type) or text
    std::vector<std::string> calls;
    std::string line;  // after "processing folder"; "" for none
    std::vector<std::string> left;
  };
  const Case cases[] = {
      {"another type", "", {{"OLD.ARJ", "ARJ"}}, all, "[OLD.ARJ] -> [OLD.ZIP] done!", {"OLD.ZIP"}},
      {"the target type", "", {{"OLD.ZIP", "ZIP"}}, {}, "", {"OLD.ZIP"}},
      {"no archive", "", {{"README.TXT", "text"}}, {}, "", {"README.TXT"}},
      {"without proof",
       "Verify no\n",
       {{"OLD.ARJ", "ARJ"}},
       {"ARJ x", "ZIP a", "ZIP t"},
       "[OLD.ARJ] -> [OLD.ZIP] done!",
       {"OLD.ZIP"}},
      {"a scan",
       "Scan scanner @Folder\n",
       {{"OLD.ARJ", "ARJ"}},
       {"ARJ x", "ARJ l", "scanner", "ZIP a", "ZIP t", "ZIP l"},
       "[OLD.ARJ] -> [OLD.ZIP] done!",
       {"OLD.ZIP"}},
      {"nested, with nothing inside",
       "Nested yes\n",
       {{"OLD.ARJ", "ARJ"}},
       all,
       "[OLD.ARJ] -> [OLD.ZIP] done!",
       {"OLD.ZIP"}},
      // Converted all the same, then passed over at the finish.
      {"the target name taken",
       "",
       {{"OLD.ARJ", "ARJ"}, {"OLD.ZIP", "text"}},
       all,
       "[OLD.ARJ] -> [OLD.ZIP] exists. next archive!",
       {"OLD.ARJ", "OLD.ZIP"}},
      {"the target name taken, KillExist",
       "KillExist yes\n",
       {{"OLD.ARJ", "ARJ"}, {"OLD.ZIP", "text"}},
       all,
       "[OLD.ARJ] -> [OLD.ZIP] done!",
       {"OLD.ZIP"}},
      {"changed too recently",
       "MinAge 3600\n",
       {{"OLD.ARJ", "ARJ"}},
       {},
       "[OLD.ARJ] changed less than 3600 seconds ago. passed over",
       {"OLD.ARJ"}},
  };
  const Files members = {{"a.txt", "alpha\n"}, {"sub/b.txt", "beta\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(tmp_.path());
    runner_.hooks.clear();
    console_.Clear();
    Install(c.ctl);
    for (const auto& [name, kind] : c.data) {
      if (kind == "ARJ" || kind == "ZIP")
        MakeArchive(name, kind, members);
      else
        WriteFile(data_ / name, kind);
    }
    const std::size_t before = runner_.Calls().size();

    EXPECT_EQ(Run(), 0) << Output();
    std::vector<std::string> calls = runner_.Calls();
    calls.erase(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(before));
    EXPECT_EQ(calls, c.calls);
    std::vector<std::string> lines = {"processing folder [" + Folder() + "]"};
    if (!std::string(c.line).empty()) lines.push_back(c.line);
    EXPECT_EQ(Lines(), lines) << Output();
    EXPECT_EQ(Left(), c.left);
    if (std::string(c.line).ends_with("done!")) {
      EXPECT_EQ(ContentsOf("OLD.ZIP", "ZIP"), members);
    }
  }
}

// A step that fails, with one job and with several: the mistake is told
// with its reason, the source and its description entry stay as they
// were, the work folder goes, and the other archive is converted.
TEST_F(InProcessPipeline, AFailedStepLeavesTheSourceAndItsListAsTheyWere) {
  struct Case {
    const char* name;
    std::string ctl;
    std::string hookOn;
    FakeRunner::Hook hook;
    std::vector<std::string> lines;  // "*" at the end: the line begins so
    Files extraMembers = {};         // of A.ARJ
    std::vector<std::string> extraLeft = {};
  };
  const std::string a = "[" + InData("A.ARJ") + "]";
  const Case cases[] = {
      {"extraction",
       "",
       "ARJ x",
       Returns(ExitedWith(3)),
       {"extraction mistake on " + a + ". next archive!"}},
      {"extraction timed out",
       "",
       "ARJ x",
       Returns(TimedOutResult()),
       {"time limit reached on " + a, "extraction mistake on " + a + ". next archive!"}},
      {"listing of the source",
       "",
       "ARJ l",
       Returns(ExitedWith(2)),
       {"listing mistake on " + a + ". next archive!"}},
      // The extractor writes one byte more than the listing says.
      {"unpacked files that differ from the listing",
       "",
       "ARJ x",
       ForFailing([](const FakeCall& call) -> std::optional<platform::RunResult> {
         WriteFile(fs::path(call.folder) / "fail.txt", "ff");
         return ExitedWith(0);
       }),
       {"contents differ on " + a + ": *"}},
      {"nested run",
       "Nested yes\n",
       "",
       nullptr,
       {"nested mistake on " + a + ". next archive!"},
       {{"IN.ARJ", FakeArchiveText("ARJ", {{"in.txt", "in"}})}}},
      {"scan timed out",
       "Scan scanner @Folder\n",
       "scanner",
       Returns(TimedOutResult()),
       {"time limit reached on " + a, "scanning mistake on " + a + ". next archive!"}},
      // A folder where the file to add would go.
      {"addition",
       "AddFile " + (bin_ / "ADD.TXT").string() + "\n",
       "",
       nullptr,
       {"adding mistake on " + a + ". next archive!"},
       {{"ADD.TXT/x", "x"}}},
      {"packing",
       "",
       "ZIP a",
       Returns(ExitedWith(7)),
       {"packing mistake on " + a + ". next archive!"}},
      // The packer says it worked but wrote nothing.
      {"packer that made nothing",
       "",
       "ZIP a",
       Returns(ExitedWith(0)),
       {"testing mistake on " + a + ". next archive!"}},
      {"test",
       "",
       "ZIP t",
       Returns(ExitedWith(1)),
       {"testing mistake on " + a + ". next archive!"}},
      {"listing of the new archive",
       "",
       "ZIP l",
       Returns(ExitedWith(2)),
       {"listing mistake on " + a + ". next archive!"}},
      // Something stands at the target name when the new archive is to
      // take it.
      {"replacement",
       "",
       "ZIP t",
       ForFailing([this](const FakeCall&) -> std::optional<platform::RunResult> {
         fs::create_directories(data_ / "A.ZIP");
         return std::nullopt;
       }),
       {"replacing mistake on " + a + ": a folder stands there. next archive!"},
       {},
       {"A.ZIP/"}},
  };
  for (const Case& c : cases) {
    for (const char* jobs : {"1", "3"}) {
      SCOPED_TRACE(std::string(c.name) + ", jobs " + jobs);
      fs::remove_all(tmp_.path());
      runner_.hooks.clear();
      runner_.nestedCode = kExitFatal;
      console_.Clear();
      Install(c.ctl + "Jobs " + jobs + "\nFileList files.bbs\n");
      WriteFile(bin_ / "ADD.TXT", "added\n");
      Files failing = {{"fail.txt", "f"}};
      failing.insert(c.extraMembers.begin(), c.extraMembers.end());
      MakeArchive("A.ARJ", "ARJ", failing);
      MakeArchive("OK.ARJ", "ARJ", {{"ok.txt", "ok"}});
      const std::string source = ReadFile(data_ / "A.ARJ");
      WriteFile(data_ / "files.bbs", "A.ARJ about a\r\nOK.ARJ about ok\r\n");
      if (!c.hookOn.empty()) runner_.hooks[c.hookOn] = c.hook;

      EXPECT_EQ(Run({}, "*.ARJ"), kExitMistakes) << Output();
      std::vector<std::string> lines = Lines();
      std::erase(lines, "[OK.ARJ] -> [OK.ZIP] done!");
      std::vector<std::string> expected = {"processing folder [" + Folder() + "]"};
      expected.insert(expected.end(), c.lines.begin(), c.lines.end());
      ASSERT_EQ(lines.size(), expected.size()) << Output();
      for (std::size_t i = 0; i < lines.size(); ++i) {
        if (expected[i].ends_with("*"))
          EXPECT_TRUE(lines[i].starts_with(expected[i].substr(0, expected[i].size() - 1)))
              << lines[i];
        else
          EXPECT_EQ(lines[i], expected[i]);
      }
      // Above the summary, the archive that failed and why.
      const std::string reason = c.lines.back().substr(0, c.lines.back().find(" on ["));
      EXPECT_NE(Output().find("\nfailed: " + a + " " + reason + "\n"), std::string::npos)
          << Output();
      EXPECT_TRUE(SummaryWithoutTime(Output()).starts_with("1 converted, 1 mistake, 0 passed over"))
          << Output();
      std::vector<std::string> left = {"A.ARJ", "OK.ZIP", "files.bbs"};
      left.insert(left.end(), c.extraLeft.begin(), c.extraLeft.end());
      std::sort(left.begin(), left.end());
      EXPECT_EQ(Left(), left);
      EXPECT_EQ(ReadFile(data_ / "A.ARJ"), source);
      EXPECT_EQ(ReadFile(data_ / "files.bbs"), "A.ARJ about a\r\nOK.ZIP about ok\r\n");
    }
  }
}

// Three archives unpack at once and end in the opposite order to the
// walk's: each archive's lines, those of its worker and its archivers'
// words, still come whole and in walk order.
TEST_F(InProcessPipeline, JobsPrintInWalkOrderWhateverOrderTheyEndIn) {
  Install("Jobs 3\n");
  for (const char* name : {"A.ARJ", "B.ARJ", "C.ARJ"}) MakeArchive(name, "ARJ", {{"x.txt", name}});
  console_.terminal = true;  // the status lines tell the walk's order
  std::mutex mutex;
  std::condition_variable turn;
  int started = 0;
  std::vector<std::string> ending;  // the archives' names, the last walked first
  runner_.hooks["ARJ x"] = [&](const FakeCall& call) -> std::optional<platform::RunResult> {
    const std::string name = fs::path(call.archive).filename().string();
    std::unique_lock<std::mutex> lock(mutex);
    if (++started == 3) {
      // All three are under way, so all were taken up.
      ending = WaitingOrder(console_.Statuses());
      std::reverse(ending.begin(), ending.end());
      turn.notify_all();
    }
    turn.wait(lock, [&] { return !ending.empty() && ending.front() == name; });
    // After the first to end, a moment for the finish to print it out of
    // turn if it would: the order then shows it.
    if (ending.size() < 3) {
      lock.unlock();
      const std::size_t printed = console_.Text().size();
      for (int i = 0; i < 20 && console_.Text().size() == printed; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      lock.lock();
    }
    *call.said += name + " one\n" + name + " two\n";
    ending.erase(ending.begin());
    turn.notify_all();
    return TimedOutResult();
  };

  EXPECT_EQ(Run({}, "*.ARJ"), kExitMistakes) << Output();
  const std::vector<std::string> order = WaitingOrder(console_.Statuses());
  ASSERT_EQ(order.size(), 3u);
  std::vector<std::string> expected = {"processing folder [" + Folder() + "]"};
  for (const std::string& name : order) {
    expected.push_back("time limit reached on [" + InData(name) + "]");
    expected.push_back("extraction mistake on [" + InData(name) + "]. next archive!");
    expected.push_back("    " + name + " one");
    expected.push_back("    " + name + " two");
  }
  EXPECT_EQ(Lines(), expected) << Output();
}

// The run is ended with jobs under way, done and waiting for their turn,
// and queued: the commands under way are ended, the queued archives never
// start, and no work folder stays; each archive is as it was, or whole in
// its new form.
TEST_F(InProcessPipeline, AbandonedJobsLeaveEverySourceAndNoWorkFolder) {
  Install("Jobs 3\n");
  const std::vector<std::string> names = {"A.ARJ", "B.ARJ", "C.ARJ", "D.ARJ", "E.ARJ", "F.ARJ"};
  std::map<std::string, std::string> sources;
  for (const std::string& name : names) {
    MakeArchive(name, "ARJ", {{"x.txt", name}});
    sources[name] = ReadFile(data_ / name);
  }
  // The third extraction goes through, every other one waits to be ended:
  // one archive is done, three are under way and two are queued.
  std::atomic<int> extractions{0};
  runner_.hooks["ARJ x"] = [&](const FakeCall&) -> std::optional<platform::RunResult> {
    if (++extractions == 3) return std::nullopt;
    return runner_.RunUntilEnded();
  };
  app_ = std::make_unique<ConverterApp>(
      std::vector<std::string>{(bin_ / "tulm").string(), "--config", (bin_ / "tulm.ctl").string(),
                               (data_ / "*.ARJ").string()},
      runner_, console_);
  ASSERT_TRUE(app_->Start().goOn) << Output();
  for (const std::string& name : names) app_->ProcessArchive(PString(InData(name)));
  runner_.WaitUntilWaiting(3);

  app_.reset();
  EXPECT_TRUE(runner_.Ended());
  const std::vector<std::string> calls = runner_.Calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "ARJ x"), 4) << ::testing::PrintToString(calls);
  EXPECT_EQ(WorkFoldersLeft(), std::vector<std::string>{});
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::string zip = name.substr(0, 1) + ".ZIP";
    if (fs::exists(data_ / name)) {
      EXPECT_EQ(ReadFile(data_ / name), sources[name]);
      EXPECT_FALSE(fs::exists(data_ / zip));
    } else {
      EXPECT_EQ(ContentsOf(zip, "ZIP"), (Files{{"x.txt", name}}));
    }
  }
  std::vector<std::string> left = Left();
  EXPECT_EQ(left.size(), names.size()) << ::testing::PrintToString(left);
}

// An exception on a worker, out of memory above all: the run ends at once
// (out of memory as on the main thread, anything else as a fatal end),
// with every work folder gone and every source kept.
TEST_F(InProcessPipeline, AnExceptionOnAWorkerEndsTheRunWithTheSourcesKept) {
  // Forked, so the run works in this test's own tree.
  GTEST_FLAG_SET(death_test_style, "fast");
  struct Case {
    const char* name;
    std::function<void()> fail;
    int exitCode;
    const char* stderrText;
  };
  const Case cases[] = {
      {"out of memory", [] { throw std::bad_alloc(); }, kRunErrorOutOfMemory, "run-time error 203"},
      {"anything else", [] { throw std::runtime_error("stand-in"); }, kExitFatal, ""},
  };
  const std::vector<std::string> names = {"A.ARJ", "B.ARJ", "C.ARJ"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(tmp_.path());
    Install("Jobs 2\n");
    for (const std::string& name : names) MakeArchive(name, "ARJ", {{"x.txt", name}});
    const std::thread::id mainThread = std::this_thread::get_id();
    runner_.hooks["ZIP a"] = [&c,
                              mainThread](const FakeCall&) -> std::optional<platform::RunResult> {
      if (std::this_thread::get_id() != mainThread) c.fail();
      return std::nullopt;
    };

    EXPECT_EXIT(Run({}, "*.ARJ"), ::testing::ExitedWithCode(c.exitCode), c.stderrText);
    EXPECT_EQ(Left(), names);
  }
}

// An interruption while a step of an archive runs, with one job and with
// several: the steps stop after it, the work folder goes, and the run
// ends by the signal with the archive and its description entry as they
// were; the other archive is as it was or converted, its entry with it.
TEST_F(InProcessPipeline, AnInterruptionBetweenStepsLeavesTheArchiveAsItWas) {
  // Forked, so the run works in this test's own tree.
  GTEST_FLAG_SET(death_test_style, "fast");
  const std::vector<std::string> steps = {"ARJ x", "ARJ l", "ZIP a", "ZIP t", "ZIP l"};
  for (const std::string& step : steps) {
    for (const char* jobs : {"1", "3"}) {
      SCOPED_TRACE(step + ", jobs " + jobs);
      fs::remove_all(tmp_.path());
      runner_.hooks.clear();
      Install(std::string("Jobs ") + jobs + "\nFileList files.bbs\n");
      MakeArchive("A.ARJ", "ARJ", {{"fail.txt", "f"}});
      MakeArchive("OK.ARJ", "ARJ", {{"ok.txt", "ok"}});
      const std::string source = ReadFile(data_ / "A.ARJ");
      WriteFile(data_ / "files.bbs", "A.ARJ about a\r\nOK.ARJ about ok\r\n");
      // A command of A after the interrupted one is written down.
      const fs::path after = tmp_.path() / "after";
      auto raised = std::make_shared<std::atomic<bool>>(false);
      for (const std::string& tool : steps) {
        runner_.hooks[tool] = ForFailing([=](const FakeCall& call) {
          if (call.tool == step) {
            *raised = true;
            std::raise(SIGINT);
          } else if (*raised) {
            WriteFile(after, call.tool);
          }
          return std::optional<platform::RunResult>();
        });
      }
      EXPECT_EXIT(
          {
            platform::InstallInterruptHandlers();
            (void)Run({}, "*.ARJ");
            std::exit(0);
          },
          ::testing::KilledBySignal(SIGINT), "");
      EXPECT_FALSE(fs::exists(after)) << ReadFile(after);
      EXPECT_EQ(ReadFile(data_ / "A.ARJ"), source);
      const bool okDone = fs::exists(data_ / "OK.ZIP");
      EXPECT_EQ(Left(),
                (std::vector<std::string>{"A.ARJ", okDone ? "OK.ZIP" : "OK.ARJ", "files.bbs"}));
      EXPECT_EQ(
          ReadFile(data_ / "files.bbs"),
          std::string("A.ARJ about a\r\n") + (okDone ? "OK.ZIP" : "OK.ARJ") + " about ok\r\n");
    }
  }
}

// Start-up tells main how it ended instead of ending the program.
TEST_F(InProcessPipeline, StartUpSaysHowItEnded) {
  struct Case {
    const char* name;
    std::string ctl;  // "-": no control file
    std::vector<std::string> params;
    bool goOn;
    int exitCode;
    std::string message;
    std::string line;  // how a line of the output begins
  };
  const std::string ctl = (bin_ / "tulm.ctl").string();
  const std::string mask = (data_ / "*.*").string();
  const std::string missing = (data_ / "missing").string();
  const Case cases[] = {
      {"a run", "", {"--config", ctl, mask}, true, 0, "", "Dorsk's archive converter v0.4"},
      {"help", "", {"--config", ctl, "--help"}, false, 0, "", "usage: tulm "},
      {"version", "", {"--version"}, false, 0, "", "tulm "},
      {"an unknown switch", "", {"--config", ctl, "-z", mask}, false, 1, "", "unknown switch [-z]"},
      {"no control file",
       "-",
       {"--config", ctl, mask},
       false,
       1,
       "config file [" + ctl + "] not found",
       ""},
      {"no definitions file",
       "Archives nothing.ini\n",
       {"--config", ctl, mask},
       false,
       1,
       "canot open archives file [" + (bin_ / "nothing.ini").string() + "]",
       ""},
      {"an operand naming nothing",
       "",
       {"--config", ctl, missing},
       false,
       1,
       "",
       "not found [" + missing + "]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(tmp_.path());
    console_.Clear();
    Install("");
    if (c.ctl == "-") fs::remove(ctl);
    if (!c.ctl.empty() && c.ctl != "-") WriteFile(ctl, c.ctl);
    std::vector<std::string> params = {(bin_ / "tulm").string()};
    params.insert(params.end(), c.params.begin(), c.params.end());
    ConverterApp app(params, runner_, console_);
    const StartResult start = app.Start();
    EXPECT_EQ(start.goOn, c.goOn);
    EXPECT_EQ(start.exitCode, c.exitCode);
    EXPECT_EQ(start.message, c.message);
    const std::string output = console_.Text();
    if (!c.line.empty()) {
      std::vector<std::string> lines;
      std::istringstream in(output);
      for (std::string line; std::getline(in, line);) lines.push_back(line);
      EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.starts_with(c.line);
      })) << output;
    }
    EXPECT_EQ(output.find("exiting..."), std::string::npos) << output;
  }
}

}  // namespace
}  // namespace tulm::test
