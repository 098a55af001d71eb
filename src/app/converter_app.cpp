#include "app/converter_app.h"

#include <string>

#include "app/folder_walk.h"
#include "platform/platform.h"
#include "util/random.h"
#include "util/strings.h"

namespace tulm {

namespace {

constexpr int kMaxParameters = 4;

void WriteBanner() {
  platform::WriteLine("");
  platform::WriteLine("Dorsk's archive converter v0.4");
  platform::WriteLine("(c) Dorsk. Free to use and to pass on, with no warranty of any kind.");
  platform::WriteLine("");
}

void WriteUsage() {
  platform::WriteLine("usage: tulm [/r] [/n] [/k] <filemask>");
  platform::WriteLine("");
  platform::WriteLine("       /r - recursive scan (with subfolders)");
  platform::WriteLine("       /n - convert nested archives");
  platform::WriteLine("       /k - don't keep archive filetime");
}

bool IsSwitch(const PString& parameter, const char* which) {
  return UpperStr(parameter) == UpperStr(which);
}

}  // namespace

ConverterApp::ConverterApp() {
  // Runs started at the same moment (nested ones, parallel ones) must not
  // draw the same work-folder names.
  RandomizeForProcess(platform::ProcessId());
  WriteBanner();
  int count = platform::ParamCount();
  if (count == 0 || count > kMaxParameters) {
    WriteUsage();
    Fatal("");
  }
  ReadControlFile();
  LoadArchivers();
  ApplySwitches();
  FixMask();
  FolderLists = std::make_unique<ObjectList<DescriptionList>>();
  ConvertedNames = std::make_unique<MadeArchives>();
  // Equals no real folder, so the first file always opens a new one.
  CurrentFolder.Assign(" ");
}

ConverterApp::~ConverterApp() {
  FreeMembers();
}

void ConverterApp::FreeMembers() {
  FreeObject(FolderLists);
  FreeObject(FileListNames);
  FreeObject(ScanCommands);
  FreeObject(DeleteFiles);
  FreeObject(AddFiles);
  FreeObject(Archivers);
  FreeObject(ConvertedNames);
  ArchivesFile.Assign("");
  Mask.Assign("");
  CurrentFolder.Assign("");
}

void ConverterApp::Fatal(std::string_view message) {
  platform::WriteLine(message);
  platform::WriteLine("exiting...");
  // The description lists of the current folder are dropped, not written.
  FreeMembers();
  platform::ExitProgram(kExitFatal);
}

void ConverterApp::ApplySwitches() {
  for (int i = 1; i <= platform::ParamCount(); ++i) {
    PString parameter = platform::ParamStr(i);
    if (IsSwitch(parameter, "/r"))
      Recurse = true;
    else if (IsSwitch(parameter, "/n"))
      Nested = true;
    else if (IsSwitch(parameter, "/k"))
      KeepTime = false;
  }
}

void ConverterApp::FixMask() {
  int last = platform::ParamCount();
  PString parameter = platform::ParamStr(last);
  Mask.Assign(parameter);
  // On the systems the program comes from a lone switch names no file; here
  // "/r" would name the root folder's "r" and, with /r, walk everything.
  if (IsSwitch(parameter, "/r") || IsSwitch(parameter, "/n") || IsSwitch(parameter, "/k")) {
    MaskMatchesNothing = true;
    return;
  }
  // The folder part is always made absolute: archivers run inside the work
  // folder, and no path handed on can then begin with "-".
  PString folder = FolderOf(parameter);
  PString base = folder.empty() ? platform::GetCurrentFolder() : platform::ExpandPath(folder);
  std::string full = WithBackslash(base).str() + NameOf(parameter).str();
  if (platform::ParamText(last).size() > PString::kMax || base.empty() ||
      base.size() >= PString::kMax || full.size() > PString::kMax) {
    MaskMatchesNothing = true;
    return;
  }
  Mask.Assign(PString(full));
}

void ConverterApp::Run() {
  if (!MaskMatchesNothing) {
    PString mask = Mask.Text();
    ScanFolder(WithBackslash(FolderOf(mask)), NameOf(mask));
  }
  // A signal after the last archive still ends the run as an interruption.
  CheckInterrupt();
  SaveFolderLists();
}

void ConverterApp::ScanFolder(const PString& folder, const PString& pattern) {
  WalkFolder(
      folder, pattern, Recurse, [this](const PString& path) { ProcessArchive(path); },
      [this](const std::string& path) {
        // Nothing there can be converted; the run must not look complete.
        HadMistake = true;
        std::string message = "path too long on [" + path + "].";
        if (StopOnError) Fatal(message);
        platform::WriteLine(message + " next archive!");
      });
}

}  // namespace tulm
