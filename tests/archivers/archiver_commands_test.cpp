#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archivers/archiver_def.h"
#include "fake_archiver.h"
#include "platform/platform.h"
#include "test_support.h"

namespace tulm {
namespace {

using test::FakeArchiver;
using test::ScopedTempDir;
namespace fs = std::filesystem;

bool TreeHas(const fs::path& root, const std::string& name) {
  for (const std::string& entry : test::ListTree(root)) {
    if (fs::path(entry).filename() == name) return true;
  }
  return false;
}

TEST(ArchiverCommandsTest, BuildsTheExactCommandLine) {
  struct Case {
    const char* templ;
    const char* name;
    bool withFileName;
    const char* expected;
  } cases[] = {
      {"unp x @ArcName @FileName", "/in/a.zip", true, " /C unp x /in/a.zip '*.*'"},
      {"unp x @ArcName @FileName", "/in/old one.arj", true, " /C unp x '/in/old one.arj' '*.*'"},
      {"unp x @ArcName", "/in/it's.zip", true, " /C unp x '/in/it'\\''s.zip'"},
      {"unp x @ArcName", "/in/$(rm x).zip", true, " /C unp x '/in/$(rm x).zip'"},
      {"unp x @ArcName", "-rf.zip", true, " /C unp x ./-rf.zip"},
      // Names inside the archive's name are not expanded again.
      {"unp x @arcname", "/in/a@FileName.zip", true, " /C unp x /in/a@FileName.zip"},
      {"unp x @ArcName", "/in/b@UpStr{c}.zip", true, " /C unp x '/in/b@UpStr{c}.zip'"},
      {"unp x @ArcName", "/in/c@@upstr{d}.zip", true, " /C unp x '/in/c@@upstr{d}.zip'"},
      // The test template gets no @FileName; built-ins still work.
      {"t @ArcName @FileName", "/in/a.zip", false, " /C t /in/a.zip @FileName"},
      {"@UpStr{t} @ArcName", "/in/a.zip", false, " /C T /in/a.zip"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PString params;
    ASSERT_TRUE(BuildCommand(c.templ, c.name, c.withFileName, params));
    EXPECT_EQ(params.str(), c.expected);
  }
}

// A name can neither add a command nor change the archiver's arguments.
TEST(ArchiverCommandsTest, ArchiverGetsTheNameAsOneArgument) {
  ScopedTempDir dir;
  FakeArchiver fake(dir.path(), "unp");
  ArchiverDef def("zip", "", fake.Path() + " x @ArcName @FileName", "", "");
  const std::string names[] = {
      dir / "a.zip",
      dir / "old one.zip",
      dir / "it's.zip",
      dir / "$(touch MARK).zip",
      dir / "a;touch MARK;.zip",
      dir / "`touch MARK`.zip",
      dir / "a|touch MARK&&touch MARK>x.zip",
      dir / "a@FileName.zip",
      dir / "b@UpStr{touch MARK}.zip",
  };
  // A name with a dot in the work folder, which an unquoted *.* would become.
  test::WriteFile(dir / "w/x.txt", "");
  const PString home = platform::GetCurrentFolder();
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    fake.Forget();
    def.SetFileName(PString(name));
    const std::string work = dir / "w";
    EXPECT_EQ(def.Extract(PString(work)).Code(), 0);
    EXPECT_EQ(fake.Args(), (std::vector<std::string>{"x", name, "*.*"}));
    EXPECT_EQ(fake.Folder(), fs::canonical(work).string());
    EXPECT_EQ(platform::GetCurrentFolder(), home);
    EXPECT_FALSE(TreeHas(dir.path(), "MARK"));
  }

  // A relative name that looks like an option is passed as a path.
  fake.Forget();
  def.SetFileName("-rf.zip");
  EXPECT_EQ(def.Extract(PString(dir / "w")).Code(), 0);
  EXPECT_EQ(fake.Args(), (std::vector<std::string>{"x", "./-rf.zip", "*.*"}));
}

// Quoting comes before the template's functions run. A function that cuts
// or changes a quoted name could open its quotes, so such a command is not
// built; functions that leave the name whole, or get a plain name, still work.
TEST(ArchiverCommandsTest, FunctionsCannotOpenTheQuotesOfAName) {
  struct Case {
    const char* templ;
    const char* name;
    const char* expected;  // nullptr: refused
  } cases[] = {
      {"x @Pad{LEFT|_|1|@ArcName}", "/t/a}; touch MARK #", nullptr},
      {"x @Pad{LEFT|_|16|@ArcName}", "/t/a\ntouch MARK #", nullptr},
      {"x @UpStr{@ArcName}", "/t/old one.zip", nullptr},
      {"x @ArcName @LoStr{@ArcName}", "/t/Old one.zip", nullptr},
      {"x @UpStr{@ArcName}", "/t/a.zip", " /C x /T/A.ZIP"},
      {"x @Pad{RIGHT|_|18|@ArcName}", "/t/old one.zip", " /C x '/t/old one.zip'__"},
      {"@UpStr{x} @ArcName @ArcName", "/t/a b", " /C X '/t/a b' '/t/a b'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PString params;
    EXPECT_EQ(BuildCommand(c.templ, c.name, false, params), c.expected != nullptr);
    EXPECT_EQ(params.str(), c.expected ? c.expected : "");
  }

  // Run for real: refused, and nothing of the name is run.
  ScopedTempDir dir;
  const std::string templ = "cd " + test::ShellQuote(dir.path()) + "; : @Pad{LEFT|_|1|@ArcName}";
  ArchiverDef def("zip", "", templ, templ, templ);
  def.SetFileName(PString(dir / "a}; touch MARK #"));
  EXPECT_EQ(def.Extract(PString(dir / "w")).Code(), kCommandTooLong);
  EXPECT_EQ(def.Test().Code(), kCommandTooLong);
  EXPECT_FALSE(fs::exists(dir / "MARK"));
}

TEST(ArchiverCommandsTest, ExtractAndAddRunInTheWorkFolderMadeWithItsParents) {
  ScopedTempDir dir;
  FakeArchiver fake(dir.path(), "arc");
  const std::string templ = fake.Path() + " @ArcName";
  ArchiverDef def("zip", "", templ, templ, templ);
  def.SetFileName(PString(dir / "a.zip"));
  const PString home = platform::GetCurrentFolder();

  struct Case {
    bool add;
    std::string folder;
    std::string expected;
  } cases[] = {
      {false, dir / "new/deep/w1", dir / "new/deep/w1"},
      {false, dir / "new/deep/w2/", dir / "new/deep/w2"},
      {true, dir / "p/w3", dir / "p/w3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    fake.Forget();
    EXPECT_EQ(c.add ? def.Add(PString(c.folder)).Code() : def.Extract(PString(c.folder)).Code(), 0);
    EXPECT_TRUE(fs::is_directory(c.expected));
    EXPECT_EQ(fake.Folder(), fs::canonical(c.expected).string());
    EXPECT_EQ(platform::GetCurrentFolder(), home);
  }

  // Test runs where the program stands.
  fake.Forget();
  EXPECT_EQ(def.Test().Code(), 0);
  EXPECT_EQ(fake.Folder(), fs::canonical(home.str()).string());
}

TEST(ArchiverCommandsTest, ExitCodesComeThroughAndTheFolderIsRestored) {
  ScopedTempDir dir;
  const PString home = platform::GetCurrentFolder();
  struct Case {
    const char* templ;
    int code;
  } cases[] = {
      {"exit 0", 0},
      {"exit 7", 7},
      {"exit 200", 200},
      // An archiver's own 66 and 254 are failures like any other code, not
      // "nothing to run" or "too long".
      {"exit 66", 66},
      {"exit 254", 254},
      // A child killed by a signal.
      {"kill -9 $$", 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.templ);
    ArchiverDef def("zip", "", c.templ, c.templ, c.templ);
    def.SetFileName(PString(dir / "a.zip"));
    const ArchiverResult expected = ArchiverResult::Exited(c.code);
    EXPECT_TRUE(def.Extract(PString(dir / "w")) == expected);
    EXPECT_EQ(platform::GetCurrentFolder(), home);
    EXPECT_TRUE(def.Add(PString(dir / "w")) == expected);
    EXPECT_EQ(platform::GetCurrentFolder(), home);
    const ArchiverResult test = def.Test();
    EXPECT_TRUE(test == expected);
    EXPECT_EQ(test.Succeeded(), c.code == 0);
    EXPECT_EQ(test.Code(), c.code);
  }
}

// A command ended at the time limit and a listing that is none are told
// apart from an archiver that exits with the codes they are shown as.
TEST(ArchiverCommandsTest, TimeLimitAndUnreadableListingAreKindsOfTheirOwn) {
  ScopedTempDir dir;
  struct Case {
    const char* templ;
    ArchiverResult test;
    ArchiverResult list;
  } cases[] = {
      {"echo 5 a.txt", ArchiverResult::Exited(0), ArchiverResult::Exited(0)},
      {"echo total 5", ArchiverResult::Exited(0), ArchiverResult::Unreadable()},
      {"exit 252", ArchiverResult::Exited(252), ArchiverResult::Exited(252)},
      {"exit 253", ArchiverResult::Exited(253), ArchiverResult::Exited(253)},
      {"sleep 5", ArchiverResult::TimedOut(), ArchiverResult::TimedOut()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.templ);
    ArchiverDef def("zip", "", "", "", c.templ);
    def.ListCommand.Assign(PString(c.templ));
    def.TimeLimitSeconds = 1;
    def.SetFileName(PString(dir / "a.zip"));
    EXPECT_TRUE(def.Test() == c.test);
    Manifest listing;
    const ArchiverResult list = def.List(listing);
    EXPECT_TRUE(list == c.list);
    EXPECT_EQ(list.Succeeded(), c.list.Succeeded());
  }
  EXPECT_EQ(ArchiverResult::TimedOut().Code(), kTimedOut);
  EXPECT_EQ(ArchiverResult::Unreadable().Code(), kListUnreadable);
}

TEST(ArchiverCommandsTest, NothingRunsWithoutTemplateNameOrWorkFolder) {
  ScopedTempDir dir;
  const std::string touch = "touch " + test::ShellQuote(dir / "MARK");
  test::WriteFile(dir / "file", "x");
  const PString home = platform::GetCurrentFolder();

  ArchiverDef noTemplates("zip", "", "", "", "");
  noTemplates.SetFileName(PString(dir / "a.zip"));
  EXPECT_TRUE(noTemplates.Extract(PString(dir / "w")) == ArchiverResult::NothingRun());
  EXPECT_TRUE(noTemplates.Add(PString(dir / "w")) == ArchiverResult::NothingRun());
  EXPECT_TRUE(noTemplates.Test() == ArchiverResult::NothingRun());
  EXPECT_EQ(noTemplates.Test().Code(), kNothingRun);

  ArchiverDef noName("zip", "", touch, touch, touch);
  EXPECT_EQ(noName.Extract(PString(dir / "w")).Code(), kNothingRun);
  EXPECT_EQ(noName.Add(PString(dir / "w")).Code(), kNothingRun);
  EXPECT_EQ(noName.Test().Code(), kNothingRun);
  EXPECT_FALSE(fs::exists(dir / "w"));

  // A work folder below a file cannot be made.
  ArchiverDef def("zip", "", touch, touch, touch);
  def.SetFileName(PString(dir / "a.zip"));
  EXPECT_TRUE(def.Extract(PString(dir / "file/w")) == ArchiverResult::NotStarted());
  EXPECT_TRUE(def.Add(PString(dir / "file/w")) == ArchiverResult::NotStarted());
  EXPECT_EQ(platform::GetCurrentFolder(), home);
  EXPECT_FALSE(fs::exists(dir / "MARK"));
}

// A command cut to 255 characters could do anything; it is not run.
TEST(ArchiverCommandsTest, OverLongCommandIsRefused) {
  ScopedTempDir dir;
  const std::string touch = "touch " + test::ShellQuote(dir / "MARK") + "; : ";
  const std::string longName = dir / (std::string(200, 'n') + ".zip");
  struct Case {
    std::string templ;
    std::string name;
    std::uint8_t code;
  } cases[] = {
      // " /C " and a 251-character template fill 255 exactly.
      {touch + std::string(251 - touch.size(), 'x'), dir / "a.zip", 0},
      {touch + std::string(252 - touch.size(), 'x'), dir / "a.zip", kCommandTooLong},
      {touch + "@ArcName " + std::string(100, 'x'), longName, kCommandTooLong},
      {touch + "@ArcName", std::string(dir / std::string(200, '\'')) + ".zip", kCommandTooLong},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.templ);
    fs::remove(dir / "MARK");
    fs::remove_all(dir / "w");
    ArchiverDef def("zip", "", c.templ, c.templ, c.templ);
    def.SetFileName(PString(c.name));
    EXPECT_EQ(def.Extract(PString(dir / "w")).Code(), c.code);
    EXPECT_EQ(fs::exists(dir / "w"), c.code == 0);
    EXPECT_EQ(def.Test().Code(), c.code);
    EXPECT_EQ(fs::exists(dir / "MARK"), c.code == 0);
  }
}

}  // namespace
}  // namespace tulm
