// Several archives converted at once in one process.

#include <algorithm>

#include "pipeline_fixture.h"

namespace tulm::test {
namespace {

// What the archivers print stays with the lines of its archive, whole,
// though the archives unpack at the same time.
TEST_F(PipelineTest, ArchiversOutputStaysWithItsArchive) {
  Install("Jobs 2\n");
  Hook("ARJ-x", "n=$(basename \"$1\")\necho \"$n one\"\nsleep 0.3\necho \"$n two\" >&2\n");
  MakeArchive(data_ / "A.ARJ", "ARJ", {{"a.txt", "a"}});
  MakeArchive(data_ / "B.ARJ", "ARJ", {{"b.txt", "b"}});
  MakeArchive(data_ / "C.ARJ", "ARJ", {{"c.txt", "c"}});

  CommandResult r = Run({"*.ARJ"});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  std::vector<std::string> lines = OutputLines(r.output);
  ASSERT_GE(lines.size(), 10u) << r.output;
  EXPECT_EQ(lines[0], "processing folder [" + Folder() + "]");
  std::vector<std::string> seen;
  for (std::size_t i = 1; i < 10; i += 3) {
    std::string name = lines[i].substr(0, lines[i].find(' '));
    seen.push_back(name);
    EXPECT_EQ(lines[i], name + " one") << r.output;
    EXPECT_EQ(lines[i + 1], name + " two") << r.output;
    std::string base = name.substr(0, name.size() - 4);
    EXPECT_EQ(lines[i + 2], "[" + name + "] -> [" + base + ".ZIP] done!") << r.output;
  }
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"A.ARJ", "B.ARJ", "C.ARJ"}));
}

// Killed outright while several archives are under way: every archive is
// still there, as it was or as its whole new archive.
TEST_F(PipelineTest, KilledWithSeveralJobsUnderWayEverySourceStays) {
  Install("Jobs 4\n");
  Hook("ARJ-x", "sleep 0.2\n");
  Hook("ZIP-a", "sleep 0.2\n");
  const int count = 8;
  std::map<std::string, std::string> sources;
  for (int i = 0; i < count; ++i) {
    std::string name = "S" + std::to_string(i);
    MakeArchive(data_ / (name + ".ARJ"), "ARJ", {{name + ".txt", name}});
    sources[name] = ReadFile(data_ / (name + ".ARJ"));
  }
  CommandResult r = RunCommand(
      ShellQuote(exe_.string()) + " '*.ARJ' > /dev/null & p=$!; sleep 0.6; kill -KILL $p; wait",
      data_);
  for (const auto& [name, source] : sources) {
    SCOPED_TRACE(name);
    fs::path arj = data_ / (name + ".ARJ"), zip = data_ / (name + ".ZIP");
    if (fs::exists(arj))
      EXPECT_EQ(ReadFile(arj), source);
    else
      EXPECT_EQ(Contents(zip), (FileMap{{name + ".txt", name}}));
  }
}

}  // namespace
}  // namespace tulm::test
