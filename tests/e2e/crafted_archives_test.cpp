// Archives made here with Debian's tools to hold what the archivers are known
// to drop or change without an error, converted with the shipped tulm.ctl
// and archives.ini: each either converts whole or ends as a mistake with the
// source untouched.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "pipeline_fixture.h"
#include "test_support.h"

namespace tulm::test {
namespace {

bool HaveTools(const std::string& tools) {
  return RunCommand("for t in " + tools + "; do command -v $t >/dev/null || exit 1; done")
             .exitCode == 0;
}

class CraftedArchives : public testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTools("tar gzip zip unzip zipinfo 7z arj lsar"))
      GTEST_SKIP() << "needs tar, gzip, zip, unzip, zipinfo, 7z, arj and lsar";
    exe_ = InstallTulm(tmp_.path() / "bin", ReadFile(DataDir() / "tulm.ctl"),
                       ReadFile(DataDir() / "archives.ini"));
    fs::create_directories(tree_);
    fs::create_directories(src_);
  }

  // Runs a shell command in the source folder; the test fails when it does.
  void Make(const std::string& command) {
    CommandResult r = RunCommand(command, src_);
    ASSERT_EQ(r.exitCode, 0) << command << "\n" << r.output;
  }

  // Runs the program on every file of the tree, with /r; as the user
  // "nobody" when asked (and running as root).
  CommandResult Convert(bool asNobody = false) {
    std::string cmd = ShellQuote(exe_.string()) + " /r " + ShellQuote((tree_ / "*.*").string());
    if (asNobody) {
      RunCommand("chmod -R a+rX " + ShellQuote(tmp_.path().string()) + " && chown -R nobody " +
                 ShellQuote(tree_.string()));
      cmd = "setpriv --reuid=nobody --regid=nogroup --clear-groups " + cmd;
    }
    return RunCommand(cmd, tmp_.path(), {}, 300);
  }

  // The files of a ZIP as name -> bytes.
  std::map<std::string, std::string> Unzipped(const fs::path& zip) {
    fs::path out = tmp_.path() / ("out" + std::to_string(++unzipped_));
    fs::create_directories(out);
    // unzip reads wildcards in the archive's name; a copy has none.
    fs::copy_file(zip, out / "x.zip");
    CommandResult r = RunCommand("unzip -qq x.zip && rm x.zip", out);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::map<std::string, std::string> files;
    for (const std::string& name : ListTree(out))
      if (name.back() != '/') files[name] = ReadFile(out / name);
    return files;
  }

  ScopedTempDir tmp_;
  fs::path tree_ = tmp_.path() / "tree";
  fs::path src_ = tmp_.path() / "src";
  fs::path exe_;
  int unzipped_ = 0;
};

TEST_F(CraftedArchives, HardLinksInATarStayFiles) {
  Make("echo hello > a && ln a b && tar -czf ../tree/t.tgz a b && tar -cjf ../tree/t.tar.bz2 a b");
  CommandResult r = Convert();
  EXPECT_EQ(r.exitCode, 0) << r.output;
  const std::map<std::string, std::string> both = {{"a", "hello\n"}, {"b", "hello\n"}};
  EXPECT_EQ(Unzipped(tree_ / "t.zip"), both);
  EXPECT_EQ(Unzipped(tree_ / "t.tar.zip"), both);
}

TEST_F(CraftedArchives, WhatAnArchiverDropsIsAMistake) {
  struct Case {
    const char* what;
    const char* make;  // run in the source folder; writes ../tree/<name>
    const char* name;
    const char* line;  // the start of the mistake line
  };
  const Case cases[] = {
      {"a name twice (the update idiom of tar)",
       "echo one > a && tar -cf ../tree/twice.tar a && echo two > a && tar -rf ../tree/twice.tar a",
       "twice.tar", "contents differ on ["},
      {"a FIFO", "mkfifo p && echo x > f && tar -cf ../tree/fifo.tar p f", "fifo.tar",
       "special file in ["},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(tree_);
    fs::remove_all(src_);
    fs::create_directories(tree_);
    fs::create_directories(src_);
    Make(c.make);
    std::string bytes = ReadFile(tree_ / c.name);
    CommandResult r = Convert();
    EXPECT_EQ(r.exitCode, 2) << r.output;
    EXPECT_NE(r.output.find(std::string(c.line) + (tree_ / c.name).string() + "]"),
              std::string::npos)
        << r.output;
    EXPECT_TRUE(ReadFile(tree_ / c.name) == bytes) << "the source changed";
    EXPECT_EQ(ListTree(tree_), std::vector<std::string>{c.name});
  }
}

// A folder or a file stored without permissions for its owner: a normal
// user could not read what tar unpacks, and zip would pass over it. tulm
// made them, so it gives its user what reading them takes.
TEST_F(CraftedArchives, MembersWithoutPermissionsArePackedWhole) {
  if (RunningAsRoot() && !HaveTools("setpriv"))
    GTEST_SKIP() << "running as root, and no setpriv to run as a normal user";
  struct Case {
    const char* what;
    const char* make;
    std::map<std::string, std::string> files;
  };
  const Case cases[] = {
      {"a folder",
       "mkdir locked && echo inside > locked/f && tar -cf ../tree/t.tar locked/f && "
       "tar -rf ../tree/t.tar --mode=000 --no-recursion locked",
       {{"locked/f", "inside\n"}}},
      {"a file",
       "echo secret > f && echo open > g && tar -cf ../tree/t.tar --mode=000 f && "
       "tar -rf ../tree/t.tar g",
       {{"f", "secret\n"}, {"g", "open\n"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(tree_);
    fs::remove_all(src_);
    fs::create_directories(tree_);
    fs::create_directories(src_);
    Make(c.make);
    CommandResult r = Convert(RunningAsRoot());
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Unzipped(tree_ / "t.zip"), c.files);
  }
}

// Every shipped extraction and listing takes an archive's name as it is:
// no wildcard, no option, no extension added. Each archive stands in a
// folder whose name is a wildcard too, beside names the wildcards match.
TEST_F(CraftedArchives, ShippedTemplatesTakeNamesLiterally) {
  struct Type {
    const char* fixture;
    const char* tools;
  };
  // One archive for each different form of extract and list template (7Z
  // and BZ2 take theirs in the same form as ARJ and GZ).
  const Type types[] = {
      {"made/arj/default.arj", "arj"},
      {"real/lzh/lha213_lh5.lzh", "bsdtar unar"},
      {"real/lzh/pmarc2_pm2.pma", "unar"},
      {"made/arc/default.arc", "nomarch"},
      {"real/zoo/t.zoo", "unar"},
      {"real/rar/testfile.rar5.rar", "unar bsdtar"},
      {"made/cab/gcab-stored.cab", "cabextract"},
      {"made/gz/big.txt.gz", "unar"},
      {"made/xz/big.txt.xz", "unar xz"},
      {"made/tar/ustar.tar", "tar"},
  };
  const char* names[] = {"?.", "*.", "[a].", "a b.", "-x.", ""};
  std::vector<std::pair<fs::path, std::string>> placed;  // archive, fixture
  std::vector<fs::path> decoys;
  for (const Type& t : types) {
    if (!HaveTools(t.tools)) continue;
    std::string ext = fs::path(t.fixture).extension().string().substr(1);
    fs::path folder = tree_ / ext / "d*";
    // What a wildcard would match instead: a file that is no archive.
    decoys.push_back(folder / ("z." + ext));
    decoys.push_back(tree_ / ext / "dX" / ("a b." + ext));
    for (const fs::path& decoy : {decoys.end()[-2], decoys.end()[-1]})
      WriteFile(decoy, "not an archive\n");
    for (const char* name : names) {
      std::string file = *name ? std::string(name) + ext : std::string("noext");
      WriteFile(folder / file, ReadFile(FixturesDir() / t.fixture));
      placed.emplace_back(folder / file, t.fixture);
    }
  }
  ASSERT_FALSE(placed.empty());

  // The decoys of an extension-only type are mistakes of their own.
  CommandResult r = Convert();
  std::map<std::string, std::map<std::string, std::string>> expected;
  for (const auto& [file, fixture] : placed) {
    SCOPED_TRACE(file.string());
    fs::path zip = file.parent_path() / (file.stem().string() + ".zip");
    if (file.filename() == "noext") zip = file.parent_path() / "noext.zip";
    ASSERT_TRUE(fs::exists(zip)) << r.output;
    EXPECT_FALSE(fs::exists(file));
    std::map<std::string, std::string> files = Unzipped(zip);
    // One-file formats name the member after the archive.
    if (files.size() == 1 && fixture.find("big.txt.") != std::string::npos)
      files = {{"member", files.begin()->second}};
    auto [it, first] = expected.emplace(fixture, files);
    if (!first) {
      EXPECT_EQ(files, it->second);
    }
    EXPECT_FALSE(files.empty());
  }
  for (const fs::path& decoy : decoys) EXPECT_EQ(ReadFile(decoy), "not an archive\n") << decoy;
}

// Damage that the extractor takes for a smaller, sound archive. Where a
// second tool lists more than came out, the content check catches it; where
// every Debian tool agrees with the extractor, the loss cannot be told.
TEST_F(CraftedArchives, DamageTheExtractorCannotSee) {
  if (!HaveTools("bsdtar unar cabextract")) GTEST_SKIP() << "needs bsdtar, unar and cabextract";
  enum class Seen { kMistake, kNobody };
  struct Case {
    const char* what;
    const char* fixture;
    std::size_t at;     // where the damage starts
    std::size_t count;  // bytes zeroed; 0: cut there; 1 with flip: one bit flipped
    bool flip;
    Seen seen;
  };
  const Case cases[] = {
      // The size of the second member's header: 7z stops there, but its
      // listing tells of data after the end.
      {"ARJ header size zeroed", "made/arj/default.arj", 1071, 2, false, Seen::kMistake},
      // An empty header is the end mark of LZH: every tool stops there.
      {"LZH header zeroed", "made/lzh/jlha-lh5.lzh", 988, 42, false, Seen::kNobody},
      // RAR 4 needs no end block: every tool lists the first member alone.
      {"RAR 4 cut between members", "real/rar/test_read_format_rar.rar", 90, 0, false,
       Seen::kNobody},
      // The second member's size: cabextract finds the data short.
      {"CAB size bit flipped", "made/cab/gcab-stored.cab", 69, 1, true, Seen::kMistake},
      // The second member's offset: another part of the data comes out,
      // of the right size.
      {"CAB offset bit flipped", "made/cab/gcab-stored.cab", 73, 1, true, Seen::kNobody},
  };
  std::vector<std::string> bytes;
  for (const Case& c : cases) {
    std::string b = ReadFile(FixturesDir() / c.fixture);
    ASSERT_GT(b.size(), c.at + c.count) << c.fixture;
    if (c.flip) {
      b[c.at] = static_cast<char>(b[c.at] ^ 0x10);
    } else if (c.count == 0) {
      b.resize(c.at);
    } else {
      b.replace(c.at, c.count, std::string(c.count, '\0'));
    }
    WriteFile(tree_ / std::to_string(bytes.size()) / fs::path(c.fixture).filename(), b);
    bytes.push_back(b);
  }

  CommandResult r = Convert();
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    fs::path file = tree_ / std::to_string(i) / fs::path(c.fixture).filename();
    if (c.seen == Seen::kMistake) {
      EXPECT_NE(r.output.find(" [" + file.string() + "]. next archive!"), std::string::npos)
          << r.output;
      EXPECT_TRUE(ReadFile(file) == bytes[i]) << "the source changed";
    } else {
      EXPECT_FALSE(fs::exists(file)) << "now caught: move this case to the caught ones\n"
                                     << r.output;
    }
  }
}

}  // namespace
}  // namespace tulm::test
