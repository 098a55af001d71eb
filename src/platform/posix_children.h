#pragma once

// The process groups of the commands now running, shared between the
// process start and the interrupt handlers of the POSIX build.

#include <string>

namespace tulm::platform::detail {

// Passes the signal on to every running command's group that has not had
// one yet. Safe inside a signal handler.
void ForwardToChildGroups(int sig);

// Kills every running command's group. Safe inside a signal handler.
void KillChildGroups();

// The buffer this thread's console text goes to, or nullptr.
std::string* ThreadConsoleBuffer();

}  // namespace tulm::platform::detail
