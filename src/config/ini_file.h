#pragma once

#include <cstdint>
#include <memory>

#include "config/object_list.h"
#include "util/pstring.h"
#include "util/strings.h"

namespace tulm {

struct IniEntry {
  virtual ~IniEntry() = default;
  PString Key;
  PString Value;
};

class IniSection {
 public:
  explicit IniSection(const PString& name) : Name(name) {}
  virtual ~IniSection() = default;
  void AddEntry(const PString& key, const PString& value);
  // Index of the first entry whose key equals key ignoring case, or -1.
  std::int16_t FindEntry(const PString& key) const;
  const ObjectList<IniEntry>& Entries() const { return entries_; }

  PString Name;

 private:
  ObjectList<IniEntry> entries_{16};
};

// A sectioned definitions file: [section] headers and key=value lines. A
// line ends at CR, CR LF or LF; Ctrl-Z ends the file.
class IniFile {
 public:
  IniFile() = default;
  virtual ~IniFile() = default;
  // True on failure (the name is not a file).
  bool Load(const PString& fileName);
  std::int16_t FindSection(const PString& name) const;
  void NextSection(bool first, PString& name);
  PString GetValue(const PString& section, const PString& key) const;
  const ObjectList<IniSection>& Sections() const { return sections_; }

  HeapStr FileName;
  bool AtEnd = true;

 private:
  ObjectList<IniSection> sections_{16};
  std::int16_t cursor_ = -1;
};

// The loaded definitions files, each loaded once at its first use.
class IniFileSet {
 public:
  IniFileSet() = default;
  virtual ~IniFileSet() = default;
  IniFile& GetFile(const PString& fileName);
  void NextSection(bool first, const PString& fileName, PString& name);
  PString GetValue(const PString& fileName, const PString& section, const PString& key);

  bool AtEnd = true;

 private:
  ObjectList<IniFile> files_{16};
};

}  // namespace tulm
