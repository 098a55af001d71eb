#include "app/read_control_file.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "config/control_file.h"
#include "platform/platform.h"
#include "types/object_list.h"
#include "util/file_system.h"
#include "util/strings.h"

namespace tulm {

namespace {

// Keyword numbers: the order in which they are registered.
enum Keyword : std::int32_t {
  kRecurse = 1,
  kNested,
  kKeepTime,
  kStopOnError,
  kKillExist,
  kArchives,
  kAddFile,
  kDeleteFile,
  kScan,
  kFileList,
  kVerify,
  kMinAge,
  kTimeout,
  kJobs,
  kListCodePage,
};

constexpr const char* kKeywordNames[] = {"Recurse",   "Nested",   "KeepTime",    "StopOnError",
                                         "KillExist", "Archives", "AddFile",     "DeleteFile",
                                         "Scan",      "FileList", "Verify",      "MinAge",
                                         "Timeout",   "Jobs",     "ListCodePage"};

// What a line of the control file came to beyond its plain value: the
// numbers of the lines whose value cannot be used, and whether one of them
// guards data, so that the run must not start on a default.
struct ValueCheck {
  std::vector<std::int32_t> wrong;
  std::int32_t fatalLine = 0;
  const char* fatalKey = nullptr;

  void Refuse(const ControlFile& file, std::int32_t keyword, bool guardsData) {
    std::int32_t line = file.GetValueLine(keyword, 1);
    wrong.push_back(line);
    if (guardsData && fatalKey == nullptr) {
      fatalLine = line;
      fatalKey = kKeywordNames[keyword - 1];
    }
  }
};

// yes/no, on/off, true/false and 1/0, in any case; anything else is no
// flag, and is told rather than read as "no".
std::optional<bool> ParseFlag(const PString& value) {
  const PString upper = UpperStr(value);
  for (const char* on : {"YES", "ON", "TRUE", "1"})
    if (upper == PString(on)) return true;
  for (const char* off : {"NO", "OFF", "FALSE", "0"})
    if (upper == PString(off)) return false;
  return std::nullopt;
}

bool Flag(const ControlFile& file, std::int32_t keyword, bool byDefault, bool guardsData,
          ValueCheck& check) {
  if (file.ValueCount(keyword) == 0) return byDefault;
  std::optional<bool> flag = ParseFlag(file.GetValue(keyword, 1));
  if (flag) return *flag;
  check.Refuse(file, keyword, guardsData);
  return byDefault;
}

// Decimal digits, with a minus sign for a value that counts as 0 (as it
// always has), within 32 bits; "600s" or "10min" is no count of seconds.
std::optional<std::int32_t> ParseSeconds(const PString& value) {
  std::string_view text = value.view();
  const bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::int64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
    if (n > INT32_MAX) return std::nullopt;
  }
  return negative ? 0 : static_cast<std::int32_t>(n);
}

// A count of seconds; a missing line gives the default.
std::int32_t Seconds(const ControlFile& file, std::int32_t keyword, std::int32_t byDefault,
                     ValueCheck& check) {
  if (file.ValueCount(keyword) == 0) return byDefault;
  std::optional<std::int32_t> seconds = ParseSeconds(file.GetValue(keyword, 1));
  if (seconds) return *seconds;
  check.Refuse(file, keyword, true);
  return byDefault;
}

// Every list keeps the case it was written in: an upper-cased command
// would pass other options ("--infected" is not "--INFECTED"), and a list
// file would be written back under another spelling. Where names ignore
// case, a second spelling of a name already in a file-name list is left
// out, so no file is added, deleted or loaded and written back twice.
void FillList(const ControlFile& file, std::int32_t keyword, bool fileNames,
              SortedStringList& list) {
  list.clear();
  std::set<PString> keys;
  for (std::int32_t i = 1; i <= file.ValueCount(keyword); ++i) {
    PString value = file.GetValue(keyword, i);
    if (fileNames && !keys.insert(FileNameKey(value)).second) continue;
    list.insert(value);
  }
}

// A code page the system converts, by its number; 0 for anything else.
int ParseCodePage(const PString& value) {
  if (value.empty() || value.size() > 5) return 0;
  int n = 0;
  for (char c : value.view()) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + (c - '0');
  }
  return platform::CodePageKnown(n) ? n : 0;
}

// Plain decimal digits, 0 to kMaxJobs; -1 for anything else.
int ParseJobs(const PString& value) {
  if (value.empty() || value.size() > 3) return -1;
  int n = 0;
  for (char c : value.view()) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n <= kMaxJobs ? n : -1;
}

}  // namespace

PString ControlFilePath(const PString& programPath) {
  return WithBackslash(FolderOf(programPath)) + "tulm.ctl";
}

namespace {

// Whether a file that the environment named may steer this run.
bool TrustedForThisUser(const PString& path) {
  if (!platform::PrivilegedUser()) return true;
  Result<platform::FileAccess> access = platform::GetFileAccess(path);
  return access.ok() && access.value().owner == 0 && (access.value().mode & 022) == 0;
}

}  // namespace

ControlFileChoice ChooseControlFile(const std::string& configSwitch, const PString& programPath) {
  ControlFileChoice choice;
  if (!configSwitch.empty()) {
    choice.path = PString(configSwitch);
    choice.fromSwitch = true;
    return choice;
  }
  std::vector<std::string> places;
  places.push_back(platform::GetEnv("TULM_CONFIG"));
  const std::string xdg = platform::GetEnv("XDG_CONFIG_HOME");
  const std::string home = platform::GetEnv("HOME");
  // A relative XDG_CONFIG_HOME is to be ignored, as the standard says.
  if (!xdg.empty() && xdg.front() == '/')
    places.push_back(xdg + "/tulm/tulm.ctl");
  else if (!home.empty())
    places.push_back(home + "/.config/tulm/tulm.ctl");
  for (const std::string& place : places) {
    if (place.empty() || place.size() > PString::kMax) continue;
    const PString path(place);
    if (!IsFile(path)) continue;
    if (!TrustedForThisUser(path)) {
      choice.passedOver.push_back(place);
      continue;
    }
    choice.path = path;
    return choice;
  }
  choice.path = ControlFilePath(programPath);
  return choice;
}

ControlFileResult ReadControlSettings(const PString& path, const PString& programPath,
                                      ControlSettings& settings) {
  if (!IsFile(path)) return ControlFileResult::NotFound;
  auto file = std::make_unique<ControlFile>();
  for (const char* name : kKeywordNames) file->AddKeyword(name);
  if (!file->Load(path).ok()) return ControlFileResult::CannotLoad;

  // MinAge, Timeout, Verify, KillExist and ListCodePage guard data: a
  // default in place of what was meant could convert an upload still in
  // progress, skip the proof, or leave lists naming files that are gone.
  ValueCheck check;
  settings.Recurse = Flag(*file, kRecurse, false, false, check);
  settings.Nested = Flag(*file, kNested, false, false, check);
  settings.KeepTime = Flag(*file, kKeepTime, false, false, check);
  settings.StopOnError = Flag(*file, kStopOnError, false, false, check);
  settings.KillExist = Flag(*file, kKillExist, false, true, check);
  settings.Verify = Flag(*file, kVerify, true, true, check);
  settings.MinAge = Seconds(*file, kMinAge, 0, check);
  settings.Timeout = Seconds(*file, kTimeout, kDefaultTimeout, check);

  PString archives = file->GetValue(kArchives, 1);
  if (FolderOf(archives).empty()) archives = WithBackslash(FolderOf(programPath)) + archives;
  settings.ArchivesFile = archives;

  FillList(*file, kAddFile, true, settings.AddFiles);
  FillList(*file, kDeleteFile, true, settings.DeleteFiles);
  FillList(*file, kScan, false, settings.ScanCommands);
  FillList(*file, kFileList, true, settings.FileListNames);

  settings.WrongLines.clear();
  for (std::int32_t i = 1; i <= file->BadLineCount(); ++i)
    settings.WrongLines.push_back(file->BadLineNumber(i));

  // A Jobs value that cannot be used is a wrong line, in its place among
  // the others, and the run goes on with the default.
  settings.Jobs = 1;
  if (file->ValueCount(kJobs) > 0) {
    int jobs = ParseJobs(file->GetValue(kJobs, 1));
    if (jobs >= 0)
      settings.Jobs = jobs;
    else
      check.Refuse(*file, kJobs, false);
  }
  // A code page that cannot be used guards data: the lists' entries in it
  // would match nothing, and their archives would be converted under lists
  // that still name the old files.
  settings.ListCodePage = 0;
  if (file->ValueCount(kListCodePage) > 0) {
    settings.ListCodePage = ParseCodePage(file->GetValue(kListCodePage, 1));
    if (settings.ListCodePage == 0) check.Refuse(*file, kListCodePage, true);
  }
  auto& wrong = settings.WrongLines;
  for (std::int32_t line : check.wrong)
    wrong.insert(std::lower_bound(wrong.begin(), wrong.end(), line), line);
  settings.UnusableLine = check.fatalLine;
  settings.UnusableKey = check.fatalKey ? check.fatalKey : "";
  FreeObject(file);
  return ControlFileResult::Read;
}

StartResult ConverterApp::ReadControlFile() {
  const PString programPath(ProgramPath());
  const PString path = ControlFile.Text();
  ControlSettings settings;
  switch (ReadControlSettings(path, programPath, settings)) {
    case ControlFileResult::NotFound:
      return StartResult::Fatal("config file [" + path.str() + "] not found");
    case ControlFileResult::CannotLoad:
      return StartResult::Fatal("can't load config file [" + path.str() + "]");
    case ControlFileResult::Read:
      break;
  }

  Recurse = settings.Recurse;
  Nested = settings.Nested;
  KeepTime = settings.KeepTime;
  StopOnError = settings.StopOnError;
  KillExist = settings.KillExist;
  Verify = settings.Verify;
  MinAge = settings.MinAge;
  Timeout = settings.Timeout;
  Jobs = settings.Jobs;
  ListCodePage = settings.ListCodePage;
  ArchivesFile.Assign(settings.ArchivesFile);
  // Taken from the folder the run started in, whatever folder is current
  // when an archive is converted; one that cannot be told would add nothing.
  AddFiles = std::make_unique<SortedStringList>();
  for (const PString& entry : settings.AddFiles) {
    PString full = platform::ExpandPath(entry);
    if (full.empty()) return StartResult::Fatal("cannot resolve AddFile [" + entry.str() + "]");
    AddFiles->insert(full);
  }
  DeleteFiles = std::make_unique<SortedStringList>(std::move(settings.DeleteFiles));
  ScanCommands = std::make_unique<SortedStringList>(std::move(settings.ScanCommands));
  FileListNames = std::make_unique<SortedStringList>(std::move(settings.FileListNames));

  for (std::int32_t number : settings.WrongLines)
    console_.WriteLine("wrong line [#" + NumToStr(number).str() + "] in [" + path.str() + "]");
  if (!settings.UnusableKey.empty()) {
    return StartResult::Fatal("unusable " + settings.UnusableKey + " value [#" +
                              NumToStr(settings.UnusableLine).str() + "] in [" + path.str() + "]");
  }
  if (!settings.WrongLines.empty()) {
    console_.WriteLine("pause (3 seconds)...");
    platform::Delay(3000);
  }
  return StartResult();
}

}  // namespace tulm
