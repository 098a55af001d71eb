#include <string>
#include <string_view>
#include <vector>

#include "archivers/archiver_def.h"
#include "archivers/arj_headers.h"
#include "archivers/zip_directory.h"
#include "macro/literal_word.h"
#include "macro/macro_engine.h"
#include "platform/platform.h"
#include "util/file_system.h"

namespace tulm {

namespace {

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

// A listing of more than this is taken for a runaway command.
constexpr std::size_t kMaxListingBytes = std::size_t{256} << 20;

}  // namespace

bool BuildCommand(const PString& commandTemplate, const PString& fileName, bool withFileName,
                  PString& params) {
  params.clear();
  if (platform::kInterpreterSwitch.size() + commandTemplate.size() > PString::kMax) return false;

  MacroEngine engine;
  // @ArcName is defined last: later defines would otherwise replace names
  // that happen to stand inside the archive's name.
  if (withFileName) engine.Define(PString(kFileNameMacro), platform::QuoteArgument(kAllFiles));
  const std::string word = ArchiveWord(fileName);
  params = PString(platform::kInterpreterSwitch) + commandTemplate;
  // A plain name stays plain whatever a function makes of it.
  const bool quoted = platform::QuoteArgument(fileName.view()) != fileName.view();
  return ExpandWithWord(engine, kArcNameMacro, word, quoted, params);
}

platform::RunOptions ArchiverDef::Limited() const {
  platform::RunOptions options;
  options.timeLimitMs = platform::SecondsToMs(TimeLimitSeconds);
  return options;
}

ArchiverResult ArchiverDef::ResultOf(const platform::RunResult& result) {
  // A command that was started ran, however it ended (a signal counts as a
  // failure with the interpreter's code); one that never started did not.
  switch (result.status) {
    case platform::RunStatus::NotStarted:
    case platform::RunStatus::NoFolder:
      return ArchiverResult::NotStarted();
    case platform::RunStatus::TimedOut:
      return ArchiverResult::TimedOut();
    default:
      return ArchiverResult::Exited(result.code);
  }
}

ArchiverResult ArchiverDef::Extract(const PString& folder) {
  return RunInFolder(ExtractCommand.Text(), folder);
}

ArchiverResult ArchiverDef::Add(const PString& folder) {
  return RunInFolder(AddCommand.Text(), folder);
}

ArchiverResult ArchiverDef::RunInFolder(const PString& command, const PString& folder) {
  const PString name = FileName.Text();
  if (command.empty() || name.empty()) return ArchiverResult::NothingRun();
  PString params;
  if (!BuildCommand(command, name, true, params)) return ArchiverResult::TooLong();

  // The trailing separator makes MakeFolderPath create the folder itself.
  const PString work = WithBackslash(folder);
  if (!MakeFolderPath(work).ok()) return ArchiverResult::NotStarted();
  // Started in the work folder itself (unpacking anywhere else would go to
  // the wrong place), without moving the program's own current folder.
  platform::RunOptions options = Limited();
  options.folder = WithoutBackslash(work).str();
  return ResultOf(runner_->Run(params.view(), options));
}

ArchiverResult ArchiverDef::Test() {
  const PString command = TestCommand.Text();
  const PString name = FileName.Text();
  if (command.empty() || name.empty()) return ArchiverResult::NothingRun();
  PString params;
  if (!BuildCommand(command, name, false, params)) return ArchiverResult::TooLong();
  return ResultOf(runner_->Run(params.view(), Limited()));
}

ArchiverResult ArchiverDef::List(Manifest& manifest) {
  manifest = Manifest();
  const PString command = ListCommand.Text();
  const PString name = FileName.Text();
  if (ListedInProcess(ListOutput)) {
    if (name.empty()) return ArchiverResult::NothingRun();
    const bool read = ListOutput == ListFormat::ArjHeaders ? ReadArjHeaders(name, manifest)
                                                           : ReadZipDirectory(name, manifest);
    return read ? ArchiverResult::Exited(0) : ArchiverResult::Unreadable();
  }
  if (command.empty() || name.empty()) return ArchiverResult::NothingRun();
  PString params;
  if (!BuildCommand(command, name, false, params)) return ArchiverResult::TooLong();
  std::string output;
  platform::RunOptions options = Limited();
  options.capturedOutput = &output;
  options.captureLimit = kMaxListingBytes;
  const ArchiverResult result = ResultOf(runner_->Run(params.view(), options));
  if (!result.Succeeded()) return result;
  return ParseListing(ListOutput, output, manifest) ? result : ArchiverResult::Unreadable();
}

}  // namespace tulm
