#pragma once

#include <cstdint>

namespace tulm {

// The run-time error report on the console: "A bug #NNN, was founded at
// XXXX:XXXX." and where to report it, then the end of the program with the
// error number as exit code. Handed to SetRunErrorReport at start-up.
[[noreturn]] void WriteRunErrorReport(int code, std::uintptr_t where);

// The same report from a fault handler (see InstallFaultHandlers): written
// straight to the console and ended at once, with nothing that allocates,
// locks or flushes. Lines still in the console's buffer are lost rather
// than risked.
[[noreturn]] void WriteFaultReport(int code);

// Hands WriteRunErrorReport to RunError.
void UseRunErrorReport();

}  // namespace tulm
