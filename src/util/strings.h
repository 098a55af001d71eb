#pragma once

#include <bitset>
#include <cstdint>
#include <memory>
#include <string_view>

#include "types/pstring.h"

namespace tulm {

// A set of 8-bit characters for the word and strip routines.
class CharSet {
 public:
  constexpr CharSet() = default;
  explicit CharSet(std::string_view members) {
    for (unsigned char c : members) bits_.set(c);
  }
  bool Has(unsigned char c) const { return bits_.test(c); }
  void Add(unsigned char c) { bits_.set(c); }

 private:
  std::bitset<256> bits_;
};

// TAB and space.
const CharSet& Blanks();

// "0123456789abcdefghijklmnopqrstuvwxyz": a digit's value is its index.
inline constexpr std::string_view DigitAlphabet = "0123456789abcdefghijklmnopqrstuvwxyz";

// Case mapping over Latin letters and the code page 866 Cyrillic letters.
unsigned char UpperChar(unsigned char c);
unsigned char LowerChar(unsigned char c);
PString UpperStr(const PString& s);
PString LowerStr(const PString& s);

// Padding to a width; a text is never shortened.
PString PadRight(const PString& s, char fill, std::uint8_t width);
PString PadLeft(const PString& s, char fill, std::uint8_t width);
PString PadCenter(const PString& s, char fill, std::uint8_t width);

// Words are maximal runs of characters outside the set. WordStart gives the
// 1-based position of word n (0 when there is no such word).
std::uint8_t WordStart(std::uint8_t n, const PString& s, const CharSet& delims);
PString GetWord(std::uint8_t n, const PString& s, const CharSet& delims);
void StripLeft(PString& s, const CharSet& set);
void StripRight(PString& s, const CharSet& set);
PString StripBoth(PString s, const CharSet& set);

// Decimal and other bases; malformed input gives 0 or "".
PString NumToStr(std::int32_t v);
std::int32_t StrToNum(const PString& s);
// A negative number is written with a leading "-" and the digits of its
// magnitude, the same form NumToStr uses for base 10.
PString NumToBase(std::int32_t v, std::uint8_t base);
std::int32_t BaseToNum(const PString& s, std::uint8_t base);

// 1-based insertion and removal, cut to 255 characters.
void InsertStr(const PString& sub, PString& s, std::int16_t pos);
void RemoveStr(PString& s, std::int16_t pos, std::int16_t count);

// The path syntax that the path routines work with: the separator, and
// whether a letter and a colon make a drive. The native one is the default,
// so the DOS-style rules can be tested on every build.
struct PathSyntax {
  char separator;
  bool drives;
  static constexpr PathSyntax Dos() { return PathSyntax{'\\', true}; }
  static constexpr PathSyntax Posix() { return PathSyntax{'/', false}; }
  static PathSyntax Native();
};

// True for a separator of the syntax; the DOS syntax also takes '/'.
bool IsPathSeparator(char c, PathSyntax syntax = PathSyntax::Native());

bool FindExtDot(const PString& name, std::uint16_t& dotPos,
                PathSyntax syntax = PathSyntax::Native());
PString ReplaceExt(const PString& name, const PString& ext,
                   PathSyntax syntax = PathSyntax::Native());
PString ExtOf(const PString& name, PathSyntax syntax = PathSyntax::Native());
// The name a converted archive takes: what follows the last dot is taken
// for an extension, and replaced by ext, only when it is 1 to 4 letters and
// digits with at least one letter and something other than dots stands
// before that dot ("GAMES.ARJ" becomes "GAMES.zip"); otherwise ext is added
// ("tool-1.2.zip", ".hidden.zip", "Version 1.0 of my game.zip"), so that
// two sources never take one name by losing the ends of theirs.
PString ConvertedName(const PString& name, const PString& ext,
                      PathSyntax syntax = PathSyntax::Native());
PString FolderOf(const PString& path, PathSyntax syntax = PathSyntax::Native());
PString NameOf(const PString& path, PathSyntax syntax = PathSyntax::Native());
// Adds or drops the separator of the syntax (the names come from DOS).
PString WithBackslash(const PString& path, PathSyntax syntax = PathSyntax::Native());
PString WithoutBackslash(const PString& path, PathSyntax syntax = PathSyntax::Native());

// The form in which file names are compared: upper case by the file
// system's own rules where it ignores case, the text itself where it does
// not. (UpperStr's code-page table is for keywords, not for UTF-8 names.)
PString FileNameKey(const PString& name);
// A file name in upper case by the build's rules for names (only Latin
// letters on POSIX), for matching a name whatever its case.
PString UpperName(const PString& name);

}  // namespace tulm
