// What ends a run's waits and commands, kept by every build: the interrupt
// the handlers record, and EndRunningCommands.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/platform.h"
#include "platform/platform_common.h"
#include "platform/platform_test_support.h"
#include "test_support.h"

namespace tulm::platform {
namespace {

using test::ScopedTempDir;
using test::WriteFile;

// The interrupt the handlers record for a first Ctrl-C, for the life of
// the object.
class ScopedInterrupt {
 public:
  ScopedInterrupt() { detail::gInterrupt = 2; }
  ~ScopedInterrupt() { detail::gInterrupt = 0; }
  ScopedInterrupt(const ScopedInterrupt&) = delete;
  ScopedInterrupt& operator=(const ScopedInterrupt&) = delete;
};

// Another program's lock on a description file never holds up Ctrl-C: the
// wait for it ends with the run. Should it not, the holder lets go after a
// while, and the waiter's answer shows it.
TEST(RunEndingTest, ALockWaitEndsAtAnInterrupt) {
  ScopedTempDir dir;
  const PString path(dir / "files.bbs");
  WriteFile(dir / "files.bbs", "x");
  FileLock held, waiting;
  ASSERT_EQ(held.Lock(path, false), FileLock::Result::Locked);

  std::mutex mutex;
  std::condition_variable answered;
  bool done = false;
  FileLock::Result result = FileLock::Result::Locked;
  std::thread waiter([&] {
    FileLock::Result got = waiting.Lock(path, true);
    std::lock_guard<std::mutex> lock(mutex);
    result = got;
    done = true;
    answered.notify_all();
  });
  // Let it wait; an interrupt that came before the wait began ends it too.
  Delay(100);
  {
    ScopedInterrupt interrupt;
    std::unique_lock<std::mutex> lock(mutex);
    if (!answered.wait_for(lock, std::chrono::seconds(20), [&] { return done; })) {
      lock.unlock();
      held.Release();
    }
  }
  waiter.join();
  EXPECT_EQ(result, FileLock::Result::Interrupted);
  EXPECT_FALSE(waiting.Held());
}

constexpr const char* kRoleVariable = "TULM_TEST_ENDING_ROLE";
constexpr const char* kMarkerVariable = "TULM_TEST_ENDING_MARKER";
constexpr const char* kEndingTest = "RunEndingTest.NothingStartsOnceTheRunIsEnding";

std::string OwnTestCommand() {
  return QuoteArgument(test::OwnProgram().string()) + " --gtest_filter=" + kEndingTest;
}

// The part that runs in a child of its own (nothing starts there once the
// commands were ended): its exit code says what went wrong.
int EndCommandsAndStartMore(const std::string& marker) {
  // The late command sleeps a minute: sleep(1) on POSIX, this program on
  // Windows, where no interpreter word waits without a console.
  const std::string sleeper = OnThisSystem<std::string>("sleep 60", OwnTestCommand());
  const std::string toucher = OnThisSystem<std::string>("touch " + QuoteArgument(marker),
                                                        "echo x> " + QuoteArgument(marker));
  test::ScopedEnv role(kRoleVariable, "sleep");
  RunResult late;
  std::thread worker([&late, &sleeper] {
    // Started while the main thread ends the commands: ended at once, not
    // after its minute.
    RunOptions quiet;
    std::string output;
    quiet.capturedOutput = &output;
    late = RunCommand(std::string(kInterpreterSwitch) + sleeper, quiet);
  });
  EndRunningCommands();
  const RunResult after = RunCommand(std::string(kInterpreterSwitch) + toucher);
  worker.join();
  if (after.status != RunStatus::NotStarted) return 2;
  // A command that slept its minute out would have exited with 0.
  const bool endedEarly = late.status == RunStatus::NotStarted ||
                          late.status == RunStatus::Signaled ||
                          (late.status == RunStatus::Exited && late.exitCode != 0);
  return endedEarly ? 0 : 3;
}

// Once the run is ending, a worker that was about to start its next
// command starts none, and one it started in that moment is ended at once
// instead of running to its time limit.
TEST(RunEndingTest, NothingStartsOnceTheRunIsEnding) {
  const std::string role = GetEnv(kRoleVariable);
  if (role == "sleep") {
    std::this_thread::sleep_for(std::chrono::seconds(60));
    return;
  }
  if (role == "ending") std::exit(EndCommandsAndStartMore(GetEnv(kMarkerVariable)));

  ScopedTempDir tmp;
  const std::string marker = (tmp.path() / "started").string();
  // Commands go through the default interpreter, as a run's do.
  std::optional<test::ScopedEnv> shell;
  if (!kWindowsBuild) shell.emplace("COMSPEC", nullptr);
  test::ScopedEnv childRole(kRoleVariable, "ending");
  test::ScopedEnv childMarker(kMarkerVariable, marker.c_str());
  std::string output;
  RunOptions options;
  options.capturedOutput = &output;
  const RunResult r = RunCommand(std::string(kInterpreterSwitch) + OwnTestCommand(), options);
  EXPECT_EQ(r.status, RunStatus::Exited) << output;
  EXPECT_EQ(r.exitCode, 0) << output;
  EXPECT_FALSE(test::fs::exists(marker));
}

}  // namespace
}  // namespace tulm::platform
