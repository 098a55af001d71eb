#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "types/heap_str.h"
#include "types/object_list.h"
#include "types/pstring.h"
#include "types/result.h"
#include "util/strings.h"

namespace tulm {

// Key and value are held at their own length: a file of many sections
// holds several of each per section, and full-size texts made loading a big
// file a matter of memory.
struct IniEntry {
  virtual ~IniEntry() = default;
  std::string Key;
  std::string Value;
  std::int32_t Line = 0;  // its number in the file, from 1
};

class IniSection {
 public:
  explicit IniSection(const PString& name) : Name(name) {}
  virtual ~IniSection() = default;
  void AddEntry(const PString& key, const PString& value, std::int32_t line = 0);
  // Index of the first entry whose key equals key ignoring case, or -1.
  std::int32_t FindEntry(const PString& key) const;
  const ObjectList<IniEntry>& Entries() const { return entries_; }

  PString Name;
  // Set when a line of the section did not fit in 255 characters and was
  // left out: what the section defines is then incomplete.
  bool Damaged = false;

 private:
  ObjectList<IniEntry> entries_{16};
};

// A sectioned definitions file: [section] headers and key=value lines. A
// line ends at CR, CR LF or LF; Ctrl-Z ends the file. Every line after the
// first header that is not a header is an entry of the current section: its
// key is what stands before the first equals sign, its value what follows
// the first run of them, equals signs further on included. Before the first
// header, blank lines and lines beginning with ";" or "#" are comments, and
// any other line is a stray line, left out with its number kept: no entry
// belongs to a section without a name. A line longer than 255 characters is
// left out (a cut value would name another command) and its number kept; a
// cut header leaves out its whole section.
class IniFile {
 public:
  IniFile() = default;
  virtual ~IniFile() = default;
  // Fails (NotFound, Unreadable) when the name is not a file or it cannot
  // be opened; a second Load adds to the sections already read.
  Status Load(const PString& fileName);
  // Index of the section named name ignoring case, or -1.
  std::int32_t FindSection(const PString& name) const;
  // Gives the first (first = true) or the next section's name and clears
  // AtEnd; past the last section gives "" and sets AtEnd.
  void NextSection(bool first, PString& name);
  // The first value of key in section (both ignoring case), "" if missing.
  PString GetValue(const PString& section, const PString& key) const;
  const ObjectList<IniSection>& Sections() const { return sections_; }
  // Numbers (from 1) of the lines left out because they did not fit.
  const std::vector<std::int32_t>& CutLines() const { return cutLines_; }
  // Numbers (from 1) of the lines before the first header that are neither
  // blank nor comments.
  const std::vector<std::int32_t>& StrayLines() const { return strayLines_; }

  HeapStr FileName;
  bool AtEnd = true;

 private:
  // The section of that name, appended when there is none yet.
  IniSection* SectionNamed(const PString& name);
  IniSection* AppendSection(const PString& name);

  ObjectList<IniSection> sections_{16};
  // Section index by upper-cased name, so that big files load and answer
  // in time proportional to their size.
  std::unordered_map<std::string, std::int32_t> byName_;
  std::vector<std::int32_t> cutLines_;
  std::vector<std::int32_t> strayLines_;
  // 32-bit so that stepping past a very long list never wraps.
  std::int32_t cursor_ = -1;
};

// The loaded definitions files, each loaded once at its first use. Files
// are told apart by the name as passed, ignoring case.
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
