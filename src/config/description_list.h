#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "config/object_list.h"
#include "util/pstring.h"

namespace tulm {

struct DescriptionLine {
  virtual ~DescriptionLine() = default;
  PString Text;
};

// One file of a description list: its name (in double quotes when it holds
// a space) and its description lines.
class DescriptionEntry {
 public:
  explicit DescriptionEntry(const PString& name);
  virtual ~DescriptionEntry() = default;
  void AddLine(const PString& text);
  // Gives the entry a new file name, quoted as the constructor would.
  void Rename(const PString& name);

  PString Name;
  ObjectList<DescriptionLine> Lines{16};
};

// A description file (a files list) read into a list sorted by name.
class DescriptionList {
 public:
  DescriptionList() = default;
  virtual ~DescriptionList() = default;
  // True when the file is missing (the list is then empty).
  bool Load(const PString& fileName, const PString& prefix);
  // Writes the list through a new file renamed over the old one, keeping
  // the old file's attributes. True when the file could not be written.
  bool Save(const PString& fileName, const PString& prefix) const;
  bool Search(const DescriptionEntry& probe, std::int16_t& index) const;
  void Insert(std::unique_ptr<DescriptionEntry> entry);
  DescriptionEntry* At(std::int16_t index) const;
  std::int16_t Count() const;
  void FreeAll();

 private:
  std::vector<std::unique_ptr<DescriptionEntry>> entries_;
};

}  // namespace tulm
