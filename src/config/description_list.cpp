#include "config/description_list.h"

#include <algorithm>
#include <limits>
#include <numeric>
#include <string>

#include "platform/platform.h"
#include "util/file_stream.h"
#include "util/file_system.h"
#include "util/strings.h"
#include "util/temp_names.h"

namespace tulm {

namespace {

constexpr std::size_t kMaxEntries = std::numeric_limits<std::int16_t>::max();
constexpr char kQuote = '"';

constexpr char kEndMark = 26;  // Ctrl-Z

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

PString QuotedIfSpaced(const PString& name) {
  if (name.view().find_first_of(" \t") == std::string_view::npos) return name;
  return PString("\"") + name + kQuote;
}

int CompareBytes(const PString& a, const PString& b) {
  auto c = a <=> b;
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

struct EntryLine {
  PString name;      // the file name, without the quotes
  PString spelling;  // the name as the line writes it
  char separator = ' ';
  PString text;  // the first description line
};

// The closing quote of a quoted name: the first quote that a blank or the
// line's end follows, so that a name may hold quotes itself; else the
// first quote at all.
std::size_t ClosingQuote(std::string_view line, std::size_t from) {
  for (std::size_t i = from; i < line.size(); ++i) {
    if (line[i] == kQuote && (i + 1 == line.size() || IsBlank(line[i + 1]))) return i;
  }
  return line.find(kQuote, from);
}

// Splits an entry line into its name and its first description line; a
// space or a TAB separates them.
EntryLine SplitEntryLine(const PString& line) {
  EntryLine out;
  std::string_view all = line.view();
  std::size_t nameStart = 0;
  std::size_t nameEnd = 0;     // of the file name
  std::size_t writtenEnd = 0;  // of the name as written, quotes included
  if (!all.empty() && all.front() == kQuote) {
    nameStart = std::min(all.find_first_not_of(kQuote), all.size());
    std::size_t close = ClosingQuote(all, nameStart);
    if (close != std::string_view::npos) {
      nameEnd = close;
      writtenEnd = close + 1;
    }
  }
  if (writtenEnd == 0) {
    nameEnd = std::min(all.find_first_of(" \t", nameStart), all.size());
    writtenEnd = nameEnd;
  }
  out.name = PString(all.substr(nameStart, nameEnd - nameStart));
  out.spelling = PString(all.substr(0, writtenEnd));
  std::string_view rest = all.substr(writtenEnd);
  if (!rest.empty() && IsBlank(rest.front())) {
    out.separator = rest.front();
    rest.remove_prefix(1);
  }
  out.text = PString(rest);
  return out;
}

std::unique_ptr<DescriptionEntry> EntryFromLine(const PString& line) {
  EntryLine split = SplitEntryLine(line);
  auto entry = std::make_unique<DescriptionEntry>(split.name);
  if (split.spelling != entry->Name) entry->Spelling = split.spelling;
  entry->Separator = split.separator;
  entry->AddLine(split.text);
  return entry;
}

bool IsContinuation(const PString& line, const PString& prefix) {
  if (prefix.empty() || line.view().substr(0, prefix.size()) != prefix.view()) return false;
  return line.view().find_first_of(" \"") != std::string_view::npos;
}

std::string WrittenForm(const std::vector<std::unique_ptr<DescriptionEntry>>& entries,
                        const PString& prefix) {
  std::string out;
  for (const auto& entry : entries) {
    out += entry->WrittenName().view();
    out += entry->Separator;
    bool first = true;
    for (const auto& line : entry->Lines) {
      if (!first) out += prefix.view();
      out += line->Text.view();
      out += "\r\n";
      first = false;
    }
    if (first) out += "\r\n";
  }
  return out;
}

}  // namespace

// ---- DescriptionEntry ------------------------------------------------------

DescriptionEntry::DescriptionEntry(const PString& name) : Name(QuotedIfSpaced(name)) {}

void DescriptionEntry::AddLine(const PString& text) {
  auto line = std::make_unique<DescriptionLine>();
  line->Text = text;
  Lines.Insert(std::move(line));
}

void DescriptionEntry::Rename(const PString& name) {
  Name = QuotedIfSpaced(name);
  Spelling.clear();
}

int CompareDescriptionNames(const PString& a, const PString& b) {
  int c = CompareBytes(UpperName(a), UpperName(b));
  if (c == 0 && platform::CaseSensitiveNames()) c = CompareBytes(a, b);
  return c;
}

// ---- DescriptionList -------------------------------------------------------

namespace {

// Anything but a blank line.
bool HoldsText(const DescriptionEntry& entry) {
  if (!entry.Name.empty()) return true;
  for (const auto& line : entry.Lines)
    if (!line->Text.empty()) return true;
  return entry.Lines.Count() > 1;
}

}  // namespace

bool DescriptionList::Load(const PString& fileName, const PString& prefix) {
  FreeAll();
  if (!IsFile(fileName)) return true;
  FileStream stream(fileName, FileStream::Mode::Read, 4096);
  if (!stream.IsOpen()) return true;

  std::vector<std::unique_ptr<DescriptionEntry>> read;  // file order
  std::unique_ptr<DescriptionEntry> current;
  PString line;
  // An empty file holds no line at all, so nothing is made of it.
  bool ended = false;
  while (!ended && stream.Position() < stream.Size() && stream.Status() == 0) {
    // Writing back a cut line would lose the rest of it.
    if (ReadTextLine(stream, line)) complete_ = false;
    std::size_t mark = line.view().find(kEndMark);
    if (mark != std::string_view::npos) {
      // DOS tools read nothing past the mark, and neither is it a name.
      // Whatever follows it would be lost by writing the list back.
      ended = endMark_ = true;
      if (mark + 1 < line.size() || stream.Position() < stream.Size()) complete_ = false;
      line.Truncate(mark);
      if (line.empty()) break;
    }
    // A continuation with no entry above it is read as an entry line, so
    // nothing of the file is lost.
    if (current && IsContinuation(line, prefix)) {
      current->AddLine(line.substr(prefix.size()));
      continue;
    }
    if (current) read.push_back(std::move(current));
    current = EntryFromLine(line);
  }
  if (current) read.push_back(std::move(current));
  // A read that failed part way leaves the rest of the file unread.
  if (stream.Status() != 0) complete_ = false;

  // Sorted at once (a stable sort keeps the first of equal names first),
  // then the later ones of equal names dropped. A dropped entry that held
  // any text (a second entry of a name, or the indented notes of list
  // formats that do not use the prefix, which all read as empty names)
  // would be lost by writing the list back, so such a list is never written.
  std::stable_sort(read.begin(), read.end(), [](const auto& a, const auto& b) {
    return CompareDescriptionNames(a->Name, b->Name) < 0;
  });
  for (auto& entry : read) {
    if (!entries_.empty() && CompareDescriptionNames(entries_.back()->Name, entry->Name) == 0) {
      if (HoldsText(*entry)) complete_ = false;
      continue;
    }
    if (entries_.size() == kMaxEntries) {
      complete_ = false;
      break;
    }
    entries_.push_back(std::move(entry));
  }
  byName_.resize(entries_.size());
  std::iota(byName_.begin(), byName_.end(), std::int16_t{0});
  loadedFrom_ = fileName;
  return false;
}

bool DescriptionList::WriteNewFile(const PString& fileName, const PString& prefix, PString& newName,
                                   const platform::FileAccess* like,
                                   const PString& tempStem) const {
  std::string text = WrittenForm(entries_, prefix);
  if (endMark_) text += kEndMark;
  PString folder = WithBackslash(FolderOf(fileName));
  // The stamp and ".tmp": twelve characters that must fit whole.
  if (folder.size() + std::max<std::size_t>(12, tempStem.size() + kTempExt.size()) > PString::kMax)
    return true;

  platform::File file;
  for (int attempt = 0;; ++attempt) {
    newName = attempt == 0 && !tempStem.empty() ? folder + tempStem + PString(kTempExt)
                                                : folder + TimeStampName() + ".tmp";
    int rc = file.Open(newName, platform::OpenMode::CreateNew);
    if (rc == platform::kOk) break;
    if (rc != platform::kErrExists || attempt == 100) return true;
  }
  // The owner and mode come first, so the text is never readable by more
  // than could read the old file.
  bool ok = !like || file.TakeAccess(*like) == platform::kOk;
  ok = ok && file.Write(text.data(), text.size()) == static_cast<std::int64_t>(text.size());
  ok = ok && file.Sync() == platform::kOk;
  ok = file.Close() == platform::kOk && ok;
  // A new file that could not be erased stays as a stray .tmp beside the
  // list; the list itself is untouched either way.
  if (!ok) (void)platform::EraseFile(newName);
  return !ok;
}

bool DescriptionList::Save(const PString& fileName, const PString& prefix,
                           const PString& tempStem) {
  if (!complete_) return true;
  platform::FileAccess access;
  if (!platform::GetFileAccess(fileName, access)) return true;
  PString newName;
  if (WriteNewFile(fileName, prefix, newName, &access, tempStem)) return true;

  // The rename refuses a read-only destination, so the old file is made
  // writable for it; the new file then gets the old one's exact state. A
  // link is replaced itself and its target's state left alone.
  platform::SavedAttributes saved = platform::SaveAttributes(fileName);
  bool madeWritable = saved.valid && !platform::IsLink(fileName) &&
                      platform::SetAttributes(fileName, 0) == platform::kOk;
  // Putting the old state back is tried, not required: the list's text is
  // safe whether or not its read-only state could be given back.
  if (platform::RenameFile(newName, fileName) != platform::kOk) {
    (void)platform::EraseFile(newName);
    if (madeWritable) (void)platform::RestoreAttributes(fileName, saved);
    return true;
  }
  // Where files have modes the new one took the old one's before it was
  // written; giving it the old bits now could undo what was dropped then
  // (a group's, where the old group could not be given).
  if (saved.valid && !platform::FilesHaveModes())
    (void)platform::RestoreAttributes(fileName, saved);
  // The new name must be on the disk before anything that relies on it
  // (the erase of a renamed archive) is done.
  if (platform::SyncFolder(FolderOf(fileName)) != platform::kOk) return true;
  changed_ = false;
  return false;
}

std::size_t DescriptionList::LowerBound(const PString& name) const {
  auto it = std::lower_bound(byName_.begin(), byName_.end(), name,
                             [this](std::int16_t index, const PString& probe) {
                               return CompareDescriptionNames(entries_[index]->Name, probe) < 0;
                             });
  return static_cast<std::size_t>(it - byName_.begin());
}

std::int16_t DescriptionList::WrittenIndexAt(std::size_t searchPos) const {
  if (searchPos < byName_.size()) return byName_[searchPos];
  return Count();
}

bool DescriptionList::Search(const DescriptionEntry& probe, std::int16_t& index) const {
  std::size_t pos = LowerBound(probe.Name);
  auto nameAt = [this](std::size_t p) -> const PString& { return entries_[byName_[p]]->Name; };
  if (pos < byName_.size() && CompareDescriptionNames(nameAt(pos), probe.Name) == 0) {
    index = byName_[pos];
    return true;
  }
  if (platform::CaseSensitiveNames()) {
    // Names equal but for case stand together around pos; the first of
    // them is taken.
    PString key = UpperName(probe.Name);
    std::size_t first = pos;
    while (first > 0 && UpperName(nameAt(first - 1)) == key) --first;
    if (first < pos || (pos < byName_.size() && UpperName(nameAt(pos)) == key)) {
      index = byName_[first];
      return true;
    }
  }
  index = WrittenIndexAt(pos);
  return false;
}

void DescriptionList::Insert(std::unique_ptr<DescriptionEntry> entry) {
  if (!entry) return;
  std::size_t pos = LowerBound(entry->Name);
  if (pos < byName_.size() && CompareDescriptionNames(At(byName_[pos])->Name, entry->Name) == 0)
    return;
  if (entries_.size() == kMaxEntries) {
    complete_ = false;
    return;
  }
  std::int16_t written = WrittenIndexAt(pos);
  entries_.insert(entries_.begin() + written, std::move(entry));
  for (std::int16_t& index : byName_) {
    if (index >= written) ++index;
  }
  byName_.insert(byName_.begin() + static_cast<std::ptrdiff_t>(pos), written);
  changed_ = true;
}

void DescriptionList::RenameEntry(std::int16_t index, const PString& name) {
  DescriptionEntry* entry = At(index);
  byName_.erase(std::find(byName_.begin(), byName_.end(), index));
  entry->Rename(name);
  byName_.insert(byName_.begin() + static_cast<std::ptrdiff_t>(LowerBound(entry->Name)), index);
  changed_ = true;
}

void DescriptionList::RemoveEntry(std::int16_t index) {
  At(index);  // checks the index
  byName_.erase(std::find(byName_.begin(), byName_.end(), index));
  for (std::int16_t& i : byName_) {
    if (i > index) --i;
  }
  entries_.erase(entries_.begin() + index);
  changed_ = true;
}

DescriptionEntry* DescriptionList::At(std::int16_t index) const {
  if (index < 0 || index >= Count()) RunError(kRunErrorRange);
  return entries_[static_cast<std::size_t>(index)].get();
}

std::int16_t DescriptionList::Count() const {
  return static_cast<std::int16_t>(entries_.size());
}

void DescriptionList::FreeAll() {
  byName_.clear();
  entries_.clear();
  loadedFrom_.clear();
  complete_ = true;
  endMark_ = false;
  changed_ = false;
  NotWrittenReported = false;
}

}  // namespace tulm
