#pragma once

#include <cstdint>
#include <string>
#include <string_view>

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
  // Description files whose renames could not be written back, each
  // counted once, as it is reported.
  std::uint64_t ListsNotWritten = 0;
  // Lines of the --report file that could not be written.
  std::uint64_t ReportLinesNotWritten = 0;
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
  // Whatever makes the run's exit code 2.
  bool Failed() const { return Mistakes > 0 || ListsNotWritten > 0 || ReportLinesNotWritten > 0; }
  RunTally& operator+=(const RunTally& other);
};

// "12 converted, 1 mistake, 2 passed over; 3,481,022 -> 3,102,775 bytes",
// with ", 1 description file not written back" after the counts when a list
// failed (", 1 report line not written" when the report's file did), and, when nested runs
// reported, "; inside archives: " and their counts.
// With elapsedMs, the seconds the run took close it ("; 12 s").
std::string SummaryLine(const RunTally& tally, const RunTally* inside = nullptr,
                        std::int64_t elapsedMs = -1);

// The number with a comma between each group of three digits.
std::string WithThousands(std::uint64_t n);

// How a nested run hands its counts to the run that started it (through a
// file that run names): the text, and reading it back. A text that is not
// exactly such a report reads as false.
std::string NestedReportText(const RunTally& tally);
[[nodiscard]] bool ParseNestedReport(std::string_view text, RunTally& tally);

}  // namespace tulm
