// Runs that can do nothing, or can do less than asked: they say so and do
// not end as if all went well.

#include "pipeline_fixture.h"

namespace tulm::test {
namespace {

// Each case ends the run at start with exit code 1 and a line naming what
// is wrong; no archive is touched.
TEST_F(PipelineTest, StartUpThatCannotWorkIsFatal) {
  struct Case {
    const char* what;
    std::string ctl;   // extra control-file lines
    std::string ini;   // "-" keeps the fixture's definitions
    std::string mask;  // "" is *.ARJ
    std::string line;  // expected among the output lines
  };
  const std::string ini = (bin_ / "archives.ini").string();
  const Case cases[] = {
      {"definitions without a type", "", "", "", "no archive type in archives file [" + ini + "]"},
      {"target type lost a line", "",
       "[ZIP]\nextension=ZIP\nadd=" + std::string(260, 'z') + "\n[ARJ]\n", "",
       "target type unusable in archives file [" + ini + "]"},
      {"a listing format that is not known", "",
       "[ZIP]\nextension=ZIP\nadd=true\n[ARJ]\nextension=ARJ\nlist=true\nlistformat=json\n", "",
       "unknown listformat [json] in archives file [" + ini + "]"},
      // Nothing could ever be converted; the comments above the first
      // header make no nameless type in front of it.
      // A default in place of what was meant could convert an upload
      // still in progress.
      {"MinAge that is no count of seconds", "MinAge 10min\n", "-", "",
       "unusable MinAge value [#2] in [" + (bin_ / "tulm.ctl").string() + "]"},
      {"target type without add", "", "; types\n\n[ZIP]\nextension=ZIP\n[ARJ]\n", "",
       "target type has no add command in archives file [" + ini + "]"},
      {"mask too long", "", "-", std::string(300, 'm'),
       "path too long [" + std::string(300, 'm') + "]"},
      // It fits in the control file, but not once the start folder is put
      // before it.
      {"AddFile that cannot be resolved", "AddFile " + std::string(240, 'a') + "\n", "-", "",
       "cannot resolve AddFile [" + std::string(240, 'a') + "]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(tmp_.path() / "bin");
    fs::remove_all(data_);
    Install(c.ctl);
    if (c.ini != "-") WriteFile(bin_ / "archives.ini", c.ini);
    MakeArchive(data_ / "OLD.ARJ", "ARJ", {{"x.txt", "x"}});
    std::string old = ReadFile(data_ / "OLD.ARJ");

    CommandResult r = Run({c.mask.empty() ? "*.ARJ" : c.mask});
    EXPECT_EQ(r.exitCode, 1) << r.output;
    std::vector<std::string> lines = OutputLines(r.output);
    EXPECT_NE(std::find(lines.begin(), lines.end(), c.line), lines.end()) << r.output;
    EXPECT_EQ(lines.back(), "exiting...");
    EXPECT_TRUE(ReadFile(data_ / "OLD.ARJ") == old);
  }
}

// A type that lost a line is left out, told, and the others work on.
TEST_F(PipelineTest, TypeThatLostALineIsToldAndLeftOut) {
  Install("");
  WriteFile(bin_ / "archives.ini",
            IniText() + "[LZH]\nextension=LZH\nident=2," + std::string(260, '2') + "\n");
  MakeArchive(data_ / "OLD.ARJ", "ARJ", {{"x.txt", "x"}});
  CommandResult r = Run({"*.*"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(OutputLines(r.output),
            (std::vector<std::string>{
                "wrong line [#15] in [" + (bin_ / "archives.ini").string() + "]",
                "processing folder [" + Folder() + "]", "[OLD.ARJ] -> [OLD.ZIP] done!"}));
}

// A file the archive must get but could not: the archive stays as it was.
TEST_F(PipelineTest, FailedAddFileCopyIsAMistake) {
  fs::path extra = tmp_.path() / "extra";
  WriteFile(extra / "AD.TXT", "advert\n");
  Install("AddFile " + (extra / "AD.TXT").string() + "\n");
  // A folder of that name inside the archive: the file cannot go there.
  MakeArchive(data_ / "OLD.ARJ", "ARJ", {{"AD.TXT/inner.txt", "x"}});
  std::string old = ReadFile(data_ / "OLD.ARJ");

  CommandResult r = Run({"*.ARJ"});
  EXPECT_EQ(r.exitCode, 2) << r.output;
  EXPECT_EQ(OutputLines(r.output).back(),
            "adding mistake on [" + InData("OLD.ARJ") + "]. next archive!");
  EXPECT_TRUE(ReadFile(data_ / "OLD.ARJ") == old);
  EXPECT_FALSE(fs::exists(data_ / "OLD.ZIP"));
  EXPECT_TRUE(WorkFolders(data_).empty());
}

// A relative AddFile is taken from the folder the run started in.
TEST_F(PipelineTest, RelativeAddFileComesFromTheStartFolder) {
  WriteFile(data_ / "AD.TXT", "advert\n");
  Install("AddFile AD.TXT\n");
  MakeArchive(data_ / "OLD.ARJ", "ARJ", {{"x.txt", "x"}});
  CommandResult r = Run({"*.ARJ"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(Contents(data_ / "OLD.ZIP"), (FileMap{{"AD.TXT", "advert\n"}, {"x.txt", "x"}}));
}

// A file that matches the mask but cannot be read may be an archive: it is
// named, and the run says that not everything went well. Root reads every
// file, so there the run is made as another user.
TEST_F(PipelineTest, UnreadableFileIsAMistake) {
  Install("");
  MakeArchive(data_ / "OLD.ARJ", "ARJ", {{"x.txt", "x"}});
  WriteFile(data_ / "LOCKED.ARJ", "ARJFAKE\n");
  SetFileMode(data_ / "LOCKED.ARJ", 0);
  std::string prefix;
  if (RunningAsRoot()) {
    if (RunCommand("command -v setpriv").exitCode != 0) GTEST_SKIP() << "setpriv is missing";
    // The tree must be open to that user.
    for (fs::path p = data_; p != tmp_.path().parent_path(); p = p.parent_path())
      SetFileMode(p, 0777);
    SetFileMode(bin_, 0755);
    prefix = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
  }
  CommandResult r = RunCommand(prefix + ShellQuote(exe_.string()) + " '*.ARJ'", data_);
  EXPECT_EQ(r.exitCode, 2) << r.output;
  std::vector<std::string> lines = OutputLines(r.output);
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "cannot read [" + InData("LOCKED.ARJ") + "]. next archive!"),
            lines.end())
      << r.output;
  EXPECT_TRUE(fs::exists(data_ / "OLD.ZIP")) << r.output;
  EXPECT_TRUE(fs::exists(data_ / "LOCKED.ARJ"));
}

}  // namespace
}  // namespace tulm::test
