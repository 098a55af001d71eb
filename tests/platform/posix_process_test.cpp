// Starting commands in the POSIX build: directly or through /bin/sh, in
// process groups, with signals passed on. The exit codes and the empty
// input both builds give are in platform_contract_test.cpp.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform/posix_children.h"
#include "test_support.h"

namespace tulm::platform {
namespace {

using test::ReadFile;
using test::ScopedTempDir;
using test::WriteFile;
using test::WriteScript;

TEST(SplitPlainCommandTest, WordsAsTheShellSplitsThem) {
  struct Case {
    std::string command;
    bool plain;
    std::vector<std::string> words;
  } cases[] = {
      {"unzip -o -qq -P x a.zip", true, {"unzip", "-o", "-qq", "-P", "x", "a.zip"}},
      {"  7z   x  ", true, {"7z", "x"}},
      {"arj a 'a b.arj' .", true, {"arj", "a", "a b.arj", "."}},
      {"x 'it'\\''s.arj'", true, {"x", "it's.arj"}},
      {"x '$(no) `no` ; * \" \\ \t\n'", true, {"x", "$(no) `no` ; * \" \\ \t\n"}},
      {"x '' a''b", true, {"x", "", "ab"}},
      {"x a=b %P% +,:@", true, {"x", "a=b", "%P%", "+,:@"}},
      {"", false, {}},
      {"   ", false, {}},
      {"x >/dev/null", false, {}},
      {"x; y", false, {}},
      {"x && y", false, {}},
      {"x $HOME", false, {}},
      {"x *.arj", false, {}},
      {"x ?", false, {}},
      {"x \"a b\"", false, {}},
      {"x\ty", false, {}},
      {"x 'open", false, {}},
      {"x a\\ b", false, {}},
      {"x ~", false, {}},
      {"x #c", false, {}},
      {"set -- a.arj", true, {"set", "--", "a.arj"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    std::vector<std::string> words;
    EXPECT_EQ(SplitPlainCommand(c.command, words), c.plain);
    if (c.plain) {
      EXPECT_EQ(words, c.words);
    }
  }
}

// Each case runs once started directly (no COMSPEC) and once through
// /bin/sh: the codes must not tell the two apart.
TEST(RunCommandTest, SameCodesDirectAndThroughTheInterpreter) {
  ScopedTempDir tmp;
  WriteScript(tmp / "seven", "exit 7\n");
  WriteScript(tmp / "self-term", "kill -TERM $$\n");
  WriteFile(tmp / "no-hash-bang", "exit 6\n");
  std::filesystem::permissions(tmp / "no-hash-bang", std::filesystem::perms::owner_all);
  WriteFile(tmp / "not-executable", "#!/bin/sh\nexit 0\n");
  struct Case {
    std::string command;
    int code;
    bool direct;  // without COMSPEC
  } cases[] = {
      {tmp / "seven", 7, true},
      {"'" + (tmp / "seven") + "' a 'b c'", 7, true},
      {tmp / "self-term", 128 + SIGTERM, true},
      {tmp / "no-hash-bang", 6, false},
      {tmp / "not-executable", 126, true},
      {"no-such-program-here", 127, true},
      {"exit 3", 3, false},
      {"true; false", 1, false},
      {"kill -KILL $$", 255, false},
      {"A=1 " + (tmp / "seven"), 7, false},
  };
  for (const char* comspec : {static_cast<const char*>(nullptr), "/bin/sh"}) {
    test::ScopedEnv shell("COMSPEC", comspec);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(comspec ? "through /bin/sh: " : "direct: ") + c.command);
      RunOptions options;
      options.outputFile = tmp / "messages";
      RunResult result = RunCommand(std::string(kInterpreterSwitch) + c.command, options);
      EXPECT_EQ(result.code, c.code);
      EXPECT_EQ(result.direct, c.direct && !comspec);
    }
  }
  // A program that cannot be found is named, as the shell would.
  EXPECT_NE(ReadFile(tmp / "messages").find("no-such-program-here"), std::string::npos);
}

TEST(RunCommandTest, StatusSaysWhatHappened) {
  ScopedTempDir tmp;
  WriteScript(tmp / "seven", "exit 7\n");
  WriteScript(tmp / "self-term", "kill -TERM $$\n");
  test::ScopedEnv shell("COMSPEC", nullptr);
  RunResult r = RunCommand(" /C " + (tmp / "seven"));
  EXPECT_EQ(r.status, RunStatus::Exited);
  EXPECT_EQ(r.exitCode, 7);
  r = RunCommand(" /C " + (tmp / "self-term"));
  EXPECT_EQ(r.status, RunStatus::Signaled);
  EXPECT_EQ(r.signal, SIGTERM);
  r = RunCommand(" /C /no/such/program");
  EXPECT_EQ(r.status, RunStatus::NotStarted);
  {
    test::ScopedEnv missing("COMSPEC", (tmp / "missing").c_str());
    r = RunCommand(" /C exit 0");
    EXPECT_EQ(r.status, RunStatus::NotStarted);
    EXPECT_EQ(r.code, 255);
  }
}

TEST(RunCommandTest, StartsInTheFolderAndSendsOutputToTheFile) {
  ScopedTempDir tmp;
  std::filesystem::create_directories(tmp / "work dir");
  const PString before = GetCurrentFolder();
  for (const char* comspec : {static_cast<const char*>(nullptr), "/bin/sh"}) {
    SCOPED_TRACE(comspec ? "through /bin/sh" : "direct");
    test::ScopedEnv shell("COMSPEC", comspec);
    const std::string log = tmp / "log";
    WriteFile(log, "kept\n");
    RunOptions options;
    options.folder = tmp / "work dir";
    options.outputFile = log;
    // pwd -P and ls of a missing name: one line on each stream.
    RunResult r = RunCommand(" /C /bin/pwd", options);
    EXPECT_EQ(r.code, 0);
    r = RunCommand(" /C ls no-such-file", options);
    EXPECT_NE(r.code, 0);
    const std::string text = ReadFile(log);
    EXPECT_EQ(text.rfind("kept\n" + (tmp / "work dir") + "\n", 0), 0u) << text;
    EXPECT_NE(text.find("no-such-file"), std::string::npos) << text;
    EXPECT_EQ(GetCurrentFolder(), before);

    options.folder = tmp / "missing";
    EXPECT_EQ(RunCommand(" /C /bin/pwd", options).status, RunStatus::NoFolder);
  }
}

// A child that closes its output but runs on is waited for without
// spinning on the closed pipe. (An empty input is in the contract test.)
TEST(RunCommandTest, AClosedOutputIsWaitedForQuietly) {
  ScopedTempDir tmp;
  WriteScript(tmp / "closer", "exec >&-\nsleep 2\n");
  test::ScopedEnv shell("COMSPEC", nullptr);
  std::string output;
  RunOptions options;
  options.capturedOutput = &output;
  options.captureLimit = 1 << 20;
  const std::clock_t before = std::clock();
  RunResult r = RunCommand(" /C " + (tmp / "closer"), options);
  const double cpu = static_cast<double>(std::clock() - before) / CLOCKS_PER_SEC;
  EXPECT_EQ(r.code, 0);
  // Spinning would take most of a core for the two seconds.
  EXPECT_LT(cpu, 0.3);
}

TEST(RunCommandTest, TimeLimitEndsTheWholeGroup) {
  ScopedTempDir tmp;
  const std::string marker = tmp / "late";
  // The script ignores TERM, as does what it leaves behind: only the KILL
  // after the grace time ends them.
  WriteScript(tmp / "stubborn", "trap '' TERM\n(sleep 1; touch '" + marker + "') &\nsleep 20\n");
  WriteScript(tmp / "sleeper", "sleep 20\n");
  struct Case {
    std::string command;
    const char* comspec;
  } cases[] = {
      {tmp / "sleeper", nullptr},
      {tmp / "stubborn", nullptr},
      {tmp / "stubborn", "/bin/sh"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command + (c.comspec ? " through /bin/sh" : ""));
    test::ScopedEnv shell("COMSPEC", c.comspec);
    RunOptions options;
    options.timeLimitMs = 200;
    options.killGraceMs = 300;
    // A command that ran its twenty seconds out would have exited.
    RunResult r = RunCommand(" /C " + c.command, options);
    EXPECT_EQ(r.status, RunStatus::TimedOut);
    EXPECT_EQ(r.code, 255);
  }
  Delay(1200);
  EXPECT_FALSE(std::filesystem::exists(marker));
}

// A second signal kills every running command's group, with as many jobs
// as a run may have: none may be left running after the program ends.
TEST(RunCommandTest, EveryRunningCommandCanBeKilled) {
  ScopedTempDir tmp;
  constexpr int kCommands = 260;
  static_assert(kCommands < kMaxRunningCommands);
  WriteScript(tmp / "wait", "touch \"$1\"\nexec sleep 20\n");
  test::ScopedEnv shell("COMSPEC", nullptr);
  std::vector<RunStatus> status(kCommands, RunStatus::Exited);
  std::atomic<int> ended{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kCommands; ++i) {
    threads.emplace_back([&, i] {
      status[static_cast<std::size_t>(i)] =
          RunCommand(" /C " + (tmp / "wait") + " " + (tmp / ("started-" + std::to_string(i))))
              .status;
      ++ended;
    });
  }
  for (int i = 0; i < kCommands; ++i)
    while (!std::filesystem::exists(tmp / ("started-" + std::to_string(i))))
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // A command enters the table just after its start, which its script may
  // outrun: the kill is sent again until every command has ended. One the
  // table cannot hold is never killed, and sleeps its 20 seconds.
  while (ended.load() < kCommands) {
    detail::KillChildGroups();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < kCommands; ++i)
    EXPECT_EQ(status[static_cast<std::size_t>(i)], RunStatus::Signaled) << i;
}

TEST(RunCommandDeathTest, ChildGetsDefaultSignalsAndAnEmptyMask) {
  // "fast": the child shares the temporary folder made before the fork.
  GTEST_FLAG_SET(death_test_style, "fast");
  ScopedTempDir tmp;
  const std::string out = tmp / "status";
  EXPECT_EXIT(
      {
        std::signal(SIGPIPE, SIG_IGN);
        std::signal(SIGINT, SIG_IGN);
        InstallInterruptHandlers();
        RunOptions options;
        options.outputFile = out;
        RunResult r = RunCommand(" /C grep -E '^Sig(Blk|Ign)' /proc/self/status", options);
        if (!r.direct) std::_Exit(100);
        std::_Exit(r.code);
      },
      ::testing::ExitedWithCode(0), "");
  // Signals 32 and 33 belong to the C library, which keeps them ignored in
  // every child it starts; none of the classic ones may stay ignored.
  const std::string text = ReadFile(out);
  ASSERT_EQ(text.size(), 50u) << text;
  EXPECT_EQ(text.substr(0, 25), "SigBlk:\t0000000000000000\n") << text;
  EXPECT_EQ(std::stoull(text.substr(41, 8), nullptr, 16) & 0x7FFFFFFFull, 0u) << text;
}

// The child runs in a process group of its own, out of reach of a
// terminal's Ctrl-C: the program passes the interrupt on.
TEST(RunCommandDeathTest, InterruptIsPassedOnToTheChild) {
  // "fast": the child shares the temporary folder made before the fork.
  GTEST_FLAG_SET(death_test_style, "fast");
  ScopedTempDir tmp;
  // Started directly, the script's parent is this program; one process, so
  // no shell between its signal and its sleep.
  test::WriteFile(tmp / "interrupter", "#!/usr/bin/perl\nkill 2, getppid; sleep 20;\n");
  std::filesystem::permissions(tmp / "interrupter", std::filesystem::perms::owner_all);
  // One process too: a shell running a script catches the interrupt itself
  // and may start its sleep just after the signal went to its group, and
  // the sleep would then end only by the kill after the grace time.
  test::WriteFile(tmp / "sleeper", "#!/usr/bin/perl\nsleep 20;\n");
  std::filesystem::permissions(tmp / "sleeper", std::filesystem::perms::owner_all);
  EXPECT_EXIT(
      {
        test::ScopedEnv shell("COMSPEC", nullptr);
        InstallInterruptHandlers();
        RunResult r = RunCommand(" /C " + (tmp / "interrupter"));
        if (!r.direct || r.status != RunStatus::Signaled || r.signal != SIGINT) std::_Exit(1);
        if (InterruptSignal() != SIGINT) std::_Exit(2);
        // Once interrupted, a command started later is stopped at once.
        r = RunCommand(" /C " + (tmp / "sleeper"));
        if (r.status != RunStatus::Signaled || r.signal != SIGINT) std::_Exit(3);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(RunCommandDeathTest, ChildThatIgnoresTheInterruptIsKilledAGraceTimeLater) {
  // "fast": the child shares the temporary folder made before the fork.
  GTEST_FLAG_SET(death_test_style, "fast");
  ScopedTempDir tmp;
  WriteScript(tmp / "deaf", "trap '' INT\nkill -INT $PPID\nsleep 20\n");
  EXPECT_EXIT(
      {
        test::ScopedEnv shell("COMSPEC", nullptr);
        InstallInterruptHandlers();
        RunOptions options;
        options.killGraceMs = 300;
        RunResult r = RunCommand(" /C " + (tmp / "deaf"), options);
        if (r.status != RunStatus::Signaled || r.signal != SIGKILL) std::_Exit(1);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tulm::platform
