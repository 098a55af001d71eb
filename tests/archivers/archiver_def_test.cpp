#include "archivers/archiver_def.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "archivers/archiver_list.h"
#include "test_support.h"

namespace tulm {
namespace {

using test::ScopedTempDir;
using test::WriteFile;

ArchiverDef Def(const char* extension, const char* ident) {
  return ArchiverDef(extension, ident, "", "", "");
}

TEST(ArchiverDefTest, ParsesIdentIntoTerms) {
  struct Term {
    std::int32_t offset;
    std::string low;
    std::string high;
  };
  auto bytes = [](std::int32_t offset, std::string b) { return Term{offset, b, b}; };
  struct Case {
    const char* ident;
    bool valid;
    std::vector<Term> terms;
  } cases[] = {
      {"0,504b0304", true, {bytes(0, "PK\x03\x04")}},
      {"0,504B0304", true, {bytes(0, "PK\x03\x04")}},
      {",0,,504B", true, {bytes(0, "PK")}},
      // Blanks next to a comma belong to the term.
      {" 2 ,\t1f8b\t", true, {bytes(2, "\x1f\x8b")}},
      {"0,ABC", true, {bytes(0, "\xab\x0c")}},
      {"12", true, {bytes(12, std::string(1, '\0'))}},
      {"12,", true, {bytes(12, std::string(1, '\0'))}},
      {"x,50", true, {bytes(0, "P")}},
      {"-22,504B0506", true, {bytes(-22, "PK\x05\x06")}},
      {"257,7573746172,ff", true, {bytes(257, "ustar")}},
      // A character outside the digits counts as -1: 5 * 16 - 1.
      {"0,5!", true, {bytes(0, "\x4f")}},
      {"", true, {}},
      // Several terms, all of which must match; a range is one byte.
      {"0,1A 1,01-14\t2,20-ff", true, {bytes(0, "\x1a"), {1, "\x01", "\x14"}, {2, " ", "\xff"}}},
      {"0 , 1A  -1 ,00-00 ",
       true,
       {bytes(0, "\x1a"), {-1, std::string(1, '\0'), std::string(1, '\0')}}},
      // A range is two hex digits each side, the lower first.
      {"0,1A 1,ZZ-01", false, {}},
      {"1,05-02", false, {}},
      {"1,5-14", false, {}},
      {"1,01-014", false, {}},
      {"1,01-", false, {}},
      {"1,01--2", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ident);
    std::vector<IdentTerm> terms;
    EXPECT_EQ(ParseIdent(PString(c.ident), terms), c.valid);
    if (!c.valid) continue;
    ASSERT_EQ(terms.size(), c.terms.size());
    for (std::size_t i = 0; i < terms.size(); ++i) {
      EXPECT_EQ(terms[i].offset, c.terms[i].offset);
      EXPECT_EQ(terms[i].low, c.terms[i].low);
      EXPECT_EQ(terms[i].high, c.terms[i].high);
    }
  }
}

TEST(ArchiverDefTest, IdentifiesBySignatureOrExtension) {
  ScopedTempDir dir;
  const std::string ten = "0123456789";
  const std::string endRecord = std::string("PK\x05\x06", 4) + std::string(18, '\0');
  struct Case {
    const char* name;
    std::string content;
    const char* extension;
    const char* ident;
    bool match;
  } cases[] = {
      // The signature alone decides, whatever the extension.
      {"a.txt", "PK\x03\x04rest", "zip", "0,504B0304", true},
      {"b.zip", "PX\x03\x04rest", "zip", "0,504B0304", false},
      {"c.zip", "pk\x03\x04rest", "zip", "0,504B0304", false},
      {"short.zip", "PK\x03", "zip", "0,504B0304", false},
      {"empty.zip", "", "zip", "0,504B0304", false},
      {"d", ten, "x", "9,39", true},
      {"e", ten, "x", "9,3930", false},
      {"f", ten, "x", "10,00", false},
      {"g", ten, "x", "2000000000,30", false},
      // Negative offsets count from the end: -1 is the last byte.
      {"h", ten, "x", "-1,39", true},
      {"i", ten, "x", "-10,30", true},
      {"j", ten, "x", "-11,30", false},
      {"k", ten, "x", "-1,3930", false},
      {"end.zip", "data" + endRecord, "zip", "-22,504B0506", true},
      {"end2.zip", "data" + endRecord + "!", "zip", "-22,504B0506", false},
      {"endonly.zip", endRecord, "zip", "-22,504B0506", true},
      // Every term must match, each where it stands.
      {"l", ten, "x", "0,30 -1,39", true},
      {"m", ten, "x", "0,30 -1,38", false},
      {"n", ten, "x", "5,30-35 0,3031", true},
      {"o", ten, "x", "6,30-35 0,3031", false},
      {"p", ten, "x", "6,37-FF", false},
      {"GAMES.ARC", "\x1a\x08GAMES.TXT", "arc", "0,1A 1,01-14 2,20-FF", true},
      {"FILE_ID.ARC", "\x1aHello", "arc", "0,1A 1,01-14 2,20-FF", false},
      {"FILE_ID2.ARC", "\x1a", "arc", "0,1A 1,01-14 2,20-FF", false},
      // A wrong ident matches no file, not even by its extension.
      {"wrong.zip", "PK\x03\x04", "zip", "1,05-02", false},
      // No signature: the extension, in any case.
      {"A.ARJ", "x", "arj", "", true},
      {"b.Arj", "x", "ARJ", "", true},
      {"a.zip", "x", "arj", "", false},
      // Only the Latin letters fold: Р (D0 A0) is not Ѐ (D0 80).
      {"c.\xD0\x80", "x", "\xD0\xA0", "", false},
      {"d.\xD0\xA0", "x", "\xD0\xA0", "", true},
      {"arj", "x", "arj", "", false},
      {"n.arj", "x", "", "", false},
      {"n", "x", "", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.ident);
    WriteFile(dir / c.name, c.content);
    ArchiverDef def = Def(c.extension, c.ident);
    def.SetFileName(PString(dir / c.name));
    EXPECT_EQ(def.Identify(), c.match);

    ArchiverList list;
    list.AddArchiver(c.extension, c.ident, "", "", "");
    list.SetArchive(PString(dir / c.name));
    EXPECT_EQ(list.IdentifyArchive(), c.match ? 0 : -1);
  }
}

// Only a regular file is ever an archive, also by its extension alone: an
// archiver handed a FIFO would wait on it for ever. Neither is one a file
// that could not be read, so none of these is reported unreadable; the
// walk's word that a file was listed as regular changes none of it (the
// entry may have been swapped since).
TEST(ArchiverDefTest, NoTypeMatchesAFolderAFifoALinkOrAMissingFile) {
  ScopedTempDir dir;
  std::filesystem::create_directories(dir / "dir.arj");
  std::filesystem::create_directories(dir / "dir2.zip");
  for (const char* fifo : {"fifo.arj", "fifo2.zip"})
    ASSERT_EQ(test::RunCommand("mkfifo " + test::ShellQuote(dir / fifo)).exitCode, 0);
  test::WriteFile(dir / "target", std::string(1, '\0'));
  test::MakeSymlink(dir / "target", dir / "link.arj");
  test::MakeSymlink(dir / "target", dir / "link2.zip");
  for (const char* name :
       {"dir.arj", "dir2.zip", "missing.arj", "fifo.arj", "fifo2.zip", "link.arj", "link2.zip"}) {
    SCOPED_TRACE(name);
    for (const char* ident : {"", "0,00", "-1,00"}) {
      ArchiverDef def =
          Def(std::string(name).substr(std::string(name).find('.') + 1).c_str(), ident);
      def.SetFileName(PString(dir / name));
      EXPECT_FALSE(def.Identify()) << ident;
    }
    for (bool withSignature : {false, true}) {
      for (bool listedRegular : {false, true}) {
        SCOPED_TRACE(std::to_string(withSignature) + std::to_string(listedRegular));
        ArchiverList list;
        list.AddArchiver("arj", "", "", "", "");
        if (withSignature) list.AddArchiver("zip", "0,00", "", "", "");
        list.SetArchive(PString(dir / name), listedRegular);
        EXPECT_EQ(list.IdentifyArchive(), -1);
        EXPECT_FALSE(list.Unreadable);
      }
    }
  }
}

TEST(ArchiverDefTest, IdentificationLeavesAReadOnlyFileUnchanged) {
  ScopedTempDir dir;
  const std::string path = dir / "ro.zip";
  WriteFile(path, std::string("PK\x03\x04", 4) + std::string(40, 'x'));
  test::SetFileMode(path, 0444);
  const test::StatTimes before = test::GetTimes(path);
  // Any change of the attributes would show in the change time, which the
  // file system may keep only to a few milliseconds.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));

  ArchiverDef def = Def("zip", "0,504B0304");
  def.SetFileName(PString(path));
  EXPECT_TRUE(def.Identify());
  ArchiverList list;
  list.AddArchiver("zip", "0,504B0304", "", "", "");
  list.AddArchiver("end", "-2,7878", "", "", "");
  list.SetArchive(PString(path));
  EXPECT_EQ(list.IdentifyArchive(), 1);

  EXPECT_EQ(test::FileMode(path), 0444u);
  EXPECT_EQ(test::GetTimes(path), before);
}

// The list reads each file once and asks every type about the same bytes;
// the answers must be those of asking each type about the file itself.
TEST(ArchiverDefTest, OneReadAnswersLikeEachTypeInTurn) {
  ScopedTempDir dir;
  const char* idents[][2] = {
      {"zip", "0,504B0304"},
      {"arj", ""},
      {"zip", "-22,504B0506"},
      {"tar", "257,7573746172"},
      {"x", "-1,5A"},
      {"lzh", "2,2D6C68"},
      {"far", "5000,4142"},
      {"farend", "-6000,4142"},
      {"", ""},
      {"edge", "4094,4142"},
      {"never", "-1,4142"},
      {"one", "0"},
  };
  std::string big(7000, 'z');
  big.replace(5000, 2, "AB");
  big.replace(1000, 2, "AB");
  std::string edge(4100, '.');
  edge.replace(4094, 2, "AB");
  struct File {
    const char* name;
    std::string content;
  } files[] = {
      {"a.zip", std::string("PK\x03\x04", 4) + std::string(30, '\0') +
                    std::string("PK\x05\x06", 4) + std::string(18, '\0')},
      {"b.ARJ", "plain text"},
      {"c.lzh", "xx-lh5-"},
      {"d.tar", std::string(257, '\0') + "ustar" + std::string(250, '\0')},
      {"e", "Z"},
      {"f", ""},
      {"g.zip", "PK"},
      {"big.bin", big},
      {"edge.bin", edge},
      {"nul", std::string(1, '\0')},
  };
  for (const File& f : files) WriteFile(dir / f.name, f.content);
  std::filesystem::create_directories(dir / "folder.arj");

  ArchiverList list;
  for (const auto& t : idents) list.AddArchiver(t[0], t[1], "", "", "");
  ProbePlan plan;
  for (const auto& item : list.Items) item->AddToPlan(plan);

  std::vector<std::string> names;
  for (const File& f : files) names.push_back(f.name);
  names.push_back("folder.arj");
  names.push_back("missing.zip");
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const PString path(dir / name);
    const FileProbe probe = ReadFileProbe(path, plan);
    std::int16_t expected = -1;
    for (std::int32_t i = 0; i < list.Items.Count(); ++i) {
      ArchiverDef* def = list.Items.At(i);
      def->SetFileName(path);
      const bool alone = def->Identify();
      EXPECT_EQ(def->IdentifyProbe(path, probe), alone) << "type " << i;
      if (alone) expected = static_cast<std::int16_t>(i);
    }
    list.SetArchive(path);
    EXPECT_EQ(list.IdentifyArchive(), expected);
    EXPECT_EQ(list.CurrentIndex, expected);
  }
}

}  // namespace
}  // namespace tulm
