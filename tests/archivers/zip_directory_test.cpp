/*
 * Checks the ZIP directory reader along two routes, by file path and through a callback that
 * serves byte ranges from a string. The first test has the zip tool build real archives and
 * compares the members found with what the shell commands created. The second starts from one good
 * archive and damages a single spot at a time, so a wrongly accepted case points at the check that
 * let it through. Both need a zip command on the machine.
 */
#include "archivers/zip_directory.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "test_support.h"

namespace tulm {
namespace {

using test::ReadFile;
using test::RunCommand;
using test::ScopedTempDir;

// Reads a ZIP held in memory.
bool ParseBytes(const std::string& bytes, Manifest& manifest) {
  return ParseZipDirectory(
      bytes.size(),
      [&](std::uint64_t offset, std::size_t count, std::string& out) {
        // The offset is tested first so that the subtraction cannot wrap; adding offset and count
        // instead could overflow and let a bad range through.
        if (offset > bytes.size() || count > bytes.size() - offset) return false;
        out = bytes.substr(static_cast<std::size_t>(offset), count);
        return true;
      },
      manifest);
}

// What Info-ZIP's zip writes, read back: names as stored, kinds, sizes,
// CRC-32, UTC times and modes; with and without ZIP64 records.
TEST(ZipDirectoryTest, ReadsWhatZipWrote) {
  ScopedTempDir dir;
  // touch -h dates the link itself rather than its target, and -y stores it as a link. The time is
  // an even number of seconds, so a precision of two seconds loses nothing.
  const std::string make =
      "mkdir -p in/sub && printf hello > in/sub/run && chmod 750 in/sub/run && "
      "printf 'x' > 'in/ä b.txt' && ln -s sub/run in/ln && "
      "touch -h -d @981173106 in/sub/run 'in/ä b.txt' in/ln && cd in && "
      "zip -q -r -y ../plain.zip . && zip -q -r -y -fz ../zip64.zip . && "
      "zip -q -r -y ../comment.zip . && echo 'a comment' | zip -q -z ../comment.zip";
  ASSERT_EQ(RunCommand(make, dir.path()).exitCode, 0);
  for (const char* zip : {"plain.zip", "zip64.zip", "comment.zip"}) {
    SCOPED_TRACE(zip);
    Manifest m;
    ASSERT_TRUE(ReadZipDirectory(PString(dir / zip), m));
    std::map<std::string, Member> by;
    for (const Member& member : m.members) by[member.path] = member;
    // Looking up an absent name in the map would add a default Member, so the count is settled
    // before the lookups below.
    ASSERT_EQ(by.size(), 4u);
    EXPECT_EQ(by["sub"].kind, Member::Kind::Folder);
    const Member& run = by["sub/run"];
    EXPECT_EQ(run.kind, Member::Kind::File);
    EXPECT_EQ(run.size, 5u);
    EXPECT_EQ(run.sumKind, ChecksumKind::Crc32);
    EXPECT_EQ(run.sum, 0x3610A686u);
    EXPECT_EQ(run.timeBase, TimeBase::Utc);
    EXPECT_EQ(run.time, 981173106);
    EXPECT_TRUE(run.hasMode);
    EXPECT_EQ(run.mode, 0750u);
    EXPECT_EQ(by["\xC3\xA4 b.txt"].size, 1u);
    EXPECT_EQ(by["ln"].kind, Member::Kind::Link);
    EXPECT_EQ(by["ln"].sumKind, ChecksumKind::None);
    EXPECT_EQ(m.timePrecision, 2);
    Manifest same;
    ASSERT_TRUE(ParseBytes(ReadFile(dir.path() / zip), same));
    EXPECT_EQ(same.members.size(), m.members.size());
  }
}

// A ZIP whose end or directory is not sound is no listing.
TEST(ZipDirectoryTest, DamagedDirectoriesAreNoListing) {
  ScopedTempDir dir;
  ASSERT_EQ(RunCommand("printf abc > a && printf de > b && zip -q x.zip a b", dir.path()).exitCode,
            0);
  const std::string good = ReadFile(dir.path() / "x.zip");
  Manifest m;
  ASSERT_TRUE(ParseBytes(good, m));
  ASSERT_EQ(m.members.size(), 2u);
  // Searched from the back because the end record closes the archive; the offsets patched below
  // count from its signature.
  const std::size_t end = good.rfind("PK\x05\x06");
  const std::size_t dirAt = good.find("PK\x01\x02");
  ASSERT_NE(end, std::string::npos);
  struct Case {
    const char* what;
    std::string bytes;
  };
  // Overwrites bytes without changing the length, so the other offsets stay true. Replacements
  // holding zero bytes need an explicit length, or the string would stop at the first zero.
  auto patched = [&](std::size_t at, const std::string& with) {
    std::string b = good;
    b.replace(at, with.size(), with);
    return b;
  };
  const Case cases[] = {
      {"cut before its end", good.substr(0, good.size() - 1)},
      {"cut inside the directory", good.substr(0, dirAt + 10)},
      {"bytes after the end record", good + "x"},
      {"one entry fewer counted", patched(end + 8, std::string("\x01\x00\x01\x00", 4))},
      {"one entry more counted", patched(end + 8, std::string("\x03\x00\x03\x00", 4))},
      {"a directory past the file's end", patched(end + 16, std::string("\xFF\xFF\x00\x00", 4))},
      {"an entry without its signature", patched(dirAt, "PK\x01\x03")},
      {"a second disk", patched(end + 4, std::string("\x01\x00", 2))},
      {"no ZIP at all", "not a zip file at all, not at all"},
      {"nothing", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(ParseBytes(c.bytes, m));
  }
  EXPECT_FALSE(ReadZipDirectory(PString(dir / "missing.zip"), m));
}

}  // namespace
}  // namespace tulm
