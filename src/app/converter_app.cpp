#include "app/converter_app.h"

#include <string>
#include <thread>
#include <vector>

#include "app/archive_jobs.h"
#include "app/command_line.h"
#include "app/folder_walk.h"
#include "app/read_control_file.h"
#include "platform/platform.h"
#include "util/file_system.h"
#include "util/strings.h"

namespace tulm {

namespace {

void WriteBanner(Console& console) {
  console.WriteLine("");
  console.WriteLine("Dorsk's archive converter v0.4");
  console.WriteLine("(c) Dorsk. Free to use and to pass on, with no warranty of any kind.");
  console.WriteLine("");
}

}  // namespace

void ConverterApp::WriteUsage() {
  const PString controlFile = ControlFile.Text();
  console_.WriteLine("usage: tulm [/r] [/n] [/k] [/l] [/j [N]] [--] <mask, file or folder>...");
  console_.WriteLine("");
  console_.WriteLine("       /r, -r, --recursive     recursive scan (with subfolders)");
  console_.WriteLine("       /n, -n, --nested        convert nested archives");
  console_.WriteLine("       /k, -k, --no-keep-time  don't keep archive filetime");
  console_.WriteLine(
      "       /l, -l, --list          list what would be converted, change nothing (--dry-run)");
  console_.WriteLine(
      "       /j, -j [N], --jobs[=N]  convert N archives at once (no N: one job per core)");
  console_.WriteLine("       -q, --quiet             only mistakes and the summary");
  console_.WriteLine("       -v, --verbose           every command, and what every archiver says");
  console_.WriteLine(
      "       --log FILE              append every line, and what archivers say, to FILE");
  console_.WriteLine("       --report FILE           append a line of JSON per archive to FILE");
  console_.WriteLine("       --config FILE           the control file to use");
  console_.WriteLine("       --to TYPE               convert to this type (its section name)");
  console_.WriteLine("       --                      ends the switches: the rest are operands");
  console_.WriteLine("       --help, -h, /?          this text; --version - the version");
  console_.WriteLine("");
  // cmd.exe passes masks on as typed, and its paths have drive letters.
  const bool windows = platform::PathSeparator() == '\\';
  console_.WriteLine("Switches may be bundled (-rn). Each operand is a mask, a file or a folder");
  console_.WriteLine(windows ? "(every file in it)."
                             : "(every file in it); quote masks, so the shell leaves them alone.");
  // Where a link leads (the package's lead to /etc), so the file to edit is
  // the one named.
  PString real;
  if (!IsFile(controlFile) || !platform::RealPath(controlFile, real)) real = controlFile;
  console_.WriteLine("Settings: " + real.str());
  console_.WriteLine("");
  const char* const posixExamples[] = {
      "  tulm '*.*'                      every archive in the current folder",
      "  tulm -rn /srv/files             a whole tree, archives inside archives too",
      "  tulm /k '*.arj'                 only ARJ files; new archives get today's time",
      "  tulm A.ARJ B.LZH                these two",
      "  tulm /r 'games/*.lzh'           a folder part is allowed; /r walks below it",
      "  tulm -l -r '*.*'                what a run over the tree would convert"};
  const char* const windowsExamples[] = {
      "  tulm *.*                        every archive in the current folder",
      "  tulm /r /n D:\\files             a whole tree, archives inside archives too",
      "  tulm /k *.arj                   only ARJ files; new archives get today's time",
      "  tulm A.ARJ B.LZH                these two",
      "  tulm /r games\\*.lzh             a folder part is allowed; /r walks below it",
      "  tulm /l /r *.*                  what a run over the tree would convert"};
  for (const char* line : windows ? windowsExamples : posixExamples) console_.WriteLine(line);
}

void ConverterApp::CommandLineError(const std::string& message) {
  console_.WriteLine(message);
  console_.WriteErrorLine(message);
}

ConverterApp::ConverterApp(std::vector<std::string> params, CommandRunner& runner, Console& console)
    : params_(std::move(params)), runner_(runner), console_(console) {
  if (params_.empty()) params_.emplace_back();
}

StartResult ConverterApp::Start() {
  const CommandLine line =
      ParseCommandLine(std::vector<std::string>(params_.begin() + 1, params_.end()),
                       platform::PathSeparator() == '/');
  if (line.action == CommandLine::Action::Version) {
    console_.WriteLine("tulm " TULM_VERSION);
    return StartResult::Ended();
  }
  // Opened first, so the log has every line the run prints.
  if (!line.Log.empty())
    if (StartResult r = OpenLog(line.Log); !r.goOn) return r;
  if (!line.Report.empty())
    if (StartResult r = OpenReport(line.Report); !r.goOn) return r;
  // A nested run's banner would only repeat the outer one's.
  if (!line.NestedRun && !line.Quiet) WriteBanner(console_);
  if (StartResult r = PickControlFile(line); !r.goOn) return r;
  switch (line.action) {
    case CommandLine::Action::Help:
      WriteUsage();
      return StartResult::Ended();
    case CommandLine::Action::UnknownSwitch:
      CommandLineError("unknown switch [" + line.Unknown + "]");
      WriteUsage();
      return StartResult::Fatal("");
    case CommandLine::Action::Usage:
      CommandLineError("no mask, file or folder given");
      WriteUsage();
      return StartResult::Fatal("");
    default:
      break;
  }
  if (StartResult r = ReadControlFile(); !r.goOn) return r;
  TargetTypeName = line.TargetType;
  if (StartResult r = LoadArchivers(); !r.goOn) return r;
  ApplySwitches(line);
  if (StartResult r = ResolveOperands(line); !r.goOn) return r;
  FolderLists = std::make_unique<ObjectList<DescriptionList>>();
  ConvertedNames = std::make_unique<MadeArchives>();
  // Equals no real folder, so the first file always opens a new one.
  CurrentFolder.Assign(" ");
  return StartResult();
}

ConverterApp::~ConverterApp() {
  FreeMembers();
}

void ConverterApp::FreeMembers() {
  // Abandoned while the pool still stands: its workers ask it whether to
  // stop until they have ended.
  if (Pool) Pool->Abandon();
  FreeObject(Pool);
  FreeObject(FolderLists);
  FreeObject(FileListNames);
  FreeObject(ScanCommands);
  FreeObject(DeleteFiles);
  FreeObject(AddFiles);
  FreeObject(Archivers);
  FreeObject(ConvertedNames);
  ArchivesFile.Assign("");
  ControlFile.Assign("");
  Targets.clear();
  CurrentFolder.Assign("");
}

void ConverterApp::Fatal(std::string_view message, std::string_view after) {
  WriteOutcome();
  // The running jobs end and their work folders go first.
  if (Pool) Pool->Abandon();
  console_.WriteLine(message);
  console_.WriteText(after);
  console_.LogText(after);
  console_.WriteLine("exiting...");
  // The description lists of the current folder are dropped, not written.
  FreeMembers();
  platform::ExitProgram(kExitFatal);
}

StartResult ConverterApp::PickControlFile(const CommandLine& line) {
  // A cut program path would name another folder's control file, and a
  // nested run would start another program.
  const std::string& program = ProgramPath();
  if (program.size() > PString::kMax ||
      WithBackslash(FolderOf(PString(program))).size() + 8 > PString::kMax)  // "tulm.ctl"
    return StartResult::Fatal("program path too long [" + program + "]");
  if (line.Config.size() > PString::kMax)
    return StartResult::Fatal("path too long [" + line.Config + "]");
  ControlFileChoice choice = ChooseControlFile(line.Config, PString(program));
  for (const std::string& place : choice.passedOver)
    console_.WriteLine("config file [" + place +
                       "] passed over: a file root does not own, or that others may write");
  PString path = choice.path;
  // Nested runs work in another folder: they get the same file by its full
  // path.
  if (choice.fromSwitch && !FullPathOf(line.Config, path))
    return StartResult::Fatal("path too long [" + line.Config + "]");
  ControlFile.Assign(path);
  return StartResult();
}

void ConverterApp::ApplySwitches(const CommandLine& line) {
  // Each switch overrides the control file in its one direction.
  if (line.Recurse) Recurse = true;
  if (line.Nested) Nested = true;
  if (line.NoKeepTime) KeepTime = false;
  ListOnly = line.List;
  JobsOverride = line.Jobs;
  NestedRun = line.NestedRun;
  // One that does not fit is not cut: the outer run then finds no report.
  NestedReport = line.NestedReport.size() <= PString::kMax ? PString(line.NestedReport) : PString();
  Quiet = line.Quiet;
  Verbose = line.Verbose;
  platform::SetCommandEcho(Verbose);
  NestedSwitches.clear();
  CommandLine nested = line;
  if (!nested.Config.empty()) nested.Config = ControlFile.Text().str();
  if (!nested.Log.empty()) nested.Log = LogPath;
  if (!nested.Report.empty()) nested.Report = ReportPath;
  for (const std::string& s : NestedRunSwitches(nested)) NestedSwitches.emplace_back(s);
}

bool ConverterApp::FullPathOf(const std::string& path, PString& full) {
  full = path.size() <= PString::kMax ? platform::ExpandPath(PString(path)) : PString();
  return !full.empty();
}

StartResult ConverterApp::OpenLog(const std::string& path) {
  // Nested runs work in another folder: they get the log by its full path.
  PString full;
  if (!FullPathOf(path, full)) return StartResult::Fatal("path too long [" + path + "]");
  if (tulm::Status opened = console_.OpenLog(full); !opened.ok())
    return StartResult::Fatal("cannot open log file [" + full.str() +
                              "]: " + opened.error().message);
  LogPath = full.str();
  return StartResult();
}

StartResult ConverterApp::OpenReport(const std::string& path) {
  PString full;
  if (!FullPathOf(path, full)) return StartResult::Fatal("path too long [" + path + "]");
  if (tulm::Status opened = Report.Open(full); !opened.ok())
    return StartResult::Fatal("cannot open report file [" + full.str() +
                              "]: " + opened.error().message);
  ReportPath = full.str();
  return StartResult();
}

void ConverterApp::BeginOutcome(const ArchiveWork& work) {
  Outcome = ArchiveReport();
  Outcome.path = work.Path.str();
  if (work.Type >= 0 && static_cast<std::size_t>(work.Type) < TypeNames.size())
    Outcome.type = TypeNames[static_cast<std::size_t>(work.Type)].str();
  Outcome.sizeBefore = static_cast<std::int64_t>(work.OldSize);
  Outcome.members = work.Members;
  Outcome.seconds = static_cast<double>(MonotonicMs() - work.StartedMs) / 1000;
  OutcomeActive = true;
}

void ConverterApp::NoteOutcome(const char* result, std::string reason, const std::string& newPath,
                               std::int64_t sizeAfter) {
  if (!OutcomeActive) return;
  if (std::string_view(result) == "mistake") Failures.emplace_back(Outcome.path, reason);
  Outcome.result = result;
  Outcome.reason = std::move(reason);
  Outcome.newPath = newPath;
  Outcome.sizeAfter = sizeAfter;
}

void ConverterApp::WriteOutcome() {
  if (!OutcomeActive) return;
  OutcomeActive = false;
  if (!Report.IsOpen()) return;
  // A report that cannot be written leaves its reader short of a line,
  // which the run's exit code says.
  if (!Outcome.result.empty() && !Report.Write(Outcome)) {
    ++Tally.ReportLinesNotWritten;
    console_.WriteLine("report not written [" + ReportPath + "]");
  }
}

void ConverterApp::Status(const ArchiveWork& work, const char* step) {
  if (!ShowStatus) return;
  std::string type;
  if (work.Type >= 0 && static_cast<std::size_t>(work.Type) < TypeNames.size())
    type = TypeNames[static_cast<std::size_t>(work.Type)].str();
  console_.SetStatusLine("[" + std::to_string(work.Number) + "/" +
                         std::to_string(std::max(StatusTotal, work.Number)) + "] " +
                         work.Path.str() + " (" + type + ", " + WithThousands(work.OldSize) +
                         " bytes) " + step);
}

void ConverterApp::Inform(const std::string& line) {
  if (!Quiet) console_.WriteLine(line);
}

std::string ConverterApp::OutputToShow(const std::string& output, bool mistake, bool whole) const {
  if (!mistake && !Verbose) return std::string();
  // The last lines say why; the whole of a long output would bury the
  // mistake line above it.
  constexpr int kMistakeLines = 12;
  std::size_t from = 0;
  if (!Verbose && !whole) {
    std::size_t at = output.size();
    if (at > 0 && output[at - 1] == '\n') --at;
    for (int n = 0; n < kMistakeLines && at != std::string::npos && at > 0; ++n)
      at = output.rfind('\n', at - 1);
    from = at == std::string::npos || at == 0 ? 0 : at + 1;
  }
  std::string shown;
  for (std::size_t pos = from; pos < output.size();) {
    std::size_t end = output.find('\n', pos);
    if (end == std::string::npos) end = output.size();
    std::string_view line(output.data() + pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    shown += "    ";
    shown += platform::Printable(line);
    shown += '\n';
    pos = end + 1;
  }
  return shown;
}

StartResult ConverterApp::ResolveOperands(const CommandLine& line) {
  Targets.clear();
  std::vector<std::string> missing;
  for (const std::string& operand : line.Operands) {
    // The folder part is always made absolute: archivers run inside the
    // work folder, and no path handed on can then begin with "-".
    if (operand.size() > PString::kMax)
      return StartResult::Fatal("path too long [" + operand + "]");
    PString parameter(operand);
    PString folder = FolderOf(parameter);
    PString name = NameOf(parameter);
    PString base = folder.empty() ? platform::GetCurrentFolder() : platform::ExpandPath(folder);
    // A run that would walk nothing must not end as if all went well.
    if (base.empty()) return StartResult::Fatal("cannot resolve the folder of [" + operand + "]");
    if (base.size() >= PString::kMax || WithBackslash(base).size() + name.size() > PString::kMax)
      return StartResult::Fatal("path too long [" + operand + "]");
    PString full = WithBackslash(base) + name;
    if (!IsFolder(base)) {
      missing.push_back(operand);
    } else if (name.empty() || name == PString(".") || name == PString("..") ||
               (!HasWildcards(name) && IsFolder(full))) {
      // A folder stands for every file in it.
      PString inside = name.empty() ? base : platform::ExpandPath(full);
      if (inside.empty())
        return StartResult::Fatal("cannot resolve the folder of [" + operand + "]");
      Targets.push_back({WithBackslash(inside), PString("*.*")});
    } else if (!HasWildcards(name) && !IsFile(full) && !platform::IsLink(full)) {
      missing.push_back(operand);
    } else {
      Targets.push_back({WithBackslash(base), name});
    }
  }
  if (missing.empty()) return StartResult();
  for (const std::string& operand : missing) {
    CommandLineError("not found [" + operand + "]");
  }
  return StartResult::Fatal("");
}

void ConverterApp::Run() {
  if (ListOnly) {
    ListTargets();
    return;
  }
  // The count the status line goes up to, from a pass of its own: only for
  // someone watching.
  ShowStatus = !NestedRun && !Quiet && console_.IsTerminal();
  if (ShowStatus) StatusTotal = CountToConvert();
  for (const WalkTarget& target : Targets) ScanFolder(target.Folder, target.Pattern);
  // A signal after the last archive still ends the run as an interruption.
  CheckInterrupt();
  SaveFolderLists();
  console_.SetStatusLine("");
  if (NestedRun) return WriteNestedReport();
  // The archives that failed, a few, just above the counts.
  constexpr std::size_t kFailuresShown = 10;
  for (std::size_t i = 0; i < Failures.size() && i < kFailuresShown; ++i)
    console_.WriteLine("failed: [" + Failures[i].first + "] " + Failures[i].second);
  if (Failures.size() > kFailuresShown)
    console_.WriteLine("failed: " + std::to_string(Failures.size() - kFailuresShown) + " more");
  console_.WriteLine(
      SummaryLine(Tally, InsideReported ? &Inside : nullptr, MonotonicMs() - RunStartedMs));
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
  if (!file.Open(NestedReport, platform::OpenMode::CreateNew).ok()) return;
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
  console_.SetThreadBuffer(&lines);
  FinishInterrupted(folder);
  console_.SetThreadBuffer(nullptr);
  if (lines.empty()) return;
  if (!Pool) Pool = std::make_unique<JobPool>(*this, JobCount());
  Pool->WalkedLines(std::move(lines));
}

void ConverterApp::WalkTooLong(const std::string& path) {
  // Nothing there can be converted; the run must not look complete.
  Tally.AddMistake();
  std::string message = "path too long on [" + path + "].";
  if (StopOnError) Fatal(message);
  console_.WriteLine(message + " next archive!");
}

int ConverterApp::JobCount() const {
  // A nested run works inside one archive: the outer run fills the cores.
  if (NestedRun) return 1;
  int jobs = JobsOverride != CommandLine::kJobsUnset ? JobsOverride : Jobs;
  if (jobs == 0) {
    unsigned cores = std::thread::hardware_concurrency();
    jobs = cores == 0 ? 2 : static_cast<int>(cores);
  }
  // A machine of more cores than that still gets no more jobs than the
  // interrupt handlers can end.
  return jobs < kMaxJobs ? jobs : kMaxJobs;
}

}  // namespace tulm
