#pragma once

// State and helpers that every build of the platform layer shares; only the
// platform files include this.

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace tulm::platform {

// The program's arguments as UTF-8 texts; entry 0 is the executable's real
// path once SetCommandLine has run.
std::vector<std::string>& CommandLineArguments();

// The buffer this thread's console text goes to, or nullptr.
std::string* ThreadConsoleBuffer();
// The buffer the output of this thread's commands goes to, or nullptr
// (the console).
std::string* CommandOutputBuffer();
// Tells the command about to start when echo is on.
void EchoCommand(std::string_view command);

// The signal the interrupt handlers recorded (0: none), which
// InterruptSignal reports, and whether a console write failed. Set in a
// handler, read by every thread.
namespace detail {
extern std::atomic<int> gInterrupt;
extern std::atomic<int> gConsoleFailed;
}  // namespace detail

// The current folder as the system tells it, of any length; "" when it
// cannot tell.
std::string CurrentFolderText();

// A whole path as PString, or "" when it does not fit: a cut path would
// name another file.
inline PString FitOrEmpty(const std::string& s) {
  return s.size() <= PString::kMax ? PString(s) : PString();
}

// Whether standard error goes where standard output goes (one terminal,
// file or pipe).
bool ErrorIsOutput();

// The clock a test pinned, if any.
std::optional<DateTime>& PinnedClock();

// Records that a console write failed (readerGone: nobody reads the
// console any more); each build keeps the state ConsoleFailed and
// InterruptSignal report.
void NoteConsoleFailure(bool readerGone);

// A system message as LastErrorText gives it: without the line end and
// the closing period some systems add.
inline std::string WithoutMessageEnd(std::string text) {
  while (!text.empty() &&
         (text.back() == '.' || text.back() == '\r' || text.back() == '\n' || text.back() == ' '))
    text.pop_back();
  return text;
}

// Only Latin letters: other bytes are parts of UTF-8 sequences, which a
// byte-wise case table would mix up.
inline unsigned char FoldAsciiCase(unsigned char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

}  // namespace tulm::platform
