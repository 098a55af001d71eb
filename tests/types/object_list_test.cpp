#include "types/object_list.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace tulm {
namespace {

// Records its own destruction, so tests can see who was destroyed and when.
struct Tracked {
  Tracked(int id, std::vector<int>* log) : Id(id), Log(log) {}
  virtual ~Tracked() { Log->push_back(Id); }
  int Id;
  std::vector<int>* Log;
};

TEST(ObjectListTest, DeltaOfZeroOrLessBecomesSixteen) {
  const struct { std::int32_t given, used; } cases[] = {{0, 16}, {-3, 16}, {16, 16}, {4, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    ObjectList<Tracked> list(c.given);
    EXPECT_EQ(list.Delta(), c.used);
  }
}

TEST(ObjectListTest, GrowsByDeltaAndKeepsInsertionOrder) {
  std::vector<int> log;
  {
    ObjectList<Tracked> list(0);
    EXPECT_EQ(list.Capacity(), 0);
    for (int i = 0; i < 16; ++i) list.Insert(std::make_unique<Tracked>(i, &log));
    EXPECT_EQ(list.Capacity(), 16);
    list.Insert(std::make_unique<Tracked>(16, &log));
    EXPECT_EQ(list.Capacity(), 32);
    ASSERT_EQ(list.Count(), 17);
    for (int i = 0; i < 17; ++i) EXPECT_EQ(list.At(i)->Id, i);
    EXPECT_TRUE(log.empty());
  }
  // The destructor frees what is left, each item once, in position order.
  std::vector<int> expected;
  for (int i = 0; i < 17; ++i) expected.push_back(i);
  EXPECT_EQ(log, expected);
}

// Appends stay cheap however long the list gets (a description file can
// have many thousands of lines); growing the store by a fixed delta moved
// every item on each growth and took tens of seconds here.
// The slots are counted by delta as designed while the store grows its own
// (geometric) way; a list of this size took seconds when the store grew by
// delta too. Timing it would make the test depend on the machine.
TEST(ObjectListTest, ManyAppendsKeepTheDesignedCapacity) {
  constexpr std::int32_t kItems = 200000;
  ObjectList<int> list(16);
  for (std::int32_t i = 0; i < kItems; ++i) list.Insert(std::make_unique<int>(i));
  ASSERT_EQ(list.Count(), kItems);
  EXPECT_EQ(*list.At(kItems - 1), kItems - 1);
  EXPECT_EQ(list.Capacity(), kItems);  // a multiple of the delta
}

TEST(ObjectListTest, FreeAllDestroysAndDeleteAllOnlyForgets) {
  std::vector<int> log;
  ObjectList<Tracked> list(16);
  list.FreeAll();  // empty: nothing happens
  EXPECT_EQ(list.Count(), 0);
  EXPECT_TRUE(log.empty());

  for (int i = 0; i < 3; ++i) list.Insert(std::make_unique<Tracked>(i, &log));
  list.FreeAll();
  EXPECT_EQ(log, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Capacity(), 0);

  log.clear();
  list.Insert(std::make_unique<Tracked>(7, &log));
  std::unique_ptr<Tracked> kept(list.At(0));  // takes ownership before DeleteAll
  list.DeleteAll();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_TRUE(log.empty());
  kept.reset();
  EXPECT_EQ(log, std::vector<int>{7});
}

TEST(ObjectListTest, FreeObjectDestroysOnceAndClears) {
  std::vector<int> log;
  std::unique_ptr<Tracked> none;
  FreeObject(none);
  EXPECT_EQ(none, nullptr);

  auto item = std::make_unique<Tracked>(5, &log);
  FreeObject(item);
  EXPECT_EQ(item, nullptr);
  FreeObject(item);
  EXPECT_EQ(log, std::vector<int>{5});
}

TEST(ObjectListDeathTest, IndexPastTheEndEndsWithRunError213) {
  std::vector<int> log;
  ObjectList<Tracked> list(16);
  EXPECT_EXIT(list.At(0), testing::ExitedWithCode(213), "");
  list.Insert(std::make_unique<Tracked>(1, &log));
  EXPECT_EXIT(list.At(1), testing::ExitedWithCode(213), "");
}

}  // namespace
}  // namespace tulm
