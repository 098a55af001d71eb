/*
 * Checks the generator's exact sequence from a known state, since a change in the arithmetic would
 * alter later draws, and then its range over many draws. The state is shared by all callers, so
 * the fixture saves it before a test and restores it afterwards.
 */
#include "util/random.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace tulm {
namespace {

class RandomTest : public testing::Test {
 protected:
  void SetUp() override { saved_ = RandomState(); }
  void TearDown() override { SetRandomState(saved_); }

 private:
  std::uint32_t saved_ = 0;
};

TEST_F(RandomTest, SequenceFromStateZero) {
  struct Case {
    std::uint32_t range;
    std::vector<std::uint32_t> draws;
  };
  // Worked out by hand from state := state * 134775813 + 1 and
  // draw := state * range / 2^32.
  const Case cases[] = {
      {65535, {0, 2056, 56428, 13276}},
      {255, {0, 8, 219, 51, 69}},
      {1, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.range);
    SetRandomState(0);
    std::vector<std::uint32_t> got;
    for (std::size_t i = 0; i < c.draws.size(); ++i) got.push_back(Random(c.range));
    EXPECT_EQ(got, c.draws);
  }
  SetRandomState(0);
  Random(65535);
  Random(65535);
  // Two draws take the state from 0 to 1 to 134775814, whatever the range.
  EXPECT_EQ(RandomState(), 134775814u);
}

TEST_F(RandomTest, DrawsStayBelowTheRange) {
  SetRandomState(0xFFFFFFFFu);
  std::uint32_t highest = 0;
  for (int i = 0; i < 10000; ++i) {
    std::uint32_t d = Random(65535);
    ASSERT_LT(d, 65535u);
    if (d > highest) highest = d;
  }
  // Rules out a generator that passes the bound by staying low.
  EXPECT_GT(highest, 65000u);
}

}  // namespace
}  // namespace tulm
