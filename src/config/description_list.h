#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "types/object_list.h"
#include "types/pstring.h"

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
  // The name as the file writes it: Spelling when the entry was read from a
  // line that wrote it otherwise than Name (quotes around a name without a
  // space, say), else Name.
  const PString& WrittenName() const { return Spelling.empty() ? Name : Spelling; }

  PString Name;
  // The name exactly as its line wrote it; "" when that is Name itself.
  PString Spelling;
  // What stood between the name and the first description line: a space or
  // a TAB.
  char Separator = ' ';
  ObjectList<DescriptionLine> Lines{16};
};

// -1, 0 or 1: names compared upper-cased; where file names are case
// sensitive, two names that differ only in case are ordered by their bytes.
int CompareDescriptionNames(const PString& a, const PString& b);

// A description file (a files list) read into a list sorted by name.
//
// The list keeps two orders: the written order (At, Save), which is the
// sorted order of the file as loaded, and a search order by name. Renaming
// an entry through RenameEntry leaves it at its written place and moves it
// in the search order only, so the file keeps its layout and every entry
// stays findable.
class DescriptionList {
 public:
  DescriptionList() = default;
  DescriptionList(DescriptionList&&) = default;
  DescriptionList& operator=(DescriptionList&&) = default;
  virtual ~DescriptionList() = default;
  // Load, Save and WriteNewFile keep the file readers' convention: true on
  // failure, false when the file was read or written.
  //
  // True on failure: no such file, or one that cannot be opened (the list
  // is then empty). Of entries
  // whose names are equal the first one in the file stays. A Ctrl-Z ends
  // the file, as DOS tools read it.
  [[nodiscard]] bool Load(const PString& fileName, const PString& prefix);
  // Writes the list through a new file renamed over the old one, keeping
  // the old file's attributes (a read-only file stays read-only), owner,
  // group and mode; the new file and its name are on the disk when Save
  // returns. True when the file could not be written (or, as it would
  // have been less private than the old one, was not); the old file is
  // then as it was. A list
  // that lost text on loading (a line longer than 255 characters, text
  // after the Ctrl-Z, more entries than the list holds) is never written.
  // tempStem: see WriteNewFile.
  [[nodiscard]] bool Save(const PString& fileName, const PString& prefix,
                          const PString& tempStem = PString());
  // The first half of Save: writes the list into a new file beside
  // fileName, flushed to the disk, and gives its name; fileName itself is
  // not touched. With like, the new file takes that owner and mode first
  // (see File::TakeAccess). The new file is named tempStem + kTempExt
  // when that name is free, so that a run finding it left behind knows
  // whose it was; else (and without a stem) by a free stamp and ".tmp".
  // True on failure (no new file is left then).
  [[nodiscard]] bool WriteNewFile(const PString& fileName, const PString& prefix, PString& newName,
                                  const platform::FileAccess* like = nullptr,
                                  const PString& tempStem = PString()) const;
  static constexpr std::string_view kTempExt = ".lst";

  // Finds the entry named like the probe: true and its index, or false and
  // the index at which Insert would put it. A name that differs only in
  // case is found too, but an entry whose bytes match exactly comes first.
  bool Search(const DescriptionEntry& probe, std::int16_t& index) const;
  // Inserts at the sorted place; an entry with an equal name already there
  // makes the new one go away.
  void Insert(std::unique_ptr<DescriptionEntry> entry);
  // Renames the entry at index; it keeps its written place.
  void RenameEntry(std::int16_t index, const PString& name);
  // Destroys the entry at index.
  void RemoveEntry(std::int16_t index);
  DescriptionEntry* At(std::int16_t index) const;
  std::int16_t Count() const;
  void FreeAll();

  // The file the list was loaded from ("" when none was).
  const PString& LoadedFrom() const { return loadedFrom_; }
  // False when loading had to drop text, so saving would lose it.
  bool Complete() const { return complete_; }
  // Whether the file ended with a DOS end-of-file mark (Ctrl-Z); Save
  // writes one back at the end then.
  bool HasEndMark() const { return endMark_; }
  // Whether entries were inserted, renamed or removed since the list was
  // loaded or last saved.
  bool Changed() const { return changed_; }

  // Set by the driver once it has told that this list is not written back,
  // so it says so once, not after every rename.
  bool NotWrittenReported = false;
  // Set by the driver: the file as it stood when last read or written by
  // this program, so a change by another can be told.
  platform::FileVersion Version;

 private:
  // Position in byName_ of the first entry not ordered before name.
  std::size_t LowerBound(const PString& name) const;
  std::int16_t WrittenIndexAt(std::size_t searchPos) const;

  std::vector<std::unique_ptr<DescriptionEntry>> entries_;  // written order
  std::vector<std::int16_t> byName_;                        // indices into entries_, by name
  PString loadedFrom_;
  bool complete_ = true;
  bool endMark_ = false;
  bool changed_ = false;
};

}  // namespace tulm
