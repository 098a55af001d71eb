/*
 * Checks the long-text routines against tables of small cases, then against texts longer than a
 * PString can hold and texts at the length limit. Make and Show carry data between std::string and
 * LongText: Make builds its text through LongTextInsert, so the long cases also depend on
 * insertion, and Show reads a result back while checking its terminator. A null text and an empty
 * one are different states, which Show renders as "<null>" and "", so an expected value also fixes
 * which of the two an operation must leave.
 */
#include "util/long_text.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace tulm {
namespace {

// The text of a LongText, or "<null>".
std::string Show(const LongText& p) {
  if (p.IsNull()) return "<null>";
  // Equal lengths also mean that no NUL byte lies inside the text, so Show suits only texts
  // without one. EXPECT is used because ASSERT cannot return from a function with a result.
  EXPECT_EQ(std::strlen(p.Data()), LongTextLength(p)) << "not NUL-terminated at its length";
  return std::string(p.Data(), LongTextLength(p));
}

// A LongText of any length, built through insertions.
LongText Make(const std::string& s) {
  LongText p;
  // An empty string gives a null text, not an empty one; the tests get an empty text from
  // LongTextCopy with count 0 or an index at the end.
  if (s.empty()) return p;
  for (std::size_t at = 0; at < s.size(); at += 200) {
    // Pieces of 200 fit a PString, which holds 255 characters. Since at equals the length built so
    // far, each piece is appended: 300 characters go in as 200 at 0 and 100 at 200.
    LongTextInsert(PString(s.substr(at, 200)), p, static_cast<std::uint16_t>(at));
  }
  return p;
}

TEST(LongTexts, FindBytes) {
  struct Case {
    const char* buf;
    const char* pat;
    int patLen;  // -1: the pattern's own length
    std::int32_t want;
  };
  // Offsets count from 0 and letter case matters. In "aab" the match for "ab" fails on its second
  // byte at offset 0, so the search has to resume at 1, not after the bytes already compared.
  const Case cases[] = {
      {"abcabd", "abd", -1, 3}, {"abcabd", "x", -1, -1},  {"ab", "abc", -1, -1},
      {"abc", "a", 0, -1},      {"abcabd", "abc", -1, 0}, {"aab", "ab", -1, 1},
      {"xAb", "ab", -1, -1},    {"abcabd", "d", -1, 5},   {"", "a", -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "'" << c.buf << "' for '" << c.pat << "'");
    auto patLen = static_cast<std::uint16_t>(c.patLen < 0 ? std::strlen(c.pat) : c.patLen);
    EXPECT_EQ(FindBytes(c.buf, static_cast<std::uint16_t>(std::strlen(c.buf)), c.pat, patLen),
              c.want);
  }
}

TEST(LongTexts, FromAndToPString) {
  EXPECT_TRUE(LongTextOf("").IsNull());
  LongText p = LongTextOf("abc");
  EXPECT_EQ(Show(p), "abc");
  EXPECT_EQ(LongTextToStr(p), PString("abc"));
  EXPECT_EQ(LongTextToStr(LongText()), PString());

  std::string big(300, 'x');
  // Index 254 holds the 255th character, the last that fits a PString, so a result one character
  // short loses the 'L'.
  big[254] = 'L';
  LongText longOne = Make(big);
  EXPECT_EQ(LongTextToStr(longOne).view(), big.substr(0, 255));

  EXPECT_TRUE(LongTextClone(LongText()).IsNull());
  EXPECT_TRUE(LongTextClone(LongTextCopy(p, 3, 1)).IsNull());  // an empty text clones to null
  LongText clone = LongTextClone(longOne);
  EXPECT_EQ(Show(clone), big);
  EXPECT_NE(clone.Data(), longOne.Data());

  FreeLongText(p);
  EXPECT_TRUE(p.IsNull());
  EXPECT_EQ(LongTextLength(p), 0);
  FreeLongText(p);  // freeing null is harmless
}

TEST(LongTexts, Positions) {
  LongText p = LongTextOf("xxabyyab");
  EXPECT_EQ(LongTextPos("ab", p), 2);
  EXPECT_EQ(LongTextPos("zz", p), -1);
  EXPECT_EQ(LongTextPos("", p), -1);
  EXPECT_EQ(LongTextPos("ab", LongText()), -1);

  struct Case {
    int start;
    std::int32_t want;
  };
  // The matches are at 2 and 6, and the start itself counts: 2 gives 2, 3 gives 6. A start of 8 or
  // 9, at or past the end, finds nothing, yet 65535 searches from the beginning as 0 does.
  const Case cases[] = {{3, 6}, {0, 2}, {2, 2}, {6, 6}, {7, -1}, {8, -1}, {65535, 2}, {9, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    EXPECT_EQ(LongTextPosFrom("ab", p, static_cast<std::uint16_t>(c.start)), c.want);
  }
  EXPECT_EQ(LongTextPosFrom("ab", LongText(), 0), -1);
  EXPECT_EQ(LongTextPosFrom("ab", LongTextCopy(p, 8, 0), 0), -1);

  // Offsets above 32767 are told apart from "not found".
  std::string big(40000, '.');
  big += "@Name";
  LongText q = Make(big);
  EXPECT_EQ(LongTextPos("@Name", q), 40000);
  EXPECT_EQ(LongTextPosFrom("@Name", q, 39000), 40000);
}

TEST(LongTexts, DeleteAndCopy) {
  struct Case {
    char op;
    int index;
    int count;
    const char* want;
  };
  // Deleting the whole text leaves null. Copying from index 6, the length, gives an empty text,
  // but from 7 gives null. For index 5 and count 65535 the sum is 65540, which would wrap to 4 in
  // 16 bits, so the count must be limited without such a sum.
  const Case cases[] = {
      {'D', 2, 2, "abef"},   {'D', 2, 100, "ab"},   {'D', 0, 6, "<null>"},
      {'D', 6, 1, "abcdef"}, {'D', 0, 0, "abcdef"}, {'D', 5, 65535, "abcde"},
      {'C', 4, 10, "ef"},    {'C', 6, 1, ""},       {'C', 7, 1, "<null>"},
      {'C', 0, 6, "abcdef"}, {'C', 1, 0, ""},       {'C', 0, 65535, "abcdef"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.op << " at " << c.index << " count " << c.count);
    LongText p = LongTextOf("abcdef");
    auto index = static_cast<std::uint16_t>(c.index);
    auto count = static_cast<std::uint16_t>(c.count);
    if (c.op == 'D') {
      LongTextDelete(p, index, count);
      EXPECT_EQ(Show(p), c.want);
    } else {
      EXPECT_EQ(Show(LongTextCopy(p, index, count)), c.want);
      EXPECT_EQ(Show(p), "abcdef");
    }
  }
  LongText none;
  LongTextDelete(none, 0, 1);
  EXPECT_TRUE(none.IsNull());
  EXPECT_TRUE(LongTextCopy(none, 0, 1).IsNull());
}

TEST(LongTexts, Insert) {
  struct Case {
    const char* into;  // nullptr: a null text
    const char* sub;
    int index;
    const char* want;
  };
  // An index past the end appends, and inserting nothing into a null text turns it into an empty
  // one.
  const Case cases[] = {
      {"abc", "XY", 1, "aXYbc"}, {"abc", "XY", 9, "abcXY"}, {"abc", "XY", 3, "abcXY"},
      {"abc", "XY", 0, "XYabc"}, {nullptr, "XY", 0, "XY"},  {nullptr, "XY", 5, "XY"},
      {nullptr, "", 0, ""},      {"abc", "", 1, "abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.into ? c.into : "<null>") << " + " << c.sub);
    LongText p = c.into ? LongTextOf(c.into) : LongText();
    LongTextInsert(c.sub, p, static_cast<std::uint16_t>(c.index));
    EXPECT_FALSE(p.IsNull());
    EXPECT_EQ(Show(p), c.want);
  }
}

TEST(LongTexts, InsertPastTheLimitKeepsTheFirstCharacters) {
  std::string big(kLongTextMax - 2, 'a');
  LongText p = Make(big);
  ASSERT_EQ(LongTextLength(p), kLongTextMax - 2);
  LongTextInsert("1234", p, 10);
  ASSERT_EQ(LongTextLength(p), kLongTextMax);
  std::string want = big.substr(0, 10) + "1234" + big.substr(10);
  // Four characters added to kLongTextMax - 2 are two too many; the loss falls on the old tail,
  // not on the inserted text.
  want.resize(kLongTextMax);
  EXPECT_EQ(Show(p), want);

  LongTextInsert("zz", p, kLongTextMax);  // appended and cut away entirely
  EXPECT_EQ(Show(p), want);
}

TEST(LongTexts, UpperAndSetChar) {
  LongText src = LongTextOf("ab\xF1-\xB3z");
  LongText dst = LongTextOf("old");
  LongTextUpper(src, dst);
  EXPECT_EQ(Show(dst), "AB\xF0-\xB3Z");
  EXPECT_EQ(Show(src), "ab\xF1-\xB3z");

  // A null source leaves the destination as it was, while the empty source below empties it.
  LongTextUpper(LongText(), dst);
  EXPECT_EQ(Show(dst), "AB\xF0-\xB3Z");

  LongText empty = LongTextCopy(src, 6, 0);
  LongTextUpper(empty, dst);
  EXPECT_EQ(Show(dst), "");

  LongTextSetChar(src, 1, 'Q');
  LongTextSetChar(src, 6, 'Q');  // past the end: ignored
  EXPECT_EQ(Show(src), "aQ\xF1-\xB3z");
  LongText none;
  LongTextSetChar(none, 0, 'Q');
  EXPECT_TRUE(none.IsNull());
}

}  // namespace
}  // namespace tulm
