// Conversions with Debian's real archivers and the shipped tulm.ctl and
// archives.ini, on archives written by other people's programs. Every
// fixture is copied into a temporary tree first; the originals are
// never touched. Each format family is converted in one run of the program
// (one subfolder per file, walked with /r), under a pseudo-terminal, so that
// an archiver that stops to ask a question shows up as a time-out.

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "pipeline_fixture.h"
#include "test_support.h"

namespace tulm::test {
namespace {

// Unpacks an archive into the current folder with the format's own tool;
// "$1" is the archive.
constexpr char kArj[] = "arj x -y \"$1\" >/dev/null";
constexpr char kArc[] = "arc xo \"$1\" >/dev/null";
constexpr char kUnar[] = "unar -q -D \"$1\"";
constexpr char kBsdtar[] = "bsdtar -xf \"$1\"";
constexpr char k7z[] = "7z x -y -bso0 -bsp0 \"$1\"";
constexpr char kCab[] = "cabextract -q \"$1\"";
constexpr char kTar[] = "tar -xf \"$1\"";
// One-file formats: the member is named after the archive.
constexpr char kGzip[] = "gzip -dc \"$1\" > \"$(basename \"$1\" .gz)\"";
constexpr char kBzip2[] = "bzip2 -dc \"$1\" > \"$(basename \"$1\" .bz2)\"";
constexpr char kXz[] = "xz -dc \"$1\" > \"$(basename \"$1\" .xz)\"";
// The conversion must end as an extraction mistake with the source untouched.
constexpr const char* kFails = nullptr;

struct Fixture {
  const char* path;       // below the fixtures folder
  const char* reference;  // how to unpack the original, or kFails
};

enum class Harm { kCut, kFlip };

struct Damaged {
  const char* path;
  Harm harm;
  long offset = -1;  // where to cut or which byte to invert; -1: 60 % / the middle
};

struct Family {
  const char* name;
  std::vector<const char*> tools;  // besides zip and unzip
  std::vector<Fixture> fixtures;
  std::vector<Damaged> damaged;
};

const std::vector<Family>& Families() {
  static const std::vector<Family> families = {
      {"ARJ",
       {"arj"},
       {{"real/arj/t.arj", kArj},
        {"made/arj/default.arj", kArj},
        {"made/arj/m4.arj", kArj},
        {"made/arj/stored.arj", kArj},
        {"real/arj/p.arj", kFails}},
       {{"real/arj/t.arj", Harm::kCut},
        {"made/arj/default.arj", Harm::kCut},
        {"made/arj/default.arj", Harm::kFlip}}},
      {"LZH",
       {"bsdtar", "unar", "lsar"},
       {{"real/lzh/larc333_lz5.lzs", kUnar},
        {"real/lzh/lha213_lh5.lzh", kUnar},
        {"real/lzh/lha213_subdir.lzh", kUnar},
        {"real/lzh/lharc113_lh1.lzh", kUnar},
        {"real/lzh/pmarc2_pm2.pma", kUnar},
        {"real/lzh/t.lzh", kUnar},
        {"real/lzh/test_read_format_lha_header0.lzh", kUnar},
        {"real/lzh/test_read_format_lha_header1.lzh", kUnar},
        {"real/lzh/test_read_format_lha_header2.lzh", kUnar},
        // Level-3 headers: unar cannot read them, and lhasa, which can, writes
        // DOS names in lower case.
        {"real/lzh/test_read_format_lha_header3.lzh", kFails},
        {"real/lzh/test_read_format_lha_lh6.lzh", kUnar},
        {"real/lzh/test_read_format_lha_lh7.lzh", kUnar},
        {"made/lzh/jlha-h0.lzh", kUnar},
        {"made/lzh/jlha-h1.lzh", kUnar},
        {"made/lzh/jlha-lh0.lzh", kUnar},
        {"made/lzh/jlha-lh5.lzh", kUnar},
        {"made/lzh/jlha-lh7.lzh", kUnar}},
       // lhasa alone took a broken header for the end of the archive and
       // exited 0 with part of the files: none of these may lose files.
       {{"real/lzh/test_read_format_lha_header0.lzh", Harm::kCut},
        {"real/lzh/test_read_format_lha_header0.lzh", Harm::kFlip},
        {"made/lzh/jlha-lh5.lzh", Harm::kCut},
        {"real/lzh/larc333_lz5.lzs", Harm::kFlip},
        {"real/lzh/pmarc2_pm2.pma", Harm::kCut}}},
      {"ARC",
       {"nomarch", "arc"},
       {{"real/arc/t.arc", kArc},
        {"made/arc/default.arc", kArc},
        {"made/arc/squashed.arc", kArc},
        {"made/arc/stored.arc", kArc},
        {"real/arc/p.arc", kFails}},
       // Cut right behind the first member, arc itself reports success.
       {{"made/arc/default.arc", Harm::kCut},
        {"made/arc/default.arc", Harm::kFlip},
        {"made/arc/stored.arc", Harm::kCut, 21629}}},
      {"ZOO_SIT",
       {"unar", "lsar"},
       {{"real/zoo/t.zoo", kUnar},
        {"real/sit/testfile.stuffit45_dlx.mac9.sit", kUnar},
        {"real/sit/testfile.stuffit45_dlx.mac9.sit.bin", kUnar},
        {"real/sit/testfile.stuffit7.win.sit", kUnar},
        {"real/sit/testfile.stuffit_deluxe_2010.win.basic.sitx", kUnar}},
       {{"real/zoo/t.zoo", Harm::kCut},
        {"real/zoo/t.zoo", Harm::kFlip},
        {"real/sit/testfile.stuffit7.win.sit", Harm::kCut},
        {"real/sit/testfile.stuffit45_dlx.mac9.sit", Harm::kFlip}}},
      {"RAR",
       {"unar", "bsdtar"},
       {{"real/rar/test_read_format_rar.rar", kBsdtar},
        {"real/rar/test_read_format_rar5_compressed.rar", kBsdtar},
        {"real/rar/test_read_format_rar5_multiple_files.rar", kBsdtar},
        {"real/rar/test_read_format_rar5_stored.rar", kBsdtar},
        {"real/rar/test_read_format_rar_unicode.rar", kBsdtar},
        {"real/rar/testfile.rar3.rar", kBsdtar},
        {"real/rar/testfile.rar5.rar", kBsdtar},
        {"real/rar/p.rar", kFails}},
       // unar alone misses the first two (a header byte, a cut between
       // members), bsdtar alone the last.
       {{"real/rar/test_read_format_rar.rar", Harm::kFlip},
        {"real/rar/test_read_format_rar_unicode.rar", Harm::kCut},
        {"real/rar/test_read_format_rar5_multiple_files.rar", Harm::kFlip},
        {"real/rar/testfile.rar5.rar", Harm::kCut}}},
      {"7Z",
       {"7z"},
       {{"real/7z/test_read_format_7zip_bzip2.7z", k7z},
        {"real/7z/test_read_format_7zip_copy.7z", k7z},
        {"real/7z/test_read_format_7zip_lzma1.7z", k7z},
        {"real/7z/test_read_format_7zip_lzma2.7z", k7z},
        {"made/7z/bsdtar.7z", k7z},
        {"made/7z/copy.7z", k7z},
        {"made/7z/lzma2.7z", k7z},
        {"real/7z/p .7z", kFails}},
       {{"made/7z/lzma2.7z", Harm::kCut}, {"made/7z/copy.7z", Harm::kFlip}}},
      {"CAB",
       {"cabextract"},
       {{"real/cab/t.cab", kCab},
        {"real/cab/test_read_format_cab_1.cab", kCab},
        {"real/cab/test_read_format_cab_2.cab", kCab},
        {"real/cab/test_read_format_cab_3.cab", kCab},
        {"made/cab/gcab-mszip.cab", kCab},
        {"made/cab/gcab-stored.cab", kCab}},
       {{"made/cab/gcab-mszip.cab", Harm::kCut}, {"made/cab/gcab-stored.cab", Harm::kFlip}}},
      // unace 1.2b lists no member of an ACE 2.0 archive and exits 0.
      {"ACE", {}, {{"real/ace/t.ace", kFails}}, {}},
      {"TAR_GZ_BZ2_XZ",
       {"tar", "gzip", "bzip2", "xz", "unar"},
       {{"real/tar/test_compat_gtar_2.tar", kTar},
        {"real/tar/test_compat_perl_archive_tar.tar", kTar},
        {"made/tar/gnu.tar", kTar},
        {"made/tar/ustar.tar", kTar},
        {"made/tar/v7.tar", kTar},
        {"real/tar/t.tar.gz", kTar},
        {"real/tar/t.tar.bz2", kTar},
        {"real/tar/test_compat_xz_1.txz", kTar},
        {"made/tar/gnu.tar.gz", kTar},
        {"made/tar/gnu.tar.bz2", kTar},
        {"made/tar/gnu.tar.xz", kTar},
        {"real/gz/t.txt.gz", kGzip},
        {"made/gz/big.txt.gz", kGzip},
        {"real/bz2/t.txt.bz2", kBzip2},
        {"made/bz2/big.txt.bz2", kBzip2},
        {"real/xz/t.txt.xz", kXz},
        {"made/xz/big.txt.xz", kXz},
        // Bytes after the gzip stream: the end of the data is unknown.
        {"real/tar/test_compat_gzip_2.tgz", kFails}},
       // A plain tar keeps no checksum of its data, so only a cut shows.
       {{"made/tar/gnu.tar", Harm::kCut},
        {"made/tar/gnu.tar.gz", Harm::kFlip},
        {"made/bz2/big.txt.bz2", Harm::kCut},
        {"made/xz/big.txt.xz", Harm::kFlip},
        {"real/tar/test_compat_xz_1.txz", Harm::kFlip}}},
  };
  return families;
}

// The tests take a family by its name, which is also what the listings show.
const Family& FamilyNamed(const std::string& name) {
  for (const Family& f : Families())
    if (f.name == name) return f;
  throw std::logic_error("no family " + name);
}

std::vector<std::string> FamilyNames(bool onlyWithDamage) {
  std::vector<std::string> names;
  for (const Family& f : Families())
    if (!onlyWithDamage || !f.damaged.empty()) names.push_back(f.name);
  return names;
}

std::string NameOfFamily(const testing::TestParamInfo<std::string>& info) {
  return info.param;
}

std::string ZipName(const std::string& name) {
  std::size_t dot = name.rfind('.');
  return (dot == std::string::npos ? name : name.substr(0, dot)) + ".zip";
}

// Every folder, file and link under both roots is the same: names, bytes,
// link targets.
void ExpectSameTree(const fs::path& expected, const fs::path& actual) {
  std::vector<std::string> names = ListTree(expected);
  ASSERT_FALSE(names.empty()) << "the reference unpacked nothing from " << expected;
  ASSERT_EQ(names, ListTree(actual));
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    fs::path e = expected / name, a = actual / name;
    if (fs::is_symlink(fs::symlink_status(e))) {
      ASSERT_TRUE(fs::is_symlink(fs::symlink_status(a)));
      EXPECT_EQ(fs::read_symlink(e), fs::read_symlink(a));
    } else if (fs::is_regular_file(e)) {
      EXPECT_TRUE(ReadFile(e) == ReadFile(a)) << "contents differ";
    }
  }
}

// A temporary tree and the program with the shipped tulm.ctl and
// archives.ini.
class RealTree : public testing::Test {
 protected:
  // Skips the test when one of the tools is missing.
  void Prepare(std::vector<const char*> tools) {
    tools.insert(tools.end(), {"zip", "unzip"});
    for (const char* tool : tools)
      if (!HaveTool(tool)) GTEST_SKIP() << "needs the archiver " << tool << ", which is missing";
    exe_ = InstallTulm(tmp_.path() / "bin", ReadFile(DataDir() / "tulm.ctl") + JobsLine(),
                       ReadFile(DataDir() / "archives.ini"));
  }

  // Copies the bytes into a folder of the tree (by default one of their
  // own); returns the copy's path.
  fs::path Place(const std::string& name, const std::string& bytes, std::string folder = "") {
    if (folder.empty()) folder = std::to_string(++placed_);
    fs::path file = tree_ / folder / name;
    WriteFile(file, bytes);
    SetFileMode(file, 0644);
    return file;
  }

  // Runs the program with /r (and the switch given) on the tree, under a
  // pseudo-terminal.
  CommandResult RunOnTree(const std::string& switches = "/r") {
    std::string cmd =
        ShellQuote(exe_.string()) + " " + switches + " " + ShellQuote((tree_ / "*.*").string());
    if (HaveTool("script")) cmd = "script -qec " + ShellQuote(cmd) + " /dev/null";
    CommandResult r = RunCommand(cmd, tmp_.path(), {"SHELL=/bin/sh"}, 300);
    EXPECT_NE(r.exitCode, -2) << "the run did not end within 300 seconds:\n" << r.output;
    return r;
  }

  // The file must stand as it was, alone in its folder, reported as an
  // extraction mistake.
  void ExpectUntouchedMistake(const fs::path& file, const std::string& bytes,
                              const std::string& output) {
    EXPECT_NE(output.find("extraction mistake on [" + file.string() + "]. next archive!"),
              std::string::npos)
        << output;
    EXPECT_TRUE(ReadFile(file) == bytes) << "the source changed";
    EXPECT_EQ(ListTree(file.parent_path()), std::vector<std::string>{file.filename().string()});
  }

  // Unpacks the new ZIP and the original (with the format's own tool) and
  // compares what came out.
  void ExpectSameContents(const fs::path& zip, const fs::path& original, const char* reference) {
    ++compared_;
    fs::path got = tmp_.path() / "got" / std::to_string(compared_);
    fs::path want = tmp_.path() / "want" / std::to_string(compared_);
    fs::create_directories(got);
    fs::create_directories(want);
    CommandResult u = RunCommand("unzip -qq " + ShellQuote(zip.string()), got);
    ASSERT_EQ(u.exitCode, 0) << u.output;
    CommandResult r =
        RunCommand(std::string("set -- ") + ShellQuote(original.string()) + "; " + reference, want);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    ExpectSameTree(want, got);
  }

  ScopedTempDir tmp_;
  fs::path tree_ = tmp_.path() / "tree";
  fs::path exe_;
  int placed_ = 0;
  int compared_ = 0;
};

class RealArchivers : public RealTree, public testing::WithParamInterface<std::string> {
 protected:
  void SetUp() override { Prepare(Param().tools); }
  const Family& Param() const { return FamilyNamed(GetParam()); }
};

TEST_P(RealArchivers, EveryFixtureBecomesAZipWithTheSameContentsOrAMistake) {
  struct Placed {
    const Fixture* fixture;
    fs::path file;
    std::string bytes;
  };
  std::vector<Placed> placed;
  bool anyFails = false;
  for (const Fixture& f : Param().fixtures) {
    std::string bytes = ReadFile(FixturesDir() / f.path);
    ASSERT_FALSE(bytes.empty()) << "missing fixture " << f.path;
    placed.push_back({&f, Place(fs::path(f.path).filename().string(), bytes), bytes});
    anyFails = anyFails || f.reference == kFails;
  }

  CommandResult r = RunOnTree();
  EXPECT_EQ(r.exitCode, anyFails ? 2 : 0) << r.output;

  for (const Placed& p : placed) {
    SCOPED_TRACE(p.fixture->path);
    std::string name = p.file.filename().string();
    if (p.fixture->reference == kFails) {
      ExpectUntouchedMistake(p.file, p.bytes, r.output);
      continue;
    }
    fs::path zip = p.file.parent_path() / ZipName(name);
    EXPECT_NE(r.output.find("[" + name + "] -> [" + zip.filename().string() + "] done!"),
              std::string::npos)
        << r.output;
    ASSERT_EQ(ListTree(p.file.parent_path()), std::vector<std::string>{zip.filename().string()});
    ExpectSameContents(zip, FixturesDir() / p.fixture->path, p.fixture->reference);
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, RealArchivers, testing::ValuesIn(FamilyNames(false)),
                         NameOfFamily);

class DamagedArchives : public RealArchivers {};

TEST_P(DamagedArchives, AreMistakesAndStayAsTheyWere) {
  std::vector<std::pair<fs::path, std::string>> placed;
  for (const Damaged& d : Param().damaged) {
    std::string bytes = ReadFile(FixturesDir() / d.path);
    ASSERT_GT(bytes.size(), 8u) << d.path;
    long size = static_cast<long>(bytes.size());
    if (d.harm == Harm::kCut) {
      bytes.resize(static_cast<std::size_t>(d.offset >= 0 ? d.offset : size * 6 / 10));
    } else {
      std::size_t at = static_cast<std::size_t>(d.offset >= 0 ? d.offset : size / 2);
      bytes[at] = static_cast<char>(~static_cast<unsigned char>(bytes[at]));
    }
    placed.emplace_back(Place(fs::path(d.path).filename().string(), bytes), bytes);
  }

  CommandResult r = RunOnTree();
  EXPECT_EQ(r.exitCode, 2) << r.output;
  for (const auto& [file, bytes] : placed) {
    SCOPED_TRACE(file.string());
    ExpectUntouchedMistake(file, bytes, r.output);
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, DamagedArchives, testing::ValuesIn(FamilyNames(true)),
                         NameOfFamily);

class RealNesting : public RealTree {
 protected:
  void SetUp() override { Prepare({"tar", "arj", "bsdtar", "unar"}); }
};

// With /n the archives inside an archive are converted before it is packed
// again, by the program running itself on the work folder.
TEST_F(RealNesting, ArchivesInsideAreConvertedToo) {
  fs::path inner = tmp_.path() / "inner";
  WriteFile(inner / "default.arj", ReadFile(FixturesDir() / "made/arj/default.arj"));
  WriteFile(inner / "sub/t.rar", ReadFile(FixturesDir() / "real/rar/testfile.rar3.rar"));
  WriteFile(inner / "note.txt", "not an archive\n");
  // What the new ZIP must keep besides: a dot-file, a name without
  // extension, an empty folder.
  WriteFile(inner / ".hidden", "dot\n");
  WriteFile(inner / "sub/README", "no extension\n");
  fs::create_directories(inner / "empty");
  fs::path holder = Place("holder.tar", "");
  CommandResult made = RunCommand("tar -cf " + ShellQuote(holder.string()) + " .", inner);
  ASSERT_EQ(made.exitCode, 0) << made.output;

  CommandResult r = RunOnTree("/r /n");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  ASSERT_EQ(ListTree(holder.parent_path()), std::vector<std::string>{"holder.zip"});

  fs::path got = tmp_.path() / "holder";
  fs::create_directories(got);
  CommandResult u = RunCommand("unzip -qq ../tree/1/holder.zip", got);
  ASSERT_EQ(u.exitCode, 0) << u.output;
  EXPECT_EQ(ListTree(got), (std::vector<std::string>{".hidden", "default.zip", "empty/", "note.txt",
                                                     "sub/", "sub/README", "sub/t.zip"}));
  EXPECT_EQ(ReadFile(got / "note.txt"), "not an archive\n");
  EXPECT_EQ(ReadFile(got / ".hidden"), "dot\n");
  EXPECT_EQ(ReadFile(got / "sub/README"), "no extension\n");
  ExpectSameContents(got / "default.zip", FixturesDir() / "made/arj/default.arj", kArj);
  ExpectSameContents(got / "sub/t.zip", FixturesDir() / "real/rar/testfile.rar3.rar", kBsdtar);
}

class RealNames : public RealTree {
 protected:
  void SetUp() override {
    Prepare({"7z", "arj", "bsdtar", "lsar", "nomarch", "arc", "unar", "cabextract", "tar", "gzip",
             "bzip2", "xz"});
  }
};

// Folder and archive names that mean something to the shell (or to an
// archiver: "[" is a wildcard to arj) reach every template as
// plain names, and nothing extra is run.
TEST_F(RealNames, NamesWithShellCharactersConvertAsPlainNames) {
  const std::string folder = "odd 'dir' $(touch PWNED) [1];&";
  const std::vector<std::pair<Fixture, std::string>> cases = {
      {{"made/arj/default.arj", kArj}, "o'ne & two.arj"},
      {{"made/lzh/jlha-lh5.lzh", kUnar}, "$(touch PWNED) `x`.lzh"},
      {{"real/lzh/larc333_lz5.lzs", kUnar}, "-dash [1].lzs"},
      {{"real/lzh/pmarc2_pm2.pma", kUnar}, "\\back\\slash.pma"},
      {{"made/arc/default.arc", kArc}, "*star?.arc"},
      {{"real/zoo/t.zoo", kUnar}, "a\"quote\".zoo"},
      {{"real/rar/test_read_format_rar.rar", kBsdtar}, "a;b|c *.rar"},
      {{"made/7z/lzma2.7z", k7z}, "{brace} ~.7z"},
      {{"made/cab/gcab-mszip.cab", kCab}, "#hash $HOME.cab"},
      {{"real/sit/testfile.stuffit7.win.sit", kUnar}, "tab\there.sit"},
      {{"made/tar/ustar.tar", kTar}, "new\nline.tar"},
      {{"made/gz/big.txt.gz", kGzip}, "big (1).txt.gz"},
      {{"made/bz2/big.txt.bz2", kBzip2}, "big (2).txt.bz2"},
      {{"made/xz/big.txt.xz", kXz}, "big (3).txt.xz"}};
  std::vector<fs::path> placed;
  for (const auto& [fixture, name] : cases) {
    std::string bytes = ReadFile(FixturesDir() / fixture.path);
    placed.push_back(Place(name, bytes, folder));
    WriteFile(tmp_.path() / "originals" / name, bytes);
  }

  CommandResult r = RunOnTree();
  EXPECT_EQ(r.exitCode, 0) << r.output;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].second);
    EXPECT_FALSE(fs::exists(placed[i]));
    ExpectSameContents(placed[i].parent_path() / ZipName(cases[i].second),
                       tmp_.path() / "originals" / cases[i].second, cases[i].first.reference);
  }
  CommandResult found = RunCommand("find . -name PWNED -o -name x", tmp_.path());
  EXPECT_EQ(found.output, "");
}

class ClosedDescriptors : public RealTree {
 protected:
  void SetUp() override { Prepare({"arj", "bsdtar", "unar", "lsar"}); }
};

// Started with its input and error output closed (`2>&-`), tulm converts as
// ever: no file it opens takes their numbers and gets the children's
// error messages or their reads.
TEST_F(ClosedDescriptors, ConvertAsEver) {
  const std::vector<Fixture> fixtures = {{"made/arj/default.arj", kArj},
                                         {"made/lzh/jlha-lh5.lzh", kUnar}};
  std::vector<fs::path> placed;
  for (const Fixture& f : fixtures) {
    std::string bytes = ReadFile(FixturesDir() / f.path);
    placed.push_back(Place(fs::path(f.path).filename().string(), bytes));
    WriteFile(tmp_.path() / "originals" / fs::path(f.path).filename(), bytes);
  }
  CommandResult r = RunOnTree("/r 0<&- 2>&-");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  for (std::size_t i = 0; i < fixtures.size(); ++i) {
    SCOPED_TRACE(fixtures[i].path);
    std::string name = placed[i].filename().string();
    EXPECT_FALSE(fs::exists(placed[i]));
    ExpectSameContents(placed[i].parent_path() / ZipName(name), tmp_.path() / "originals" / name,
                       fixtures[i].reference);
  }
}

class RealVolumes : public RealTree {
 protected:
  void SetUp() override { Prepare({"7z", "arj"}); }

  // Bytes that no method packs much smaller, so the volumes come out as
  // many as their size says.
  static std::string Noise(std::size_t size, unsigned seed) {
    std::string out(size, '\0');
    for (char& c : out) {
      seed = seed * 1103515245u + 12345u;
      c = static_cast<char>(seed >> 24);
    }
    return out;
  }

  // Packs the files with the command in a folder of the tree; the volumes
  // it must have made, in order.
  void MakeSet(const std::string& folder, const std::string& command,
               const std::vector<std::string>& volumes) {
    fs::path dir = tree_ / folder;
    fs::path src = tmp_.path() / ("src-" + folder);
    WriteFile(src / "a.bin", Noise(folder == "arj" ? 120000 : 2500, 7));
    WriteFile(src / "b.txt", "text\n");
    fs::create_directories(dir);
    CommandResult made = RunCommand(command, src);
    ASSERT_EQ(made.exitCode, 0) << made.output;
    for (const std::string& v : volumes) {
      ASSERT_TRUE(fs::exists(src / v)) << v << "\n" << made.output;
      fs::rename(src / v, dir / v);
      SetFileMode(dir / v, 0644);
    }
    ASSERT_EQ(ListTree(dir).size(), volumes.size());
  }
};

// A split set whose volumes its lister confirms is converted from all of
// them, under its name without the volume number, and its volumes go
// together. A set whose volumes cannot be told (ARJ here) is passed over,
// its later volumes are never converted on their own, and a set with a
// volume missing is a mistake: neither loses anything. A run killed while
// it erases a set's volumes leaves the rest to the next run's journal.
TEST_F(RealVolumes, SetsConvertWholeOrNotAtAll) {
  MakeSet("killed", "7z a -v1k -mx0 -bso0 -bsp0 z.7z a.bin b.txt",
          {"z.7z.001", "z.7z.002", "z.7z.003"});
  CommandResult killed =
      RunCommand(ShellQuote(exe_.string()) + " '*.*'", tree_ / "killed",
                 {std::string("LD_PRELOAD=") + TULM_KILL_SHIM, "TULM_KILL_AT=unlink .7z.002 1",
                  "ASAN_OPTIONS=verify_asan_link_order=0"});
  ASSERT_EQ(killed.exitCode, 128 + 9) << killed.output;
  ASSERT_FALSE(fs::exists(tree_ / "killed/z.7z.002")) << killed.output;
  ASSERT_TRUE(fs::exists(tree_ / "killed/z.7z.003")) << killed.output;

  MakeSet("7z", "7z a -v1k -mx0 -bso0 -bsp0 x.7z a.bin b.txt",
          {"x.7z.001", "x.7z.002", "x.7z.003"});
  MakeSet("arj", "arj a -v50K -m0 -y x.arj a.bin b.txt >/dev/null", {"x.arj", "x.a01", "x.a02"});
  MakeSet("gap", "7z a -v1k -mx0 -bso0 -bsp0 y.7z a.bin b.txt",
          {"y.7z.001", "y.7z.002", "y.7z.003"});
  fs::remove(tree_ / "gap/y.7z.002");
  auto files = [this](const std::string& folder) {
    std::map<std::string, std::string> found;
    for (const fs::path& f : fs::recursive_directory_iterator(tree_ / folder))
      if (fs::is_regular_file(f)) found[f.string()] = ReadFile(f);
    return found;
  };
  const auto arj = files("arj"), gap = files("gap");

  // A list run names the split set by its first volume, and no volume of
  // the set it would pass over.
  CommandResult listed = RunOnTree("/r /l");
  EXPECT_NE(listed.output.find("[" + (tree_ / "7z/x.7z.001").string() + "] 7Z"), std::string::npos)
      << listed.output;
  EXPECT_EQ(listed.output.find("7z/x.7z.00"), listed.output.find("7z/x.7z.001")) << listed.output;
  EXPECT_EQ(listed.output.find((tree_ / "arj").string()), std::string::npos) << listed.output;

  CommandResult r = RunOnTree("/r");
  EXPECT_EQ(r.exitCode, 2) << r.output;
  EXPECT_NE(r.output.find("[x.7z.001] -> [x.zip] done! (3 volumes)"), std::string::npos)
      << r.output;
  EXPECT_EQ(ListTree(tree_ / "7z"), std::vector<std::string>{"x.zip"});
  fs::path got = tmp_.path() / "got";
  fs::create_directories(got);
  CommandResult u = RunCommand("unzip -qq " + ShellQuote((tree_ / "7z/x.zip").string()), got);
  ASSERT_EQ(u.exitCode, 0) << u.output;
  ExpectSameTree(tmp_.path() / "src-7z", got);

  EXPECT_NE(
      r.output.find("volumes of [" + (tree_ / "arj/x.arj").string() + "] not known. next archive!"),
      std::string::npos)
      << r.output;
  EXPECT_TRUE(files("arj") == arj) << "the ARJ set changed";
  EXPECT_NE(r.output.find("mistake on [" + (tree_ / "gap/y.7z.001").string() + "]"),
            std::string::npos)
      << r.output;
  EXPECT_TRUE(files("gap") == gap) << "the set with a gap changed";

  EXPECT_NE(r.output.find("[z.7z.001] -> [z.zip] finished after an interrupted run"),
            std::string::npos)
      << r.output;
  EXPECT_EQ(ListTree(tree_ / "killed"), std::vector<std::string>{"z.zip"});
}

// Files of the target type, of no known type, and archives hidden behind a
// prefix are left alone without a word.
TEST(RealArchiversOthers, TargetTypeAndUnknownFilesAreLeftAlone) {
  ScopedTempDir tmp;
  fs::path exe = InstallTulm(tmp.path() / "bin", ReadFile(DataDir() / "tulm.ctl"),
                             ReadFile(DataDir() / "archives.ini"));
  const std::vector<std::string> fixtures = {"real/zip/p.zip",
                                             "real/zip/test_read_format_zip.zip",
                                             "real/zip/test_read_format_zip_sfx",
                                             "real/zip/test_read_format_zip_filename_cp866.zip",
                                             "made/zip/infozip-deflate.zip",
                                             "made/zip/split/infozip-split.z01",
                                             "made/zip/split/infozip-split.zip",
                                             "real/arc/t.freearc.arc",
                                             "real/rar/test_read_format_rar_sfx.exe",
                                             "made/cpio/newc.cpio"};
  fs::path tree = tmp.path() / "tree";
  for (const std::string& f : fixtures) {
    fs::path copy = tree / fs::path(f).filename();
    WriteFile(copy, ReadFile(FixturesDir() / f));
    SetFileMode(copy, 0644);
  }
  std::vector<std::string> before = ListTree(tree);

  CommandResult r = RunCommand(ShellQuote(exe.string()) + " " + ShellQuote((tree / "*.*").string()),
                               tmp.path(), {}, 120);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(OutputLines(r.output),
            std::vector<std::string>{"processing folder [" + tree.string() + "]"});
  EXPECT_EQ(ListTree(tree), before);
  for (const std::string& f : fixtures)
    EXPECT_TRUE(ReadFile(tree / fs::path(f).filename()) == ReadFile(FixturesDir() / f)) << f;
}

}  // namespace
}  // namespace tulm::test
