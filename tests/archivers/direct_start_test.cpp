#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "archivers/archiver_def.h"
#include "platform/platform.h"
#include "test_support.h"

namespace tulm {
namespace {

namespace fs = std::filesystem;
using test::ScopedTempDir;

struct Template {
  std::string section;
  std::string key;
  std::string text;
};

// Every command template of the shipped definitions file.
std::vector<Template> ShippedTemplates() {
  std::vector<Template> out;
  std::ifstream in(test::DataDir() / "archives.ini");
  std::string line, section;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > 1 && line.front() == '[') {
      section = line;
      continue;
    }
    for (const char* key : {"extract", "add", "test"}) {
      const std::string prefix = std::string(key) + "=";
      if (line.rfind(prefix, 0) == 0) out.push_back({section, key, line.substr(prefix.size())});
    }
  }
  return out;
}

// The programs the templates name, as words a shell would run.
std::set<std::string> ProgramsOf(const std::vector<Template>& templates) {
  std::set<std::string> names;
  for (const Template& t : templates) {
    std::istringstream words(t.text);
    std::string word;
    while (words >> word) {
      if (word.find('/') != std::string::npos) continue;
      if (fs::is_regular_file("/usr/bin/" + word) || fs::is_regular_file("/bin/" + word))
        names.insert(word);
    }
  }
  return names;
}

// Runs a command once started directly and once through /bin/sh, each
// time with every archiver replaced by a program that logs its argv; the
// two logs and codes must be the same. Plain templates must really have
// been started directly.
TEST(DirectStartTest, ArchiversGetTheSameArgumentsAsThroughTheShell) {
  ScopedTempDir tmp;
  const std::vector<Template> templates = ShippedTemplates();
  ASSERT_GE(templates.size(), 20u);
  const fs::path bin = tmp.path() / "bin";
  fs::create_directories(bin);
  for (const std::string& program : ProgramsOf(templates))
    fs::create_symlink(TULM_PRINT_ARGV, bin / program);
  fs::create_directories(tmp.path() / "work");
  test::ScopedEnv path("PATH", bin.c_str());

  const std::string hostileNames[] = {
      "plain.arj",    "a b.arj",  "it's.arj", "$(touch pwned).arj", "`touch pwned`",
      "a;b&c|*.arj",  "\"q\" \\", "-rf.arj",  "tab\tnew\nl.arj",    "caf\xc3\xa9.arj",
      "@ArcName.arj", "'",        "x=y.arj"};
  std::set<std::string> seen;
  std::size_t direct = 0;
  for (const Template& t : templates) {
    // Several types share a template.
    if (!seen.insert(t.text + (t.key == "test" ? "" : " @FileName")).second) continue;
    for (const std::string& name : hostileNames) {
      SCOPED_TRACE(t.section + " " + t.key + "=" + t.text + " with " + name);
      PString params;
      if (!BuildCommand(PString(t.text), PString(name), t.key != "test", params)) continue;
      std::string logs[2];
      int codes[2];
      bool started[2];
      for (int way = 0; way < 2; ++way) {
        test::ScopedEnv shell("COMSPEC", way == 0 ? nullptr : "/bin/sh");
        const std::string log = tmp / ("log" + std::to_string(way));
        fs::remove(log);
        test::ScopedEnv logName("TULM_ARGV_LOG", log.c_str());
        platform::RunOptions options;
        options.folder = tmp / "work";
        options.outputFile = tmp / "messages";
        const platform::RunResult r = platform::RunCommand(params.view(), options);
        logs[way] = test::ReadFile(log);
        codes[way] = r.code;
        started[way] = r.direct;
      }
      EXPECT_EQ(logs[0], logs[1]);
      EXPECT_EQ(codes[0], codes[1]);
      EXPECT_FALSE(started[1]);
      std::vector<std::string> words;
      const bool plain = platform::SplitPlainCommand(params.view().substr(4), words);
      EXPECT_EQ(started[0], plain);
      if (started[0]) ++direct;
    }
  }
  EXPECT_FALSE(fs::exists(tmp.path() / "work" / "pwned"));
  // Most shipped templates are plain words.
  EXPECT_GT(direct, 0u);
}

}  // namespace
}  // namespace tulm
