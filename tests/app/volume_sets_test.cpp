/*
 * Checks which part a file name plays in a set of volumes, and which files follow the first of a
 * split set. The functions ask about neighbours through a callback, so the tests answer from a set
 * of names and need no files on disk.
 */
#include "app/volume_sets.h"

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tulm {
namespace {

// Each name in a folder that holds the others of its line.
TEST(VolumeRoleOf, ByTheNamesBesideIt) {
  struct Case {
    std::set<std::string> folder;
    std::string name;
    VolumeRole role;
  };
  // Numbers must agree in width: part2 does not follow part01, so that name is Single. A lone
  // part2, .r00 or .a01 is still Later, as its name shows that something came before, but a lone
  // .002 is Single. A name with nothing before its volume number belongs to no set.
  const Case cases[] = {
      {{"x.7z.001", "x.7z.002", "x.7z.003"}, "x.7z.001", VolumeRole::First},
      {{"x.7z.001", "x.7z.002", "x.7z.003"}, "x.7z.003", VolumeRole::Later},
      // One volume alone is an archive of its own.
      {{"x.7z.001"}, "x.7z.001", VolumeRole::Single},
      {{"LOG.002"}, "LOG.002", VolumeRole::Single},
      {{"x.000", "x.001"}, "x.000", VolumeRole::Single},
      {{"x.part1.rar", "x.part2.rar"}, "x.part1.rar", VolumeRole::First},
      {{"X.PART01.RAR", "X.PART02.RAR"}, "X.PART01.RAR", VolumeRole::First},
      {{"x.part01.rar", "x.part2.rar"}, "x.part01.rar", VolumeRole::Single},
      {{"x.part1.rar"}, "x.part1.rar", VolumeRole::Single},
      {{"x.part2.rar"}, "x.part2.rar", VolumeRole::Later},
      {{"x.rar", "x.r00"}, "x.rar", VolumeRole::First},
      {{"X.RAR", "X.R00"}, "X.RAR", VolumeRole::First},
      {{"x.rar"}, "x.rar", VolumeRole::Single},
      {{"x.r00"}, "x.r00", VolumeRole::Later},
      {{"x.arj", "x.a01"}, "x.arj", VolumeRole::First},
      {{"x.arj"}, "x.arj", VolumeRole::Single},
      {{"x.a01"}, "x.a01", VolumeRole::Later},
      {{"x.zip"}, "x.zip", VolumeRole::Single},
      {{".001", ".002"}, ".001", VolumeRole::Single},
      {{"part1.rar", "part2.rar"}, "part1.rar", VolumeRole::Single},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Answers only for paths in /d/, so a neighbour looked up without its folder would not be
    // found. The substr drops those three characters.
    auto exists = [&](const PString& path) {
      std::string p = path.str();
      return p.rfind("/d/", 0) == 0 && c.folder.contains(p.substr(3));
    };
    EXPECT_EQ(VolumeRoleOf(PString("/d/" + c.name), exists), c.role);
  }
}

// The volumes after a split set's first run as far as they have no gap; the
// set's name loses the volume number alone.
TEST(SplitVolumesAfter, RunUpToTheFirstGap) {
  // 004 is missing, so the run after x.7z.001 ends at 003 and 005 is left out.
  const std::set<std::string> folder = {"/d/x.7z.001", "/d/x.7z.002", "/d/x.7z.003", "/d/x.7z.005",
                                        "/d/y.001"};
  auto exists = [&](const PString& path) { return folder.contains(path.str()); };
  auto names = [&](const char* first) {
    std::vector<std::string> out;
    for (const PString& p : SplitVolumesAfter(PString(first), exists)) out.push_back(p.str());
    return out;
  };
  EXPECT_EQ(names("/d/x.7z.001"), (std::vector<std::string>{"/d/x.7z.002", "/d/x.7z.003"}));
  EXPECT_TRUE(names("/d/y.001").empty());
  // 002 is not a first volume, so it yields nothing although 003 exists.
  EXPECT_TRUE(names("/d/x.7z.002").empty());
  EXPECT_EQ(WithoutVolumeNumber(PString("/d/x.7z.001")).str(), "/d/x.7z");
}

}  // namespace
}  // namespace tulm
