#pragma once

#include <cstdint>

namespace tulm {

// The run-time error numbers the program ends with; each is also the exit
// code.
enum RunErrorCode : int {
  kRunErrorDivisionByZero = 200,
  kRunErrorOutOfMemory = 203,
  kRunErrorRange = 213,  // an index past the end of a list
  kRunErrorAccessViolation = 216,
};

// Writes the run-time error report and ends the program; `where` is the
// address RunError was called from. This layer cannot reach the console, so
// the report is handed in from above, once, at start-up.
using RunErrorReport = void (*)(int code, std::uintptr_t where);
void SetRunErrorReport(RunErrorReport report);

// Ends the program with the run-time error report and the error number as
// exit code. Without a report handed in, it writes a bare line to the
// standard error stream instead.
[[noreturn]] void RunError(int code);

}  // namespace tulm
