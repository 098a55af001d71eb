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

// Whatever makes the exit code 2 shows in the line: a list not written back
// among the counts, and what the nested runs did as a part of its own.
TEST(SummaryLine, ListsNotWrittenAndInsideArchives) {
  RunTally own;
  own.AddConverted(1000, 900);
  own.ListsNotWritten = 1;
  RunTally inside;
  inside.Converted = 3;
  inside.PassedOver = 1;
  EXPECT_TRUE(own.Failed());
  EXPECT_FALSE(inside.Failed());
  EXPECT_EQ(SummaryLine(own, &inside),
            "1 converted, 0 mistakes, 0 passed over, 1 description file not written back; "
            "1,000 -> 900 bytes; inside archives: 3 converted, 0 mistakes, 1 passed over");
  inside.AddMistake();
  inside.ListsNotWritten = 2;
  EXPECT_TRUE(inside.Failed());
  EXPECT_EQ(SummaryLine(RunTally(), &inside),
            "0 converted, 0 mistakes, 0 passed over; 0 -> 0 bytes; inside archives: 3 converted, "
            "1 mistake, 1 passed over, 2 description files not written back");
  // The seconds taken close the line, rounded.
  EXPECT_EQ(SummaryLine(RunTally(), nullptr, 12499),
            "0 converted, 0 mistakes, 0 passed over; 0 -> 0 bytes; 12 s");
}

// A nested run's report reads back as written, and nothing else reads at
// all: the outer run must not count what it cannot trust.
TEST(NestedReport, ReadsBackOnlyWhatWasWritten) {
  RunTally sent;
  sent.Converted = 12;
  sent.Mistakes = 1;
  sent.PassedOver = 3;
  sent.ListsNotWritten = 4;
  sent.ReportLinesNotWritten = 5;
  const std::string text = NestedReportText(sent);
  RunTally read;
  ASSERT_TRUE(ParseNestedReport(text, read));
  EXPECT_EQ(read.Converted, 12u);
  EXPECT_EQ(read.Mistakes, 1u);
  EXPECT_EQ(read.PassedOver, 3u);
  EXPECT_EQ(read.ListsNotWritten, 4u);
  EXPECT_EQ(read.ReportLinesNotWritten, 5u);
  const std::string bad[] = {
      "",
      text.substr(0, text.size() - 1),
      text + "5\n",
      "tulm nested run 2\n1 0 0 0 0\n",
      "tulm nested run 1\n1 0 0 0\n",
      "tulm nested run 1\n1 -1 0 0 0\n",
      "tulm nested run 1\n1  0 0 0 0\n",
      "tulm nested run 1\n99999999999999999999 0 0 0 0\n",
  };
  for (const std::string& t : bad) {
    SCOPED_TRACE(t);
    EXPECT_FALSE(ParseNestedReport(t, read));
  }
}

}  // namespace
}  // namespace tulm
