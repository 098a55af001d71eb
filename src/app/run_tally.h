#pragma once

#include <cstdint>
#include <string>

namespace tulm {

// What a run did with the archives it met, for the summary line. Bumped
// where the pipeline decides each archive's outcome; 64-bit, so archives of
// several GiB add up right.
struct RunTally {
  std::uint64_t Converted = 0;
  std::uint64_t Mistakes = 0;
  // Archives left alone on purpose: the new name was taken ("exists"), or
  // another process holds the archive.
  std::uint64_t PassedOver = 0;
  // Sizes of the converted archives before and after.
  std::uint64_t OldBytes = 0;
  std::uint64_t NewBytes = 0;

  void AddConverted(std::uint64_t oldSize, std::uint64_t newSize) {
    ++Converted;
    OldBytes += oldSize;
    NewBytes += newSize;
  }
  void AddMistake() { ++Mistakes; }
  void AddPassedOver() { ++PassedOver; }
};

// "12 converted, 1 mistake, 2 passed over; 3,481,022 -> 3,102,775 bytes".
std::string SummaryLine(const RunTally& tally);

// The number with a comma between each group of three digits.
std::string WithThousands(std::uint64_t n);

}  // namespace tulm
