/*
 * Checks the parsers that turn the text output of listing tools into one common manifest of
 * members, and the small helpers for dates, paths and format names they are tested with. Each
 * listing test is a table: a text, whether it must parse, and the members expected from it. A text
 * that parses goes on to ExpectMembers, which compares the members in order and treats -1 or an
 * empty string in the table as "the listing did not say". A refused text is checked only for the
 * refusal, apart from the folder flag of plain listings.
 */
#include "archivers/manifest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tulm {
namespace {

// A member as the tables below spell it: kind letter, path, size (-1 for
// none), time ("" for none), checksum kind and value, mode (-1 for none).
struct Expected {
  char kind;  // 'f', 'd' or 'l'
  std::string path;
  long long size;
  std::string time;
  ChecksumKind sumKind;
  std::uint32_t sum;
  int mode;
};

// Cuts the fields out by fixed column, so the text must be spelled exactly like "2001-02-03
// 04:05:06": the year starts at 0, the month at 5, the day at 8, the hour at 11, the minute at 14
// and the second at 17. A shorter text makes substr or the conversion throw. No zone is applied.
std::int64_t Seconds(const std::string& text) {
  if (text.empty()) return 0;
  return CivilSeconds(std::stoi(text.substr(0, 4)), std::stoul(text.substr(5, 2)),
                      std::stoul(text.substr(8, 2)), std::stoul(text.substr(11, 2)),
                      std::stoul(text.substr(14, 2)), std::stoul(text.substr(17, 2)));
}

// The count is asserted first because the loop indexes both lists together. A failed ASSERT leaves
// only this helper, so the calling test still goes on to its own checks and its next case.
void ExpectMembers(const Manifest& m, const std::vector<Expected>& want, TimeBase base) {
  ASSERT_EQ(m.members.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(want[i].path);
    const Member& got = m.members[i];
    // A letter other than d or l counts as a file, so a mistyped kind in a table is not reported
    // as such.
    const Member::Kind kind = want[i].kind == 'd'   ? Member::Kind::Folder
                              : want[i].kind == 'l' ? Member::Kind::Link
                                                    : Member::Kind::File;
    EXPECT_EQ(got.kind, kind);
    EXPECT_EQ(got.path, want[i].path);
    // Absence is checked as strictly as presence: size 0 demands a known size of zero, while -1
    // demands that no size was given. The value itself is compared only when there is one, which
    // also keeps -1 out of the unsigned cast.
    EXPECT_EQ(got.hasSize, want[i].size >= 0);
    if (want[i].size >= 0) {
      EXPECT_EQ(got.size, static_cast<std::uint64_t>(want[i].size));
    }
    // The base applies only to members with a time; one without must say None, whatever base the
    // format uses.
    EXPECT_EQ(got.timeBase, want[i].time.empty() ? TimeBase::None : base);
    if (!want[i].time.empty()) {
      EXPECT_EQ(got.time, Seconds(want[i].time));
    }
    EXPECT_EQ(got.sumKind, want[i].sumKind);
    if (want[i].sumKind != ChecksumKind::None) {
      EXPECT_EQ(got.sum, want[i].sum);
    }
    EXPECT_EQ(got.hasMode, want[i].mode >= 0);
    if (want[i].mode >= 0) {
      EXPECT_EQ(got.mode, static_cast<std::uint32_t>(want[i].mode));
    }
  }
}

constexpr auto kNone = ChecksumKind::None;
constexpr auto k32 = ChecksumKind::Crc32;
constexpr auto k16 = ChecksumKind::Crc16;

TEST(ManifestTest, CivilSecondsCountFrom1970) {
  EXPECT_EQ(CivilSeconds(1970, 1, 1, 0, 0, 0), 0);
  EXPECT_EQ(CivilSeconds(2001, 2, 3, 4, 5, 6), 981173106);
  // The year 2000 is a leap year although it is divisible by 100, because it is also divisible by
  // 400. The next case is one second before the epoch, so the count must be signed.
  EXPECT_EQ(CivilSeconds(2000, 2, 29, 23, 59, 59), 951868799);
  EXPECT_EQ(CivilSeconds(1969, 12, 31, 23, 59, 59), -1);
}

TEST(ManifestTest, MemberPathsAreOneSpelling) {
  // Leading "./" and "/" go, as do a trailing slash, doubled slashes and single dots between
  // folders, and a backslash becomes a slash. Letter case stays, and so does "..", which is not
  // resolved: "a//./b/../c" keeps its step up. A name that is nothing but "." ends up empty.
  EXPECT_EQ(MemberPath("./a/b"), "a/b");
  EXPECT_EQ(MemberPath("sub\\deep\\x.TXT"), "sub/deep/x.TXT");
  EXPECT_EQ(MemberPath("/abs/dir/"), "abs/dir");
  EXPECT_EQ(MemberPath("././a"), "a");
  EXPECT_EQ(MemberPath("a b/.hidden"), "a b/.hidden");
  EXPECT_EQ(MemberPath("."), "");
  EXPECT_EQ(MemberPath("a//./b/../c"), "a/b/../c");
}

TEST(ManifestTest, ListFormatNames) {
  // Each accepted name follows a different value in f, so a parser that returned true without
  // setting it would be caught, even for "lines".
  ListFormat f = ListFormat::Lines;
  EXPECT_TRUE(ParseListFormat("7z-slt", f));
  EXPECT_EQ(f, ListFormat::SevenZipSlt);
  EXPECT_TRUE(ParseListFormat("lsar-json", f));
  EXPECT_EQ(f, ListFormat::LsarJson);
  EXPECT_TRUE(ParseListFormat("lines", f));
  EXPECT_EQ(f, ListFormat::Lines);
  EXPECT_FALSE(ParseListFormat("7z", f));
  EXPECT_FALSE(ParseListFormat("", f));
}

TEST(ManifestTest, LinesListingsGiveSizeAndName) {
  struct Case {
    const char* text;
    bool ok;
    std::vector<Expected> members;
  };
  // A line is a decimal size, one space, and the rest as the name, spaces included. Blank lines, a
  // carriage return at the end and a missing last newline are accepted, but one bad line refuses
  // the whole listing, even after good ones. The twenty-digit size would still fit an unsigned
  // 64-bit number and is refused all the same, so the accepted range ends below that type's limit.
  const Case cases[] = {
      {"", true, {}},
      {"12 a.txt\n0 sub/b c\n",
       true,
       {{'f', "a.txt", 12, "", kNone, 0, -1}, {'f', "sub/b c", 0, "", kNone, 0, -1}}},
      {"12 a.txt\r\n\r\n3 ./b",
       true,
       {{'f', "a.txt", 12, "", kNone, 0, -1}, {'f', "b", 3, "", kNone, 0, -1}}},
      {"18446744073 big\n", true, {{'f', "big", 18446744073LL, "", kNone, 0, -1}}},
      {"7\n", false, {}},
      {"12345678901234567890 too big\n", false, {}},
      {"total 12\n", false, {}},
      {" 12 a\n", false, {}},
      {"12\ta\n", false, {}},
      {"-1 a\n", false, {}},
      {"12 a\nlsar: error\n", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Manifest m;
    ASSERT_EQ(ParseLinesListing(c.text, m), c.ok);
    if (c.ok) ExpectMembers(m, c.members, TimeBase::Local);
    // This holds after a refused listing too, since the check is not tied to c.ok.
    EXPECT_FALSE(m.listsFolders);
  }
}

// As 7-Zip prints them; the banner and the archive's own block come first.
constexpr char kBanner[] =
    "\n7-Zip [64] 16.02 : Copyright (c) 1999-2016 Igor Pavlov : 2016-05-21\n"
    "p7zip Version 16.02 (locale=C.UTF-8,Utf16=on,HugeFiles=on,64 bits)\n\n"
    "Scanning the drive for archives:\n1 file, 2043 bytes (2 KiB)\n\n"
    "Listing archive: x\n\n";

TEST(ManifestTest, SevenZipTechnicalListings) {
  struct Case {
    const char* what;
    std::string text;
    bool ok;
    std::vector<Expected> members;
    // The defaults stand for a listing that says nothing special: times good to one second, no
    // tail size, no warning and no volume count. As -1 means unknown, a tail of 0 would be a
    // different answer.
    std::int64_t precision = 1;
    std::int64_t tail = -1;
    const char* warning = "";
    std::int64_t volumes = -1;
  };
  // Several rows pin down where the printed value is not taken as it stands. A link loses its CRC;
  // the LZH value 00009778 is kept as a CRC-16; a hard link printed with size 0 has no size;
  // fractions of a second are dropped. Times from ZIP, LZH and ARJ count as good to two seconds
  // only. In the ARJ row the member from a UNIX host loses its time while the MS-DOS one keeps it.
  // The "Warnings: 1" footer is accepted, yet "garbage" inside a member refuses the listing.
  const Case cases[] = {
      {"a split 7z: the volumes read, then the archive they hold",
       std::string(kBanner) +
           "--\nPath = x.7z.001\nType = Split\nPhysical Size = 1024\nVolumes = 3\n"
           "Total Physical Size = 2666\n----\nPath = x.7z\nSize = 2666\n--\nPath = x.7z\n"
           "Type = 7z\nPhysical Size = 2666\n\n----------\nPath = b.txt\nSize = 5\n"
           "Modified = 2001-02-03 04:05:06\nCRC = 3224B088\n",
       true,
       {{'f', "b.txt", 5, "2001-02-03 04:05:06", k32, 0x3224B088, -1}},
       1,
       -1,
       "",
       3},
      {"a ZIP with a folder, a file and a link",
       std::string(kBanner) +
           "--\nPath = x.zip\nType = zip\nPhysical Size = 600\n\n----------\n"
           "Path = sub\nFolder = +\nSize = 0\nModified = 2001-02-03 04:05:06\n"
           "Attributes = D drwxr-xr-x\nCRC = \n\n"
           "Path = sub\\GPL-2\nFolder = -\nSize = 4294967296\nPacked Size = 1050\n"
           "Modified = 2001-02-03 04:05:06\nAttributes =  -rwxr-xr-x\nCRC = 81DA72E2\n\n"
           "Path = ln\nSize = 3\nModified = 2001-02-03 04:05:06\nAttributes =  lrwxrwxrwx\n"
           "CRC = 12345678\n\n",
       true,
       {{'d', "sub", 0, "2001-02-03 04:05:06", kNone, 0, 0755},
        {'f', "sub/GPL-2", 4294967296LL, "2001-02-03 04:05:06", k32, 0x81DA72E2, 0755},
        {'l', "ln", 3, "2001-02-03 04:05:06", kNone, 0, 0777}},
       2},
      {"an LZH gives CRC-16, a 7z fractions of seconds",
       std::string(kBanner) +
           "--\nPath = x.lzh\nType = Lzh\n\n----------\nPath = A.TXT\nFolder = -\nSize = 12\n"
           "Modified = 2010-01-01 00:00:00\nCRC = 00009778\nMethod = -lh0-\n",
       true,
       {{'f', "A.TXT", 12, "2010-01-01 00:00:00", k16, 0x9778, -1}},
       2},
      {"a tar: Mode, a hard link without size, data after the end",
       std::string(kBanner) +
           "--\nPath = x.tar\nType = tar\nWARNINGS:\nThere are data after the end of archive\n"
           "Physical Size = 10240\nTail Size = 512\n\n----------\n"
           "Path = a\nFolder = -\nSize = 5\nModified = 2001-02-03 04:05:06\nMode = -rw-r-----\n"
           "Symbolic Link = \nHard Link = \n\n"
           "Path = b\nFolder = -\nSize = 0\nModified = 2001-02-03 04:05:06\nMode = -rw-r-----\n"
           "Symbolic Link = \nHard Link = a\n\n"
           "Path = c\nFolder = -\nSize = 0\nModified = \nMode = lrwxrwxrwx\nSymbolic Link = a\n"
           "\nWarnings: 1\n",
       true,
       {{'f', "a", 5, "2001-02-03 04:05:06", kNone, 0, 0640},
        {'f', "b", -1, "2001-02-03 04:05:06", kNone, 0, 0640},
        {'l', "c", 0, "", kNone, 0, 0777}},
       1,
       512,
       "There are data after the end of archive"},
      {"a 7z: seven digits of fraction, empty CRC",
       std::string(kBanner) +
           "--\nPath = x.7z\nType = 7z\n\n----------\nPath = e\nSize = 0\n"
           "Modified = 2001-02-03 04:05:06.1234567\nAttributes = A -rw-r--r--\nCRC = \n",
       true,
       {{'f', "e", 0, "2001-02-03 04:05:06", kNone, 0, 0644}}},
      {"an ARJ made on Unix: 7-Zip reads its times as DOS times",
       std::string(kBanner) +
           "--\nPath = x.arj\nType = Arj\nHost OS = UNIX\n\n----------\n"
           "Path = t/t.txt\nFolder = -\nSize = 2\nModified = 2017-11-30 06:34:52\n"
           "Attributes = \nCRC = 3224B088\nHost OS = UNIX\n\n"
           "Path = DOS.TXT\nFolder = -\nSize = 2\nModified = 2001-02-03 04:05:06\n"
           "CRC = 3224B088\nHost OS = MS-DOS\n",
       true,
       {{'f', "t/t.txt", 2, "", k32, 0x3224B088, -1},
        {'f', "DOS.TXT", 2, "2001-02-03 04:05:06", k32, 0x3224B088, -1}},
       2},
      {"an archive 7z cannot open",
       std::string(kBanner) + "ERROR: x\nCannot open the file as archive\n",
       false,
       {}},
      {"no member part", std::string(kBanner) + "--\nPath = x\nType = zip\n", false, {}},
      {"not 7-Zip's output at all", "12 a.txt\n", false, {}},
      {"a property before any path",
       std::string(kBanner) + "--\nPath = x\n\n----------\nSize = 3\n",
       false,
       {}},
      {"a size that is no number",
       std::string(kBanner) + "--\nPath = x\n\n----------\nPath = a\nSize = 2.14748e+09\n",
       false,
       {}},
      {"a line that is no property inside a member",
       std::string(kBanner) + "--\nPath = x\n\n----------\nPath = a\nSize = 3\ngarbage\n",
       false,
       {}},
      {"a date that is no date",
       std::string(kBanner) +
           "--\nPath = x\n\n----------\nPath = a\nModified = 2001-13-03 04:05:06\n",
       false,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Manifest m;
    ASSERT_EQ(ParseSevenZipListing(c.text, m), c.ok);
    // Nothing is promised about the manifest after a refusal, so its contents are not looked at.
    if (!c.ok) continue;
    ExpectMembers(m, c.members, TimeBase::Local);
    EXPECT_EQ(m.timePrecision, c.precision);
    EXPECT_EQ(m.tailBytes, c.tail);
    EXPECT_EQ(m.warning, c.warning);
    EXPECT_EQ(m.volumes, c.volumes);
    // Unlike the plain listings, this format must declare that it reports folders and links, even
    // in rows that contain neither.
    EXPECT_TRUE(m.listsFolders);
    EXPECT_TRUE(m.listsLinks);
  }
}

TEST(ManifestTest, LsarJsonListings) {
  struct Case {
    const char* what;
    const char* text;
    bool ok;
    std::vector<Expected> members;
  };
  // Dates carry a zone and are turned into UTC: midnight at +0100 becomes 23:00 the day before,
  // and 04:05:06 at -0030 becomes 04:35:06. Permissions arrive in decimal with the file type
  // included: 33261 is octal 100755, of which 0755 is kept. The resource fork gains ".rsrc", grows
  // from 332 to 414 bytes and loses its checksum. An empty contents list is a valid listing, but a
  // missing list, or a nonzero lsarError beside a good member, is not.
  const Case cases[] = {
      {"members of an LZH, a folder and a link",
       R"({"lsarFormatVersion": 2, "lsarContents": [
         {"XADFileName": "SUBDIR/HELLO.TXT", "LHACRC16": 38776, "XADFileSize": 12,
          "XADLastModificationDate": "2010-01-01 00:00:00 +0100", "XADPosixPermissions": 33261},
         {"XADFileName": "SUBDIR", "XADIsDirectory": 1},
         {"XADFileName": "ln", "XADIsLink": 1, "XADFileSize": 2},
         {"XADFileName": "big", "ZipCRC32": 4294967295, "XADFileSize": 5000000000}]})",
       true,
       {{'f', "SUBDIR/HELLO.TXT", 12, "2009-12-31 23:00:00", k16, 38776, 0755},
        {'d', "SUBDIR", -1, "", kNone, 0, -1},
        {'l', "ln", 2, "", kNone, 0, -1},
        {'f', "big", 5000000000LL, "", k32, 0xFFFFFFFF, -1}}},
      {"a gzip member without size; a checksum of unknown kind is left",
       R"({"lsarContents": [{"XADFileName": "big.txt", "CRC32": 5,
          "XADLastModificationDate": "2001-02-03 04:05:06 -0030"}]})",
       true,
       {{'f', "big.txt", -1, "2001-02-03 04:35:06", kNone, 0, -1}}},
      {"a resource fork is the .rsrc file unar writes",
       R"({"lsarContents": [{"XADFileName": "Test Text", "XADIsResourceFork": 1,
          "XADFileSize": 332, "StuffItCRC16": 61688}]})",
       true,
       {{'f', "Test Text.rsrc", 414, "", kNone, 0, -1}}},
      {"no contents at all", R"({"lsarContents": []})", true, {}},
      {"not JSON", "lsar: Couldn't open archive.", false, {}},
      {"JSON without contents", R"({"lsarFormatVersion": 2, "lsarError": 0})", false, {}},
      {"a listing that stopped at damage",
       R"({"lsarContents": [{"XADFileName": "a"}], "lsarError": 2})",
       false,
       {}},
      {"a member without a name", R"({"lsarContents": [{"XADFileSize": 3}]})", false, {}},
      {"a size that is no number",
       R"({"lsarContents": [{"XADFileName": "a", "XADFileSize": "3"}]})",
       false,
       {}},
      {"a negative size",
       R"({"lsarContents": [{"XADFileName": "a", "XADFileSize": -3}]})",
       false,
       {}},
      {"a date in another form",
       R"({"lsarContents": [{"XADFileName": "a", "XADLastModificationDate": "yesterday"}]})",
       false,
       {}},
      {"cut JSON", R"({"lsarContents": [{"XADFileName": "a")", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Manifest m;
    ASSERT_EQ(ParseLsarListing(c.text, m), c.ok);
    // The base is UTC here, where the 7-Zip test expects local time, because only these dates name
    // their offset.
    if (c.ok) ExpectMembers(m, c.members, TimeBase::Utc);
  }
}

}  // namespace
}  // namespace tulm
