#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "types/run_error.h"

namespace tulm {

// Destroys an object through its owner and leaves the owner empty.
template <typename T>
void FreeObject(std::unique_ptr<T>& p) {
  p.reset();
}

// An owning, append-only list with a 32-bit count. Its store grows by
// `delta` slots at a time; an index past the end is a programming error and
// ends the program with run-time error 213.
template <typename T>
class ObjectList {
 public:
  explicit ObjectList(std::int32_t delta = 16) : delta_(delta > 0 ? delta : 16) {}
  // Destroys the items in position order, like FreeAll.
  virtual ~ObjectList() { FreeAll(); }
  ObjectList(const ObjectList&) = delete;
  ObjectList& operator=(const ObjectList&) = delete;

  std::int32_t Count() const { return static_cast<std::int32_t>(items_.size()); }
  std::int32_t Delta() const { return delta_; }
  // Slots the store holds now, used and free.
  std::int32_t Capacity() const { return slots_; }

  void Insert(std::unique_ptr<T> item) {
    // The slots are counted as designed, but the vector grows its own way:
    // growing it by delta each time moves every item again, and a list of a
    // hundred thousand lines took seconds to read.
    if (Count() == slots_) slots_ += delta_;
    items_.push_back(std::move(item));
  }
  T* At(std::int32_t index) const {
    if (index < 0 || index >= Count()) RunError(kRunErrorRange);
    return items_[static_cast<std::size_t>(index)].get();
  }
  // Destroys every item in position order, then empties the list.
  void FreeAll() {
    for (auto& item : items_) FreeItem(item);
    DeleteAll();
  }
  // Forgets every item; the caller must have taken ownership beforehand.
  void DeleteAll() {
    for (auto& item : items_) (void)item.release();
    items_.clear();
    items_.shrink_to_fit();
    slots_ = 0;
  }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

 protected:
  virtual void FreeItem(std::unique_ptr<T>& item) { FreeObject(item); }

 private:
  std::int32_t delta_;
  std::int32_t slots_ = 0;
  std::vector<std::unique_ptr<T>> items_;
};

}  // namespace tulm
