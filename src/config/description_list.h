#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/platform.h"
#include "types/object_list.h"
#include "types/pstring.h"
#include "types/result.h"

namespace tulm {

struct DescriptionLine {
  virtual ~DescriptionLine() = default;
  PString Text;
};

// One file of a description list: its name (in double quotes when it holds
// a space) and its description lines. An entry read from a file also keeps
// its bytes as read, so that writing it back changes nothing but a new
// name.
class DescriptionEntry {
 public:
  explicit DescriptionEntry(const PString& name);
  virtual ~DescriptionEntry() = default;
  void AddLine(const PString& text);
  // Gives the entry a new file name, quoted as the constructor would; in
  // Raw only the name as written is replaced.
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
  // The entry's lines exactly as the file holds them, line ends included;
  // "" for an entry made here, which is written in the list's own form.
  std::string Raw;
  // Name read in the list's code page, as UTF-8, where that differs from
  // Name; "" otherwise.
  PString Decoded;
};

// -1, 0 or 1: names compared upper-cased; where file names are case
// sensitive, two names that differ only in case are ordered by their bytes.
int CompareDescriptionNames(const PString& a, const PString& b);

// A description file (a files list) read in the file's own order.
//
// Users curate these files by hand, so the list writes back every byte it
// read (order, spacing, blank lines, line ends, a closing Ctrl-Z) and
// changes only the names renamed. A line that begins with a blank cannot
// start an entry, as no file name begins with one: it continues the entry
// above, whatever style it is in. Entries are found through an index by
// upper-cased name, never by reordering them.
class DescriptionList {
 public:
  DescriptionList() = default;
  DescriptionList(DescriptionList&&) = default;
  DescriptionList& operator=(DescriptionList&&) = default;
  virtual ~DescriptionList() = default;
  // Fails when there is no such file (NotFound), or one that cannot be opened or read
  // (the list is then empty; for a file that is there but could not be
  // read, LoadedFrom names it and Complete is false). Entries whose names are equal all stay; the
  // first one is the one found. A Ctrl-Z ends the entries, as DOS tools
  // read it; it and whatever follows it are kept as they are.
  Status Load(const PString& fileName, const PString& prefix);
  // Writes the list through a new file renamed over the old one, keeping
  // the old file's attributes (a read-only file stays read-only), owner,
  // group and mode; the new file and its name are on the disk when Save
  // returns. Fails when the file could not be written (or, as it would
  // have been less private than the old one, was not); the old file is
  // then as it was. A list that could not hold its file (a line longer
  // than 255 characters, a read that failed) is never written.
  // tempStem: see WriteNewFile.
  Status Save(const PString& fileName, const PString& prefix, const PString& tempStem = PString());
  // The first half of Save: writes the list into a new file beside
  // fileName, flushed to the disk, and gives its name; fileName itself is
  // not touched. With like, the new file takes that owner and mode first
  // (see File::TakeAccess). The new file is named tempStem + kTempExt
  // when that name is free, so that a run finding it left behind knows
  // whose it was; else (and without a stem) by a free stamp and ".tmp".
  // On failure no new file is left.
  Status WriteNewFile(const PString& fileName, const PString& prefix, PString& newName,
                      const platform::FileAccess* like = nullptr,
                      const PString& tempStem = PString()) const;
  static constexpr std::string_view kTempExt = ".lst";

  // Finds the entry named like the probe: true and its index, or false and
  // the index at which Insert would put it (the end). A name that differs
  // only in case is found too, but an entry whose bytes match exactly comes
  // first; of equal names, the first in the file.
  bool Search(const DescriptionEntry& probe, std::int32_t& index) const;
  // Appends at the end; an entry with an equal name already there makes
  // the new one go away.
  void Insert(std::unique_ptr<DescriptionEntry> entry);
  // Whether the entry at index names name: by its bytes, or read in the
  // list's code page.
  bool Names(std::int32_t index, const PString& name) const;
  // Whether the entry at index names name only as read in the list's code
  // page, not by its bytes.
  bool NamesInCodePage(std::int32_t index, const PString& name) const;
  // Renames the entry at index; it keeps its written place. With
  // inCodePage (an entry found through the list's code page) the new name
  // is written in that page, where it has no character the page lacks.
  void RenameEntry(std::int32_t index, const PString& name, bool inCodePage = false);
  // Destroys the entry at index.
  void RemoveEntry(std::int32_t index);
  DescriptionEntry* At(std::int32_t index) const;
  std::int32_t Count() const;
  void FreeAll();

  // The file the list was loaded from ("" when none was).
  const PString& LoadedFrom() const { return loadedFrom_; }
  // False when loading could not hold the whole file, so saving would lose
  // text.
  bool Complete() const { return complete_; }
  // Whether the file held a DOS end-of-file mark (Ctrl-Z); Save writes it
  // back, and what followed it, at the end.
  bool HasEndMark() const { return endMark_; }
  // Whether entries were inserted, renamed or removed since the list was
  // loaded or last saved.
  bool Changed() const { return changed_; }

  // The code page the file's names are written in (0: none), which Load
  // and RenameEntry use besides the names' bytes. Kept by FreeAll.
  void SetCodePage(int codePage) { codePage_ = codePage; }
  int CodePage() const { return codePage_; }

  // Set by the driver once it has told that this list is not written back,
  // so it says so once, not after every rename.
  bool NotWrittenReported = false;
  // Set by the driver: the file as it stood when last read or written by
  // this program, so a change by another can be told.
  platform::FileVersion Version;

 private:
  void IndexEntry(std::int32_t index);
  void UnindexEntry(std::int32_t index);
  void RebuildIndex();
  void DecodeName(DescriptionEntry& entry) const;

  std::vector<std::unique_ptr<DescriptionEntry>> entries_;  // written order
  // Upper-cased name to the indices of its entries, in written order.
  std::unordered_map<std::string, std::vector<std::int32_t>> byName_;
  // The Ctrl-Z and what followed it, as read.
  std::string tail_;
  PString loadedFrom_;
  bool complete_ = true;
  bool endMark_ = false;
  bool changed_ = false;
  int codePage_ = 0;
};

}  // namespace tulm
