#include "app/converter_app.h"

#include <string>
#include <thread>
#include <vector>

#include "app/archive_jobs.h"
#include "app/command_line.h"
#include "app/folder_walk.h"
#include "app/read_control_file.h"
#include "platform/platform.h"
#include "util/strings.h"

namespace tulm {

namespace {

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
  platform::WriteLine("       /l - list what would be converted, change nothing");
  platform::WriteLine("       /j - convert several archives at once (one job per core)");
  platform::WriteLine("       -r -n -k -l -j - the same switches");
  platform::WriteLine("       -- - ends the switches: the next parameter is the mask");
  platform::WriteLine("       --help, -h, /? - this text; --version - the version");
  platform::WriteLine("");
  platform::WriteLine("The mask is the last parameter; quote it, so the shell leaves it alone.");
  platform::WriteLine("Settings: " + ControlFilePath(platform::ParamStr(0)).str());
  platform::WriteLine("");
  platform::WriteLine("  tulm '*.*'                      every archive in the current folder");
  platform::WriteLine(
      "  tulm /r /n '/srv/files/*.*'     a whole tree, archives inside archives too");
  platform::WriteLine(
      "  tulm /k '*.arj'                 only ARJ files; new archives get today's time");
  platform::WriteLine(
      "  tulm /r 'games/*.lzh'           a folder part is allowed; /r walks below it");
  platform::WriteLine("  tulm -l -r '*.*'                what a run over the tree would convert");
}

CommandLine ReadCommandLine() {
  std::vector<std::string> params;
  for (int i = 1; i <= platform::ParamCount(); ++i) params.push_back(platform::ParamText(i));
  return ParseCommandLine(params);
}

}  // namespace

ConverterApp::ConverterApp() {
  const CommandLine line = ReadCommandLine();
  if (line.action == CommandLine::Action::Version) {
    platform::WriteLine("tulm " TULM_VERSION);
    platform::FlushConsole();
    platform::ExitProgram(kExitOk);
  }
  // A nested run's banner would only repeat the outer one's.
  if (!line.NestedRun) WriteBanner();
  switch (line.action) {
    case CommandLine::Action::Help:
      WriteUsage();
      platform::FlushConsole();
      platform::ExitProgram(kExitOk);
    case CommandLine::Action::UnknownSwitch:
      platform::WriteLine("unknown switch [" + line.Unknown + "]");
      [[fallthrough]];
    case CommandLine::Action::Usage:
      WriteUsage();
      Fatal("");
    default:
      break;
  }
  ReadControlFile();
  LoadArchivers();
  ApplySwitches(line);
  FixMask(line);
  FolderLists = std::make_unique<ObjectList<DescriptionList>>();
  ConvertedNames = std::make_unique<MadeArchives>();
  // Equals no real folder, so the first file always opens a new one.
  CurrentFolder.Assign(" ");
}

ConverterApp::~ConverterApp() {
  FreeMembers();
}

void ConverterApp::FreeMembers() {
  FreeObject(Pool);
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
  // The running jobs end and their work folders go first.
  if (Pool) Pool->Abandon();
  platform::WriteLine(message);
  platform::WriteLine("exiting...");
  // The description lists of the current folder are dropped, not written.
  FreeMembers();
  platform::ExitProgram(kExitFatal);
}

void ConverterApp::ApplySwitches(const CommandLine& line) {
  // Each switch overrides the control file in its one direction.
  if (line.Recurse) Recurse = true;
  if (line.Nested) Nested = true;
  if (line.NoKeepTime) KeepTime = false;
  ListOnly = line.List;
  JobsSwitch = line.JobsSwitch;
  NestedRun = line.NestedRun;
  // One that does not fit is not cut: the outer run then finds no report.
  NestedReport = line.NestedReport.size() <= PString::kMax ? PString(line.NestedReport) : PString();
  NestedSwitches.clear();
  for (const std::string& s : NestedRunSwitches(line)) NestedSwitches.emplace_back(s);
}

void ConverterApp::FixMask(const CommandLine& line) {
  Mask.Assign(PString(line.Mask));
  // On the systems the program comes from a lone switch names no file; here
  // "/r" would name the root folder's "r" and, with /r, walk everything.
  if (line.MaskIsSwitch) {
    MaskMatchesNothing = true;
    return;
  }
  // The folder part is always made absolute: archivers run inside the work
  // folder, and no path handed on can then begin with "-".
  PString parameter(line.Mask);
  PString folder = FolderOf(parameter);
  PString base = folder.empty() ? platform::GetCurrentFolder() : platform::ExpandPath(folder);
  std::string full = WithBackslash(base).str() + NameOf(parameter).str();
  // A run that would walk nothing must not end as if all went well.
  if (base.empty()) Fatal("cannot resolve the folder of [" + line.Mask + "]");
  if (line.Mask.size() > PString::kMax || base.size() >= PString::kMax ||
      full.size() > PString::kMax)
    Fatal("path too long [" + line.Mask + "]");
  Mask.Assign(PString(full));
}

void ConverterApp::Run() {
  PString mask = Mask.Text();
  if (ListOnly) {
    ListFolder(MaskMatchesNothing ? PString() : WithBackslash(FolderOf(mask)), NameOf(mask));
    return;
  }
  if (!MaskMatchesNothing) ScanFolder(WithBackslash(FolderOf(mask)), NameOf(mask));
  // A signal after the last archive still ends the run as an interruption.
  CheckInterrupt();
  SaveFolderLists();
  if (NestedRun) return WriteNestedReport();
  platform::WriteLine(SummaryLine(Tally, InsideReported ? &Inside : nullptr));
}

void ConverterApp::WriteNestedReport() {
  if (NestedReport.empty()) return;
  // What this run and the runs it started did, all of it inside the
  // archive that the outer run converts.
  RunTally all = Tally;
  all += Inside;
  const std::string text = NestedReportText(all);
  // Made new, so nothing planted under the name is written through; one
  // that cannot be written leaves the outer run without a report, and
  // that fails its archive.
  platform::File file;
  if (file.Open(NestedReport, platform::OpenMode::CreateNew) != platform::kOk) return;
  (void)file.Write(text.data(), text.size());
  (void)file.Close();
}

void ConverterApp::ScanFolder(const PString& folder, const PString& pattern) {
  WalkFolder(
      folder, pattern, Recurse,
      [this](const PString& path, bool listedRegular) { ProcessArchive(path, listedRegular); },
      [this](const std::string& path) {
        if (Pool)
          Pool->WalkedTooLong(path);
        else
          WalkTooLong(path);
      },
      [this](const PString& entered) { WalkEntered(entered); });
  if (Pool) Pool->Drain();
}

void ConverterApp::WalkEntered(const PString& folder) {
  // Inside a work folder every journal came out of the archive: acting on
  // one would let an archive's contents remove or erase parts of itself.
  if (NestedRun) return;
  if (JobCount() <= 1) return FinishInterrupted(folder);
  std::string lines;
  platform::SetThreadConsoleBuffer(&lines);
  FinishInterrupted(folder);
  platform::SetThreadConsoleBuffer(nullptr);
  if (lines.empty()) return;
  if (!Pool) Pool = std::make_unique<JobPool>(*this, JobCount());
  Pool->WalkedLines(std::move(lines));
}

void ConverterApp::WalkTooLong(const std::string& path) {
  // Nothing there can be converted; the run must not look complete.
  Tally.AddMistake();
  std::string message = "path too long on [" + path + "].";
  if (StopOnError) Fatal(message);
  platform::WriteLine(message + " next archive!");
}

int ConverterApp::JobCount() const {
  // A nested run works inside one archive: the outer run fills the cores.
  if (NestedRun) return 1;
  int jobs = JobsSwitch ? 0 : Jobs;
  if (jobs == 0) {
    unsigned cores = std::thread::hardware_concurrency();
    jobs = cores == 0 ? 2 : static_cast<int>(cores);
  }
  // A machine of more cores than that still gets no more jobs than the
  // interrupt handlers can end.
  return jobs < kMaxJobs ? jobs : kMaxJobs;
}

}  // namespace tulm
