#include "util/strings.h"

#include <cstddef>
#include <string>

#include "platform/platform.h"

namespace tulm {

const CharSet& Blanks() {
  static const CharSet blanks(std::string_view("\t ", 2));
  return blanks;
}

// ---- Case mapping ------------------------------------------------------

// Code page 866: Latin a-z, Cyrillic а-п (0xA0..0xAF), р-я (0xE0..0xEF) and ё
// (0xF1) against their capitals; the pseudo-graphics in between stay.
unsigned char UpperChar(unsigned char c) {
  if (c >= 0x61 && c <= 0x7A) return static_cast<unsigned char>(c - 0x20);
  if (c >= 0xA0 && c <= 0xAF) return static_cast<unsigned char>(c - 0x20);
  if (c >= 0xE0 && c <= 0xEF) return static_cast<unsigned char>(c - 0x50);
  if (c == 0xF1) return 0xF0;
  return c;
}

unsigned char LowerChar(unsigned char c) {
  if (c >= 0x41 && c <= 0x5A) return static_cast<unsigned char>(c + 0x20);
  if (c >= 0x80 && c <= 0x8F) return static_cast<unsigned char>(c + 0x20);
  if (c >= 0x90 && c <= 0x9F) return static_cast<unsigned char>(c + 0x50);
  if (c == 0xF0) return 0xF1;
  return c;
}

PString UpperStr(const PString& s) {
  PString r = s;
  for (std::size_t i = 0; i < r.size(); ++i) r.set(i, UpperChar(r[i]));
  return r;
}

PString LowerStr(const PString& s) {
  PString r = s;
  for (std::size_t i = 0; i < r.size(); ++i) r.set(i, LowerChar(r[i]));
  return r;
}

// ---- Padding -----------------------------------------------------------

PString PadRight(const PString& s, char fill, std::uint8_t width) {
  if (s.size() >= width) return s;
  return s + PString(width - s.size(), fill);
}

PString PadLeft(const PString& s, char fill, std::uint8_t width) {
  if (s.size() >= width) return s;
  return PString(width - s.size(), fill) + s;
}

PString PadCenter(const PString& s, char fill, std::uint8_t width) {
  if (s.size() >= width) return s;
  std::size_t surplus = width - s.size();
  std::size_t left = surplus / 2;
  return PString(left, fill) + s + PString(surplus - left, fill);
}

// ---- Words -------------------------------------------------------------

std::uint8_t WordStart(std::uint8_t n, const PString& s, const CharSet& delims) {
  if (n == 0) return 0;
  std::size_t len = s.size();
  std::size_t i = 0;  // 0-based here, 1-based in the result
  unsigned count = 0;
  while (i < len) {
    while (i < len && delims.Has(s[i])) ++i;
    if (i >= len) break;
    if (++count == n) return static_cast<std::uint8_t>(i + 1);
    while (i < len && !delims.Has(s[i])) ++i;
  }
  return 0;
}

PString GetWord(std::uint8_t n, const PString& s, const CharSet& delims) {
  std::uint8_t start = WordStart(n, s, delims);
  if (start == 0) return PString();
  std::size_t end = start - 1;
  while (end < s.size() && !delims.Has(s[end])) ++end;
  return s.substr(start - 1, end - (start - 1));
}

void StripLeft(PString& s, const CharSet& set) {
  std::size_t i = 0;
  while (i < s.size() && set.Has(s[i])) ++i;
  if (i > 0) s = s.substr(i);
}

void StripRight(PString& s, const CharSet& set) {
  std::size_t n = s.size();
  while (n > 0 && set.Has(s[n - 1])) --n;
  s.Truncate(n);
}

PString StripBoth(PString s, const CharSet& set) {
  StripLeft(s, set);
  StripRight(s, set);
  return s;
}

// ---- Numbers -----------------------------------------------------------

PString NumToStr(std::int32_t v) {
  return PString(std::to_string(v));
}

namespace {

int HexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::int32_t StrToNum(const PString& s) {
  std::size_t i = 0;
  std::size_t len = s.size();
  while (i < len && s[i] == ' ') ++i;
  bool negative = false;
  if (i < len && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
  }
  bool hex = false;
  if (i < len && s[i] == '$') {
    hex = true;
    ++i;
  }
  if (i >= len) return 0;  // no digits at all

  // Accumulated in 64 bits: at most 255 digits, checked against the limit
  // after each one, so it never overflows.
  std::uint64_t value = 0;
  const std::uint64_t limit = hex ? 0xFFFFFFFFull : (negative ? 2147483648ull : 2147483647ull);
  for (; i < len; ++i) {
    int d;
    if (hex) {
      d = HexValue(s[i]);
    } else {
      d = (s[i] >= '0' && s[i] <= '9') ? s[i] - '0' : -1;
    }
    if (d < 0) return 0;
    value = value * (hex ? 16 : 10) + static_cast<std::uint64_t>(d);
    if (value > limit) return 0;
  }
  // A "$" value is a 32-bit pattern; the minus sign negates it modulo 2^32.
  std::uint32_t bits = static_cast<std::uint32_t>(value);
  if (negative) bits = 0u - bits;
  return static_cast<std::int32_t>(bits);
}

PString NumToBase(std::int32_t v, std::uint8_t base) {
  if (base < 2 || base > 36) return PString();
  // The magnitude in unsigned arithmetic, so INT32_MIN has one too.
  std::uint32_t magnitude =
      v < 0 ? 0u - static_cast<std::uint32_t>(v) : static_cast<std::uint32_t>(v);
  char digits[33];
  std::size_t n = 0;
  do {
    digits[n++] = DigitAlphabet[magnitude % base];
    magnitude /= base;
  } while (magnitude != 0);
  PString r;
  if (v < 0) r.Append('-');
  while (n > 0) r.Append(digits[--n]);
  return r;
}

std::int32_t BaseToNum(const PString& s, std::uint8_t base) {
  if (base < 2 || base > 36) return 0;
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    std::size_t pos = DigitAlphabet.find(static_cast<char>(LowerChar(s[i])));
    // A foreign character counts as -1 and a digit too large for the base at
    // its own value: the result is defined for any text, never refused.
    std::uint32_t d = pos == std::string_view::npos ? 0xFFFFFFFFu : static_cast<std::uint32_t>(pos);
    value = value * base + d;
  }
  return static_cast<std::int32_t>(value);
}

// ---- Insertion and removal ---------------------------------------------

void InsertStr(const PString& sub, PString& s, std::int16_t pos) {
  // A position outside 1 .. length + 1 is taken as the nearest end.
  std::size_t at = pos < 1 ? 0 : static_cast<std::size_t>(pos - 1);
  if (at > s.size()) at = s.size();
  std::string r(s.view().substr(0, at));
  r += sub.view();
  r += s.view().substr(at);
  s = PString(r);
}

void RemoveStr(PString& s, std::int16_t pos, std::int16_t count) {
  if (pos < 1 || count < 1 || static_cast<std::size_t>(pos) > s.size()) return;
  std::size_t at = static_cast<std::size_t>(pos - 1);
  std::size_t n = static_cast<std::size_t>(count);
  if (n > s.size() - at) n = s.size() - at;
  s = s.substr(0, at) + s.substr(at + n);
}

// ---- Paths -------------------------------------------------------------

PathSyntax PathSyntax::Native() {
  return PathSyntax{platform::PathSeparator(), platform::DrivesInPaths()};
}

namespace {

// NUL, a separator, and the colon of a drive where drives exist.
bool IsPathDelim(unsigned char c, PathSyntax syntax) {
  return c == 0 || IsPathSeparator(static_cast<char>(c), syntax) || (syntax.drives && c == ':');
}

// 1-based position of the last path delimiter, 0 when there is none.
std::size_t LastDelim(const PString& path, PathSyntax syntax) {
  for (std::size_t i = path.size(); i > 0; --i) {
    if (IsPathDelim(path[i - 1], syntax)) return i;
  }
  return 0;
}

}  // namespace

bool IsPathSeparator(char c, PathSyntax syntax) {
  // Windows takes '/' as well as its own backslash ("C:/files/*.arj").
  return c == syntax.separator || (syntax.drives && c == '/');
}

bool FindExtDot(const PString& name, std::uint16_t& dotPos, PathSyntax syntax) {
  std::size_t dot = name.view().rfind('.');
  dotPos = dot == std::string_view::npos ? 0 : static_cast<std::uint16_t>(dot + 1);
  if (dotPos == 0) return false;
  // A dot in a folder name is not an extension dot.
  for (char c : name.view().substr(dotPos))
    if (IsPathSeparator(c, syntax)) return false;
  return true;
}

PString ReplaceExt(const PString& name, const PString& ext, PathSyntax syntax) {
  std::uint16_t dot;
  if (FindExtDot(name, dot, syntax)) return name.substr(0, dot) + ext;
  if (name.empty()) return PString();
  return name + "." + ext;
}

PString ConvertedName(const PString& name, const PString& ext, PathSyntax syntax) {
  if (name.empty()) return PString();
  std::uint16_t dot;
  if (FindExtDot(name, dot, syntax)) {
    const std::string_view old = name.view().substr(dot);
    bool letter = false, plain = !old.empty() && old.size() <= 4;
    for (char c : old) {
      const bool isLetter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
      letter = letter || isLetter;
      plain = plain && (isLetter || (c >= '0' && c <= '9'));
    }
    // The stem: what stands between the folder part and the dot.
    std::size_t stem = dot - 1;
    while (stem > 0 && !IsPathSeparator(name[stem - 1], syntax) &&
           !(syntax.drives && stem == 2 && name[1] == ':'))
      --stem;
    bool stemHasName = false;
    for (std::size_t i = stem; i + 1 < dot; ++i) stemHasName = stemHasName || name[i] != '.';
    if (plain && letter && stemHasName) return name.substr(0, dot) + ext;
  }
  return name + "." + ext;
}

PString ExtOf(const PString& name, PathSyntax syntax) {
  std::uint16_t dot;
  if (FindExtDot(name, dot, syntax)) return name.substr(dot);
  return PString();
}

PString FolderOf(const PString& path, PathSyntax syntax) {
  std::size_t i = LastDelim(path, syntax);
  if (i == 0) return PString();
  if (i == 1) return path.substr(0, 1);
  unsigned char c = path[i - 1];
  if (IsPathSeparator(static_cast<char>(c), syntax)) {
    // The root of a drive keeps its separator; any other folder loses it.
    if (syntax.drives && path[i - 2] == ':') return path.substr(0, i);
    return path.substr(0, i - 1);
  }
  return path.substr(0, i);
}

PString NameOf(const PString& path, PathSyntax syntax) {
  // The whole name on every build: a name cut short would be another file.
  return path.substr(LastDelim(path, syntax));
}

PString WithBackslash(const PString& path, PathSyntax syntax) {
  if (path.empty() || IsPathDelim(path.back(), syntax)) return path;
  return path + syntax.separator;
}

PString WithoutBackslash(const PString& path, PathSyntax syntax) {
  if (!path.empty() && IsPathSeparator(static_cast<char>(path.back()), syntax)) {
    return path.substr(0, path.size() - 1);
  }
  return path;
}

PString FileNameKey(const PString& name) {
  return platform::CaseSensitiveNames() ? name : UpperName(name);
}

PString UpperName(const PString& name) {
  return PString(platform::UpperName(name.view()));
}

}  // namespace tulm
