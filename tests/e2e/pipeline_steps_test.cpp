// The steps between extraction and packing: deletions, additions, scan
// commands and the nested run.

#include <algorithm>
#include <ctime>
#include <regex>

#include "pipeline_fixture.h"

namespace tulm::test {
namespace {

TEST_F(PipelineTest, DeletionsStayInTheirFolderAndAdditionsLandInTheRoot) {
  fs::path extra = tmp_.path() / "extra";
  WriteFile(extra / "note.txt", "new note\n");
  WriteFile(extra / "add.cfg", "cfg\n");
  Install("DeleteFile sub/*.txt\nAddFile " + (extra / "note.txt").string() + "\nAddFile " +
          (extra / "missing.txt").string() + "\nAddFile " + (extra / "*.cfg").string() + "\n");
  MakeArchive(data_ / "OLD.ARJ", "ARJ",
              {{"a.txt", "a"},
               {"note.txt", "old note\n"},
               {"sub/a.txt", "sa"},
               {"sub/b.doc", "sb"},
               {"sub/deep/c.txt", "sc"}});

  CommandResult r = Run({"*.*"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(OutputLines(r.output), (std::vector<std::string>{
                                       "processing folder [" + Folder() + "]",
                                       "[OLD.ARJ] -> [OLD.ZIP] done!",
                                   }));
  EXPECT_EQ(Contents(data_ / "OLD.ZIP"), (FileMap{{"a.txt", "a"},
                                                  {"add.cfg", "cfg\n"},
                                                  {"note.txt", "new note\n"},
                                                  {"sub/b.doc", "sb"},
                                                  {"sub/deep/c.txt", "sc"}}));
  EXPECT_FALSE(fs::exists(data_ / "missing.txt"));
}

// A read-only member that DeleteFile names goes as well: an advert to be
// taken out of every archive must not stay in the ones that protect it.
TEST_F(PipelineTest, DeleteFileErasesReadOnlyMembersToo) {
  Install("DeleteFile ADVERT.TXT\n");
  fs::path src = tmp_.path() / "readonly-src";
  WriteFile(src / "ADVERT.TXT", "buy!\n");
  WriteFile(src / "a.txt", "a");
  SetFileMode(src / "ADVERT.TXT", 0444);
  CommandResult made =
      RunCommand("{ printf 'ARJFAKE\\n'; tar -cf - -C " + ShellQuote(src.string()) + " . ; } > " +
                 ShellQuote((data_ / "OLD.ARJ").string()));
  ASSERT_EQ(made.exitCode, 0) << made.output;

  CommandResult r = Run({"*.*"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(OutputLines(r.output).back(), "[OLD.ARJ] -> [OLD.ZIP] done!");
  EXPECT_EQ(Contents(data_ / "OLD.ZIP"), (FileMap{{"a.txt", "a"}}));
}

TEST_F(PipelineTest, ScanCommandsSeeTheWorkFolderInSortedOrder) {
  std::string scan = (bin_ / "scan").string();
  // Written in reverse order; the second uses the macro name in small
  // letters. The control file replaces the date macros as it reads them, the
  // built-ins are expanded when the command runs.
  Install("Scan " + scan + " B @Folder @cYear @UpStr{abc}\nScan " + scan +
          " A @folder @cTextMonth @LoStr{XyZ}\n");
  WriteScript(bin_ / "scan",
              "log=\"$(dirname \"$0\")/scan.log\"\n"
              "echo \"$1 $# [$2] $3 $4\" >> \"$log\"\n"
              "ls \"$2\" | tr '\\n' ' ' >> \"$log\"\necho >> \"$log\"\n");
  MakeArchive(data_ / "OLD.ARJ", "ARJ", {{"a.txt", "a"}, {"sub/b.txt", "b"}});

  std::time_t now = std::time(nullptr);
  std::tm local = *std::localtime(&now);
  static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

  CommandResult r = Run({"*.*"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(OutputLines(r.output).back(), "[OLD.ARJ] -> [OLD.ZIP] done!");
  std::string work = Folder() + "/[0-9a-f]{8}\\.tmp";
  std::regex expected("A 4 \\[" + work + "\\] " + kMonths[local.tm_mon] +
                      " xyz\na.txt sub \nB 4 \\[" + work + "\\] " +
                      std::to_string(local.tm_year + 1900) + " ABC\na.txt sub \n");
  std::string log = ReadFile(bin_ / "scan.log");
  EXPECT_TRUE(std::regex_match(log, expected)) << log;
}

TEST_F(PipelineTest, AScanCommandThatWouldBeCutIsNotRunAndFailsTheArchive) {
  std::string entry = (bin_ / "scan").string() + " @Folder";
  for (int i = 0; i < 6; ++i) entry += "@Folder";
  Install("Scan " + entry + "\n");
  WriteScript(bin_ / "scan", "echo ran >> \"$(dirname \"$0\")/scan.log\"\n");
  MakeArchive(data_ / "OLD.ARJ", "ARJ", {{"a.txt", "a"}});
  std::string source = ReadFile(data_ / "OLD.ARJ");

  CommandResult r = Run({"*.*"});
  EXPECT_EQ(r.exitCode, 2) << r.output;
  EXPECT_EQ(OutputLines(r.output),
            (std::vector<std::string>{
                "processing folder [" + Folder() + "]",
                "command too long [" + entry + "]",
                "scanning mistake on [" + InData("OLD.ARJ") + "]. next archive!",
            }));
  EXPECT_FALSE(fs::exists(bin_ / "scan.log"));
  EXPECT_EQ(ReadFile(data_ / "OLD.ARJ"), source);
  EXPECT_FALSE(fs::exists(data_ / "OLD.ZIP"));
  EXPECT_TRUE(WorkFolders(data_).empty());
}

// An archiver command that would not fit is not run, and the line says so:
// the archive is not damaged, its path is too long for the template. Here
// the extraction fits, and the packer's command, which names the new
// archive inside the work folder, does not.
TEST_F(PipelineTest, AnArchiverCommandThatWouldBeCutSaysWhy) {
  Install("");
  // The folder's name is measured so that the extraction command just fits
  // in 255 characters, whatever the temporary folder's path: packing names
  // the new archive inside the work folder, 18 characters longer.
  const std::size_t fixed = std::string(" /C ").size() + (bin_ / "fakearc").string().size() +
                            std::string(" ARJ x ").size() + Folder().size() +
                            std::string("//OLD.ARJ").size();
  constexpr std::size_t kExtractLength = 246;
  if (fixed >= kExtractLength) GTEST_SKIP() << "the temporary folder's path is too long";
  std::string deep = std::string(kExtractLength - fixed, 'd');
  MakeArchive(data_ / deep / "OLD.ARJ", "ARJ", {{"a.txt", "a"}});
  std::string source = ReadFile(data_ / deep / "OLD.ARJ");

  CommandResult r = Run({"/r", "*.*"});
  std::string path = InData(deep + "/OLD.ARJ");
  EXPECT_EQ(r.exitCode, 2) << r.output;
  EXPECT_EQ(OutputLines(r.output), (std::vector<std::string>{
                                       "processing folder [" + InData(deep) + "]",
                                       "command too long for [" + path + "]",
                                       "packing mistake on [" + path + "]. next archive!",
                                   }));
  EXPECT_EQ(ArchiverLog(), "ARJ x 3\n");
  EXPECT_EQ(ReadFile(data_ / deep / "OLD.ARJ"), source);
  EXPECT_TRUE(WorkFolders(data_ / deep).empty());
}

TEST_F(PipelineTest, NestedRunConvertsTheArchivesInsideWithTheSameSwitches) {
  Install("");
  // Built in data/ and read back, so they are real archives of the fake type.
  MakeArchive(data_ / "i1", "ARJ", {{"x1.txt", "1"}});
  MakeArchive(data_ / "i2", "ARJ", {{"x2.txt", "2"}});
  MakeArchive(data_ / "i3", "ARJ", {{"x3.txt", "3"}});
  std::string i1 = ReadFile(data_ / "i1"), i2 = ReadFile(data_ / "i2"), i3 = ReadFile(data_ / "i3");
  fs::remove(data_ / "i1");
  fs::remove(data_ / "i2");
  fs::remove(data_ / "i3");
  // Enough plain files that a mask expanded by the shell would make more
  // than four parameters.
  MakeArchive(data_ / "OUTER.ARJ", "ARJ",
              {{"inner1.arj", i1},
               {"inner2.arj", i2},
               {"sub/inner3.arj", i3},
               {"a.txt", "a"},
               {"b.txt", "b"},
               {"c.txt", "c"},
               {"d.txt", "d"}});

  CommandResult r = Run({"/n", "/r", "*.*"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  std::vector<std::string> lines = OutputLines(r.output);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "processing folder [" + Folder() + "]");
  EXPECT_EQ(lines.back(), "[OUTER.ARJ] -> [OUTER.ZIP] done!");
  std::vector<std::string> done;
  std::regex nestedFolder("processing folder \\[" + Folder() + "/[0-9a-f]{8}\\.tmp(/.*)?\\]");
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
    if (lines[i].rfind("processing folder [", 0) == 0)
      EXPECT_TRUE(std::regex_match(lines[i], nestedFolder)) << lines[i];
    else
      done.push_back(lines[i]);
  }
  std::sort(done.begin(), done.end());
  EXPECT_EQ(done, (std::vector<std::string>{
                      "[inner1.arj] -> [inner1.ZIP] done!",
                      "[inner2.arj] -> [inner2.ZIP] done!",
                      "[inner3.arj] -> [inner3.ZIP] done!",
                  }));

  FileMap outer = Contents(data_ / "OUTER.ZIP");
  std::vector<std::string> names;
  for (const auto& [name, content] : outer) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "b.txt", "c.txt", "d.txt", "inner1.ZIP",
                                             "inner2.ZIP", "sub/inner3.ZIP"}));
  WriteFile(tmp_.path() / "inner3.ZIP", outer["sub/inner3.ZIP"]);
  EXPECT_EQ(TypeOf(tmp_.path() / "inner3.ZIP"), "ZIPFAKE\n");
  EXPECT_EQ(Contents(tmp_.path() / "inner3.ZIP"), (FileMap{{"x3.txt", "3"}}));
  // Four conversions of three archiver runs each, every run with its three
  // words.
  std::string log = ArchiverLog();
  EXPECT_TRUE(std::regex_match(log, std::regex("((ARJ x|ZIP a|ZIP t) 3\n){12}"))) << log;
  EXPECT_TRUE(WorkFolders(data_).empty());
}

// A nested run is started only when the work folder holds something it
// would convert, looked for as it would look: the mask *.*, subfolders only
// with /r, and never a folder whose name begins with ".". A nested run,
// quiet as it is, still names each folder it walks.
TEST_F(PipelineTest, NestedRunOnlyWhereSomethingIsNested) {
  Install("");
  MakeArchive(data_ / "inner", "ARJ", {{"x.txt", "x"}});
  const std::string inner = ReadFile(data_ / "inner");
  fs::remove(data_ / "inner");
  MakeArchive(data_ / "done", "ZIP", {{"y.txt", "y"}});
  const std::string zip = ReadFile(data_ / "done");
  fs::remove(data_ / "done");
  struct Case {
    const char* name;
    std::vector<std::string> switches;
    FileMap files;
    bool nested;
  } cases[] = {
      {"plain files and a target-type archive",
       {"/n", "/r"},
       {{"a.txt", "a"}, {"b.zip", zip}},
       false},
      {"an archive in a subfolder without /r",
       {"/n"},
       {{"a.txt", "a"}, {"sub/i.arj", inner}},
       false},
      {"an archive in a dot folder", {"/n", "/r"}, {{".git/i.arj", inner}}, false},
      {"an archive in a subfolder with /r", {"/n", "/r"}, {{"sub/i.arj", inner}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(data_);
    fs::create_directories(data_);
    MakeArchive(data_ / "OUTER.ARJ", "ARJ", c.files);
    std::vector<std::string> args = c.switches;
    args.push_back("*.*");
    CommandResult r = Run(args);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::vector<std::string> lines = OutputLines(r.output);
    const std::string first = "processing folder [" + Folder() + "]";
    const std::string last = "[OUTER.ARJ] -> [OUTER.ZIP] done!";
    if (c.nested) {
      EXPECT_GT(lines.size(), 2u) << r.output;
    } else {
      EXPECT_EQ(lines, (std::vector<std::string>{first, last}));
      EXPECT_EQ(Contents(data_ / "OUTER.ZIP"), c.files);
    }
  }
}

// The outer archive is still converted with what the nested run left, but
// an archive inside that failed is a mistake of this run all the same.
TEST_F(PipelineTest, AMistakeInsideANestedArchiveShowsInTheExitCode) {
  Install("");
  Hook("ARJ-x", "case \"$1\" in *BAD.arj) exit 2;; esac");
  MakeArchive(data_ / "bad", "ARJ", {{"x.txt", "x"}});
  std::string bad = ReadFile(data_ / "bad");
  fs::remove(data_ / "bad");
  MakeArchive(data_ / "OUTER.ARJ", "ARJ", {{"BAD.arj", bad}});

  CommandResult r = Run({"/n", "*.*"});
  EXPECT_EQ(r.exitCode, 2) << r.output;
  std::vector<std::string> lines = OutputLines(r.output);
  ASSERT_EQ(lines.size(), 4u) << r.output;
  EXPECT_TRUE(std::regex_match(lines[2], std::regex("extraction mistake on \\[.*/BAD\\.arj\\]\\. "
                                                    "next archive!")))
      << lines[2];
  EXPECT_EQ(lines[3], "[OUTER.ARJ] -> [OUTER.ZIP] done!");
  EXPECT_EQ(Contents(data_ / "OUTER.ZIP"), (FileMap{{"BAD.arj", bad}}));
}

// Under StopOnError a mistake inside ends the whole run: the inner run ends,
// and so does the outer one, with the source as it was.
TEST_F(PipelineTest, UnderStopOnErrorAMistakeInsideEndsTheWholeRun) {
  Install("StopOnError yes\n");
  Hook("ARJ-x", "case \"$1\" in *BAD.arj) exit 2;; esac");
  MakeArchive(data_ / "bad", "ARJ", {{"x.txt", "x"}});
  std::string bad = ReadFile(data_ / "bad");
  fs::remove(data_ / "bad");
  MakeArchive(data_ / "OUTER.ARJ", "ARJ", {{"BAD.arj", bad}});
  std::string source = ReadFile(data_ / "OUTER.ARJ");

  CommandResult r = Run({"/n", "*.*"});
  EXPECT_EQ(r.exitCode, 1) << r.output;
  std::vector<std::string> lines = OutputLines(r.output);
  ASSERT_GE(lines.size(), 2u) << r.output;
  EXPECT_EQ(lines[lines.size() - 2], "nested mistake on [" + InData("OUTER.ARJ") + "].");
  EXPECT_EQ(lines.back(), "exiting...");
  EXPECT_EQ(ReadFile(data_ / "OUTER.ARJ"), source);
  EXPECT_FALSE(fs::exists(data_ / "OUTER.ZIP"));
  EXPECT_TRUE(WorkFolders(data_).empty());
}

}  // namespace
}  // namespace tulm::test
