#include "app/read_control_file.h"

#include <algorithm>
#include <memory>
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
  kJobs,
};

constexpr const char* kKeywordNames[] = {"Recurse",   "Nested",   "KeepTime", "StopOnError",
                                         "KillExist", "Archives", "AddFile",  "DeleteFile",
                                         "Scan",      "FileList", "Jobs"};

bool Flag(const ControlFile& file, std::int32_t keyword) {
  return UpperStr(file.GetValue(keyword, 1)) == UpperStr("yes");
}

// An upper-cased Linux path or command would name nothing, so the lists
// keep their case where names are case sensitive.
void FillList(const ControlFile& file, std::int32_t keyword, SortedStringList& list) {
  list.clear();
  for (std::int32_t i = 1; i <= file.ValueCount(keyword); ++i) {
    PString value = file.GetValue(keyword, i);
    list.insert(platform::CaseSensitiveNames() ? value : UpperStr(value));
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

  PString archives = file->GetValue(kArchives, 1);
  if (FolderOf(archives).empty()) archives = WithBackslash(FolderOf(programPath)) + archives;
  settings.ArchivesFile = archives;

  FillList(*file, kAddFile, settings.AddFiles);
  FillList(*file, kDeleteFile, settings.DeleteFiles);
  FillList(*file, kScan, settings.ScanCommands);
  FillList(*file, kFileList, settings.FileListNames);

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
