#pragma once

// The console events of the Windows build, by the numbers Windows gives
// them, for the handler and for the tests that call it as Windows would.
// Only the Windows platform files and their tests include this.

namespace tulm::platform::detail {

inline constexpr unsigned long kConsoleCtrlC = 0;
inline constexpr unsigned long kConsoleBreak = 1;
inline constexpr unsigned long kConsoleClose = 2;
inline constexpr unsigned long kConsoleLogoff = 5;
inline constexpr unsigned long kConsoleShutdown = 6;

// What the console handler does with an event: a first one records the
// interrupt (Ctrl-C and Ctrl-Break as SIGINT, the others as SIGTERM), a
// second one ends the program at once. For a closed console, a logoff or a
// shutdown, after which Windows ends the process as soon as the handler
// returns, the running commands are ended at once and the call never
// returns: the run removes its work folder, writes its lists and ends
// itself meanwhile.
void HandleConsoleEvent(unsigned long event);

}  // namespace tulm::platform::detail
