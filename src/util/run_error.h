#pragma once

namespace tulm {

// Ends the program with the run-time error report and the error number as
// exit code: 203 out of memory, 213 an index past the end of a list.
[[noreturn]] void RunError(int code);

}  // namespace tulm
