#pragma once

#include <string>
#include <string_view>

#include "platform/platform.h"

namespace tulm {

// Starts the commands of a run: the archivers' templates, the scans and the
// nested run. The program hands every one to the platform; a test hands
// them to a stand-in that decides what each command does, so the
// pipeline's own decisions can be checked without starting a process.
class CommandRunner {
 public:
  CommandRunner() = default;
  virtual ~CommandRunner() = default;
  CommandRunner(const CommandRunner&) = delete;
  CommandRunner& operator=(const CommandRunner&) = delete;

  // Runs a parameter text that begins with " /C " as platform::RunCommand
  // does: in options.folder, within options.timeLimitMs, its standard
  // output into options.capturedOutput when that is set, else where
  // SetThreadOutput sends it.
  [[nodiscard]] virtual platform::RunResult Run(std::string_view params,
                                                const platform::RunOptions& options) = 0;
  // Runs a parameter text always through the interpreter, and gives its
  // code (platform::RunInterpreter): for the nested run, which is this
  // program again.
  [[nodiscard]] virtual int Interpret(std::string_view params) = 0;
  // Sends what the commands this thread starts write into buffer; nullptr:
  // where this thread's console text goes.
  virtual void SetThreadOutput(std::string* buffer) = 0;
  // Ends every command under way; from then on none starts.
  virtual void EndAll() = 0;
};

// The program's runner: every command is a process the platform starts,
// and an interruption reaches it there.
class PlatformCommandRunner final : public CommandRunner {
 public:
  [[nodiscard]] platform::RunResult Run(std::string_view params,
                                        const platform::RunOptions& options) override;
  [[nodiscard]] int Interpret(std::string_view params) override;
  void SetThreadOutput(std::string* buffer) override;
  void EndAll() override;
};

// The one platform runner, which types are given until told otherwise.
CommandRunner& PlatformRunner();

}  // namespace tulm
