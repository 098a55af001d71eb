#include "app/load_archivers.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.h"

namespace tulm {
namespace {

using test::ScopedTempDir;
using test::WriteFile;

TEST(ReadArchiverList, OneTypePerSectionInFileOrder) {
  ScopedTempDir dir;
  std::string path = dir / "archives.ini";
  WriteFile(path,
            "[Zip]\n"
            "extension=zip\n"
            "ident=0,504B0304\n"
            "extract=unzip @ArcName\n"
            "add=zip -r @ArcName .\n"
            "test=unzip -t @ArcName\n"
            "list=7z l -slt @ArcName\n"
            "listformat=7z-slt\n"
            "[ARJ]\n"
            "test=arj t @ArcName\n"
            "add=arj a @ArcName\n"
            "extract=arj x @ArcName\n"
            "extension=arj\n"
            "[rar]\n"
            "extension=rar\n");
  DefinitionsReport report;
  auto list = ReadArchiverList(path, report);
  EXPECT_FALSE(report.unreadable);
  ASSERT_EQ(list->Items.Count(), 3);

  // The first section is the target type; each key lands in its own place,
  // whatever its order in the section.
  ArchiverDef* zip = list->Items.At(0);
  EXPECT_EQ(zip->Extension.Text(), PString("zip"));
  ASSERT_EQ(zip->Signature.size(), 1u);
  EXPECT_EQ(zip->Signature[0].offset, 0);
  EXPECT_EQ(zip->Signature[0].low, std::string("PK\x03\x04"));
  EXPECT_EQ(zip->ExtractCommand.Text(), PString("unzip @ArcName"));
  EXPECT_EQ(zip->AddCommand.Text(), PString("zip -r @ArcName ."));
  EXPECT_EQ(zip->TestCommand.Text(), PString("unzip -t @ArcName"));
  EXPECT_EQ(zip->ListCommand.Text(), PString("7z l -slt @ArcName"));
  EXPECT_EQ(zip->ListOutput, ListFormat::SevenZipSlt);

  ArchiverDef* arj = list->Items.At(1);
  EXPECT_EQ(arj->Extension.Text(), PString("arj"));
  EXPECT_EQ(arj->ExtractCommand.Text(), PString("arj x @ArcName"));
  EXPECT_EQ(arj->AddCommand.Text(), PString("arj a @ArcName"));
  EXPECT_EQ(arj->TestCommand.Text(), PString("arj t @ArcName"));
  EXPECT_EQ(arj->ListOutput, ListFormat::Lines);

  // Missing keys give empty values.
  ArchiverDef* rar = list->Items.At(2);
  EXPECT_EQ(rar->Extension.Text(), PString("rar"));
  EXPECT_TRUE(rar->ExtractCommand.IsNull() && rar->AddCommand.IsNull() &&
              rar->TestCommand.IsNull());
  EXPECT_TRUE(rar->Signature.empty());
}

TEST(ReadArchiverList, EmptyFileKnowsNoType) {
  ScopedTempDir dir;
  WriteFile(dir / "archives.ini", "");
  DefinitionsReport report;
  EXPECT_EQ(ReadArchiverList(dir / "archives.ini", report)->Items.Count(), 0);
  EXPECT_FALSE(report.unreadable);
}

// A type that lost a line to the length limit would run a cut command, or
// without its ident take every file of its extension: it is left out.
TEST(ReadArchiverList, TypeThatLostALineIsLeftOut) {
  ScopedTempDir dir;
  std::string path = dir / "archives.ini";
  const std::string longIdent = "ident=0," + std::string(250, 'A');
  WriteFile(path, "[ZIP]\nextension=zip\n[ARJ]\nextension=arj\n" + longIdent +
                      "\n[LZH]\nextension=lzh\n");
  DefinitionsReport report;
  auto list = ReadArchiverList(path, report);
  ASSERT_EQ(list->Items.Count(), 2);
  EXPECT_EQ(list->Items.At(1)->Extension.Text(), PString("lzh"));
  EXPECT_EQ(report.wrongLines, std::vector<std::int32_t>{5});
  EXPECT_FALSE(report.targetDamaged);

  WriteFile(path,
            "[ZIP]\nextension=zip\nadd=" + std::string(260, 'z') + "\n[ARJ]\nextension=arj\n");
  list = ReadArchiverList(path, report);
  EXPECT_TRUE(report.targetDamaged);
}

// An extension or ident cannot hold an equals sign: such a line has gone
// wrong, and its type is left out as one that lost a line. Text before the
// first header is a wrong line too; comments there are not.
TEST(ReadArchiverList, WrongLinesAndTheTypesTheyLeaveOut) {
  ScopedTempDir dir;
  std::string path = dir / "archives.ini";
  const struct {
    const char* text;
    std::vector<std::int32_t> wrong;
    std::vector<std::string> extensions;
    bool targetDamaged;
    bool targetCannotPack;
  } cases[] = {
      {"; the types\n\n# ...\n[ZIP]\nextension=zip\nadd=zip @ArcName\n[ARJ]\nextension=arj\n",
       {},
       {"zip", "arj"},
       false,
       false},
      {"stray\n[ZIP]\nextension=zip\nadd=a\n[ARJ]\nextension=arj\nident=0,60EA=x\n[LZH]\n"
       "extension=l=h\n[TAR]\nextension=tar\nextract=tar --strip-components=1 -xf @ArcName\n",
       {1, 7, 9},
       {"zip", "tar"},
       false,
       false},
      {"[ZIP]\nextension=zip=\nadd=a\n[ARJ]\nextension=arj\n", {2}, {"arj"}, true, false},
      // An ident whose range is not two hex digits each side, low first.
      {"[ZIP]\nextension=zip\nadd=a\n[ARC]\nextension=arc\nident=0,1A 1,ZZ-01\n[ARJ]\n"
       "ident=1,05-02\n[LZH]\nident = 2 , 2D6C68  0,00-ff\n",
       {6, 8},
       {"zip", ""},
       false,
       false},
      {"[ZIP]\nextension=zip\n[ARJ]\nextension=arj\n", {}, {"zip", "arj"}, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    WriteFile(path, c.text);
    DefinitionsReport report;
    auto list = ReadArchiverList(path, report);
    std::vector<std::string> extensions;
    for (const auto& def : list->Items) extensions.push_back(def->Extension.Text().str());
    EXPECT_EQ(extensions, c.extensions);
    EXPECT_EQ(report.wrongLines, c.wrong);
    EXPECT_EQ(report.targetDamaged, c.targetDamaged);
    EXPECT_EQ(report.targetCannotPack, c.targetCannotPack);
  }
  WriteFile(path, "[T]\nextension=t\nadd=a\nextract=tar --strip-components=1 -xf @ArcName\n");
  DefinitionsReport report;
  EXPECT_EQ(ReadArchiverList(path, report)->Items.At(0)->ExtractCommand.Text(),
            PString("tar --strip-components=1 -xf @ArcName"));
}

// A file that begins with Ctrl-Z, the old end-of-file mark, is no ARC
// archive unless a method byte and the start of a name follow; narrowing
// the shipped ARC type that way loses none of the fixtures.
TEST(ReadArchiverList, ShippedTypesTellArcFromTextAfterCtrlZ) {
  ScopedTempDir dir;
  DefinitionsReport report;
  std::vector<PString> names;
  auto shipped = ReadArchiverList(PString(test::DataDir() / "archives.ini"), report, &names);
  ASSERT_TRUE(report.wrongLines.empty());
  std::int32_t arc = -1;
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == PString("ARC")) arc = static_cast<std::int32_t>(i);
  ASSERT_GE(arc, 0);
  // The same types with the ARC type going by its first byte alone.
  auto byFirstByte = ReadArchiverList(PString(test::DataDir() / "archives.ini"), report);
  byFirstByte->Items.At(arc)->Signature.resize(1);

  std::int32_t arcFixtures = 0;
  for (const auto& entry : test::fs::recursive_directory_iterator(test::FixturesDir())) {
    if (!entry.is_regular_file()) continue;
    SCOPED_TRACE(entry.path().string());
    const PString name(entry.path().string());
    const std::int32_t type = shipped->TypeOf(name);
    EXPECT_EQ(type, byFirstByte->TypeOf(name));
    if (type == arc) ++arcFixtures;
  }
  // made/arc/ and real/arc/, less the FreeArc archive, which is another format.
  EXPECT_EQ(arcFixtures, 5);

  const std::string texts[] = {
      "\x1a",
      "\x1aHello world\r\n",
      "\x1a\x1a\x1a",
      "\x1a\r\nREADME\r\n",
      "\x1a\x01",
      std::string("\x1a\0games.txt\0", 12),
      std::string("\x1a\x15GAMES.TXT\0", 12),
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(testing::PrintToString(text));
    WriteFile(dir / "FILE_ID.DIZ", text);
    EXPECT_EQ(shipped->TypeOf(PString(dir / "FILE_ID.DIZ")), -1);
    EXPECT_EQ(byFirstByte->TypeOf(PString(dir / "FILE_ID.DIZ")), arc);
  }
  WriteFile(dir / "GAMES.ARC", std::string("\x1a\x08GAMES.TXT\0", 12));
  EXPECT_EQ(shipped->TypeOf(PString(dir / "GAMES.ARC")), arc);
}

}  // namespace
}  // namespace tulm
