#include "config/control_file.h"

#include "util/file_stream.h"
#include "util/file_system.h"
#include "util/strings.h"

namespace tulm {

namespace {

const PString kDefine = "@Define";

const CharSet& Quotes() {
  static const CharSet set("\"");
  return set;
}

// True when the line's first word is `name`, ignoring case, at the very
// start of the line.
bool StartsWithWord(const PString& line, const PString& firstWord, const PString& name) {
  if (firstWord.size() != name.size()) return false;
  return UpperStr(line).view().starts_with(UpperStr(name).view());
}

}  // namespace

ControlFile::ControlFile()
    : keywords_(std::make_unique<ObjectList<ControlKeyword>>(16)),
      wrongLines_(std::make_unique<ObjectList<WrongLine>>(16)),
      engine_(std::make_unique<MacroEngine>()) {
  // Control-file lines get defines and date macros, never function calls.
  engine_->FunctionsEnabled = false;
}

ControlFile::~ControlFile() {
  FreeObject(engine_);
  FreeObject(wrongLines_);
  FreeObject(keywords_);
}

void ControlFile::AddKeyword(const PString& name) {
  keywords_->Insert(std::make_unique<ControlKeyword>(name));
}

Status ControlFile::Load(const PString& fileName) {
  if (keywords_->Count() == 0) return Error{ErrorKind::Other, "no keyword to read"};
  if (!IsFile(fileName)) return Error{ErrorKind::NotFound, "no such file"};
  FileStream stream(fileName, FileStream::Mode::Read, 4096);
  if (!stream.IsOpen()) return Error{ErrorKind::Unreadable, stream.OpenError().message};

  wrongLines_->FreeAll();
  std::int32_t lineNumber = 0;
  PString line;
  for (;;) {
    const std::int64_t before = stream.Position();
    ++lineNumber;
    const bool cut = ReadTextLine(stream, line);
    HandleLine(line, lineNumber, cut);
    if (stream.Status() != 0 || stream.Position() == stream.Size()) break;
    // A stream that stops moving (a read error absorbed as the end, a size
    // that cannot be told) would otherwise be read forever.
    if (stream.Position() <= before) break;
  }
  // Read only: closing it can lose nothing.
  (void)stream.Close();
  return Ok();
}

void ControlFile::HandleLine(PString line, std::int32_t lineNumber, bool cut) {
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == ';') {
      line.Truncate(i);
      cut = false;  // what was lost belonged to the comment
      break;
    }
  }
  line = StripBoth(line, Blanks());
  const bool blank = line.empty();
  // A value that lost its end would name another file or run another
  // command (a scan without its folder, say): such a line is not used.
  if (!engine_->ExpandChecked(line) || cut) return AddWrongLine(lineNumber);

  const PString firstWord = GetWord(1, line, Blanks());
  if (StartsWithWord(line, firstWord, kDefine)) {
    RemoveStr(line, 1, static_cast<std::int16_t>(kDefine.size() + 1));
    if (!line.empty()) engine_->Define(GetWord(1, line, Blanks()), GetWord(2, line, Blanks()));
    return;
  }
  if (!line.empty()) {
    for (const auto& keyword : *keywords_) {
      if (!StartsWithWord(line, firstWord, keyword->Name)) continue;
      RemoveStr(line, 1, static_cast<std::int16_t>(keyword->Name.size() + 1));
      const PString value = StripBoth(StripBoth(line, Blanks()), Quotes());
      if (!value.empty()) {
        auto record = std::make_unique<ControlValue>();
        record->Text = value;
        record->Line = lineNumber;
        keyword->Values.Insert(std::move(record));
      }
      return;
    }
  }
  if (!blank) AddWrongLine(lineNumber);
}

void ControlFile::AddWrongLine(std::int32_t lineNumber) {
  auto record = std::make_unique<WrongLine>();
  record->Number = lineNumber;
  wrongLines_->Insert(std::move(record));
}

std::int32_t ControlFile::ValueCount(std::int32_t keyword) const {
  if (keyword < 1 || keyword > keywords_->Count()) return 0;
  return keywords_->At(keyword - 1)->Values.Count();
}

PString ControlFile::GetValue(std::int32_t keyword, std::int32_t index) const {
  if (index < 1 || index > ValueCount(keyword)) return PString();
  return keywords_->At(keyword - 1)->Values.At(index - 1)->Text;
}

std::int32_t ControlFile::GetValueLine(std::int32_t keyword, std::int32_t index) const {
  if (index < 1 || index > ValueCount(keyword)) return 0;
  return keywords_->At(keyword - 1)->Values.At(index - 1)->Line;
}

std::int32_t ControlFile::BadLineCount() const {
  return wrongLines_->Count();
}

std::int32_t ControlFile::BadLineNumber(std::int32_t index) const {
  if (index < 1 || index > BadLineCount()) return -1;
  return wrongLines_->At(index - 1)->Number;
}

}  // namespace tulm
