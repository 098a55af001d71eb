// Several tulm processes over one tree, as when a collection is spread over
// many machines: each archive is converted by exactly one of them, and every
// rename lands in the one description file they share.

#include <algorithm>

#include "pipeline_fixture.h"

namespace tulm::test {
namespace {

class ManyProcessesTest : public PipelineTest {
 protected:
  static constexpr char kNotes[] = "readme.txt kept as it is\r\n";

  static std::string Name(int i) { return (i < 10 ? "A0" : "A") + std::to_string(i); }

  // Archives A00.ARJ, A01.ARJ ..., each with an entry in files.bbs, which is
  // written in sorted order, as the program writes it back.
  void MakeTree(int count) {
    std::string list;
    for (int i = 0; i < count; ++i) {
      MakeArchive(data_ / (Name(i) + ".ARJ"), "ARJ", {{Name(i) + ".txt", Name(i)}});
      list += Name(i) + ".ARJ archive " + Name(i) + "\r\n";
    }
    WriteFile(data_ / "files.bbs", list + kNotes);
  }

  // The tree after every archive was converted once; with contents false
  // only the type of each new archive is looked at, which is quicker.
  void ExpectAllConverted(int count, bool contents = true) {
    std::string list;
    std::vector<std::string> tree = {"files.bbs"};
    for (int i = 0; i < count; ++i) {
      list += Name(i) + ".ZIP archive " + Name(i) + "\r\n";
      tree.push_back(Name(i) + ".ZIP");
      fs::path made = data_ / (Name(i) + ".ZIP");
      if (contents)
        EXPECT_EQ(Contents(made), (FileMap{{Name(i) + ".txt", Name(i)}}));
      else
        EXPECT_EQ(TypeOf(made), "ZIPFAKE\n");
    }
    std::sort(tree.begin(), tree.end());
    EXPECT_EQ(ListTree(data_), tree);
    EXPECT_EQ(ReadFile(data_ / "files.bbs"), list + kNotes);
  }

  std::string Tulm() const { return ShellQuote(exe_.string()); }
};

// Four processes through xargs -P4: half of them given single file paths,
// half the whole folder, so most archives are asked for by several at once.
TEST_F(ManyProcessesTest, FourProcessesThroughXargsConvertEachArchiveOnce) {
  Install("FileList files.bbs\n");
  const int count = 12;
  MakeTree(count);
  std::string paths;
  for (int i = 0; i < count; ++i) paths += InData(Name(i) + ".ARJ") + "\n";
  for (int i = 0; i < 2; ++i) paths += InData("*.ARJ") + "\n";

  CommandResult r =
      RunCommand("printf '%s' " + ShellQuote(paths) + " | xargs -P4 -n1 -d '\\n' " + Tulm(), data_,
                 {"FAKE_LOG=" + (tmp_.path() / "archiver.log").string()});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  ExpectAllConverted(count);

  // Once each: one extraction per archive, and one line that says so.
  std::string log = ArchiverLog();
  EXPECT_EQ(std::count(log.begin(), log.end(), 'x'), count) << log;
  for (int i = 0; i < count; ++i) {
    std::string done = "[" + Name(i) + ".ARJ] -> [" + Name(i) + ".ZIP] done!";
    std::vector<std::string> lines = OutputLines(r.output);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), done), 1) << r.output;
  }
}

// Two processes renaming different entries of one files.bbs, started
// together again and again: neither rename is ever lost.
TEST_F(ManyProcessesTest, TwoProcessesOnOneDescriptionFileBothLand) {
  Install("FileList files.bbs\n");
  MakeTree(2);
  fs::path start = tmp_.path() / "start";
  fs::copy(data_, start);
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE(round);
    fs::remove_all(data_);
    fs::copy(start, data_);
    CommandResult r = RunCommand(Tulm() + " A00.ARJ > out0 & " + Tulm() +
                                     " A01.ARJ > out1 & wait; cat out0 out1; rm out0 out1",
                                 data_);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    ExpectAllConverted(2, false);
    if (HasFailure()) break;
  }
}

// An archive that another program holds is passed over: neither done nor a
// mistake, and left as it is.
TEST_F(ManyProcessesTest, ArchiveLockedByAnotherIsPassedOver) {
  Install("FileList files.bbs\n");
  MakeTree(2);
  std::string held = ReadFile(data_ / "A00.ARJ");
  CommandResult r = RunCommand("flock A00.ARJ " + Tulm() + " '*.ARJ'", data_);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(OutputLines(r.output), (std::vector<std::string>{"processing folder [" + Folder() + "]",
                                                             "[A01.ARJ] -> [A01.ZIP] done!"}));
  EXPECT_EQ(ReadFile(data_ / "A00.ARJ"), held);
  EXPECT_EQ(ReadFile(data_ / "files.bbs"),
            std::string("A00.ARJ archive A00\r\nA01.ZIP archive A01\r\n") + kNotes);
}

}  // namespace
}  // namespace tulm::test
