/*
 * Searches and edits heap-held texts by 16-bit offsets. Edits that change a text's length build a
 * new block through LongTextAccess and move it into place, so a pointer taken from Data() may not
 * outlive them. Offsets outside the text are clamped, ignored or answered with -1 or a null text.
 */
#include "util/long_text.h"

#include <cstring>
#include <string>

#include "util/strings.h"

namespace tulm {

// The one place that touches a LongText's block.
class LongTextAccess {
 public:
  // A new block of exactly len + 1 bytes holding chars and a NUL.
  static LongText Make(const char* chars, std::uint16_t len) {
    LongText t;
    t.p_ = std::make_unique<char[]>(static_cast<std::size_t>(len) + 1);
    if (len) std::memcpy(t.p_.get(), chars, len);
    t.p_[len] = '\0';
    t.len_ = len;
    return t;
  }
  static char* Chars(LongText& t) { return t.p_.get(); }
  // A moved-from text keeps its old len_ while p_ becomes null, so the length counts only with a
  // block.
  static std::uint16_t Length(const LongText& t) { return t.p_ ? t.len_ : 0; }
};

std::int32_t FindBytes(const char* buf, std::uint16_t bufLen, const char* pat,
                       std::uint16_t patLen) {
  // An empty pattern is never found; a longer one must stop here, or last would wrap round.
  if (patLen == 0 || patLen > bufLen) return -1;
  std::size_t last = static_cast<std::size_t>(bufLen) - patLen;
  for (std::size_t i = 0; i <= last; ++i) {
    if (buf[i] == pat[0] && std::memcmp(buf + i + 1, pat + 1, patLen - 1u) == 0) {
      return static_cast<std::int32_t>(i);
    }
  }
  return -1;
}

std::uint16_t LongTextLength(const LongText& p) {
  return LongTextAccess::Length(p);
}

LongText LongTextClone(const LongText& p) {
  std::uint16_t len = LongTextLength(p);
  // An empty non-null text is cloned as null.
  if (len == 0) return LongText();
  return LongTextAccess::Make(p.Data(), len);
}

void FreeLongText(LongText& p) {
  p = LongText();
}

LongText LongTextOf(const PString& s) {
  if (s.empty()) return LongText();
  return LongTextAccess::Make(s.data(), static_cast<std::uint16_t>(s.size()));
}

PString LongTextToStr(const LongText& p) {
  return PString(std::string_view(p.Data(), LongTextLength(p)));
}

std::int32_t LongTextPos(const PString& sub, const LongText& p) {
  return FindBytes(p.Data(), LongTextLength(p), sub.data(), static_cast<std::uint16_t>(sub.size()));
}

std::int32_t LongTextPosFrom(const PString& sub, const LongText& p, std::uint16_t start) {
  // 65535, which is also -1 cut to 16 bits, searches from the start.
  if (start == 0xFFFF) start = 0;
  std::uint16_t len = LongTextLength(p);
  if (start >= len) return -1;
  std::int32_t d = FindBytes(p.Data() + start, static_cast<std::uint16_t>(len - start), sub.data(),
                             static_cast<std::uint16_t>(sub.size()));
  // d counts from start: a match at 2 with start 5 is offset 7.
  return d < 0 ? -1 : start + d;
}

void LongTextDelete(LongText& p, std::uint16_t index, std::uint16_t count) {
  std::uint16_t len = LongTextLength(p);
  if (index >= len) return;
  // Summed in size_t, so index 10 with count 65535 gives 65545 and is clamped instead of wrapping.
  std::size_t end = static_cast<std::size_t>(index) + count;
  if (end > len) end = len;
  std::size_t newLen = len - (end - index);
  if (newLen == 0) {
    FreeLongText(p);
    return;
  }
  // Make copies the first newLen characters, then the tail overwrites from index on. Deleting 2 at
  // 1 from "abcdef" makes "abcd", then "def" lands at 1: "adef".
  LongText r = LongTextAccess::Make(p.Data(), static_cast<std::uint16_t>(newLen));
  std::memcpy(LongTextAccess::Chars(r) + index, p.Data() + end, len - end);
  p = std::move(r);
}

LongText LongTextCopy(const LongText& p, std::uint16_t index, std::uint16_t count) {
  if (p.IsNull()) return LongText();
  std::uint16_t len = LongTextLength(p);
  // index equal to len passes and gives an empty, non-null text.
  if (index > len) return LongText();
  if (count > len - index) count = static_cast<std::uint16_t>(len - index);
  return LongTextAccess::Make(p.Data() + index, count);
}

void LongTextInsert(const PString& s, LongText& p, std::uint16_t index) {
  std::size_t c = LongTextLength(p);
  std::size_t n = s.size();
  if (index > c) index = static_cast<std::uint16_t>(c);
  // Built at full length, then cut: the characters past kLongTextMax go.
  std::string r;
  r.reserve(c + n);
  r.append(p.Data(), index);
  r.append(s.data(), n);
  r.append(p.Data() + index, c - index);
  // The cut falls on the end of the combined text: 10 characters put at 0 into 65530 push out the
  // last 6.
  if (r.size() > kLongTextMax) r.resize(kLongTextMax);
  p = LongTextAccess::Make(r.data(), static_cast<std::uint16_t>(r.size()));
}

void LongTextUpper(const LongText& src, LongText& dst) {
  // A null src leaves dst as it was, not cleared.
  if (src.IsNull()) return;
  std::uint16_t len = LongTextLength(src);
  LongText r = LongTextAccess::Make(src.Data(), len);
  char* chars = LongTextAccess::Chars(r);
  for (std::uint16_t i = 0; i < len; ++i) {
    chars[i] = static_cast<char>(UpperChar(static_cast<unsigned char>(chars[i])));
  }
  dst = std::move(r);
}

void LongTextSetChar(LongText& p, std::uint16_t index, char c) {
  // The terminating NUL at index len cannot be overwritten.
  if (index < LongTextLength(p)) LongTextAccess::Chars(p)[index] = c;
}

}  // namespace tulm
