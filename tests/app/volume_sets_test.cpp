#include "app/volume_sets.h"

#include <set>
#include <string>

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
    auto exists = [&](const PString& path) {
      std::string p = path.str();
      return p.rfind("/d/", 0) == 0 && c.folder.contains(p.substr(3));
    };
    EXPECT_EQ(VolumeRoleOf(PString("/d/" + c.name), exists), c.role);
  }
}

}  // namespace
}  // namespace tulm
