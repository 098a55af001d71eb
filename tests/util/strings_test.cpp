/*
 * Checks the string helpers with tables of inputs and expected results: case mapping, padding,
 * words, stripping, number conversion, insertion and removal, paths and file names. Positions
 * count from 1, so 0 is free to mean "none", and results are PStrings, cut at 255 characters. The
 * path helpers take a PathSyntax, which lets both the DOS and the POSIX rules run on any build;
 * the name comparisons follow the platform and pick their expectation by
 * platform::CaseSensitiveNames().
 */
#include "util/strings.h"
#include "types/heap_str.h"

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "platform/platform.h"

namespace tulm {
namespace {

TEST(CaseMapping, CodePage866Pairs) {
  struct Case {
    unsigned char lower, upper;
  };
  // The distance between the cases differs by range: 0xA0 to 0xAF lie 0x20 above their capitals,
  // 0xE0 to 0xEF lie 0x50 above, and 0xF1 is one above 0xF0. So 0xA6 becomes 0x86, but 0xE0
  // becomes 0x90.
  const Case cases[] = {
      {'a', 'A'},   {'z', 'Z'},   {0xA0, 0x80}, {0xA6, 0x86},
      {0xAF, 0x8F}, {0xE0, 0x90}, {0xEF, 0x9F}, {0xF1, 0xF0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "lower 0x" << std::hex << int(c.lower));
    EXPECT_EQ(UpperChar(c.lower), c.upper);
    EXPECT_EQ(LowerChar(c.upper), c.lower);
    EXPECT_EQ(UpperChar(c.upper), c.upper);
    EXPECT_EQ(LowerChar(c.lower), c.lower);
  }
  // Line drawing, digits and the letters past ё are never changed.
  for (int c :
       {0xB0, 0xB3, 0xDF, 0xF2, 0xFF, int('0'), int('@'), int('['), int('`'), int('{'), 0}) {
    SCOPED_TRACE(c);
    // The values sit at the edges of the letter ranges: '@' and '[' around the Latin capitals, '`'
    // and '{' around the small letters, 0xB0 and 0xDF at the ends of the gap between the two
    // lower-case Cyrillic ranges. A bound off by one shows up here.
    EXPECT_EQ(UpperChar(static_cast<unsigned char>(c)), c);
    EXPECT_EQ(LowerChar(static_cast<unsigned char>(c)), c);
  }
}

TEST(CaseMapping, ExactInversesOverAllBytes) {
  int upperChanged = 0;
  for (int i = 0; i < 256; ++i) {
    auto c = static_cast<unsigned char>(i);
    SCOPED_TRACE(i);
    if (UpperChar(c) != c) {
      ++upperChanged;
      EXPECT_EQ(LowerChar(UpperChar(c)), c);
    }
    if (LowerChar(c) != c) {
      EXPECT_EQ(UpperChar(LowerChar(c)), c);
    }
  }
  // The inverse checks would still pass if an extra pair of bytes were mapped to each other, or if
  // a pair were left out of both directions. The count closes that gap: Latin, two runs of
  // Cyrillic, and ё.
  EXPECT_EQ(upperChanged, 26 + 16 + 16 + 1);
}

TEST(CaseMapping, Strings) {
  EXPECT_EQ(UpperStr(PString("ab\xF1\xA6-1\xB3")), PString("AB\xF0\x86-1\xB3"));
  EXPECT_EQ(LowerStr(PString("Ab\x9F\xF0")), PString("ab\xEF\xF1"));
  EXPECT_EQ(UpperStr(PString()), PString());
}

TEST(Padding, Table) {
  struct Case {
    char kind;
    const char* text;
    char fill;
    int width;
    const char* want;
  };
  // A width no greater than the text's length returns the text whole; nothing is cut. When
  // centring leaves an odd number of fill characters, the extra one goes to the right: "ab" in 7
  // leaves 5, so 2 before and 3 after.
  const Case cases[] = {
      {'R', "abcdef", '*', 4, "abcdef"},
      {'R', "ab", '*', 4, "ab**"},
      {'L', "7", '0', 3, "007"},
      {'L', "123", '0', 3, "123"},
      {'C', "ab", '-', 7, "--ab---"},
      {'C', "ab", '-', 6, "--ab--"},
      {'C', "", '.', 1, "."},
      {'C', "abc", '-', 0, "abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.kind << " '" << c.text << "' " << c.width);
    auto w = static_cast<std::uint8_t>(c.width);
    PString got = c.kind == 'R'   ? PadRight(c.text, c.fill, w)
                  : c.kind == 'L' ? PadLeft(c.text, c.fill, w)
                                  : PadCenter(c.text, c.fill, w);
    EXPECT_EQ(got, PString(c.want));
  }
  EXPECT_EQ(PadLeft("x", ' ', 255).size(), 255u);
}

TEST(Words, StartAndText) {
  const CharSet bar("|");
  struct Case {
    const char* text;
    // A pointer, so the set must outlive the table; bar is declared before it for that reason.
    const CharSet* set;
    int n;
    int start;
    const char* word;
  };
  // A run of separators counts as one, so word 2 of "a||b" is "b" at position 4 and there is no
  // empty word between. Word number 0, or one past the last word, gives start 0 and an empty text.
  const Case cases[] = {
      {"  one  two ", &Blanks(), 1, 3, "one"},
      {"  one  two ", &Blanks(), 2, 8, "two"},
      {"  one  two ", &Blanks(), 3, 0, ""},
      {"  one  two ", &Blanks(), 0, 0, ""},
      {"a\tb", &Blanks(), 2, 3, "b"},
      {"a||b", &bar, 1, 1, "a"},
      {"a||b", &bar, 2, 4, "b"},
      {"a||b", &bar, 3, 0, ""},
      {"|x|", &bar, 1, 2, "x"},
      {"", &Blanks(), 1, 0, ""},
      {"   ", &Blanks(), 1, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "'" << c.text << "' word " << c.n);
    auto n = static_cast<std::uint8_t>(c.n);
    EXPECT_EQ(WordStart(n, c.text, *c.set), c.start);
    EXPECT_EQ(GetWord(n, c.text, *c.set), PString(c.word));
  }
  // Positions reach the end of a full-length text.
  PString longText = PString(250, ' ') + "tail";
  EXPECT_EQ(WordStart(1, longText, Blanks()), 251);
  EXPECT_EQ(GetWord(1, longText, Blanks()), PString("tail"));
}

TEST(Strip, Table) {
  const CharSet quote("\"");
  struct Case {
    const char* text;
    const CharSet* set;
    const char* left;
    const char* right;
    const char* both;
  };
  const Case cases[] = {
      {"\t x \t", &Blanks(), "x \t", "\t x", "x"},
      {"   ", &Blanks(), "", "", ""},
      {"", &Blanks(), "", "", ""},
      {"a b", &Blanks(), "a b", "a b", "a b"},
      {"\"na me\"", &quote, "na me\"", "\"na me", "na me"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "'" << c.text << "'");
    // StripLeft and StripRight change their argument, so both start from a fresh copy of the text.
    PString left = c.text;
    StripLeft(left, *c.set);
    EXPECT_EQ(left, PString(c.left));
    PString right = c.text;
    StripRight(right, *c.set);
    EXPECT_EQ(right, PString(c.right));
    PString arg = c.text;
    EXPECT_EQ(StripBoth(arg, *c.set), PString(c.both));
    // StripBoth, unlike the other two, returns its result and must leave the argument alone.
    EXPECT_EQ(arg, PString(c.text));
  }
}

TEST(Numbers, StrToNum) {
  struct Case {
    const char* text;
    std::int32_t want;
  };
  // Text that is not wholly a number gives 0, so the result alone cannot tell "12a" from "0".
  // Leading spaces are allowed, but not tabs or trailing spaces, and a sign goes before the '$'.
  // Hexadecimal fills all 32 bits, so $FFFFFFFF is -1, and negating $80000000 gives INT32_MIN
  // again. Decimal must fit the signed range: 2147483648 is refused, though -2147483648 is
  // accepted.
  const Case cases[] = {
      {"  12", 12},
      {"12", 12},
      {"+12", 12},
      {"-12", -12},
      {"007", 7},
      {"12 ", 0},
      {"\t12", 0},
      {"1 2", 0},
      {"12a", 0},
      {"$ff", 255},
      {"$FF", 255},
      {"-$10", -16},
      {"+$10", 16},
      {"$FFFFFFFF", -1},
      {"$80000000", INT32_MIN},
      {"-$80000000", INT32_MIN},
      {"$100000000", 0},
      {"$fg", 0},
      {"2147483647", 2147483647},
      {"2147483648", 0},
      {"-2147483648", INT32_MIN},
      {"-2147483649", 0},
      {"99999999999999999999", 0},
      {"", 0},
      {"+", 0},
      {"-", 0},
      {"$", 0},
      {"-$", 0},
      {"$-1", 0},
      {"+-1", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "'" << c.text << "'");
    EXPECT_EQ(StrToNum(c.text), c.want);
  }
}

TEST(Numbers, NumToStrAndBase) {
  EXPECT_EQ(NumToStr(0), PString("0"));
  EXPECT_EQ(NumToStr(-42), PString("-42"));
  EXPECT_EQ(NumToStr(INT32_MIN), PString("-2147483648"));

  struct Case {
    std::int32_t value;
    int base;
    const char* want;
  };
  // Bases outside 2 to 36 give an empty text. Negative values are written as a minus sign and the
  // magnitude, not as a bit pattern. The magnitude of INT32_MIN, 2147483648, does not fit a signed
  // 32-bit integer, so it has to be formed in an unsigned or wider type. In base 2 the result
  // takes 33 characters, sign included.
  const Case cases[] = {
      {255, 16, "ff"},
      {0, 2, "0"},
      {5, 1, ""},
      {5, 0, ""},
      {5, 37, ""},
      {5, 2, "101"},
      {35, 36, "z"},
      {36, 36, "10"},
      {2147483647, 16, "7fffffff"},
      {-255, 16, "-ff"},
      {-1, 2, "-1"},
      {INT32_MIN, 16, "-80000000"},
      {INT32_MIN, 10, "-2147483648"},
      {INT32_MIN, 2, "-10000000000000000000000000000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " base " << c.base);
    EXPECT_EQ(NumToBase(c.value, static_cast<std::uint8_t>(c.base)), PString(c.want));
  }
}

TEST(Numbers, BaseToNum) {
  struct Case {
    const char* text;
    int base;
    std::int32_t want;
  };
  // Nothing in the text is refused; only a bad base, or an empty text, gives 0 outright. The value
  // is built as value * base + digit, so "1g" in base 16 is 1 * 16 + 16 = 32 and "1-" in base 10
  // is 1 * 10 - 1 = 9.
  const Case cases[] = {
      {"FF", 16, 255},
      {"ff", 16, 255},
      {"1g", 16, 32},  // a digit too large counts at
                       // its own value
      {"1-", 10, 9},   // a foreign character counts as -1
      {"z", 37, 0},
      {"z", 1, 0},
      {"", 10, 0},
      {"Z", 36, 35},
      {"101", 2, 5},
      {"ffffffff", 16, -1},  // wraps to the 32-bit pattern
      {"100000000", 16, 0},  // and past it
      {"\x80", 36, -1},      // a capital Cyrillic letter lower-cases out of the alphabet
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "'" << c.text << "' base " << c.base);
    EXPECT_EQ(BaseToNum(c.text, static_cast<std::uint8_t>(c.base)), c.want);
  }
  // The round trip holds for values from 0 up. A minus sign is a foreign character here, so "-1"
  // in base 10 would read as -1 * 10 + 1 = -9.
  for (std::int32_t v : {0, 1, 12345, 2147483647}) {
    for (int base : {2, 8, 10, 16, 36}) {
      SCOPED_TRACE(testing::Message() << v << " base " << base);
      auto b = static_cast<std::uint8_t>(base);
      EXPECT_EQ(BaseToNum(NumToBase(v, b), b), v);
    }
  }
}

TEST(InsertRemove, Table) {
  struct Case {
    // 'I' inserts sub and ignores count; 'R' removes count characters and ignores sub.
    char op;
    const char* text;
    const char* sub;
    int pos;
    int count;
    const char* want;
  };
  // The two operations treat a bad position differently. Insertion moves it to the nearest end,
  // while removal does nothing: position 0 with count 3 does not take the first two characters. A
  // removal count beyond the end stops there, and one of 0 or less changes nothing.
  const Case cases[] = {
      {'I', "1234567", ",", 5, 0, "1234,567"},
      {'I', "abc", "X", 1, 0, "Xabc"},
      {'I', "abc", "X", 4, 0, "abcX"},
      {'I', "abc", "X", 0, 0, "Xabc"},  // outside 1 .. length + 1: the nearest end
      {'I', "abc", "X", 9, 0, "abcX"},
      {'I', "", "X", 1, 0, "X"},
      {'R', "abcdef", "", 3, 255, "ab"},
      {'R', "abcdef", "", 3, 2, "abef"},
      {'R', "abcdef", "", 1, 1, "bcdef"},
      {'R', "abcdef", "", 6, 1, "abcde"},
      {'R', "abcdef", "", 0, 3, "abcdef"},
      {'R', "abcdef", "", 7, 1, "abcdef"},
      {'R', "abcdef", "", 2, 0, "abcdef"},
      {'R', "abcdef", "", 2, -1, "abcdef"},
      {'R', "abcdef", "", -5, 3, "abcdef"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.op << " '" << c.text << "' " << c.pos);
    PString s = c.text;
    if (c.op == 'I') {
      InsertStr(c.sub, s, static_cast<std::int16_t>(c.pos));
    } else {
      RemoveStr(s, static_cast<std::int16_t>(c.pos), static_cast<std::int16_t>(c.count));
    }
    EXPECT_EQ(s, PString(c.want));
  }

  // Ten characters into 250 keep the first 255 of the combined text.
  PString s(250, 'a');
  // Position 3 leaves 2 characters in front, then come the 10 inserted, so 255 - 12 = 243 of the
  // remaining 248 fit.
  InsertStr("0123456789", s, 3);
  EXPECT_EQ(s.size(), 255u);
  EXPECT_EQ(s.view(), std::string("aa") + "0123456789" + std::string(243, 'a'));
  PString t(250, 'a');
  // Appended at 251, just past the end, the inserted text is itself cut: there is room for 5 of
  // its 10 characters.
  InsertStr("0123456789", t, 251);
  EXPECT_EQ(t.view(), std::string(250, 'a') + "01234");
}

// The DOS-style examples and their POSIX counterparts, on every build.
struct PathCase {
  PathSyntax syntax;
  const char* path;
  const char* folder;
  const char* name;
};

std::string SyntaxName(PathSyntax s) {
  return s.drives ? "dos" : "posix";
}

TEST(Paths, FolderOfAndNameOf) {
  const PathSyntax dos = PathSyntax::Dos();
  const PathSyntax posix = PathSyntax::Posix();
  // The separator before the name is dropped from the folder unless it marks a root. "C:\\B.ZIP"
  // keeps "C:\\", because "C:" alone means the current folder of that drive, and "/b.zip" keeps
  // "/", because an empty folder would make the path relative.
  const PathCase cases[] = {
      {dos, "C:\\A\\B.ZIP", "C:\\A", "B.ZIP"},
      {dos, "C:\\B.ZIP", "C:\\", "B.ZIP"},
      {dos, "C:B.ZIP", "C:", "B.ZIP"},
      {dos, "B.ZIP", "", "B.ZIP"},
      {dos, "\\B.ZIP", "\\", "B.ZIP"},
      {dos, "C:\\A\\", "C:\\A", ""},
      {dos, "", "", ""},
      {dos, "C:/FILES/B.ZIP", "C:/FILES", "B.ZIP"},  // Windows takes '/' too
      {dos, "C:/B.ZIP", "C:/", "B.ZIP"},
      {dos, "A\\SUB/B.ZIP", "A\\SUB", "B.ZIP"},
      {posix, "/a/b.zip", "/a", "b.zip"},
      {posix, "/b.zip", "/", "b.zip"},
      {posix, "b.zip", "", "b.zip"},
      {posix, "a/b/", "a/b", ""},
      {posix, "c:b.zip", "", "c:b.zip"},  // no drives: a colon is a name character
      {posix, "/x:/b", "/x:", "b"},
      {posix, "a\\b", "", "a\\b"},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(SyntaxName(c.syntax) + " '" + c.path + "'");
    EXPECT_EQ(FolderOf(c.path, c.syntax), PString(c.folder));
    EXPECT_EQ(NameOf(c.path, c.syntax), PString(c.name));
  }
}

TEST(Paths, LongNamesStayWhole) {
  // A name cut short would name another file (and another description).
  std::string name(100, 'n');
  EXPECT_EQ(NameOf(PString("C:\\" + name), PathSyntax::Dos()), PString(name));
  EXPECT_EQ(NameOf(PString("/d/" + name), PathSyntax::Posix()), PString(name));
}

TEST(Paths, Extensions) {
  const PathSyntax dos = PathSyntax::Dos();
  const PathSyntax posix = PathSyntax::Posix();
  struct Case {
    PathSyntax syntax;
    const char* name;
    bool has;
    // Position of the last dot in the whole path, or 0 if there is none. It is set even when has
    // is false: in "C:\\DIR.X\\FILE" it is 7, the folder's dot.
    int dot;
    const char* ext;
    const char* replaced;  // with "zip"
  };
  const Case cases[] = {
      {dos, "C:\\DIR.X\\FILE", false, 7, "", "C:\\DIR.X\\FILE.zip"},
      {dos, "ARC.ARJ", true, 4, "ARJ", "ARC.zip"},
      {dos, "A.TAR.GZ", true, 6, "GZ", "A.TAR.zip"},
      {dos, "", false, 0, "", ""},
      {dos, "NOEXT", false, 0, "", "NOEXT.zip"},
      {dos, "A.", true, 2, "", "A.zip"},
      {dos, "C:/DIR.X/FILE", false, 7, "", "C:/DIR.X/FILE.zip"},
      {posix, "/home/dir.x/file", false, 10, "", "/home/dir.x/file.zip"},
      {posix, "arc.arj", true, 4, "arj", "arc.zip"},
      {posix, "a.tar.gz", true, 6, "gz", "a.tar.zip"},
      {posix, ".profile", true, 1, "profile", ".zip"},
      {posix, "dir.x\\file", true, 4, "x\\file", "dir.zip"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(SyntaxName(c.syntax) + " '" + c.name + "'");
    // A start value that no case expects, so a call that fails to write the position is noticed.
    std::uint16_t dot = 999;
    EXPECT_EQ(FindExtDot(c.name, dot, c.syntax), c.has);
    EXPECT_EQ(dot, c.dot);
    EXPECT_EQ(ExtOf(c.name, c.syntax), PString(c.ext));
    // ReplaceExt takes whatever follows the name's last dot as the extension, so ".profile"
    // becomes ".zip". With no extension it appends one, except to an empty name, which stays
    // empty.
    EXPECT_EQ(ReplaceExt(c.name, "zip", c.syntax), PString(c.replaced));
  }
  // An empty new extension still keeps the dot.
  EXPECT_EQ(ReplaceExt("ARC.ARJ", "", dos), PString("ARC."));

  // A converted archive's name loses only a real extension: the ends of
  // "tool-1.2" and "tool-1.3" must not make them one name.
  const struct {
    PathSyntax syntax;
    const char* name;
    const char* converted;
  } converted[] = {
      {posix, "/f/GAMES.ARJ", "/f/GAMES.zip"},
      {posix, "/f/a.tar.gz", "/f/a.tar.zip"},
      {posix, "/f/x.7z", "/f/x.zip"},
      {posix, "/f/tool-1.2", "/f/tool-1.2.zip"},
      {posix, "/f/tool-1.3", "/f/tool-1.3.zip"},
      {posix, "/f/.hidden", "/f/.hidden.zip"},
      {posix, "/f/...arj", "/f/...arj.zip"},
      {posix, "/f/..a.arj", "/f/..a.zip"},
      {posix, "/f/Version 1.0 of my game", "/f/Version 1.0 of my game.zip"},
      {posix, "/f/data.backup", "/f/data.backup.zip"},
      {posix, "/f/x.a-b", "/f/x.a-b.zip"},
      {posix, "/f/x.001", "/f/x.001.zip"},
      {posix, "/f/NOEXT", "/f/NOEXT.zip"},
      {posix, "/d.x/file", "/d.x/file.zip"},
      {posix, "/f/a.", "/f/a..zip"},
      {posix, "LHA.LZH", "LHA.zip"},
      {dos, "C:\\DIR\\OLD.ARJ", "C:\\DIR\\OLD.zip"},
      {dos, "C:.ARJ", "C:.ARJ.zip"},
      {dos, "C:A.ARJ", "C:A.zip"},
      {dos, "C:\\DIR.X\\FILE", "C:\\DIR.X\\FILE.zip"},
  };
  // ConvertedName is stricter than ReplaceExt about what it drops. Endings such as "ARJ", "gz" and
  // "7z" go. Digits alone ("001"), other characters ("a-b"), a long ending ("backup") and an empty
  // one stay, with the new extension added behind. The part before the dot must hold more than
  // dots, and a drive does not count: "C:.ARJ" becomes "C:.ARJ.zip", but "C:A.ARJ" becomes
  // "C:A.zip".
  for (const auto& c : converted) {
    SCOPED_TRACE(SyntaxName(c.syntax) + " '" + c.name + "'");
    EXPECT_EQ(ConvertedName(c.name, "zip", c.syntax), PString(c.converted));
  }

  // A separator far behind the dot still marks it as a folder's dot.
  PString deep = PString("/d.x/") + PString(std::string(100, 'n'));
  std::uint16_t dot = 0;
  EXPECT_FALSE(FindExtDot(deep, dot, posix));
  EXPECT_EQ(ExtOf(deep, posix), PString());
}

TEST(Paths, SeparatorAddAndDrop) {
  const PathSyntax dos = PathSyntax::Dos();
  const PathSyntax posix = PathSyntax::Posix();
  struct Case {
    PathSyntax syntax;
    const char* path;
    const char* with;
    const char* without;
  };
  // A separator is not added to an empty path or, under DOS, to a bare drive, since either would
  // turn into a root. Under POSIX "x:" is an ordinary name and does get one. Dropping makes no
  // exception for roots: "C:\\" becomes "C:", where FolderOf would keep the separator.
  const Case cases[] = {
      {dos, "", "", ""},
      {dos, "C:", "C:", "C:"},
      {dos, "C:\\A", "C:\\A\\", "C:\\A"},
      {dos, "C:\\", "C:\\", "C:"},
      {dos, "C:/A/", "C:/A/", "C:/A"},
      {posix, "", "", ""},
      {posix, "/a", "/a/", "/a"},
      {posix, "/a/", "/a/", "/a"},
      {posix, "x:", "x:/", "x:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(SyntaxName(c.syntax) + " '" + c.path + "'");
    EXPECT_EQ(WithBackslash(c.path, c.syntax), PString(c.with));
    EXPECT_EQ(WithoutBackslash(c.path, c.syntax), PString(c.without));
  }
}

TEST(Paths, NativeSyntaxIsTheDefault) {
  PString path = WithBackslash("dir") + "name.ext";
  // 3 characters, one separator and 8 more; the separator itself differs by build, so just the
  // length is checked.
  EXPECT_EQ(path.size(), 12u);
  EXPECT_EQ(FolderOf(path), PString("dir"));
  EXPECT_EQ(NameOf(path), PString("name.ext"));
  EXPECT_EQ(ExtOf(path), PString("ext"));
}

TEST(Paths, FileNameKeyFollowsTheBuildsCaseRules) {
  const char* const cases[][2] = {
      {"arc.zip", "ARC.ZIP"}, {"\xC3\xA9t\xC3\xA9.arj", "\xC3\x89T\xC3\x89.ARJ"},  // été, ÉTÉ
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c[0]);
    // The two spellings must share a key exactly where the platform ignores case, accented letters
    // included, so folding the Latin letters alone is not enough there.
    EXPECT_EQ(FileNameKey(c[0]) == FileNameKey(c[1]), !platform::CaseSensitiveNames());
    EXPECT_EQ(FileNameKey(c[0]), FileNameKey(c[0]));
  }
  // Distinct letters never fold together: a byte table for a code page
  // takes the second byte of U+0120 for that of U+0100.
  const char* const distinct[][2] = {
      {"\xC4\xA0.zip", "\xC4\x80.zip"},          // Ġ, Ā
      {"\xC3\xA9.zip", "\xC3\xA8.zip"},          // é, è
      {"\xF1\x90\x80\x80", "\xF0\x90\x80\x80"},  // U+50000, U+10000
  };
  // The code page mapping turns A0 into 80 and F1 into F0, so applied byte by byte it would make
  // C4 A0 equal to C4 80, and F1 90 80 80 equal to F0 90 80 80. Files with different names would
  // then share a key.
  for (const auto& c : distinct) {
    SCOPED_TRACE(c[0]);
    EXPECT_NE(FileNameKey(c[0]), FileNameKey(c[1]));
    EXPECT_NE(UpperName(c[0]), UpperName(c[1]));
  }
}

// Names and extensions ignoring case: POSIX folds only the Latin letters,
// Windows compares as its file systems do. Either way two different letters
// never become one (a code page's byte table took Ѐ, D0 80, for Р, D0 A0),
// and the key a name is filed under agrees with the comparison.
TEST(Paths, NamesIgnoringCaseFollowTheBuildsRules) {
  // The letter pairs differ in more than a fixed bit: р is D1 80 and Р is D0 A0, so folding has to
  // work on whole characters. ß must not match "SS", which rules out case conversion that expands
  // one letter into two.
  const struct {
    const char* a;
    const char* b;
    bool samePosix;
    bool sameWindows;
  } cases[] = {
      {"GAMES.ARJ", "games.arj", true, true},
      {"ARJ", "arj", true, true},
      {"", "", true, true},
      {"\xD0\xA0.arj", "\xD0\x80.arj", false, false},  // Р, Ѐ
      {"\xD1\x80.arj", "\xD0\xA0.ARJ", false, true},   // р, Р
      {"\xC3\xA9", "\xC3\x89", false, true},           // é, É
      {"\xC3\x9F", "SS", false, false},                // ß
      {"arj", "arj ", false, false},
      {"a.arj", "a.arc", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    const bool same = platform::CaseSensitiveNames() ? c.samePosix : c.sameWindows;
    EXPECT_EQ(platform::SameNameIgnoringCase(c.a, c.b), same);
    // The comparison must not depend on the order of its arguments.
    EXPECT_EQ(platform::SameNameIgnoringCase(c.b, c.a), same);
    EXPECT_EQ(UpperName(c.a) == UpperName(c.b), same);
  }
  // Bytes that are no UTF-8 keep all but their Latin letters.
  EXPECT_EQ(platform::UpperName("a\xA9z"), "A\xA9Z");
}

TEST(HeapStrings, EmptyIsNull) {
  HeapStr ref;
  EXPECT_TRUE(ref.IsNull());
  AssignHeapStr(ref, "text");
  EXPECT_FALSE(ref.IsNull());
  EXPECT_EQ(HeapStrText(ref), PString("text"));
  // Assigning an empty text puts the reference back to null, so IsNull() serves as the test for
  // emptiness, and HeapStrText reads null as an empty PString.
  AssignHeapStr(ref, "");
  EXPECT_TRUE(ref.IsNull());
  EXPECT_EQ(HeapStrText(ref), PString());
}

}  // namespace
}  // namespace tulm
