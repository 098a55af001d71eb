#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/console.h"
#include "app/content_check.h"
#include "app/made_archives.h"
#include "app/run_report.h"
#include "app/run_tally.h"
#include "archivers/archiver_list.h"
#include "archivers/command_runner.h"
#include "config/description_list.h"
#include "platform/platform.h"
#include "types/heap_str.h"
#include "types/object_list.h"
#include "types/pstring.h"
#include "types/result.h"
#include "util/strings.h"

namespace tulm {

// The most archives converted at once, whatever Jobs or the cores say.
inline constexpr int kMaxJobs = 256;
static_assert(kMaxJobs < platform::kMaxRunningCommands,
              "every job's command must be one the interrupt handlers can end");

struct CommandLine;

// A path or a name as the lines show it.
inline std::string Bracketed(const PString& text) {
  return "[" + text.str() + "]";
}

// Texts in ascending order of plain character codes, without duplicates.
using SortedStringList = std::set<PString>;

// Exit codes of the program.
inline constexpr int kExitOk = 0;        // no archive reported a mistake
inline constexpr int kExitFatal = 1;     // a fatal end
inline constexpr int kExitMistakes = 2;  // at least one archive failed

class JobPool;

// How start-up ended: the run goes on, or it ends here with an exit code
// (0 after --help or --version, which have printed what they print; 1 for
// a fatal end, whose message, whole lines, comes before "exiting...").
struct StartResult {
  bool goOn = true;
  int exitCode = kExitOk;
  std::string message;

  static StartResult Ended() { return {false, kExitOk, {}}; }
  static StartResult Fatal(std::string message) { return {false, kExitFatal, std::move(message)}; }
};

// One identified archive on its way through the conversion: what the walk
// found, what the steps that may run beside other archives' made of it, and
// what they printed.
struct ArchiveWork {
  PString Path;
  std::int32_t Type = -1;
  std::optional<platform::FileTime> SavedTime;
  std::uint64_t OldSize = 0;
  // Held until the source is erased, so another program passes it over.
  platform::FileLock SourceLock;
  PString WorkFolder;
  // The work folder's journal, held while this run works with it.
  platform::FileLock JournalLock;
  // WorkFolder was made (before, it may be only the name drawn for it).
  bool WorkFolderMade = false;
  PString NewArchive;
  // What the source was when identified: the conversion must end with
  // this very file.
  platform::FileVersion Source;
  // Changed less than MinAge seconds ago: passed over at the finish.
  bool ChangedRecently = false;
  // The first volume of a set whose volumes the extractor would read
  // cannot be told: passed over at the finish.
  bool VolumesUnknown = false;
  // A split set's volumes after the first, as they were when identified:
  // they go with the source.
  std::vector<std::pair<PString, platform::FileVersion>> LaterVolumes;
  // The mistake's prefix; "" when the new archive was packed and tested.
  std::string Failure;
  // What differed, told after the mistake's path.
  std::string FailureDetail;
  // What the nested run on the work folder reported, when one did.
  RunTally Inside;
  bool InsideReported = false;
  // The steps stopped for an interruption or a fatal end.
  bool Stopped = false;
  // Run on a worker thread: lines and the children's output go into
  // Console, printed with the archive's own lines in walk order.
  bool OnWorker = false;
  std::string Console;
  // What the archivers wrote (standard output and error), shown only with
  // the archive's mistake, or always when verbose.
  std::string ArchiverOutput;
  // For the report: when the archive was taken up, and the members of the
  // folder packed (-1 until it was).
  std::int64_t StartedMs = 0;
  std::int64_t Members = -1;
  // Its place among the archives the run converts (the status line's n).
  std::uint64_t Number = 0;

  // Whether the steps from unpacking to the test are to run: not when the
  // archive failed already or is passed over.
  bool HasSteps() const { return Failure.empty() && !ChangedRecently && !VolumesUnknown; }
};

// The one application object: settings, lists and the folder walk.
class ConverterApp {
 public:
  // params: the command line, the program's real path first (see
  // platform::ParamText). Every command of the run is started through
  // runner, every line goes to console; both must outlive the object.
  ConverterApp(std::vector<std::string> params, CommandRunner& runner, Console& console);
  virtual ~ConverterApp();
  ConverterApp(const ConverterApp&) = delete;
  ConverterApp& operator=(const ConverterApp&) = delete;

  // Prints the banner, checks the command line, reads the control file and
  // the archive types, applies the switches and fixes the mask. When the
  // run cannot go on, says why instead; Run must not be called then.
  [[nodiscard]] StartResult Start();

  // Walks the mask's folder (and its subfolders with Recurse) and hands
  // every matching file to ProcessArchive (or, in a list run, names the
  // ones it would convert); a top-level conversion run ends with the
  // summary line.
  void Run();
  // The exit code the run has earned so far.
  // Everything that makes it 2 is counted in the summary.
  int ExitCode() const { return Tally.Failed() || Inside.Failed() ? kExitMistakes : kExitOk; }

  // Converts one file when it is an archive of a known type other than the
  // target type. listedRegular: the walk's folder listing showed it as a
  // regular file (see ArchiverList::SetArchive).
  void ProcessArchive(const PString& path, bool listedRegular = false);

  // Prints the message and "exiting...", frees everything and ends the
  // program with exit code 1.
  // after: text written under the message (whole lines).
  [[noreturn]] void Fatal(std::string_view message, std::string_view after = {});

  // Description-file upkeep for the current folder.
  void LoadFolderLists(const PString& archivePath);
  // tempStem: the stem of the replacement's journal, which names the new
  // files of the lists, so the next run removes one a crash left behind.
  // Fails when a changed list could not be written back.
  tulm::Status UpdateDescriptions(const PString& oldPath, const PString& newPath,
                                  const PString& tempStem = PString());
  void SaveFolderLists();

  // ---- state --------------------------------------------------------------
  std::unique_ptr<ObjectList<DescriptionList>> FolderLists;
  bool FolderListsLoaded = false;  // for the current folder
  // The renames done in the current folder, replayed on each description
  // file read again when it is written back.
  std::vector<std::pair<PString, PString>> FolderRenames;
  bool StopOnError = false;
  bool KillExist = false;
  bool Recurse = false;
  bool Nested = false;
  bool KeepTime = false;
  // Compare each archive's listing with what was unpacked, and the new
  // archive's listing with what was packed.
  bool Verify = true;
  // Seconds since its last change before a file is converted; 0 = at once.
  std::int32_t MinAge = 0;
  // Seconds an archiver or scan command may run; 0 = no limit.
  std::int32_t Timeout = 3600;
  // Archives converted at once, from the control file (0: one per core).
  int Jobs = 1;
  // The code page of the description files; 0: none.
  int ListCodePage = 0;
  // The control file in force.
  HeapStr ControlFile;
  // --to: the section name of the target type; "" for the first section.
  std::string TargetTypeName;
  HeapStr ArchivesFile;
  // What the operands name, in their order: a folder (ending with a
  // separator) and the pattern of the files to take there.
  struct WalkTarget {
    PString Folder;
    PString Pattern;
  };
  std::vector<WalkTarget> Targets;
  HeapStr CurrentFolder;
  std::unique_ptr<SortedStringList> FileListNames;
  std::unique_ptr<SortedStringList> ScanCommands;
  std::unique_ptr<SortedStringList> DeleteFiles;
  std::unique_ptr<SortedStringList> AddFiles;
  std::unique_ptr<MadeArchives> ConvertedNames;
  std::unique_ptr<ArchiverList> Archivers;

  // What the run did, for its summary line; what the nested runs it
  // started reported, once one did.
  RunTally Tally;
  RunTally Inside;
  bool InsideReported = false;
  // /l: name what would be converted, change nothing.
  bool ListOnly = false;
  // -j [N] for this run (0: one per core), or CommandLine::kJobsUnset.
  int JobsOverride = -1;
  // Started by another run inside a work folder: no banner, no summary;
  // the counts go into the file NestedReport names instead.
  bool NestedRun = false;
  PString NestedReport;
  // -q: only mistakes and the summary; -v: every command as it starts, and
  // every archiver's output.
  bool Quiet = false;
  bool Verbose = false;
  // The switches a nested run is started with (the mask comes after them).
  std::vector<PString> NestedSwitches;
  // The section names of the archive types, in the order of Archivers.
  std::vector<PString> TypeNames;
  // The work folder of the conversion under way ("" between archives), so
  // an interruption can remove it.
  PString ActiveWorkFolder;

  // The journals in a folder (which ends with a separator) that the walk
  // enters (replace_journal.cpp): each one no live run holds is finished
  // (the description entries renamed, the source erased) when its new
  // archive stands in place, else undone (its work folder removed, the
  // source kept), and then removed. A journal that cannot be trusted is
  // reported and left alone.
  void FinishInterrupted(const PString& folder);
  // A list run's part: names each journal in the folder.
  void NameJournals(const PString& folder);

 private:
  std::vector<std::string> params_;
  CommandRunner& runner_;
  Console& console_;

  // The steps of Start; each says why the run cannot go on, when it cannot.
  // Picks the control file (ChooseControlFile) into ControlFile.
  [[nodiscard]] StartResult PickControlFile(const CommandLine& line);
  [[nodiscard]] StartResult ReadControlFile();
  [[nodiscard]] StartResult LoadArchivers();
  void ApplySwitches(const CommandLine& line);
  // Makes Targets of the operands; an operand naming nothing that exists
  // ends the run before anything is converted.
  [[nodiscard]] StartResult ResolveOperands(const CommandLine& line);
  // The program's real path (argument 0).
  const std::string& ProgramPath() const { return params_[0]; }
  // The usage text, to the console.
  void WriteUsage();
  // A line about the command line, also on standard error for a script.
  void CommandLineError(const std::string& message);
  void ScanFolder(const PString& folder, const PString& pattern);
  // A list run: the path and type of every file the walks would convert,
  // then the count per type.
  void ListTargets();
  // Frees every member that exists (what the destructor does), so Fatal can
  // end the program from anywhere.
  void FreeMembers();
  // A line that -q leaves out.
  void Inform(const std::string& line);
  // A path from the command line made full, for nested runs that work in
  // another folder; false for one too long to hold.
  [[nodiscard]] bool FullPathOf(const std::string& path, PString& full);
  // Opens the log of --log and the report of --report; one that cannot be
  // opened ends the run.
  [[nodiscard]] StartResult OpenLog(const std::string& path);
  // The log's full path; "" when there is none.
  std::string LogPath;
  // --report: the file and its full path; the outcome of the archive being
  // finished, written when its finish ends.
  ReportFile Report;
  std::string ReportPath;
  ArchiveReport Outcome;
  // Between BeginOutcome and WriteOutcome: an archive is being finished.
  bool OutcomeActive = false;
  // The archives that failed and why, for the lines above the summary.
  std::vector<std::pair<std::string, std::string>> Failures;
  // When the run began, for the summary's seconds.
  std::int64_t RunStartedMs = MonotonicMs();
  [[nodiscard]] StartResult OpenReport(const std::string& path);
  void BeginOutcome(const ArchiveWork& work);
  void NoteOutcome(const char* result, std::string reason, const std::string& newPath = "",
                   std::int64_t sizeAfter = -1);
  void WriteOutcome();
  // The status line: shown on a terminal only, by the outermost run.
  bool ShowStatus = false;
  std::uint64_t StatusTotal = 0;
  std::uint64_t StatusTaken = 0;
  // "[n/N] path (type, size) step".
  void Status(const ArchiveWork& work, const char* step);
  // Walks the operands as a conversion would and hands found each file the
  // run would convert, with its type (read as the run reads it).
  void WalkArchivesToConvert(
      const std::function<void(const PString& path, std::int32_t type)>& found,
      const std::function<void(const std::string&)>& tooLong = {},
      const std::function<void(const PString& folder)>& entered = {});
  // What a list run counts: the archives the operands hold that the run
  // would convert.
  std::uint64_t CountToConvert();
  // The archiver output ReportError shows under its next mistake line.
  std::string ShownOutput;
  // The last lines of an archive's archiver output for its mistake (all of
  // them when verbose or whole), indented to stand under its line; "" when
  // there is none, or nothing is to be shown.
  std::string OutputToShow(const std::string& output, bool mistake, bool whole = false) const;

  // The conversion of one archive (process_archive.cpp): Admit identifies
  // and locks it (null when it is not to be converted); RunSteps unpacks,
  // runs the nested run, deletions, scans and additions, packs and tests,
  // touching nothing shared, so several archives' steps may run at once,
  // each with its own list of types; FinishArchive, in walk order on the
  // main thread, prints and replaces or reports the mistake.
  std::unique_ptr<ArchiveWork> Admit(const PString& path, bool listedRegular = false);
  void RunSteps(ArchiveWork& work, ArchiverList& list);
  void FinishArchive(ArchiveWork& work);
  void ReplaceSource(ArchiveWork& work);
  void FinishJournal(const PString& journal);
  // Erases the new files of description lists named by a journal's stem
  // (see UpdateDescriptions) in folder and beside each list.
  void RemoveListTemps(const PString& folder, const PString& stem);
  // The walk entered a folder: the journals there are looked after before
  // any of its archives is admitted; with jobs, what that prints waits for
  // its turn in the walk's order.
  void WalkEntered(const PString& folder);
  // The walk reached path: when its folder is a new one, writes back the
  // lists of the one left.
  void EnterFolder(const PString& path);
  // A path the walk could not hand on.
  void WalkTooLong(const std::string& path);
  // A step's failure: the work folder goes, the mistake is told at the
  // finish, after the reason (a command refused as too long, a time limit,
  // output that is no listing), which is told at once.
  void FailStep(ArchiveWork& work, const ArchiverResult& rc, std::string_view prefix);
  void Fail(ArchiveWork& work, std::string_view prefix, std::string_view detail = {});
  // Between steps: true when the steps must stop. On the main thread an
  // interruption ends the program at once instead.
  bool StepsStop(ArchiveWork& work);
  // The number of archives converted at once in this run.
  int JobCount() const;
  // The steps of the content check (content_check.cpp), run among the
  // archive's steps. Each fails the archive and returns false when it
  // cannot go on.
  [[nodiscard]] bool CheckUnpacked(ArchiveWork& work, ArchiverList& list, FolderSurvey& survey);
  [[nodiscard]] bool CheckPacked(ArchiveWork& work, ArchiverList& list, const FolderSurvey& survey);
  // Lists the list's current archive; a listing mistake fails the archive.
  [[nodiscard]] bool ListArchive(ArchiveWork& work, ArchiverList& list, Manifest& manifest);
  // Whether the source ends where its lister says its archive ends, but
  // for padding; fails the archive when not.
  [[nodiscard]] bool ArchiveEndsWhereListed(ArchiveWork& work, const Manifest& manifest);
  // Compares a listing with the survey; a difference fails the archive.
  [[nodiscard]] bool ManifestMatches(ArchiveWork& work, const Manifest& manifest,
                                     const FolderSurvey& survey, std::string_view what);
  // Gives the work folder's folders the times the source's listing gives
  // them, as the last thing before packing.
  void RestoreFolderTimes(const ArchiveWork& work, const FolderSurvey& survey);
  // A survey of the work folder before packing (with the checksums a proof
  // needs; crc16 when the source's listing gives CRC-16); a special file or
  // an unreadable part fails the archive.
  [[nodiscard]] bool SurveyForPacking(ArchiveWork& work, FolderSurvey& survey, bool crc16 = false);
  // Whether the source still is the file identified: same file, size and
  // time. Reports "changed while converting" when it is not.
  // Reports the source as changed when it is no longer the file noted,
  // erasing madeFromIt (a new archive made from it) first.
  [[nodiscard]] bool SourceUnchanged(const PString& path, const platform::FileVersion& source,
                                     const PString& madeFromIt = PString());
  // The path whose new name an archive takes: a split set's without its
  // volume number.
  static PString NamedPath(const ArchiveWork& work);
  // Whether a file changed less than MinAge seconds ago.
  bool TooRecent(const platform::FileVersion& source) const;
  // Whether a run on the work folder would find anything to convert in it:
  // a file of a type other than the target, or a path too long to look at.
  // Only then is a nested run started.
  bool NestedRunNeeded(const PString& workFolder, ArchiverList& list);
  // Runs this program on the work folder's contents. False (the archive
  // failed) when it must not be packed: the inner run ended abnormally, or
  // reported a mistake under StopOnError.
  bool ConvertNested(ArchiveWork& work);
  // Removes the work folder and reports a failed step of the archive with
  // prefix + "[" + path + "]" (and ": " + detail), or ends the program
  // under StopOnError.
  void ReportError(std::string_view prefix, const PString& path, std::string_view detail = {});
  // With jobs: the archives and folder changes of the walk, handled in its
  // order; the pool starts with the second archive.
  std::unique_ptr<JobPool> Pool;
  friend class JobPool;
  // Writes the counts of a nested run for the run that started it.
  void WriteNestedReport();
  // Counts the archive under way as a mistake, once.
  void CountMistake();
  bool MistakeCounted = false;
  // Removes ActiveWorkFolder (with everything in it) when there is one.
  void RemoveWorkFolder();
  // After a signal that ends the run (or a console that can no longer be
  // written): removes the work folder, writes back the folder's
  // description lists and ends the program by that signal (exit code 1
  // for a failed console alone). Does nothing when neither happened.
  void CheckInterrupt();
};

}  // namespace tulm
