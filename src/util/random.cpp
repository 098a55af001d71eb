#include "util/random.h"

#include <mutex>

#include "platform/platform.h"

namespace tulm {

namespace {
std::uint32_t state = 0;
// Work folder names are drawn from several threads when jobs run.
std::mutex stateMutex;
}  // namespace

std::uint32_t Random(std::uint32_t range) {
  std::lock_guard<std::mutex> lock(stateMutex);
  state = state * 134775813u + 1u;
  return static_cast<std::uint32_t>((static_cast<std::uint64_t>(state) * range) >> 32);
}

void SetRandomState(std::uint32_t s) {
  std::lock_guard<std::mutex> lock(stateMutex);
  state = s;
}
std::uint32_t RandomState() {
  std::lock_guard<std::mutex> lock(stateMutex);
  return state;
}

void RandomizeFromClock() {
  platform::DateTime t = platform::Now();
  std::lock_guard<std::mutex> lock(stateMutex);
  state = ((static_cast<std::uint32_t>(t.second) * 256u + t.hundredths) << 16) +
          (static_cast<std::uint32_t>(t.hour) * 256u + t.minute);
}

void RandomizeForProcess(std::uint32_t processId) {
  RandomizeFromClock();
  std::lock_guard<std::mutex> lock(stateMutex);
  // Knuth's multiplicative hash spreads neighbouring numbers apart.
  state ^= processId * 2654435761u;
}

}  // namespace tulm
