#pragma once

#include <cstdint>

namespace tulm {

// The program's pseudo-random generator: a 32-bit state starting at 0; a
// draw for range n sets state := state * 134775813 + 1 (mod 2^32) and
// gives (state * n) / 2^32.
std::uint32_t Random(std::uint32_t range);
void SetRandomState(std::uint32_t state);
std::uint32_t RandomState();
// Reseeds from the clock as @Random does.
void RandomizeFromClock();
// Reseeds from the clock and the process number, so runs started at the
// same moment still draw different names.
void RandomizeForProcess(std::uint32_t processId);

}  // namespace tulm
