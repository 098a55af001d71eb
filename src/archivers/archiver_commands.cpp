#include <string>
#include <string_view>
#include <vector>

#include "archivers/archiver_def.h"
#include "macro/macro_engine.h"
#include "platform/platform.h"
#include "util/file_system.h"

namespace tulm {

namespace {

constexpr std::string_view kSwitch = " /C ";
constexpr std::string_view kArcNameMacro = "@ArcName";
constexpr std::string_view kFileNameMacro = "@FileName";
constexpr std::string_view kAllFiles = "*.*";

// The archive name as one word for the interpreter. A name that begins
// with "-" gets "./" in front, so that no archiver reads it as an option.
std::string ArchiveWord(const PString& fileName) {
  std::string name = fileName.str();
  if (!name.empty() && name.front() == '-') {
    name.insert(0, 1, platform::PathSeparator());
    name.insert(0, 1, '.');
  }
  return platform::QuoteArgument(name);
}

// The engine expands function calls in the text that a define inserted, so
// a name holding "@UpStr{" would be changed. Each such call in the value
// gets the escape "@" in front; the expansion then gives back the name as
// it is.
std::string EscapeFunctionCalls(const std::string& value, const MacroEngine& engine) {
  std::string upper(value);
  for (char& c : upper) c = static_cast<char>(UpperChar(static_cast<unsigned char>(c)));
  std::vector<bool> escape(value.size(), false);
  for (const auto& function : engine.Functions->Items()) {
    const std::string pattern = UpperStr(function->Name.Text()).str() + "{";
    if (pattern.size() < 2) continue;
    for (auto pos = upper.find(pattern); pos != std::string::npos;
         pos = upper.find(pattern, pos + 1)) {
      escape[pos] = true;
    }
  }
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (escape[i]) out.push_back('@');
    out.push_back(value[i]);
  }
  return out;
}

// Non-overlapping occurrences of word in text.
std::size_t CountOf(std::string_view text, std::string_view word) {
  std::size_t count = 0;
  for (auto pos = text.find(word); pos != std::string_view::npos;
       pos = text.find(word, pos + word.size())) {
    ++count;
  }
  return count;
}

}  // namespace

bool BuildCommand(const PString& commandTemplate, const PString& fileName, bool withFileName,
                  PString& params) {
  params.clear();
  if (kSwitch.size() + commandTemplate.size() > PString::kMax) return false;

  MacroEngine engine;
  // @ArcName is defined last: later defines would otherwise replace names
  // that happen to stand inside the archive's name.
  if (withFileName) engine.Define(PString(kFileNameMacro), platform::QuoteArgument(kAllFiles));
  const std::string word = ArchiveWord(fileName);
  const std::string arcName = EscapeFunctionCalls(word, engine);
  if (arcName.size() > PString::kMax) return false;
  engine.Define(PString(kArcNameMacro), PString(arcName));

  const PString text = PString(kSwitch) + commandTemplate;
  params = text;
  if (!engine.ExpandChecked(params)) {
    params.clear();
    return false;
  }
  // A plain name stays plain whatever a function makes of it.
  if (platform::QuoteArgument(fileName.view()) == fileName.view()) return true;

  // A function of the template that cuts or changes a quoted name can open
  // its quotes (a name holding "}" even ends the argument inside them), and
  // the rest of the name would then be read as commands. Every quoted name
  // that the defines put in must still stand whole after the functions ran.
  LongText definesOnly = LongTextOf(text);
  engine.FunctionsEnabled = false;
  engine.ExpandText(definesOnly);
  const std::string_view before(definesOnly.Data(), LongTextLength(definesOnly));
  if (CountOf(params.view(), word) >= CountOf(before, arcName)) return true;
  params.clear();
  return false;
}

std::uint8_t ArchiverDef::Extract(const PString& folder) {
  return RunInFolder(ExtractCommand.Text(), folder);
}

std::uint8_t ArchiverDef::Add(const PString& folder) {
  return RunInFolder(AddCommand.Text(), folder);
}

std::uint8_t ArchiverDef::RunInFolder(const PString& command, const PString& folder) {
  const PString name = FileName.Text();
  if (command.empty() || name.empty()) return kNothingRun;
  PString params;
  if (!BuildCommand(command, name, true, params)) return kCommandTooLong;

  // The trailing separator makes MakeFolderPath create the folder itself.
  const PString work = WithBackslash(folder);
  if (!MakeFolderPath(work)) return kNothingRun;
  const PString saved = platform::GetCurrentFolder();
  // Running anywhere but in the work folder would unpack into the wrong place.
  if (platform::ChangeFolder(WithoutBackslash(work)) != platform::kOk) return kNothingRun;
  const int code = platform::RunInterpreter(params.view());
  platform::ChangeFolder(saved);
  return static_cast<std::uint8_t>(code & 0xFF);
}

std::uint8_t ArchiverDef::Test() {
  const PString command = TestCommand.Text();
  const PString name = FileName.Text();
  if (command.empty() || name.empty()) return kNothingRun;
  PString params;
  if (!BuildCommand(command, name, false, params)) return kCommandTooLong;
  return static_cast<std::uint8_t>(platform::RunInterpreter(params.view()) & 0xFF);
}

}  // namespace tulm
