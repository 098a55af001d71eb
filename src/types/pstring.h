#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace tulm {

// A text of at most 255 single-byte characters. Every way of building or
// growing one keeps only its first 255 characters, so no caller has to
// remember the cap. Element access is 0-based; the routines that have always
// counted from 1 (WordStart, InsertStr, RemoveStr) say so themselves.
class PString {
 public:
  static constexpr std::size_t kMax = 255;

  PString() { buf_[0] = '\0'; }
  PString(const char* s) { Assign(s ? std::string_view(s) : std::string_view()); }
  PString(std::string_view s) { Assign(s); }
  PString(const std::string& s) { Assign(s); }
  PString(std::size_t count, char c) { Assign(std::string(count < kMax ? count : kMax, c)); }

  std::size_t size() const { return len_; }
  std::size_t length() const { return len_; }
  bool empty() const { return len_ == 0; }
  const char* data() const { return buf_.data(); }
  const char* c_str() const { return buf_.data(); }
  std::string_view view() const { return std::string_view(buf_.data(), len_); }
  std::string str() const { return std::string(buf_.data(), len_); }
  operator std::string_view() const { return view(); }

  // 0-based byte access; reading past the end gives NUL.
  unsigned char operator[](std::size_t i) const {
    return i < len_ ? static_cast<unsigned char>(buf_[i]) : 0;
  }
  unsigned char front() const { return (*this)[0]; }
  unsigned char back() const { return len_ ? (*this)[len_ - 1] : 0; }
  // Writes one byte inside the text; out-of-range writes are ignored.
  void set(std::size_t i, unsigned char c) {
    if (i < len_) buf_[i] = static_cast<char>(c);
  }

  void Assign(std::string_view s) {
    len_ = static_cast<std::uint8_t>(s.size() < kMax ? s.size() : kMax);
    if (len_) std::memcpy(buf_.data(), s.data(), len_);
    buf_[len_] = '\0';
  }
  void Append(std::string_view s) {
    std::size_t room = kMax - len_;
    std::size_t n = s.size() < room ? s.size() : room;
    if (n) std::memcpy(buf_.data() + len_, s.data(), n);
    len_ = static_cast<std::uint8_t>(len_ + n);
    buf_[len_] = '\0';
  }
  void Append(char c) { Append(std::string_view(&c, 1)); }
  // Keeps the first n characters (no effect when n >= size()).
  void Truncate(std::size_t n) {
    if (n < len_) {
      len_ = static_cast<std::uint8_t>(n);
      buf_[len_] = '\0';
    }
  }
  void clear() { Truncate(0); }

  // Characters [pos, pos + count), clipped to the text; 0-based.
  PString substr(std::size_t pos, std::size_t count = kMax) const {
    if (pos >= len_) return PString();
    return PString(view().substr(pos, count));
  }

  PString& operator+=(std::string_view s) {
    Append(s);
    return *this;
  }
  PString& operator+=(const PString& s) {
    Append(s.view());
    return *this;
  }
  PString& operator+=(const char* s) {
    Append(std::string_view(s));
    return *this;
  }
  PString& operator+=(char c) {
    Append(c);
    return *this;
  }

  friend PString operator+(PString a, const PString& b) { return a += b; }
  friend PString operator+(PString a, const char* b) { return a += b; }
  friend PString operator+(PString a, char b) { return a += b; }
  friend PString operator+(const char* a, const PString& b) { return PString(a) += b; }

  // Comparison by plain unsigned character codes, a prefix first.
  friend bool operator==(const PString& a, const PString& b) { return a.view() == b.view(); }
  friend bool operator==(const PString& a, const char* b) { return a.view() == b; }
  friend std::strong_ordering operator<=>(const PString& a, const PString& b) {
    int c = std::memcmp(a.data(), b.data(), a.len_ < b.len_ ? a.len_ : b.len_);
    if (c != 0) return c < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
    return a.len_ <=> b.len_;
  }

 private:
  std::uint8_t len_ = 0;
  std::array<char, kMax + 1> buf_{};
};

}  // namespace tulm
