/*
 * Passes each CommandRunner call unchanged to the matching platform function, keeping no state of
 * its own.
 */
#include "archivers/command_runner.h"

namespace tulm {

platform::RunResult PlatformCommandRunner::Run(std::string_view params,
                                               const platform::RunOptions& options) {
  return platform::RunCommand(params, options);
}

int PlatformCommandRunner::Interpret(std::string_view params) {
  return platform::RunInterpreter(params);
}

void PlatformCommandRunner::SetThreadOutput(std::string* buffer) {
  platform::SetThreadCommandOutput(buffer);
}

void PlatformCommandRunner::EndAll() {
  platform::EndRunningCommands();
}

CommandRunner& PlatformRunner() {
  // Made on the first call, which C++ guards between threads; callers may keep the reference while
  // the program runs.
  static PlatformCommandRunner runner;
  return runner;
}

}  // namespace tulm
