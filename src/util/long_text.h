#pragma once

#include <cstdint>
#include <memory>

#include "types/pstring.h"

namespace tulm {

// A heap-held NUL-terminated text of up to kLongTextMax characters that the
// macro expander works on; offsets count from 0. Null is "no text at all";
// a non-null text may be empty.
inline constexpr std::uint16_t kLongTextMax = 65534;

class LongText {
 public:
  LongText() = default;
  LongText(LongText&&) = default;
  LongText& operator=(LongText&&) = default;
  LongText(const LongText&) = delete;
  LongText& operator=(const LongText&) = delete;

  bool IsNull() const { return !p_; }
  // The characters, NUL-terminated; "" for a null text.
  const char* Data() const { return p_ ? p_.get() : ""; }

 private:
  friend class LongTextAccess;
  std::unique_ptr<char[]> p_;
  std::uint16_t len_ = 0;
};

// Offsets are returned as 32-bit numbers so that every position of a text
// of 65534 characters can be told apart from -1 (not found).
std::int32_t FindBytes(const char* buf, std::uint16_t bufLen, const char* pat,
                       std::uint16_t patLen);
std::uint16_t LongTextLength(const LongText& p);
LongText LongTextClone(const LongText& p);
void FreeLongText(LongText& p);
LongText LongTextOf(const PString& s);
PString LongTextToStr(const LongText& p);
std::int32_t LongTextPos(const PString& sub, const LongText& p);
std::int32_t LongTextPosFrom(const PString& sub, const LongText& p, std::uint16_t start);
void LongTextDelete(LongText& p, std::uint16_t index, std::uint16_t count);
LongText LongTextCopy(const LongText& p, std::uint16_t index, std::uint16_t count);
// An insertion that would pass kLongTextMax keeps the first kLongTextMax
// characters of the combined text.
void LongTextInsert(const PString& s, LongText& p, std::uint16_t index);
void LongTextUpper(const LongText& src, LongText& dst);
// Writes one character inside the text (used to keep a search copy in step).
void LongTextSetChar(LongText& p, std::uint16_t index, char c);

}  // namespace tulm
