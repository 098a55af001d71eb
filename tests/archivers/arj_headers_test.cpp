/*
 * Runs the ARJ header parser over an archive packed on the spot by the arj program, over altered
 * copies of its bytes held in memory, and over a stored fixture. The first test reads the file by
 * path and checks each member, then passes the same bytes through ParseArjBytes with something
 * added, cut or changed. It needs a shell that can find arj.
 */
#include "archivers/arj_headers.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "test_support.h"

namespace tulm {
namespace {

using test::ReadFile;
using test::RunCommand;
using test::ScopedTempDir;

bool ParseArjBytes(const std::string& bytes, Manifest& manifest) {
  return ParseArjHeaders(
      bytes.size(),
      [&](std::uint64_t offset, std::size_t count, std::string& out) {
        // The offset is checked first so that the subtraction cannot wrap: with 10 bytes, offset 8
        // and count 3 is refused because 3 is more than the 2 left. Adding offset and count
        // instead could overflow.
        if (offset > bytes.size() || count > bytes.size() - offset) return false;
        out = bytes.substr(static_cast<std::size_t>(offset), count);
        return true;
      },
      manifest);
}

// What arj on Unix writes: Unix times and modes, CRC-32, names with their
// folders; and what follows the end mark.
TEST(ArjHeadersTest, ReadsWhatArjWrote) {
  ScopedTempDir dir;
  ASSERT_EQ(RunCommand("mkdir -p in/sub && printf hello > in/sub/run && chmod 750 in/sub/run && "
                       "printf '' > in/empty && touch -d @981173106 in/sub/run in/empty && "
                       "cd in && arj a -r -y -i ../x.arj >/dev/null",
                       dir.path())
                .exitCode,
            0);
  const std::string bytes = ReadFile(dir.path() / "x.arj");
  Manifest m;
  ASSERT_TRUE(ReadArjHeaders(PString(dir / "x.arj"), m));
  std::map<std::string, Member> by;
  for (const Member& member : m.members) by[member.path] = member;
  ASSERT_EQ(by.size(), 2u);
  const Member& run = by["sub/run"];
  EXPECT_EQ(run.kind, Member::Kind::File);
  EXPECT_EQ(run.size, 5u);
  EXPECT_EQ(run.sumKind, ChecksumKind::Crc32);
  EXPECT_EQ(run.sum, 0x3610A686u);
  EXPECT_EQ(run.timeBase, TimeBase::Utc);
  EXPECT_EQ(run.time, 981173106);
  EXPECT_TRUE(run.hasMode);
  EXPECT_EQ(run.mode, 0750u);
  EXPECT_EQ(by["empty"].size, 0u);
  EXPECT_EQ(m.tailBytes, 0);

  struct Case {
    const char* what;
    std::string bytes;
    bool ok;
    std::int64_t tail;
  };
  std::string badCrc = bytes;
  // Flipping the lowest bit turns the u of "sub" into a t, so the header keeps its length and
  // layout while its checksum no longer fits.
  badCrc[bytes.find("sub") + 1] ^= 1;  // a name's byte, under the header's CRC-32
  const Case cases[] = {
      {"bytes after the end mark", bytes + "more", true, 4},
      {"cut before the end mark", bytes.substr(0, bytes.size() - 2), false, 0},
      {"cut inside a member's data", bytes.substr(0, bytes.find("hello") + 2), false, 0},
      {"a header that fails its CRC-32", badCrc, false, 0},
      {"no ARJ at all", "not an archive", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(ParseArjBytes(c.bytes, m), c.ok);
    if (c.ok) {
      // The manifest already held these two members from the read above, so a parser that appended
      // without clearing would give four here.
      EXPECT_EQ(m.members.size(), 2u);
      EXPECT_EQ(m.tailBytes, c.tail);
    }
  }
}

// The project's ARJ made on Unix, as arj lists it.
TEST(ArjHeadersTest, TheFixtureMadeOnUnix) {
  Manifest m;
  ASSERT_TRUE(ReadArjHeaders(PString(test::FixturesDir() / "real/arj/t.arj"), m));
  ASSERT_EQ(m.members.size(), 1u);
  EXPECT_EQ(m.members[0].path, "t/t.txt");
  EXPECT_EQ(m.members[0].time, 1266562138);  // 2010-02-19 06:48:58 UTC
  EXPECT_EQ(m.members[0].mode, 0640u);
  EXPECT_EQ(m.members[0].sum, 0x3224B088u);
}

}  // namespace
}  // namespace tulm
