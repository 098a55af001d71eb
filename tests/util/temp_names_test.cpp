#include "util/temp_names.h"

#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "test_support.h"
#include "util/random.h"

namespace tulm {
namespace {

namespace fs = std::filesystem;
using test::ScopedTempDir;
using test::WriteFile;

// The clock pinned to 2000-01-02 03:04:05.67 and the generator at its start,
// so the names are known: the first draw adds 0, the second 2056.
constexpr const char* kFirst = "c65992c3";
constexpr const char* kSecond = "c6599acb";

class TempNamesTest : public testing::Test {
 protected:
  void SetUp() override {
    savedState_ = RandomState();
    Pin(2000, 1, 2, 3, 4, 5, 67);
  }
  void TearDown() override {
    platform::SetClockForTesting(std::nullopt);
    SetRandomState(savedState_);
  }
  static void Pin(int year, int month, int day, int hour, int minute, int second, int hundredths) {
    platform::DateTime t;
    t.year = static_cast<std::uint16_t>(year);
    t.month = static_cast<std::uint16_t>(month);
    t.day = static_cast<std::uint16_t>(day);
    t.hour = static_cast<std::uint16_t>(hour);
    t.minute = static_cast<std::uint16_t>(minute);
    t.second = static_cast<std::uint16_t>(second);
    t.hundredths = static_cast<std::uint16_t>(hundredths);
    platform::SetClockForTesting(t);
    SetRandomState(0);
  }
  static std::string Folder(const ScopedTempDir& dir) {
    return dir.path().string() + platform::PathSeparator();
  }

 private:
  std::uint32_t savedState_ = 0;
};

TEST_F(TempNamesTest, StampsFromClockAndGenerator) {
  // Two names in the same hundredth differ through the generator.
  EXPECT_EQ(TimeStampName(), PString(kFirst));
  EXPECT_EQ(TimeStampName(), PString(kSecond));

  Pin(2026, 12, 31, 23, 59, 59, 99);
  EXPECT_EQ(TimeStampName(), PString("232f7fe3"));

  // A small value keeps its leading zeros.
  Pin(0, 0, 0, 0, 0, 0, 5);
  EXPECT_EQ(TimeStampName(), PString("00000005"));
  EXPECT_EQ(TimeStampName(), PString("0000080d"));
}

TEST_F(TempNamesTest, FolderNameSkipsExistingFoldersOnly) {
  ScopedTempDir dir;
  const std::string folder = Folder(dir);
  const std::string sep(1, platform::PathSeparator());

  EXPECT_EQ(TempFolderName(PString(folder)), PString(std::string(kFirst) + ".tmp" + sep));

  Pin(2000, 1, 2, 3, 4, 5, 67);
  fs::create_directory(folder + kFirst + ".tmp");
  EXPECT_EQ(TempFolderName(PString(folder)), PString(std::string(kSecond) + ".tmp" + sep));

  // A file bearing the drawn name does not make it draw again.
  ScopedTempDir other;
  WriteFile(other / (std::string(kFirst) + ".tmp"), "x");
  Pin(2000, 1, 2, 3, 4, 5, 67);
  EXPECT_EQ(TempFolderName(PString(Folder(other))), PString(std::string(kFirst) + ".tmp" + sep));
}

TEST_F(TempNamesTest, FileNameSkipsExistingFilesAndMakesTheFolder) {
  ScopedTempDir dir;
  const std::string sep(1, platform::PathSeparator());
  const std::string folder = Folder(dir) + "sub" + sep + "deeper" + sep;

  EXPECT_EQ(TempFileName(PString(folder)), PString(folder + kFirst + ".tmp"));
  EXPECT_TRUE(fs::is_directory(folder));

  Pin(2000, 1, 2, 3, 4, 5, 67);
  WriteFile(folder + kFirst + ".tmp", "taken");
  EXPECT_EQ(TempFileName(PString(folder)), PString(folder + kSecond + ".tmp"));
}

// The name checked is the one the archiver will create, extension and all.
TEST_F(TempNamesTest, FileNameIsCheckedWithItsOwnExtension) {
  ScopedTempDir dir;
  const std::string folder = Folder(dir);
  WriteFile(folder + kFirst + ".zip", "another run's archive");
  EXPECT_EQ(TempFileName(PString(folder), "zip"), PString(folder + kSecond + ".zip"));
}

// The work folder is made by an exclusive create: whatever stands under the
// drawn name (a folder made a moment ago by another run, or a file), the
// next name is taken, and what stood there is left alone.
TEST_F(TempNamesTest, WorkFolderIsMadeNewOrNotAtAll) {
  ScopedTempDir dir;
  const std::string folder = Folder(dir);
  const std::string sep(1, platform::PathSeparator());
  WriteFile(folder + kFirst + ".tmp", "x");
  EXPECT_EQ(MakeWorkFolder(PString(folder)), PString(folder + kSecond + ".tmp" + sep));
  EXPECT_TRUE(fs::is_directory(folder + kSecond + ".tmp"));
  EXPECT_EQ(test::ReadFile(folder + kFirst + ".tmp"), "x");

  // A folder that cannot hold one gives nothing, and says which name it
  // tried and the system's reason.
  WriteFile(folder + "file", "f");
  for (const std::string& parent : {folder + "missing", folder + "file"}) {
    SCOPED_TRACE(parent);
    Pin(2000, 1, 2, 3, 4, 5, 67);
    WorkFolderFailure failure;
    EXPECT_EQ(MakeWorkFolder(PString(parent + sep), &failure), PString());
    EXPECT_EQ(failure.path, PString(parent + sep + kFirst + ".tmp"));
    EXPECT_FALSE(failure.reason.empty());
  }
}

// Runs started in the same hundredth of a second (a nested run and its
// parent, parallel runs) still draw different names.
TEST_F(TempNamesTest, EachProcessDrawsItsOwnNames) {
  std::set<std::string> names;
  for (std::uint32_t process : {100u, 101u, 4242u, 4243u}) {
    Pin(2000, 1, 2, 3, 4, 5, 67);
    RandomizeForProcess(process);
    names.insert(TimeStampName().str());
  }
  EXPECT_EQ(names.size(), 4u);
}

TEST(WorkFolderNameTest, EightHexDigitsAndTmp) {
  struct Case {
    const char* name;
    bool work;
  } cases[] = {
      {"0a1b2c3d.tmp", true},
      {"0A1B2C3D.TMP", true},
      {"c65992c3.Tmp", true},
      {"0a1b2c3.tmp", false},
      {"0a1b2c3d0.tmp", false},
      {"0a1b2c3g.tmp", false},
      {"0a1b2c3d.tmpx", false},
      {"0a1b2c3d.tm", false},
      {"0a1b2c3d_tmp", false},
      {"games", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsWorkFolderName(PString(c.name)), c.work);
  }
}

TEST_F(TempNamesTest, FolderTooLongForTheNameEndsAtOnce) {
  // An existing folder whose path takes all 255 characters: a cut path would
  // name that folder itself and the search would never end.
  ScopedTempDir dir;
  const std::string sep(1, platform::PathSeparator());
  std::string folder = Folder(dir);
  folder += std::string(PString::kMax - folder.size() - 1, 'f') + sep;
  ASSERT_EQ(folder.size(), PString::kMax);
  fs::create_directories(folder);

  EXPECT_EQ(TempFolderName(PString(folder)), PString(std::string(kFirst) + ".tmp" + sep));
  EXPECT_EQ(TempFileName(PString(folder)), PString());
}

}  // namespace
}  // namespace tulm
