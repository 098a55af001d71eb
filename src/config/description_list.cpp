#include "config/description_list.h"

#include <algorithm>
#include <string>

#include "platform/platform.h"
#include "util/file_stream.h"
#include "util/file_system.h"
#include "util/strings.h"
#include "util/temp_names.h"

namespace tulm {

namespace {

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

// What a continuation line holds as description text: the line without
// the prefix this program writes, or the whole line in any other style.
PString ContinuationText(std::string_view line, const PString& prefix) {
  if (!prefix.empty() && line.substr(0, prefix.size()) == prefix.view())
    line.remove_prefix(prefix.size());
  return PString(line);
}

std::string WrittenForm(const std::vector<std::unique_ptr<DescriptionEntry>>& entries,
                        const PString& prefix) {
  std::string out;
  for (const auto& entry : entries) {
    if (!entry->Raw.empty()) {
      out += entry->Raw;
      continue;
    }
    // A file whose last line had no end gets one before a line of ours.
    if (!out.empty() && out.back() != '\r' && out.back() != '\n') out += "\r\n";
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
  const std::size_t oldSize = WrittenName().size();
  Name = QuotedIfSpaced(name);
  Spelling.clear();
  // A raw entry begins with its name as written.
  if (!Raw.empty()) Raw.replace(0, oldSize, Name.view());
}

int CompareDescriptionNames(const PString& a, const PString& b) {
  int c = CompareBytes(UpperName(a), UpperName(b));
  if (c == 0 && platform::CaseSensitiveNames()) c = CompareBytes(a, b);
  return c;
}

// ---- DescriptionList -------------------------------------------------------

namespace {

// Reads the whole file, or says why it cannot be read.
Status ReadWhole(const PString& fileName, std::string& data) {
  FileStream stream(fileName, FileStream::Mode::Read, 65536);
  if (!stream.IsOpen()) return Error{ErrorKind::Unreadable, stream.OpenError().message};
  if (stream.Size() < 0) return Error{ErrorKind::Unreadable, platform::LastErrorText()};
  data.resize(static_cast<std::size_t>(stream.Size()));
  if (!data.empty()) stream.Read(data.data(), data.size());
  if (stream.Status() != 0) return Error{ErrorKind::Unreadable, platform::LastErrorText()};
  return Ok();
}

// The length of the line end at pos: CR LF and LF CR are one line end, a
// lone CR or LF another; 0 at the end of the text.
std::size_t LineEndSize(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return 0;
  char c = text[pos];
  if (pos + 1 < text.size() && (text[pos + 1] == '\r' || text[pos + 1] == '\n') &&
      text[pos + 1] != c)
    return 2;
  return 1;
}

}  // namespace

Status DescriptionList::Load(const PString& fileName, const PString& prefix) {
  FreeAll();
  if (!IsFile(fileName)) return Error{ErrorKind::NotFound, "no such file"};
  std::string data;
  if (Status read = ReadWhole(fileName, data); !read.ok()) {
    // The file is there but what it names is not known.
    loadedFrom_ = fileName;
    complete_ = false;
    return read;
  }

  // DOS tools read nothing past the mark, and neither is it a name; it and
  // whatever follows are written back as they were.
  std::size_t mark = data.find(kEndMark);
  if (mark != std::string::npos) {
    endMark_ = true;
    tail_ = data.substr(mark);
    data.resize(mark);
  }
  std::string_view text(data);
  std::unique_ptr<DescriptionEntry> current;
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t end = std::min(text.find_first_of("\r\n", pos), text.size());
    std::size_t next = end + LineEndSize(text, end);
    std::string_view line = text.substr(pos, end - pos);
    std::string_view raw = text.substr(pos, next - pos);
    pos = next;
    // Names and descriptions are held in 255 characters; a longer line
    // could not be renamed without cutting it.
    if (line.size() > PString::kMax) complete_ = false;
    // No file name begins with a blank, so such a line continues the entry
    // above in whatever style; with none above it stands alone and names
    // nothing.
    if (current && !line.empty() && IsBlank(line.front())) {
      current->AddLine(ContinuationText(line, prefix));
      current->Raw += raw;
      continue;
    }
    if (current) entries_.push_back(std::move(current));
    current = EntryFromLine(PString(line));
    current->Raw = std::string(raw);
  }
  if (current) entries_.push_back(std::move(current));
  for (auto& entry : entries_) DecodeName(*entry);
  RebuildIndex();
  loadedFrom_ = fileName;
  return Ok();
}

Status DescriptionList::WriteNewFile(const PString& fileName, const PString& prefix,
                                     PString& newName, const platform::FileAccess* like,
                                     const PString& tempStem) const {
  std::string text = WrittenForm(entries_, prefix) + tail_;
  PString folder = WithBackslash(FolderOf(fileName));
  // The stamp and ".tmp": twelve characters that must fit whole.
  if (folder.size() + std::max<std::size_t>(12, tempStem.size() + kTempExt.size()) > PString::kMax)
    return Error{ErrorKind::TooLong, "path too long"};

  platform::File file;
  for (int attempt = 0;; ++attempt) {
    newName = attempt == 0 && !tempStem.empty() ? folder + tempStem + PString(kTempExt)
                                                : folder + TimeStampName() + ".tmp";
    Status made = file.Open(newName, platform::OpenMode::CreateNew);
    if (made.ok()) break;
    if (made.kind() != ErrorKind::Exists || attempt == 100) return made;
  }
  // The owner and mode come first, so the text is never readable by more
  // than could read the old file.
  Status written = Ok();
  if (like && !file.TakeAccess(*like).ok()) {
    written = Error{ErrorKind::AccessDenied, "cannot be made as private as the old file"};
  } else if (file.Write(text.data(), text.size()) != static_cast<std::int64_t>(text.size())) {
    written = Error{ErrorKind::Unwritable, platform::LastErrorText()};
  } else if (Status synced = file.Sync(); !synced.ok()) {
    written = Error{ErrorKind::Unwritable, synced.error().message};
  }
  if (Status closed = file.Close(); !closed.ok() && written.ok())
    written = Error{ErrorKind::Unwritable, closed.error().message};
  // A new file that could not be erased stays as a stray .tmp beside the
  // list; the list itself is untouched either way.
  if (!written.ok()) (void)platform::EraseFile(newName);
  return written;
}

Status DescriptionList::Save(const PString& fileName, const PString& prefix,
                             const PString& tempStem) {
  if (!complete_) return Error{ErrorKind::Unreadable, "not read whole"};
  Result<platform::FileAccess> access = platform::GetFileAccess(fileName);
  if (!access.ok()) return Error{ErrorKind::NotFound, access.error().message};
  PString newName;
  if (Status written = WriteNewFile(fileName, prefix, newName, &access.value(), tempStem);
      !written.ok())
    return written;

  // The rename refuses a read-only destination, so the old file is made
  // writable for it; the new file then gets the old one's exact state. A
  // link is replaced itself and its target's state left alone.
  platform::SavedAttributes saved = platform::SaveAttributes(fileName);
  bool madeWritable =
      saved.valid && !platform::IsLink(fileName) && platform::SetAttributes(fileName, 0).ok();
  // Putting the old state back is tried, not required: the list's text is
  // safe whether or not its read-only state could be given back.
  if (Status renamed = platform::RenameFile(newName, fileName); !renamed.ok()) {
    (void)platform::EraseFile(newName);
    if (madeWritable) (void)platform::RestoreAttributes(fileName, saved);
    return renamed;
  }
  // Where files have modes the new one took the old one's before it was
  // written; giving it the old bits now could undo what was dropped then
  // (a group's, where the old group could not be given).
  if (saved.valid && !platform::FilesHaveModes())
    (void)platform::RestoreAttributes(fileName, saved);
  // The new name must be on the disk before anything that relies on it
  // (the erase of a renamed archive) is done.
  if (Status synced = platform::SyncFolder(FolderOf(fileName)); !synced.ok())
    return Error{ErrorKind::Unwritable, synced.error().message};
  changed_ = false;
  return Ok();
}

namespace {

std::string IndexKey(const PString& name) {
  return UpperName(name).str();
}

}  // namespace

void DescriptionList::DecodeName(DescriptionEntry& entry) const {
  entry.Decoded.clear();
  if (codePage_ == 0) return;
  // Plain ASCII reads the same in every page taken.
  const std::string_view name = entry.Name.view();
  if (std::all_of(name.begin(), name.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return;
  std::string utf8;
  if (platform::FromCodePage(codePage_, name, utf8) && utf8.size() <= PString::kMax && utf8 != name)
    entry.Decoded = PString(utf8);
}

void DescriptionList::IndexEntry(std::int32_t index) {
  const DescriptionEntry& entry = *entries_[static_cast<std::size_t>(index)];
  // Blank lines and lines before the first entry name nothing.
  if (entry.Name.empty()) return;
  for (const PString* name : {&entry.Name, &entry.Decoded}) {
    if (name->empty()) continue;
    auto& indices = byName_[IndexKey(*name)];
    // Both spellings may fold to one key.
    auto at = std::lower_bound(indices.begin(), indices.end(), index);
    if (at == indices.end() || *at != index) indices.insert(at, index);
  }
}

void DescriptionList::UnindexEntry(std::int32_t index) {
  const DescriptionEntry& entry = *entries_[static_cast<std::size_t>(index)];
  for (const PString* name : {&entry.Name, &entry.Decoded}) {
    if (name->empty()) continue;
    auto it = byName_.find(IndexKey(*name));
    if (it == byName_.end()) continue;
    std::erase(it->second, index);
    if (it->second.empty()) byName_.erase(it);
  }
}

void DescriptionList::RebuildIndex() {
  byName_.clear();
  for (std::int32_t i = 0; i < Count(); ++i) IndexEntry(i);
}

bool DescriptionList::Search(const DescriptionEntry& probe, std::int32_t& index) const {
  index = Count();
  auto it = byName_.find(IndexKey(probe.Name));
  if (it == byName_.end() || it->second.empty()) return false;
  index = it->second.front();
  if (platform::CaseSensitiveNames()) {
    for (std::int32_t i : it->second) {
      const DescriptionEntry& entry = *entries_[static_cast<std::size_t>(i)];
      if (entry.Name == probe.Name || entry.Decoded == probe.Name) {
        index = i;
        break;
      }
    }
  }
  return true;
}

void DescriptionList::Insert(std::unique_ptr<DescriptionEntry> entry) {
  if (!entry) return;
  std::int32_t found = 0;
  if (Search(*entry, found) && Names(found, entry->Name)) return;
  entries_.push_back(std::move(entry));
  IndexEntry(Count() - 1);
  changed_ = true;
}

bool DescriptionList::Names(std::int32_t index, const PString& name) const {
  const DescriptionEntry* entry = At(index);
  return CompareDescriptionNames(entry->Name, name) == 0 ||
         (!entry->Decoded.empty() && CompareDescriptionNames(entry->Decoded, name) == 0);
}

bool DescriptionList::NamesInCodePage(std::int32_t index, const PString& name) const {
  const DescriptionEntry* entry = At(index);
  return !entry->Decoded.empty() && CompareDescriptionNames(entry->Name, name) != 0 &&
         CompareDescriptionNames(entry->Decoded, name) == 0;
}

void DescriptionList::RenameEntry(std::int32_t index, const PString& name, bool inCodePage) {
  DescriptionEntry* entry = At(index);
  UnindexEntry(index);
  std::string encoded;
  if (inCodePage && codePage_ != 0 && platform::ToCodePage(codePage_, name.view(), encoded) &&
      encoded.size() <= PString::kMax) {
    entry->Rename(PString(encoded));
    DecodeName(*entry);
  } else {
    entry->Rename(name);
    entry->Decoded.clear();
  }
  IndexEntry(index);
  changed_ = true;
}

void DescriptionList::RemoveEntry(std::int32_t index) {
  At(index);  // checks the index
  entries_.erase(entries_.begin() + index);
  RebuildIndex();
  changed_ = true;
}

DescriptionEntry* DescriptionList::At(std::int32_t index) const {
  if (index < 0 || index >= Count()) RunError(kRunErrorRange);
  return entries_[static_cast<std::size_t>(index)].get();
}

std::int32_t DescriptionList::Count() const {
  return static_cast<std::int32_t>(entries_.size());
}

void DescriptionList::FreeAll() {
  byName_.clear();
  entries_.clear();
  tail_.clear();
  loadedFrom_.clear();
  complete_ = true;
  endMark_ = false;
  changed_ = false;
  NotWrittenReported = false;
}

}  // namespace tulm
