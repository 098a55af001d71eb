#include "config/ini_file.h"

#include <cstdint>
#include <string_view>

#include "util/file_stream.h"
#include "util/file_system.h"

namespace tulm {

namespace {

constexpr char kCtrlZ = 26;

const CharSet& SectionBrackets() {
  static const CharSet set("[]");
  return set;
}

// Lines of a definitions file: CR, CR LF and LF end a line, and Ctrl-Z ends
// the file, also in the middle of a line.
class IniLineReader {
 public:
  explicit IniLineReader(FileStream& stream) : stream_(stream) {}

  bool AtEnd() {
    if (!Peek()) return true;
    return pending_ == kCtrlZ;
  }

  // Bytes past the 255th of a line are dropped by the cap of PString; true
  // when that happened.
  bool ReadLine(PString& line) {
    line.clear();
    bool cut = false;
    while (Peek() && pending_ != kCtrlZ) {
      const char c = Take();
      if (c == '\n') break;
      if (c == '\r') {
        if (Peek() && pending_ == '\n') Take();
        break;
      }
      if (line.size() == PString::kMax) cut = true;
      line.Append(c);
    }
    return cut;
  }

 private:
  // Makes the next byte pending; false at the physical end or a read error.
  bool Peek() {
    if (hasPending_) return true;
    if (ended_) return false;
    stream_.Read(&pending_, 1);
    if (stream_.Status() != 0) {
      ended_ = true;
      return false;
    }
    hasPending_ = true;
    return true;
  }
  char Take() {
    hasPending_ = false;
    return pending_;
  }

  FileStream& stream_;
  char pending_ = 0;
  bool hasPending_ = false;
  bool ended_ = false;
};

// Key and value of an entry line: the text before the first equals sign,
// and all that follows the first run of them (a command's own "--opt=1"
// or "a=b" must reach it whole).
void SplitEntry(const PString& line, PString& key, PString& value) {
  const std::string_view text = line.view();
  const std::size_t eq = text.find('=');
  if (eq == std::string_view::npos) {
    key = line;
    value.clear();
    return;
  }
  const std::size_t start = text.find_first_not_of('=', eq);
  const std::string_view rest =
      start == std::string_view::npos ? std::string_view() : text.substr(start);
  key = StripBoth(PString(text.substr(0, eq)), Blanks());
  value = StripBoth(PString(rest), Blanks());
}

// Before the first header: the habit of every ini file is to open with
// remarks, which must not become a type of their own.
bool IsComment(const PString& line) {
  return line.empty() || line[0] == ';' || line[0] == '#';
}

bool SameIgnoringCase(const PString& a, const PString& b) {
  return UpperStr(a) == UpperStr(b);
}

}  // namespace

void IniSection::AddEntry(const PString& key, const PString& value, std::int32_t line) {
  auto entry = std::make_unique<IniEntry>();
  entry->Key = key.str();
  entry->Value = value.str();
  entry->Line = line;
  entries_.Insert(std::move(entry));
}

std::int32_t IniSection::FindEntry(const PString& key) const {
  const PString upper = UpperStr(key);
  for (std::int32_t i = 0; i < entries_.Count(); ++i) {
    if (UpperStr(PString(entries_.At(i)->Key)) == upper) return i;
  }
  return -1;
}

Status IniFile::Load(const PString& fileName) {
  FileName.Assign(fileName);
  if (!IsFile(fileName)) return Error{ErrorKind::NotFound, "no such file"};
  FileStream stream(fileName, FileStream::Mode::Read, 4096);
  if (!stream.IsOpen()) return Error{ErrorKind::Unreadable, stream.OpenError().message};

  IniLineReader reader(stream);
  IniSection* current = nullptr;
  bool skipping = false;  // the lines of a section whose header was cut
  PString line;
  for (std::int32_t number = 1; !reader.AtEnd(); ++number) {
    const bool cut = reader.ReadLine(line);
    line = StripBoth(line, Blanks());
    const bool header = !line.empty() && line[0] == '[';
    if (cut) {
      cutLines_.push_back(number);
      if (header) {
        skipping = true;
      } else if (!skipping && current) {
        current->Damaged = true;
      }
      continue;
    }
    if (header) {
      current = SectionNamed(GetWord(1, line, SectionBrackets()));
      skipping = false;
      continue;
    }
    if (skipping) continue;
    if (!current) {
      if (!IsComment(line)) strayLines_.push_back(number);
      continue;
    }
    PString key, value;
    SplitEntry(line, key, value);
    current->AddEntry(key, value, number);
  }
  // Read only: closing it can lose nothing.
  (void)stream.Close();
  return Ok();
}

IniSection* IniFile::SectionNamed(const PString& name) {
  const std::int32_t index = FindSection(name);
  return index >= 0 ? sections_.At(index) : AppendSection(name);
}

IniSection* IniFile::AppendSection(const PString& name) {
  sections_.Insert(std::make_unique<IniSection>(name));
  // The first section of a name is the one found.
  byName_.emplace(UpperStr(name).str(), sections_.Count() - 1);
  return sections_.At(sections_.Count() - 1);
}

std::int32_t IniFile::FindSection(const PString& name) const {
  auto found = byName_.find(UpperStr(name).str());
  return found == byName_.end() ? -1 : found->second;
}

void IniFile::NextSection(bool first, PString& name) {
  if (first) cursor_ = -1;
  if (cursor_ < sections_.Count()) ++cursor_;
  if (cursor_ >= sections_.Count()) {
    name.clear();
    AtEnd = true;
  } else {
    name = sections_.At(cursor_)->Name;
    AtEnd = false;
  }
}

PString IniFile::GetValue(const PString& section, const PString& key) const {
  const std::int32_t s = FindSection(section);
  if (s < 0) return PString();
  const IniSection* found = sections_.At(s);
  const std::int32_t e = found->FindEntry(key);
  if (e < 0) return PString();
  return PString(found->Entries().At(e)->Value);
}

IniFile& IniFileSet::GetFile(const PString& fileName) {
  for (const auto& file : files_) {
    if (SameIgnoringCase(file->FileName.Text(), fileName)) return *file;
  }
  files_.Insert(std::make_unique<IniFile>());
  IniFile& file = *files_.At(files_.Count() - 1);
  // A file that cannot be read stays in the set as a file without sections.
  (void)file.Load(fileName);
  return file;
}

void IniFileSet::NextSection(bool first, const PString& fileName, PString& name) {
  IniFile& file = GetFile(fileName);
  file.NextSection(first, name);
  AtEnd = file.AtEnd;
}

PString IniFileSet::GetValue(const PString& fileName, const PString& section, const PString& key) {
  return GetFile(fileName).GetValue(section, key);
}

}  // namespace tulm
