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

PString QuotedIfSpaced(const PString& name) {
  if (name.view().find(' ') == std::string_view::npos) return name;
  return PString("\"") + name + kQuote;
}

int CompareBytes(const PString& a, const PString& b) {
  auto c = a <=> b;
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Splits an entry line into its name and its first description line.
void SplitEntryLine(const PString& line, PString& name, PString& text) {
  std::string_view rest = line.view();
  if (!rest.empty() && rest.front() == kQuote) {
    rest.remove_prefix(std::min(rest.find_first_not_of(kQuote), rest.size()));
    std::size_t close = rest.find(kQuote);
    if (close != std::string_view::npos) {
      name = PString(rest.substr(0, close));
      rest.remove_prefix(close + 1);
      if (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
      text = PString(rest);
      return;
    }
  }
  std::size_t space = rest.find(' ');
  if (space == std::string_view::npos) {
    name = PString(rest);
    text.clear();
  } else {
    name = PString(rest.substr(0, space));
    text = PString(rest.substr(space + 1));
  }
}

bool IsContinuation(const PString& line, const PString& prefix) {
  if (prefix.empty() || line.view().substr(0, prefix.size()) != prefix.view()) return false;
  return line.view().find_first_of(" \"") != std::string_view::npos;
}

std::string WrittenForm(const std::vector<std::unique_ptr<DescriptionEntry>>& entries,
                        const PString& prefix) {
  std::string out;
  for (const auto& entry : entries) {
    out += entry->Name.view();
    out += ' ';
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
}

int CompareDescriptionNames(const PString& a, const PString& b) {
  int c = CompareBytes(UpperStr(a), UpperStr(b));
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
  while (stream.Position() < stream.Size() && stream.Status() == 0) {
    std::int64_t start = stream.Position();
    ReadTextLine(stream, line);
    // More than the line and a two-byte line end went by: the line was
    // cut, and writing the list back would lose the rest of it.
    if (stream.Position() - start > static_cast<std::int64_t>(line.size()) + 2) complete_ = false;
    // A continuation with no entry above it is read as an entry line, so
    // nothing of the file is lost.
    if (current && IsContinuation(line, prefix)) {
      current->AddLine(line.substr(prefix.size()));
      continue;
    }
    if (current) read.push_back(std::move(current));
    PString name, text;
    SplitEntryLine(line, name, text);
    current = std::make_unique<DescriptionEntry>(name);
    current->AddLine(text);
  }
  if (current) read.push_back(std::move(current));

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

bool DescriptionList::WriteNewFile(const PString& fileName, const PString& prefix,
                                   PString& newName) const {
  std::string text = WrittenForm(entries_, prefix);
  PString folder = WithBackslash(FolderOf(fileName));
  // The stamp and ".tmp": twelve characters that must fit whole.
  if (folder.size() + 12 > PString::kMax) return true;

  platform::File file;
  for (int attempt = 0;; ++attempt) {
    newName = folder + TimeStampName() + ".tmp";
    int rc = file.Open(newName, platform::OpenMode::CreateNew);
    if (rc == platform::kOk) break;
    if (rc != platform::kErrExists || attempt == 100) return true;
  }
  bool ok = file.Write(text.data(), text.size()) == static_cast<std::int64_t>(text.size());
  ok = file.Sync() == platform::kOk && ok;
  ok = file.Close() == platform::kOk && ok;
  if (!ok) platform::EraseFile(newName);
  return !ok;
}

bool DescriptionList::Save(const PString& fileName, const PString& prefix) const {
  if (!complete_) return true;
  PString newName;
  if (WriteNewFile(fileName, prefix, newName)) return true;

  // The rename refuses a read-only destination, so the old file is made
  // writable for it; the new file then gets the old one's exact state. A
  // link is replaced itself and its target's state left alone.
  platform::SavedAttributes saved = platform::SaveAttributes(fileName);
  bool madeWritable = saved.valid && !platform::IsLink(fileName) &&
                      platform::SetAttributes(fileName, 0) == platform::kOk;
  if (platform::RenameFile(newName, fileName) != platform::kOk) {
    platform::EraseFile(newName);
    if (madeWritable) platform::RestoreAttributes(fileName, saved);
    return true;
  }
  if (saved.valid) platform::RestoreAttributes(fileName, saved);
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
    PString key = UpperStr(probe.Name);
    std::size_t first = pos;
    while (first > 0 && UpperStr(nameAt(first - 1)) == key) --first;
    if (first < pos || (pos < byName_.size() && UpperStr(nameAt(pos)) == key)) {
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
}

void DescriptionList::RenameEntry(std::int16_t index, const PString& name) {
  DescriptionEntry* entry = At(index);
  byName_.erase(std::find(byName_.begin(), byName_.end(), index));
  entry->Rename(name);
  byName_.insert(byName_.begin() + static_cast<std::ptrdiff_t>(LowerBound(entry->Name)), index);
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
}

}  // namespace tulm
