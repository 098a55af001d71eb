#include "app/run_tally.h"

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

namespace tulm {
namespace {

TEST(WithThousands, GroupsOfThree) {
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0"},
      {999, "999"},
      {1000, "1,000"},
      {3481022, "3,481,022"},
      {UINT64_MAX, "18,446,744,073,709,551,615"},
  };
  for (const auto& [n, text] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(WithThousands(n), text);
  }
}

TEST(SummaryLine, CountsAndBytesBeyondFourGiB) {
  RunTally tally;
  EXPECT_EQ(SummaryLine(tally), "0 converted, 0 mistakes, 0 passed over; 0 -> 0 bytes");
  const std::uint64_t fiveGiB = 5ull << 30;
  tally.AddConverted(fiveGiB, fiveGiB - 1000);
  tally.AddConverted(fiveGiB, fiveGiB);
  tally.AddMistake();
  tally.AddPassedOver();
  tally.AddPassedOver();
  EXPECT_EQ(SummaryLine(tally),
            "2 converted, 1 mistake, 2 passed over; 10,737,418,240 -> 10,737,417,240 bytes");
}

}  // namespace
}  // namespace tulm
