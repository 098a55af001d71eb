#pragma once

#include <memory>
#include <string>

#include "types/pstring.h"

namespace tulm {

// A nullable owning heap copy of a non-empty text; null is the empty text.
class HeapStr {
 public:
  HeapStr() = default;
  explicit HeapStr(const PString& s) { Assign(s); }
  HeapStr(const HeapStr&) = delete;
  HeapStr& operator=(const HeapStr&) = delete;
  HeapStr(HeapStr&&) = default;
  HeapStr& operator=(HeapStr&&) = default;

  void Assign(const PString& s) {
    p_.reset();
    if (!s.empty()) p_ = std::make_unique<std::string>(s.view());
  }
  PString Text() const { return p_ ? PString(*p_) : PString(); }
  bool IsNull() const { return !p_; }

 private:
  // Held at its own length, not as a full 256-byte text: thousands of
  // types each hold several.
  std::unique_ptr<std::string> p_;
};

inline void AssignHeapStr(HeapStr& ref, const PString& s) {
  ref.Assign(s);
}
inline PString HeapStrText(const HeapStr& ref) {
  return ref.Text();
}

}  // namespace tulm
