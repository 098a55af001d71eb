#pragma once

#include <cstdint>

namespace tulm {

// The run-time error report on the console: "A bug #NNN, was founded at
// XXXX:XXXX." and where to report it, then the end of the program with the
// error number as exit code. Handed to SetRunErrorReport at start-up.
[[noreturn]] void WriteRunErrorReport(int code, std::uintptr_t where);

// Hands WriteRunErrorReport to RunError.
void UseRunErrorReport();

}  // namespace tulm
