#include "types/run_error.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace tulm {

namespace {

// Atomic because a fault handler may read it.
std::atomic<RunErrorReport> gReport{nullptr};

}  // namespace

void SetRunErrorReport(RunErrorReport report) {
  gReport.store(report);
}

// Not inlined, so the return address is the caller's own place.
[[noreturn, gnu::noinline]] void RunError(int code) {
  auto where =
      reinterpret_cast<std::uintptr_t>(__builtin_extract_return_addr(__builtin_return_address(0)));
  if (RunErrorReport report = gReport.load()) report(code, where);
  std::fprintf(stderr, "run-time error %d\n", code);
  std::_Exit(code);
}

}  // namespace tulm
