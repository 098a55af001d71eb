#pragma once

namespace tulm {

// Ends the program with the run-time error report and the error number as
// exit code: 203 out of memory, 213 an index past the end of a list.
[[noreturn]] void RunError(int code);
// The same report from a fault handler: written straight to the console
// and ended at once, with nothing that allocates, locks or flushes. Lines
// still in the console's buffer are lost rather than risked.
[[noreturn]] void RunErrorFromSignal(int code);

}  // namespace tulm
