#include "app/read_control_file.h"

#include <algorithm>
#include <memory>
#include <set>
#include <string>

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
};

constexpr const char* kKeywordNames[] = {
    "Recurse",    "Nested", "KeepTime", "StopOnError", "KillExist", "Archives", "AddFile",
    "DeleteFile", "Scan",   "FileList", "Verify",      "MinAge",    "Timeout",  "Jobs"};

bool Flag(const ControlFile& file, std::int32_t keyword) {
  return UpperStr(file.GetValue(keyword, 1)) == UpperStr("yes");
}

// A flag that is on unless its line says otherwise.
bool FlagOnByDefault(const ControlFile& file, std::int32_t keyword) {
  return file.ValueCount(keyword) == 0 || Flag(file, keyword);
}

// A count of seconds; a missing line gives the default, a negative value 0.
std::int32_t Seconds(const ControlFile& file, std::int32_t keyword, std::int32_t byDefault) {
  if (file.ValueCount(keyword) == 0) return byDefault;
  std::int32_t value = StrToNum(file.GetValue(keyword, 1));
  return value < 0 ? 0 : value;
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

constexpr int kMaxJobs = 256;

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

ControlFileResult ReadControlSettings(const PString& path, const PString& programPath,
                                      ControlSettings& settings) {
  if (!IsFile(path)) return ControlFileResult::NotFound;
  auto file = std::make_unique<ControlFile>();
  for (const char* name : kKeywordNames) file->AddKeyword(name);
  if (file->Load(path)) return ControlFileResult::CannotLoad;

  settings.Recurse = Flag(*file, kRecurse);
  settings.Nested = Flag(*file, kNested);
  settings.KeepTime = Flag(*file, kKeepTime);
  settings.StopOnError = Flag(*file, kStopOnError);
  settings.KillExist = Flag(*file, kKillExist);
  settings.Verify = FlagOnByDefault(*file, kVerify);
  settings.MinAge = Seconds(*file, kMinAge, 0);
  settings.Timeout = Seconds(*file, kTimeout, kDefaultTimeout);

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
    if (jobs >= 0) {
      settings.Jobs = jobs;
    } else {
      std::int32_t line = file->GetValueLine(kJobs, 1);
      auto& wrong = settings.WrongLines;
      wrong.insert(std::lower_bound(wrong.begin(), wrong.end(), line), line);
    }
  }
  FreeObject(file);
  return ControlFileResult::Read;
}

void ConverterApp::ReadControlFile() {
  // A cut program path would name another folder's control file, and a
  // nested run would start another program.
  const std::string program = platform::ParamText(0);
  if (program.size() > PString::kMax ||
      WithBackslash(FolderOf(PString(program))).size() + 8 > PString::kMax)  // "tulm.ctl"
    Fatal("program path too long [" + program + "]");
  PString programPath = platform::ParamStr(0);
  PString path = ControlFilePath(programPath);
  ControlSettings settings;
  switch (ReadControlSettings(path, programPath, settings)) {
    case ControlFileResult::NotFound:
      Fatal("config file [" + path.str() + "] not found");
    case ControlFileResult::CannotLoad:
      Fatal("can't load config file [" + path.str() + "]");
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
  ArchivesFile.Assign(settings.ArchivesFile);
  // Taken from the folder the run started in, whatever folder is current
  // when an archive is converted; one that cannot be told would add nothing.
  AddFiles = std::make_unique<SortedStringList>();
  for (const PString& entry : settings.AddFiles) {
    PString full = platform::ExpandPath(entry);
    if (full.empty()) Fatal("cannot resolve AddFile [" + entry.str() + "]");
    AddFiles->insert(full);
  }
  DeleteFiles = std::make_unique<SortedStringList>(std::move(settings.DeleteFiles));
  ScanCommands = std::make_unique<SortedStringList>(std::move(settings.ScanCommands));
  FileListNames = std::make_unique<SortedStringList>(std::move(settings.FileListNames));

  for (std::int32_t number : settings.WrongLines)
    platform::WriteLine("wrong line [#" + NumToStr(number).str() + "] in [" + path.str() + "]");
  if (!settings.WrongLines.empty()) {
    platform::WriteLine("pause (3 seconds)...");
    platform::Delay(3000);
  }
}

}  // namespace tulm
