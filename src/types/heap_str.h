#pragma once

#include <memory>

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
    if (!s.empty()) p_ = std::make_unique<PString>(s);
  }
  PString Text() const { return p_ ? *p_ : PString(); }
  bool IsNull() const { return !p_; }

 private:
  std::unique_ptr<PString> p_;
};

inline void AssignHeapStr(HeapStr& ref, const PString& s) {
  ref.Assign(s);
}
inline PString HeapStrText(const HeapStr& ref) {
  return ref.Text();
}

}  // namespace tulm
