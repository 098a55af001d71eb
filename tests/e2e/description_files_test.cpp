// Description files kept in step with the archives, seen from outside:
// written back after each replacement, one entry per name, untouched where
// nothing was renamed, and every list that cannot be kept or written back
// told.

#include "pipeline_fixture.h"

namespace tulm::test {
namespace {

// Each test step copies the list as it stands then into snapshots/N.
TEST_F(PipelineTest, EveryRenameReachesTheFileAtOnce) {
  Install("FileList files.bbs\n");
  for (const char* name : {"A.ARJ", "B.ARJ"}) MakeArchive(data_ / name, "ARJ", {{"x.txt", name}});
  WriteFile(data_ / "files.bbs", "A.ARJ first\r\nB.ARJ second\r\n");
  fs::path snapshots = tmp_.path() / "snapshots";
  fs::create_directories(snapshots);
  std::string snap = ShellQuote(snapshots.string());
  Hook("ZIP-t",
       "cp " + ShellQuote(InData("files.bbs")) + " " + snap + "/$(ls " + snap + " | wc -l)");

  CommandResult r = Run({"*.ARJ"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  // The second test sees the first archive renamed, whichever came first.
  std::string second = ReadFile(snapshots / "1");
  EXPECT_TRUE(second == "A.ZIP first\r\nB.ARJ second\r\n" ||
              second == "A.ARJ first\r\nB.ZIP second\r\n")
      << second;
  EXPECT_EQ(ReadFile(data_ / "files.bbs"), "A.ZIP first\r\nB.ZIP second\r\n");
}

// The converted archive's description wins over the one of the file it
// replaced, and the list stays one that later runs write back.
TEST_F(PipelineTest, KillExistLeavesOneEntryForTheNewName) {
  Install("KillExist yes\nFileList files.bbs\n");
  MakeArchive(data_ / "OLD.ARJ", "ARJ", {{"x.txt", "x"}});
  WriteFile(data_ / "OLD.ZIP", "existing\n");
  WriteFile(data_ / "files.bbs", "OLD.ARJ the old one\r\n >more\r\nOLD.ZIP replaced one\r\n");

  CommandResult r = Run({"*.ARJ"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(ReadFile(data_ / "files.bbs"), "OLD.ZIP the old one\r\n >more\r\n");

  MakeArchive(data_ / "NEXT.ARJ", "ARJ", {{"x.txt", "x"}});
  WriteFile(data_ / "files.bbs", ReadFile(data_ / "files.bbs") + "NEXT.ARJ next\r\n");
  r = Run({"*.ARJ"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(ReadFile(data_ / "files.bbs"), "OLD.ZIP the old one\r\n >more\r\nNEXT.ZIP next\r\n");
}

// A list that could not be read whole cannot be written back, so the
// archives it names are left as they were; the rest of the run goes on.
TEST_F(PipelineTest, ListThatCannotBeKeptBlocksItsArchives) {
  Install("FileList files.bbs\n");
  for (const char* name : {"A.ARJ", "B.ARJ", "C.ARJ"})
    MakeArchive(data_ / name, "ARJ", {{"x.txt", name}});
  const std::string a = ReadFile(data_ / "A.ARJ");
  const std::string list = "A.ARJ first\nB.ARJ " + std::string(250, 'x') + "\n";
  WriteFile(data_ / "files.bbs", list);

  CommandResult r = Run({"*.ARJ"});
  EXPECT_EQ(r.exitCode, 2) << r.output;
  std::vector<std::string> lines = OutputLines(r.output);
  for (const char* name : {"A.ARJ", "B.ARJ"}) {
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "description file [" + InData("files.bbs") + "] cannot be kept: [" + name +
                             "] left as it was"),
              1)
        << r.output;
  }
  EXPECT_EQ(ReadFile(data_ / "A.ARJ"), a);
  EXPECT_TRUE(fs::exists(data_ / "B.ARJ"));
  EXPECT_TRUE(fs::exists(data_ / "C.ZIP"));
  EXPECT_FALSE(fs::exists(data_ / "A.ZIP"));
  EXPECT_EQ(ReadFile(data_ / "files.bbs"), list);
}

// A run that renames nothing in a folder does not write its lists: not when
// it converts nothing, nor when its only archive fails.
TEST_F(PipelineTest, ListsWithNothingRenamedStayByteForByte) {
  Install("FileList files.bbs descript.ion\n");
  MakeArchive(data_ / "OLD.ARJ", "ARJ", {{"x.txt", "x"}});
  const std::string bbs = "ZZZ.TXT  last\r\nOLD.ARJ  old\n   more\r\n\r\nAAA.TXT first\x1a";
  const std::string ion = "ZZZ.TXT z\nOLD.ARJ\told\n | more\nAAA.TXT a";
  WriteFile(data_ / "files.bbs", bbs);
  WriteFile(data_ / "descript.ion", ion);

  CommandResult r = Run({"*.ZIP"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(ReadFile(data_ / "files.bbs"), bbs);
  EXPECT_EQ(ReadFile(data_ / "descript.ion"), ion);

  Hook("ARJ-x", "exit 1");
  r = Run({"*.ARJ"});
  EXPECT_EQ(r.exitCode, 2) << r.output;
  EXPECT_TRUE(fs::exists(data_ / "OLD.ARJ"));
  EXPECT_EQ(ReadFile(data_ / "files.bbs"), bbs);
  EXPECT_EQ(ReadFile(data_ / "descript.ion"), ion);
}

// A write that fails (here a file-size limit the list goes past; the stand-in
// archives stay under it) is told, counted in the summary and fails the run,
// and the run after it finishes the replacement.
TEST_F(PipelineTest, FailedWriteBackIsAMistake) {
  Install("FileList files.bbs\n");
  MakeArchive(data_ / "A.ARJ", "ARJ", {{"x.txt", "x"}});
  Hook("ARJ-x", "exit 100");
  Hook("ZIP-a", "printf 'ZIPFAKE\\n' > \"$1\"; exit 100");
  Hook("ZIP-t", "exit 100");
  std::string list = "A.ARJ first\r\n";
  for (int i = 0; i < 40; ++i)
    list += "N" + std::to_string(i) + ".TXT " + std::string(40, 'n') + "\r\n";
  WriteFile(data_ / "files.bbs", list);

  const std::string limited =
      "trap '' XFSZ; ulimit -S -f 1 && exec " + ShellQuote(exe_.string()) + " '*.ARJ'";
  CommandResult r = RunCommand(limited, data_);
  EXPECT_EQ(r.exitCode, 2) << r.output;
  std::vector<std::string> lines = OutputLines(r.output);
  EXPECT_EQ(
      std::count(lines.begin(), lines.end(),
                 "description file not written back [" + InData("files.bbs") + "]: File too large"),
      1)
      << r.output;
  EXPECT_EQ(SummaryOf(r.output),
            "0 converted, 1 mistake, 0 passed over, 1 description file not written back; "
            "0 -> 0 bytes");
  EXPECT_EQ(ReadFile(data_ / "files.bbs"), list);
  EXPECT_EQ(ReadFile(data_ / "A.ZIP"), "ZIPFAKE\n");
  // A run that finds the journal but still cannot write the list converts
  // nothing and fails no archive: the summary says why its exit code is 2.
  r = RunCommand(limited, data_);
  EXPECT_EQ(r.exitCode, 2) << r.output;
  EXPECT_EQ(SummaryOf(r.output),
            "0 converted, 0 mistakes, 1 passed over, 1 description file not written back; "
            "0 -> 0 bytes");
  EXPECT_EQ(ReadFile(data_ / "files.bbs"), list);
  // The source stays while the list names it; the next run, with room to
  // write, finishes the replacement through its journal.
  EXPECT_TRUE(fs::exists(data_ / "A.ARJ"));
  r = Run({"*.ARJ"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(ReadFile(data_ / "files.bbs"), "A.ZIP first\r\n" + list.substr(list.find('\n') + 1));
  EXPECT_EQ(ListTree(data_), (std::vector<std::string>{"A.ZIP", "files.bbs"}));
}

// Ctrl-C while another program holds the description file's lock ends the
// wait: the run ends by the signal, as any interrupted run does, with its
// work folder and journal gone and the archive as it was.
TEST_F(PipelineTest, InterruptEndsTheWaitForAListsLock) {
  Install("FileList files.bbs\n");
  MakeArchive(data_ / "A.ARJ", "ARJ", {{"x.txt", "x"}});
  const std::string source = ReadFile(data_ / "A.ARJ");
  const std::string list = "A.ARJ first\r\n";
  WriteFile(data_ / "files.bbs", list);
  // The holder keeps the lock until the run has ended, or the script has
  // waited long enough to call it "hung"; the files it is told by stand
  // outside the tree.
  const std::string script = R"sh(
( flock 9 && : > "$SIGNS/held" && while [ ! -e "$SIGNS/release" ]; do sleep 0.02; done
) 9<files.bbs >/dev/null 2>&1 & holder=$!
while [ ! -e "$SIGNS/held" ]; do sleep 0.01; done
( exec "$TULM" '*.ARJ' > "$SIGNS/out" 2>&1 ) & run=$!
alive() { s=$(ps -o stat= -p "$1"); [ -n "$s" ] && [ "${s#Z}" = "$s" ]; }
# Waiting: the list is open, the lock not had.
i=0
while alive $run && ! ls -l /proc/$run/fd 2>/dev/null | grep -q 'files\.bbs$'; do
  sleep 0.01; i=$((i+1)); [ $i -gt 6000 ] && break
done
kill -INT $run
i=0
while alive $run; do
  sleep 0.01; i=$((i+1)); [ $i -gt 6000 ] && { echo hung; break; }
done
: > "$SIGNS/release"
wait $holder
wait $run
echo "exit $?"
cat "$SIGNS/out"
)sh";
  CommandResult r =
      RunCommand(script, data_, {"TULM=" + exe_.string(), "SIGNS=" + tmp_.path().string()}, 180);
  EXPECT_EQ(r.output.find("hung"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("exit 130\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("interrupted. exiting..."), std::string::npos) << r.output;
  EXPECT_EQ(ReadFile(data_ / "A.ARJ"), source);
  EXPECT_EQ(ReadFile(data_ / "files.bbs"), list);
  EXPECT_EQ(ListTree(data_), (std::vector<std::string>{"A.ARJ", "files.bbs"}));
}

// A list written in a DOS code page names UTF-8 files on disk; with the
// page set, its entry is renamed, in that page.
TEST_F(PipelineTest, ListInADosCodePage) {
  Install("FileList files.bbs\nListCodePage 866\n");
  const std::string dos = "\x88\x83\x90\x9b";                   // "ИГРЫ" in 866
  const std::string utf8 = "\xd0\x98\xd0\x93\xd0\xa0\xd0\xab";  // and in UTF-8
  MakeArchive(data_ / (utf8 + ".ARJ"), "ARJ", {{"x.txt", "x"}});
  WriteFile(data_ / "files.bbs", "A.TXT a\r\n" + dos + ".ARJ games\r\n");

  CommandResult r = Run({"*.ARJ"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(fs::exists(data_ / (utf8 + ".ZIP")));
  EXPECT_EQ(ReadFile(data_ / "files.bbs"), "A.TXT a\r\n" + dos + ".ZIP games\r\n");
}

}  // namespace
}  // namespace tulm::test
