/*
 * Runs the macro engine's built-in functions through whole expansions and compares the text that
 * comes out. Functions whose result depends on their arguments alone share one table of calls. The
 * @Random tests write a text file, and for some an index beside it, into a scratch folder, pin the
 * clock and expand a call that names the file. The pinned clock is shared with the platform layer,
 * so it must be set before the expansion and released after each test.
 */
#include "macro/builtins.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "macro/macro_engine.h"
#include "platform/platform.h"
#include "test_support.h"
#include "util/random.h"

namespace tulm {
namespace {

// Each call gets a new engine, so no define or replaced function carries over from one case to the
// next. The text goes through a PString of at most 255 characters and a cut is not reported here,
// so a call with a long path must still fit.
std::string Expand(const std::string& text) {
  MacroEngine engine;
  PString s(text);
  engine.Expand(s);
  return s.str();
}

// In the @Pad rows, CENTER puts the odd character on the right: width 5 around "ab" leaves three
// fills, one before and two after. Cutting follows the same split, so 12345 at width 2 loses one
// digit on the left and two on the right, giving 23. MIDDLE pads alike but never cuts.
TEST(BuiltinsTest, FunctionTable) {
  struct Case {
    std::string call;
    std::string expected;
  };
  // @Size divides by 1024 until the number fits the given digits: 123456789 is 120563Kb, six
  // digits, which fits in 8 but not in 4, so the latter goes on to 117Mb. Bases wrap at 256, so
  // 272 acts as 16, while 1 and 37 are out of range.
  const Case cases[] = {
      {"@Pad{LEFT|0|5|42}", "00042"},
      {"@Pad{right|.|6|ab}", "ab...."},
      {"@Pad{CENTER|=|6|ab}", "==ab=="},
      {"@Pad{CENTER|=|5|ab}", "=ab=="},
      {"@Pad{LEFT|0|3|12345}", "345"},
      {"@Pad{RIGHT|0|3|12345}", "123"},
      {"@Pad{CENTER|0|2|12345}", "23"},
      {"@Pad{Center|0|0|12345}", ""},
      {"@Pad{MIDDLE|-|5|ab}", "-ab--"},
      {"@Pad{MIDDLE|-|1|ab}", "ab"},
      {"@Pad{LEFT|0|-1|ab}", ""},
      {"@Pad{right|0|-7|ab}", ""},
      {"@Pad{CENTER|0|-2|}", ""},
      {"@Pad{MIDDLE|-|-2|ab}", "ab"},
      // The width is a 16-bit number: 65541 is 5, 65535 is -1.
      {"@Pad{LEFT|0|65541|ab}", "000ab"},
      {"@Pad{LEFT|0|65535|ab}", ""},
      // Padding stops at 255 characters and keeps the text.
      {"@Pad{LEFT|0|300|ab}", std::string(253, '0') + "ab"},
      // Empty fields do not count: the fields move forward.
      {"@Pad{|LEFT||0|5|42|x}", "00042"},
      {"@Pad{LEFT|0|5}", "00000"},
      {"@Pad{LEFT| |4|a b}", " a b"},

      {"@Num{,|1234567}", "1,234,567"},
      {"@Num{,|1234}", "1,234"},
      {"@Num{ |123456}", "123 456"},
      {"@Num{,|123}", "123"},
      {"@Num{,|12a4}", "12a4"},
      {"@Num{,|-1234}", "-1234"},
      {"@Num{1234}", ""},
      {"@Num{}", ""},

      {"@Size{4|123456789}", "117Mb"},
      {"@Size{4|2048}", "2Kb"},
      {"@Size{8|123456789}", "120563Kb"},
      {"@Size{4|1000}", "0Kb"},
      {"@Size{1|2147483647}", "1Gb"},
      {"@Size{1|8000000000}", "0Kb"},
      {"@Size{4|-2048}", "-2Kb"},
      {"@Size{x}", "0Kb"},

      {"@FromDec{255|16}", "ff"},
      {"@FromDec{5|2}", "101"},
      {"@FromDec{0|2}", "0"},
      {"@FromDec{35|36}", "z"},
      {"@FromDec{10|1}", ""},
      {"@FromDec{10|37}", ""},
      {"@FromDec{255|272}", "ff"},
      {"@FromDec{-255|16}", "-ff"},
      {"@FromDec{$FF|10}", "255"},

      {"@ToDec{ff|16}", "255"},
      {"@ToDec{FF|16}", "255"},
      {"@ToDec{z|36}", "35"},
      {"@ToDec{ff|272}", "255"},
      {"@ToDec{ff|1}", "0"},
      {"@ToDec{ff|37}", "0"},
      {"@ToDec{ff}", "0"},

      {"@UpStr{a|b}", "A|B"},
      {"@LoStr{A|B c}", "a|b c"},
      {"@UpStr{\xA0\xE0\xF1\xB3}", "\x80\x90\xF0\xB3"},
      {"@LoStr{\x80\x9F\xF0}", "\xA0\xEF\xF1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    EXPECT_EQ(Expand(c.call), c.expected);
  }
}

// @Random reseeds from the clock, so tests pin the clock to choose the line.
class RandomTest : public ::testing::Test {
 protected:
  // The pinned clock outlives the fixture, so without this a later test would read the fixed time.
  void TearDown() override { platform::SetClockForTesting(std::nullopt); }

  static void PinClock(std::uint16_t second, std::uint16_t hundredths) {
    platform::DateTime t;
    t.year = 2024;
    t.month = 3;
    t.day = 1;
    t.hour = 12;
    t.minute = 30;
    t.second = second;
    t.hundredths = hundredths;
    platform::SetClockForTesting(t);
  }

  std::string Path(const std::string& name) const { return dir_ / name; }

  // The lines that @Random gives over a range of clock readings.
  static std::set<std::string> Draws(const std::string& file) {
    std::set<std::string> seen;
    // A fixed second with all hundredths gives the same 100 seeds on every run. Comparing the
    // whole set shows both that each expected line comes up and that nothing else does.
    for (std::uint16_t h = 0; h < 100; ++h) {
      PinClock(17, h);
      seen.insert(Expand("@Random{" + file + "}"));
    }
    return seen;
  }

  test::ScopedTempDir dir_;
};

// Builds an index file: each offset is four bytes, lowest byte first, so 1000 becomes E8 03 00 00.
std::string Index(const std::vector<std::uint32_t>& offsets) {
  std::string bytes;
  for (std::uint32_t v : offsets) {
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>((v >> (8 * i)) & 0xFF);
  }
  return bytes;
}

TEST_F(RandomTest, MissingFile) {
  const std::string missing = Path("TIPS.TXT");
  EXPECT_EQ(Expand("@Random{" + missing + "}"), "[" + missing + "] is not found :-)");
  // A folder is not a file either.
  EXPECT_EQ(Expand("@Random{" + dir_.path().string() + "}"),
            "[" + dir_.path().string() + "] is not found :-)");
}

TEST_F(RandomTest, WithoutIndexEveryLineCanComeUp) {
  test::WriteFile(Path("tips.txt"), "one\r\ntwo\nthree\n");
  EXPECT_EQ(Draws(Path("tips.txt")), (std::set<std::string>{"one", "two", "three"}));
  test::WriteFile(Path("single"), "only");
  EXPECT_EQ(Draws(Path("single")), (std::set<std::string>{"only"}));
}

TEST_F(RandomTest, IndexChoosesTheLines) {
  // The index lists the second and third lines only.
  test::WriteFile(Path("TIPS.TXT"), "alpha\r\nbeta\r\ngamma\r\n");
  // "alpha" with CR LF takes 7 bytes and "beta" with CR LF takes 6, so the lines start at 7 and
  // 13. The index has the text file's name with the extension sdx.
  test::WriteFile(Path("TIPS.sdx"), Index({7, 13}));
  EXPECT_EQ(Draws(Path("TIPS.TXT")), (std::set<std::string>{"beta", "gamma"}));
}

TEST_F(RandomTest, IndexWithoutAWholeEntryCountsTheLines) {
  test::WriteFile(Path("tips.txt"), "one\ntwo\n");
  // Three bytes are less than one four-byte entry, so the index counts as absent.
  test::WriteFile(Path("tips.sdx"), "abc");
  EXPECT_EQ(Draws(Path("tips.txt")), (std::set<std::string>{"one", "two"}));
}

TEST_F(RandomTest, IndexOffsetOutsideTheTextGivesNothing) {
  test::WriteFile(Path("tips.txt"), "one\ntwo\n");
  // The text has 8 bytes, so both offsets lie past its end. The index has whole entries, so there
  // is no return to counting lines.
  test::WriteFile(Path("tips.sdx"), Index({1000, 0xFFFFFFFFu}));
  EXPECT_EQ(Draws(Path("tips.txt")), (std::set<std::string>{""}));
}

TEST_F(RandomTest, UnreadableFileGivesNothing) {
  // A named pipe exists but is never opened as a file.
  ASSERT_EQ(test::RunCommand("mkfifo pipe.txt", dir_.path()).exitCode, 0);
  // Opening a pipe that nobody writes to would block, so a wrong open shows as a hang.
  EXPECT_EQ(Expand("@Random{" + Path("pipe.txt") + "}"), "");

  // An index that cannot be read either.
  test::WriteFile(Path("tips.txt"), "one\n");
  ASSERT_EQ(test::RunCommand("mkfifo tips.sdx", dir_.path()).exitCode, 0);
  EXPECT_EQ(Expand("@Random{" + Path("tips.txt") + "}"), "");

  // Root passes over the mode bits, so only this last case is skipped; the pipe cases above have
  // already run.
  if (test::RunningAsRoot()) GTEST_SKIP() << "root reads every file";
  test::WriteFile(Path("locked.txt"), "one\n");
  test::SetFileMode(Path("locked.txt"), 0);
  EXPECT_EQ(Expand("@Random{" + Path("locked.txt") + "}"), "");
  test::SetFileMode(Path("locked.txt"), 0644);
}

TEST_F(RandomTest, RelativeNameUsesTheCurrentFolder) {
  test::WriteFile(Path("rel.txt"), "here\n");
  const PString saved = platform::GetCurrentFolder();
  ASSERT_TRUE(platform::ChangeFolder(dir_.path().string()).ok());
  // The result is kept and compared only after the old folder is back, as the current folder
  // belongs to the whole process.
  const std::string got = Expand("@Random{rel.txt}");
  EXPECT_TRUE(platform::ChangeFolder(saved).ok());
  EXPECT_EQ(got, "here");
}

TEST_F(RandomTest, LinesPast65535AreReachable) {
  const std::uint32_t lines = 70000;
  std::string text;
  std::vector<std::uint32_t> offsets;
  for (std::uint32_t i = 1; i <= lines; ++i) {
    offsets.push_back(static_cast<std::uint32_t>(text.size()));
    text += "L" + std::to_string(i) + "\n";
  }
  test::WriteFile(Path("big.txt"), text);
  test::WriteFile(Path("indexed.txt"), text);
  test::WriteFile(Path("indexed.sdx"), Index(offsets));

  // A clock reading whose draw lands beyond 65535.
  std::uint32_t k = 0;
  // Declared outside the loop because the reading that was found is pinned again below: the same
  // seed makes @Random repeat draw k. Draws from 65536 to 69999 are 4464 of 70000, so about six of
  // the 100 readings should do.
  std::uint16_t h = 0;
  for (; h < 100; ++h) {
    PinClock(41, h);
    RandomizeFromClock();
    k = Random(lines);
    if (k > 65535) break;
  }
  ASSERT_GT(k, 65535u);
  PinClock(41, h);
  // Counting: draw k reads k lines from the start.
  EXPECT_EQ(Expand("@Random{" + Path("big.txt") + "}"), "L" + std::to_string(k));
  // Index: entry k is line k + 1.
  EXPECT_EQ(Expand("@Random{" + Path("indexed.txt") + "}"), "L" + std::to_string(k + 1));
}

TEST_F(RandomTest, ResultThatCallsItselfStops) {
  const std::string self = Path("self.txt");
  // The call is in capitals because calls in a result run only when written so; in lower case the
  // expansion would end after one step.
  test::WriteFile(self, "@RANDOM{" + self + "}\n");
  PinClock(0, 0);
  MacroEngine engine;
  PString text("@Random{" + self + "}");
  EXPECT_FALSE(engine.ExpandChecked(text));
}

}  // namespace
}  // namespace tulm
