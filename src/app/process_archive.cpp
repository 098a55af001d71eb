#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/archive_jobs.h"
#include "app/converter_app.h"
#include "app/driver_commands.h"
#include "app/folder_lists.h"
#include "app/folder_walk.h"
#include "app/replace_journal.h"
#include "app/volume_sets.h"
#include "platform/platform.h"
#include "util/file_system.h"
#include "util/temp_names.h"

namespace tulm {

namespace {

constexpr std::string_view kExtractionMistake = "extraction mistake on ";
constexpr std::string_view kPackingMistake = "packing mistake on ";
constexpr std::string_view kTestingMistake = "testing mistake on ";
constexpr std::string_view kReplacingMistake = "replacing mistake on ";
constexpr std::string_view kScanningMistake = "scanning mistake on ";
constexpr std::string_view kPathTooLong = "path too long on ";
constexpr std::string_view kNestedMistake = "nested mistake on ";
constexpr std::string_view kAddingMistake = "adding mistake on ";
constexpr std::string_view kDeletingMistake = "deleting mistake on ";
constexpr std::string_view kCannotRead = "cannot read ";

// TempFolderName's eight digits, ".tmp" and the separator.
constexpr std::size_t kWorkFolderNameLength = 13;
// TempFileName's eight digits and the dot before the extension.
constexpr std::size_t kTempFileStemLength = 9;

bool Fits(std::size_t length) {
  return length <= PString::kMax;
}

// A text that reached the cap may have lost its end on the way here.
bool MayBeCut(const PString& text) {
  return text.size() >= PString::kMax;
}

// The names of the files (not folders, not labels) that match a pattern.
// Collected first, so that the caller's deletions do not disturb the search.
std::vector<PString> MatchingFiles(const PString& pattern) {
  std::vector<PString> names;
  platform::DirSearch search;
  platform::DirEntry entry;
  for (Status listed = search.First(pattern, platform::kAttrAny, entry); listed.ok();
       listed = search.Next(entry)) {
    if ((entry.attr & (platform::kAttrFolder | platform::kAttrVolume)) == 0)
      names.push_back(entry.name);
  }
  return names;
}

// Where folder lies once every link is resolved: inside root (or root
// itself), elsewhere (outside, or missing), or unknown when its real path
// does not fit in a text and so cannot be trusted.
enum class Place { Inside, Elsewhere, Unknown };

Place PlaceOf(const PString& folder, const PString& realRoot) {
  PString real;
  if (!platform::RealPath(WithoutBackslash(folder), real))
    return IsFolder(folder) ? Place::Unknown : Place::Elsewhere;
  if (MayBeCut(real)) return Place::Unknown;
  if (real == realRoot) return Place::Inside;
  PString prefix = WithBackslash(realRoot);
  return real.view().substr(0, prefix.size()) == prefix.view() ? Place::Inside : Place::Elsewhere;
}

enum class FileStep { Done, TooLong, Failed };

// Erases the DeleteFile matches, read-only ones too. An entry's folder part
// is taken inside the work folder; a folder that resolves outside it
// (through a link or "..") is left alone. A folder whose place cannot be
// told is not touched either, and fails the archive, as does a match that
// cannot be erased: a deletion asked for must not be skipped silently.
FileStep DeleteMatches(const SortedStringList& entries, const PString& workFolder) {
  if (entries.empty()) return FileStep::Done;
  PString realWork;
  if (!platform::RealPath(WithoutBackslash(workFolder), realWork) || MayBeCut(realWork))
    return FileStep::TooLong;
  for (const PString& entry : entries) {
    if (!Fits(workFolder.size() + entry.size())) return FileStep::TooLong;
    PString folder = workFolder + WithBackslash(FolderOf(entry));
    Place place = PlaceOf(folder, realWork);
    if (place == Place::Unknown) return FileStep::TooLong;
    if (place == Place::Elsewhere) continue;
    for (const PString& name : MatchingFiles(workFolder + entry)) {
      if (!Fits(folder.size() + name.size())) return FileStep::TooLong;
      // A read-only member goes too: the archive must not keep what was
      // to be deleted from every archive.
      if (!platform::EraseUnpackedFile(folder + name).ok()) return FileStep::Failed;
    }
  }
  return FileStep::Done;
}

// Copies the AddFile matches into the work folder's root. CopyOneFile
// replaces a link standing at the destination instead of writing through it.
// A copy that fails (but over a read-only file) fails the archive.
FileStep AddMatches(const SortedStringList& entries, const PString& workFolder) {
  for (const PString& entry : entries) {
    PString folder = WithBackslash(FolderOf(entry));
    for (const PString& name : MatchingFiles(entry)) {
      if (!Fits(folder.size() + name.size()) || !Fits(workFolder.size() + name.size()))
        return FileStep::TooLong;
      if (CopyOneFile(folder + name, workFolder + name, false).ok()) continue;
      // A read-only file of that name in the archive is kept on purpose.
      if (IsFile(workFolder + name)) {
        Result<std::uint8_t> attr = platform::GetAttributes(workFolder + name);
        if (attr.ok() && (attr.value() & platform::kAttrReadOnly) != 0) continue;
      }
      return FileStep::Failed;
    }
  }
  return FileStep::Done;
}

// Whether two paths now name one file: the same text, or, on a file system
// that ignores case (a FAT stick), "old.ZIP" and "old.zip". There the new
// archive has just replaced the source under the other spelling, and
// erasing the source would erase the new archive.
bool SameFile(const PString& a, const PString& b) {
  if (FileNameKey(a) == FileNameKey(b)) return true;
  platform::FileId idA, idB;
  if (platform::GetFileId(a, false, idA) && platform::GetFileId(b, false, idB) && idA == idB)
    return true;
  // A FUSE mount may give each spelling its own inode number; there only
  // one of the two spellings is listed.
  return platform::SameNameIgnoringCase(a.view(), b.view()) && !(ListedAs(a) && ListedAs(b));
}

// Creates the archive's work folder, only its owner's, with its journal
// beside it (made and locked first, so a run that finds the folder always
// finds the journal that says whether its run still lives): the name drawn
// for it when that one can still be made, else the next free one. "" when
// none can be made, and then failure says why.
PString MakeWorkFolderFor(const PString& path, const PString& drawn, platform::FileLock& lock,
                          WorkFolderFailure& failure) {
  constexpr int kTries = 1000;
  const PString folder = WithBackslash(FolderOf(path));
  failure = {WithoutBackslash(folder), "path too long"};
  if (folder.size() + kWorkFolderNameLength > PString::kMax) return PString();
  for (int i = 0; i < kTries; ++i) {
    const PString work = i == 0 && !drawn.empty() ? drawn : folder + TempFolderName(folder);
    const PString journal = JournalOf(work);
    platform::File file;
    Status made = file.Open(journal, platform::OpenMode::CreateNew);
    if (!made.ok() && made.kind() == ErrorKind::Exists) {
      failure = {WithoutBackslash(work), made.error().message};
      continue;
    }
    if (!made.ok()) {
      // Named as the folder it was to go with: that is what could not be made.
      failure = {WithoutBackslash(work), made.error().message};
      return PString();
    }
    (void)file.Close();
    // Busy or gone: another run took this journal for one left behind.
    platform::FileLock::Result locked = lock.Lock(journal, false);
    if (locked == platform::FileLock::Result::Busy || locked == platform::FileLock::Result::Missing)
      continue;
    made = platform::MakePrivateFolder(WithoutBackslash(work));
    if (made.ok()) return work;
    failure = {WithoutBackslash(work), made.error().message};
    lock.Release();
    (void)platform::EraseFile(journal);
    if (made.kind() != ErrorKind::Exists) return PString();
  }
  return PString();
}

// Whether every path that converting this archive builds fits: the archive's
// own path, its work folder with the new archive (and the nested run's mask)
// inside, and its target path.
bool PathsFit(const PString& path, const PString& targetPath, const PString& targetExt,
              bool nested) {
  if (MayBeCut(path) || MayBeCut(targetPath)) return false;
  std::size_t workFolder = WithBackslash(FolderOf(path)).size() + kWorkFolderNameLength;
  if (!Fits(workFolder + kTempFileStemLength + targetExt.size())) return false;
  return !nested || Fits(workFolder + 3);  // "*.*"
}

// Gives the new archive the source's time (when kept), owner and mode,
// flushes it to the disk and records which file it is. False, with the
// reason, when it cannot stand in the source's place: above all when it
// could not be made as private as the source.
bool ReadyNewArchive(const ArchiveWork& work, JournalRecord& record, std::string& why) {
  Result<platform::FileAccess> access = platform::GetFileAccess(work.Path);
  if (!access.ok()) {
    why = access.error().message;
    return false;
  }
  platform::File file;
  Status opened = file.Open(work.NewArchive, platform::OpenMode::ReadWrite);
  if (!opened.ok()) opened = file.Open(work.NewArchive, platform::OpenMode::Read);
  if (!opened.ok()) {
    why = opened.error().message;
    return false;
  }
  // Keeping the old time is a courtesy: an archive that keeps the new one
  // is converted all the same, so a refusal here changes nothing else.
  if (work.SavedTime) (void)file.SetTime(*work.SavedTime);
  if (!file.TakeAccess(access.value()).ok()) {
    why = "the new archive could not be made as private as the source";
    return false;
  }
  const std::int64_t size = file.Size();
  platform::FileVersion& made = record.newVersion;
  if (size < 0) {
    why = platform::LastErrorText();
    return false;
  }
  Status synced = file.Sync();
  Result<platform::FileId> id = synced.ok() ? file.GetId() : synced.error();
  Result<platform::FileTime> time = id.ok() ? file.GetTime() : id.error();
  if (!time.ok()) {
    why = time.error().message;
    return false;
  }
  made.id = id.value();
  made.time = time.value();
  made.size = static_cast<std::uint64_t>(size);
  if (Status closed = file.Close(); !closed.ok()) {
    why = closed.error().message;
    return false;
  }
  return true;
}

// Writes the replacement's record into the journal and puts it on the disk
// with its name.
bool WriteJournal(const PString& journal, const JournalRecord& record, const PString& folder,
                  std::string& why) {
  const std::string text = JournalText(record);
  platform::File file;
  Status written = file.Open(journal, platform::OpenMode::ReadWrite);
  if (written.ok() &&
      file.Write(text.data(), text.size()) != static_cast<std::int64_t>(text.size()))
    written = Error{ErrorKind::Unwritable, platform::LastErrorText()};
  if (written.ok()) written = file.Sync();
  if (written.ok()) written = file.Close();
  if (written.ok()) written = platform::SyncFolder(folder);
  if (!written.ok()) why = "journal not written: " + written.error().message;
  return written.ok();
}

enum class Placed { Done, Exists, Failed };

// Moves the new archive to its final name. Where nothing stands there it
// takes the name only if still free, so another program putting an archive
// under the same name at the same moment is never overwritten. why: the
// system's words for a failure, when it gave any.
Placed PutInPlace(const PString& newArchive, const PString& targetPath, std::string& why) {
  if (!IsFile(targetPath) && !platform::IsLink(targetPath)) {
    Status renamed = platform::RenameNoReplace(newArchive, targetPath);
    if (renamed.ok()) return Placed::Done;
    why = renamed.error().message;
    // A folder standing there makes the move fail, whatever the system
    // called it; another archive that came under the name meanwhile is
    // passed over.
    if (IsFolder(targetPath)) {
      why = "a folder stands there";
      return Placed::Failed;
    }
    if (renamed.kind() == ErrorKind::Exists)
      return IsFile(targetPath) ? Placed::Exists : Placed::Failed;
    if (renamed.kind() != ErrorKind::NotSameDevice) return Placed::Failed;
  }
  Status moved = MoveOneFile(newArchive, targetPath);
  if (moved.ok()) return Placed::Done;
  why = moved.error().message;
  return Placed::Failed;
}

// Another program converting the same tree has this archive: it is passed
// over, neither done nor a mistake. A file system without locks converts
// as if alone.
bool TakenByAnother(platform::FileLock& lock, const PString& path) {
  platform::FileLock::Result result = lock.Lock(path, false);
  return result == platform::FileLock::Result::Busy ||
         result == platform::FileLock::Result::Missing;
}

}  // namespace

void ConverterApp::ProcessArchive(const PString& path, bool listedRegular) {
  CheckInterrupt();
  if (JobCount() > 1) {
    if (!Pool) Pool = std::make_unique<JobPool>(*this, JobCount());
    Pool->Walked(path, listedRegular);
    return;
  }
  MistakeCounted = false;
  EnterFolder(path);
  std::unique_ptr<ArchiveWork> work = Admit(path, listedRegular);
  if (!work) return;
  if (work->HasSteps()) RunSteps(*work, *Archivers);
  FinishArchive(*work);
  CheckInterrupt();
}

void ConverterApp::EnterFolder(const PString& path) {
  // 1. A new folder: write back the lists of the one being left and forget
  // what was converted there.
  PString folder = WithBackslash(FolderOf(path));
  if (FileNameKey(CurrentFolder.Text()) == FileNameKey(folder)) return;
  Inform("processing folder " + Bracketed(FolderOf(path)));
  SaveFolderLists();
  CurrentFolder.Assign(folder);
  if (FolderLists) FolderLists->FreeAll();
  FolderListsLoaded = false;
  FolderRenames.clear();
  if (ConvertedNames) ConvertedNames->clear();
}

std::unique_ptr<ArchiveWork> ConverterApp::Admit(const PString& path, bool listedRegular) {
  // 2. Only a known type other than the target type goes on.
  if (!Archivers) return nullptr;
  Archivers->SetArchive(path, listedRegular);
  std::int32_t type = Archivers->IdentifyArchive();
  if (type <= 0) {
    // It may well be an archive: passing it over in silence would let the
    // run look complete.
    if (!Archivers->Unreadable) return nullptr;
    auto unread = std::make_unique<ArchiveWork>();
    unread->StartedMs = MonotonicMs();
    unread->Path = path;
    unread->Failure = kCannotRead;
    return unread;
  }

  // 3. Written by this run in this folder (looked at again at the finish,
  // when archives before it in the walk may still be under way).
  if (ConvertedNames && ConvertedNames->Contains(path)) return nullptr;

  // A later volume of a set belongs to its first; a first volume reads
  // files that would stay behind as orphans once it was replaced.
  const VolumeRole volume = VolumeRoleOf(path, [](const PString& p) { return IsFile(p); });
  if (volume == VolumeRole::Later) return nullptr;

  auto work = std::make_unique<ArchiveWork>();
  work->StartedMs = MonotonicMs();
  if (TakenByAnother(work->SourceLock, path)) return nullptr;
  work->Path = path;
  work->Type = type;
  if (volume == VolumeRole::First) {
    // Only a split set's volumes can be told: its lister says how many
    // it read, which the names beside it must agree with.
    for (const PString& later :
         SplitVolumesAfter(path, [](const PString& p) { return IsFile(p); })) {
      platform::FileVersion version;
      if (!platform::GetFileVersion(later, version)) break;
      work->LaterVolumes.emplace_back(later, version);
    }
    if (work->LaterVolumes.empty() || !Verify) {
      work->LaterVolumes.clear();
      work->VolumesUnknown = true;
      return work;
    }
  }

  PString targetExt = Archivers->Items.At(0)->Extension.Text();
  PString targetPath = ConvertedName(NamedPath(*work), targetExt);
  if (!PathsFit(path, targetPath, targetExt, Nested)) {
    work->Failure = kPathTooLong;
    return work;
  }
  if (!platform::GetFileVersion(path, work->Source)) return nullptr;
  bool recent = TooRecent(work->Source);
  for (const auto& [later, version] : work->LaterVolumes) recent = recent || TooRecent(version);
  if (recent) {
    work->ChangedRecently = true;
    return work;
  }
  // 4. The source's time and size: those of the very file converted, the
  // one that must still be there when the new archive takes its place.
  if (KeepTime) work->SavedTime = work->Source.time;
  work->OldSize = work->Source.size;
  for (const auto& [later, version] : work->LaterVolumes) work->OldSize += version.size;
  work->Number = ++StatusTaken;
  Status(*work, "waiting");
  return work;
}

bool ConverterApp::StepsStop(ArchiveWork& work) {
  if (!work.OnWorker) {
    CheckInterrupt();
    return false;
  }
  if (platform::InterruptSignal() == 0 && !platform::ConsoleFailed() &&
      !(Pool && JobPool::Stopping(*Pool)))
    return false;
  work.Stopped = true;
  if (!work.WorkFolder.empty()) RemoveWorkAndJournal(work.WorkFolder);
  work.WorkFolder.clear();
  return true;
}

void ConverterApp::Fail(ArchiveWork& work, std::string_view prefix, std::string_view detail) {
  if (!work.WorkFolder.empty()) RemoveWorkAndJournal(work.WorkFolder);
  work.WorkFolder.clear();
  if (!work.OnWorker) ActiveWorkFolder.clear();
  work.Failure = prefix;
  work.FailureDetail = detail;
}

void ConverterApp::FailStep(ArchiveWork& work, const ArchiverResult& rc, std::string_view prefix) {
  // A command that was refused because it would not fit, or ended at the
  // time limit, would otherwise look like a damaged archive.
  const PString& path = work.Path;
  switch (rc.What()) {
    case ArchiverResult::Kind::TooLong:
      console_.WriteLine("command too long for " + Bracketed(path));
      break;
    case ArchiverResult::Kind::TimedOut:
      console_.WriteLine("time limit reached on " + Bracketed(path));
      break;
    case ArchiverResult::Kind::Unreadable:
      console_.WriteLine("no listing of size and name lines for " + Bracketed(path));
      break;
    default:
      break;
  }
  Fail(work, prefix);
}

namespace {

// Sends what the commands of this thread write into buffer while it
// lives, then back where it went before.
class CommandOutputTo {
 public:
  CommandOutputTo(CommandRunner& runner, std::string* buffer, std::string* after)
      : runner_(runner), after_(after) {
    runner_.SetThreadOutput(buffer);
  }
  ~CommandOutputTo() { runner_.SetThreadOutput(after_); }
  CommandOutputTo(const CommandOutputTo&) = delete;
  CommandOutputTo& operator=(const CommandOutputTo&) = delete;

 private:
  CommandRunner& runner_;
  std::string* after_;
};

}  // namespace

void ConverterApp::RunSteps(ArchiveWork& work, ArchiverList& list) {
  // The archivers' words are kept with the archive, for its mistake line.
  CommandOutputTo archivers(runner_, &work.ArchiverOutput, nullptr);
  const PString& path = work.Path;
  list.SetArchive(path);
  list.CurrentIndex = work.Type;
  list.Items.At(work.Type)->SetFileName(path);

  // 5. The work folder, made new for this archive alone (by the name the
  // pool drew, when that one is still free).
  WorkFolderFailure failure;
  work.WorkFolder = MakeWorkFolderFor(path, work.WorkFolder, work.JournalLock, failure);
  if (work.WorkFolder.empty()) {
    // Else only the extraction mistake would show, as if the archive
    // were damaged.
    std::string line = "cannot create work folder " + Bracketed(failure.path);
    if (!failure.reason.empty()) line += ": " + failure.reason;
    console_.WriteLine(line);
    return Fail(work, kExtractionMistake);
  }
  work.WorkFolderMade = true;
  if (!work.OnWorker) ActiveWorkFolder = work.WorkFolder;
  const PString& workFolder = work.WorkFolder;

  // 6. Extraction.
  Status(work, "unpacking");
  ArchiverResult rc = list.ExtractArchive(workFolder);
  if (StepsStop(work)) return;
  if (!rc.Succeeded()) return FailStep(work, rc, kExtractionMistake);
  FolderSurvey survey;
  Status(work, "proving");
  if (!CheckUnpacked(work, list, survey)) return;

  // 7. The archives inside, converted by this program run on the contents.
  if (Nested && NestedRunNeeded(workFolder, list) && !ConvertNested(work)) return;

  // 8. Deletions.
  if (DeleteFiles) {
    FileStep deleted = DeleteMatches(*DeleteFiles, workFolder);
    if (deleted == FileStep::TooLong) return Fail(work, kPathTooLong);
    if (deleted == FileStep::Failed) return Fail(work, kDeletingMistake);
  }

  // 9. Scans. A command that would be cut is not run, and a skipped scan
  // must not let the archive pass.
  if (ScanCommands) {
    for (const PString& scan : *ScanCommands) {
      PString command;
      if (!ExpandScanCommand(scan, workFolder, command)) {
        console_.WriteLine("command too long " + Bracketed(scan));
        return Fail(work, kScanningMistake);
      }
      // Its exit code is ignored, but a scan that never ended did not scan.
      platform::RunOptions options;
      options.timeLimitMs = platform::SecondsToMs(static_cast<std::uint32_t>(Timeout));
      // A scanner's findings are always shown, under the archive's name.
      std::string findings;
      platform::RunResult result;
      Status(work, "scanning");
      {
        CommandOutputTo scanner(runner_, &findings, &work.ArchiverOutput);
        result = runner_.Run(command.view(), options);
      }
      if (!findings.empty()) {
        console_.WriteLine("scan of " + Bracketed(NameOf(path)) + ":");
        const std::string shown = OutputToShow(findings, true, true);
        console_.WriteText(shown);
        console_.LogText(shown);
      }
      if (StepsStop(work)) return;
      if (result.status == platform::RunStatus::TimedOut)
        return FailStep(work, ArchiverResult::TimedOut(), kScanningMistake);
    }
  }

  // 10. Additions.
  if (AddFiles) {
    FileStep added = AddMatches(*AddFiles, workFolder);
    if (added == FileStep::TooLong) return Fail(work, kPathTooLong);
    // The new archive would lack a file that every archive must hold.
    if (added == FileStep::Failed) return Fail(work, kAddingMistake);
  }
  // Only a step between extraction and here can have changed the folder.
  bool changed = Nested || (DeleteFiles && !DeleteFiles->empty()) ||
                 (ScanCommands && !ScanCommands->empty()) || (AddFiles && !AddFiles->empty());
  if (changed && !SurveyForPacking(work, survey)) return;
  RestoreFolderTimes(work, survey);

  // 11. Packing.
  Status(work, "packing");
  rc = list.PackArchive(workFolder);
  if (StepsStop(work)) return;
  if (!rc.Succeeded()) return FailStep(work, rc, kPackingMistake);

  // 12. Test, by the target type's test whatever the new file's bytes
  // resemble; a target type without a test lets the archive pass.
  work.NewArchive = list.ArchiveName.Text();
  Status(work, "testing");
  rc = list.TestArchive();
  if (StepsStop(work)) return;
  if (!rc.Succeeded() && rc.What() != ArchiverResult::Kind::NothingRun)
    return FailStep(work, rc, kTestingMistake);
  // A mismatch has failed the archive already; nothing follows either way.
  work.Members = static_cast<std::int64_t>(survey.entries.size());
  Status(work, "proving new archive");
  if (!CheckPacked(work, list, survey)) return;
}

bool ConverterApp::ConvertNested(ArchiveWork& work) {
  // The report goes beside the work folder, named like its journal: not
  // into the new archive, and out of reach of what the archive holds.
  const PString report = NestedReportOf(work.WorkFolder);
  (void)platform::EraseFile(report);  // only ever one a crash left
  int nested = 0;
  {
    // The nested run's own lines are shown as they come; it keeps its
    // archivers' words itself. It writes to the terminal itself: the
    // status line makes room.
    Status(work, "inner archives");
    if (!work.OnWorker) console_.SetStatusLine("");
    CommandOutputTo console(runner_, nullptr, &work.ArchiverOutput);
    nested =
        runner_.Interpret(NestedRunCommand(ProgramPath(), NestedSwitches, work.WorkFolder, report));
  }
  RunTally inside;
  std::string text;
  const bool reported = ReadSmallFile(report, text) && ParseNestedReport(text, inside);
  (void)platform::EraseFile(report);  // a file left is removed with the journal
  if (StepsStop(work)) return false;
  // An inner archive that could not be converted stays as it was, and
  // packing goes on; but the summary counts it, the exit code says so, and
  // under StopOnError that first mistake ends the whole run. Any other end
  // (killed, fatal), or a report that does not agree with the exit code,
  // may have left the folder half converted: it is not packed.
  if (reported && nested == (inside.Failed() ? kExitMistakes : kExitOk)) {
    work.Inside = inside;
    work.InsideReported = true;
    if (!inside.Failed() || !StopOnError) return true;
  }
  Fail(work, kNestedMistake);
  return false;
}

bool ConverterApp::NestedRunNeeded(const PString& workFolder, ArchiverList& list) {
  // Walked as the nested run would walk it; a path it would report as too
  // long needs the nested run too, so that the report and its exit code
  // stay the same.
  bool needed = false;
  WalkFolder(
      workFolder, PString("*.*"), Recurse,
      [&](const PString& file, bool listedRegular) {
        // A file it could not read it would report as a mistake.
        if (!needed) needed = list.TypeOf(file, listedRegular) > 0 || list.Unreadable;
      },
      [&](const std::string&) { needed = true; });
  return needed;
}

void ConverterApp::FinishArchive(ArchiveWork& work) {
  // The report's line for this archive, written however the finish ends.
  BeginOutcome(work);
  struct OutcomeAtEnd {
    ConverterApp& app;
    ~OutcomeAtEnd() { app.WriteOutcome(); }
  } outcomeAtEnd{*this};
  MistakeCounted = false;
  ActiveWorkFolder = work.WorkFolder;
  // 3 again: with jobs an archive before this one in the walk may have
  // made this very file since it was admitted.
  if (ConvertedNames && ConvertedNames->Contains(work.Path)) {
    RemoveWorkFolder();
    return;
  }
  // 13. The description lists, looked up once per folder, at its first
  // archive. A file that could not be read was never identified, and loads
  // none.
  if (work.Type > 0 && !FolderListsLoaded) {
    LoadFolderLists(work.Path);
    FolderListsLoaded = true;
    // The wait for another program's lock on a list ends at a signal.
    CheckInterrupt();
  }

  if (!work.Console.empty()) console_.WriteText(work.Console);
  // The log keeps every archiver's words, shown or not.
  if (!LogPath.empty() && !work.ArchiverOutput.empty())
    console_.LogText("output for " + Bracketed(work.Path) + ":\n" +
                     OutputToShow(work.ArchiverOutput, true, true));
  if (work.InsideReported) {
    Inside += work.Inside;
    InsideReported = true;
  }
  if (!work.Failure.empty()) {
    ShownOutput = OutputToShow(work.ArchiverOutput, true);
    return ReportError(work.Failure, work.Path, work.FailureDetail);
  }
  if (work.ChangedRecently) {
    Tally.AddPassedOver();
    NoteOutcome("passed over", "changed recently");
    Inform(Bracketed(NameOf(work.Path)) + " changed less than " + NumToStr(MinAge).str() +
           " seconds ago. passed over");
    return;
  }
  if (work.VolumesUnknown) {
    Tally.AddPassedOver();
    Inform("volumes of " + Bracketed(work.Path) + " not known. next archive!");
    return;
  }
  // The user's list outweighs the conversion: an archive is never left
  // converted under a list that still names its old file.
  if (FolderLists) {
    PString list = ListThatCannotBeKept(*FolderLists, work.Path);
    if (!list.empty()) {
      RemoveWorkFolder();
      CountMistake();
      NoteOutcome("mistake", "description file cannot be kept");
      console_.WriteLine("description file " + Bracketed(list) +
                         " cannot be kept: " + Bracketed(NameOf(work.Path)) + " left as it was");
      return;
    }
  }
  ReplaceSource(work);
}

void ConverterApp::ReplaceSource(ArchiveWork& work) {
  const PString& path = work.Path;
  const PString& newArchive = work.NewArchive;
  // The replacement, 14 to 17 below. The new archive goes into place
  // first (over the source itself by one atomic rename when the extension
  // stays), on the disk before anything is erased, and the source is
  // erased only once it and the renamed description entries stand there.
  PString targetPath = ConvertedName(NamedPath(work), ExtOf(newArchive));
  if (MayBeCut(targetPath)) return ReportError(kPathTooLong, path);
  std::string names = Bracketed(NameOf(path)) + " -> " + Bracketed(NameOf(targetPath));
  // An archive this run made is never replaced, KillExist or not: its
  // source was erased, so it may be the only copy of what that held. It is
  // known by identity, so another spelling of its name on a file system
  // that ignores case is caught too.
  bool madeHere = ConvertedNames && ConvertedNames->Contains(targetPath);
  if (IsFile(targetPath) && (!KillExist || madeHere)) {
    RemoveWorkFolder();
    Tally.AddPassedOver();
    NoteOutcome("passed over", "exists");
    Inform(names + " exists. next archive!");
    return;
  }
  if (!SourceUnchanged(path, work.Source)) return;
  for (const auto& [later, version] : work.LaterVolumes)
    if (!SourceUnchanged(later, version)) return;
  // 14. The new archive as it will stand: the old time, the source's
  // owner and mode, its data on the disk.
  JournalRecord record;
  std::string why;
  if (!ReadyNewArchive(work, record, why)) return ReportError(kReplacingMistake, path, why);
  // 15. The journal, on the disk before the first step that a crash could
  // leave half done.
  const PString folder = WithBackslash(FolderOf(path));
  record.source = NameOf(path);
  record.target = NameOf(targetPath);
  record.work = NameOf(WithoutBackslash(work.WorkFolder));
  record.oldVersion = work.Source;
  record.targetExisted = IsFile(targetPath);
  for (const auto& [later, version] : work.LaterVolumes)
    record.volumes.emplace_back(NameOf(later), version);
  if (!WriteJournal(JournalOf(work.WorkFolder), record, folder, why))
    return ReportError(kReplacingMistake, path, why);
  // 16. Replacement.
  std::string whyNotPlaced;
  switch (PutInPlace(newArchive, targetPath, whyNotPlaced)) {
    case Placed::Done:
      break;
    case Placed::Exists:
      RemoveWorkFolder();
      Tally.AddPassedOver();
      NoteOutcome("passed over", "exists");
      Inform(names + " exists. next archive!");
      return;
    case Placed::Failed:
      return ReportError(kReplacingMistake, path, whyNotPlaced);
  }
  // Until the new name is on the disk, the source is the only copy there.
  // Both stay, and so do the work folder and the journal, which the next
  // run finishes or undoes once the disk can say which holds.
  if (tulm::Status synced = platform::SyncFolder(folder); !synced.ok()) {
    std::string reason = synced.error().message;
    ActiveWorkFolder.clear();
    return ReportError(kReplacingMistake, path, reason);
  }
  const bool sameFile = SameFile(path, targetPath);
  // The new archive was made from what the source held before; a file it
  // replaced (under KillExist) is gone, so the new archive then stays.
  if (!sameFile &&
      !SourceUnchanged(path, work.Source, record.targetExisted ? PString() : targetPath))
    return;
  for (const auto& [later, version] : work.LaterVolumes)
    if (!SourceUnchanged(later, version, record.targetExisted ? PString() : targetPath)) return;
  // 17. The descriptions follow the new name, on the disk, and only then
  // does the source go. A list that could not be written back would name
  // a file that is gone: the source, the work folder and the journal stay,
  // and the next run writes the list and erases the source.
  if (!UpdateDescriptions(path, targetPath, JournalStem(work.WorkFolder)).ok() && !sameFile) {
    work.SourceLock.Release();
    if (ConvertedNames) ConvertedNames->Insert(targetPath);
    ActiveWorkFolder.clear();
    CountMistake();
    NoteOutcome("mistake", "description file not written back", targetPath.str());
    console_.WriteLine(names + " placed; the old archive stays for the next run to finish");
    return;
  }
  // The later volumes go with the first; none of them is the new archive.
  std::vector<PString> replaced;
  for (const auto& [later, version] : work.LaterVolumes) replaced.push_back(later);
  if (!sameFile) replaced.push_back(path);
  const std::vector<std::string> kept = EraseReplaced(replaced);
  // A folder that cannot be flushed any more has the new archive on the
  // disk already; the next run finishes what this flush would make sure of.
  if (!sameFile) (void)platform::SyncFolder(folder);
  work.SourceLock.Release();

  // The new archive is known as made by this run, and counted. The work
  // folder goes last: what the user sees is complete before it.
  if (ConvertedNames) ConvertedNames->Insert(targetPath);
  Tally.AddConverted(work.OldSize, record.newVersion.size);
  NoteOutcome("converted", "", targetPath.str(), static_cast<std::int64_t>(record.newVersion.size));
  std::string volumes;
  if (!work.LaterVolumes.empty())
    volumes = " (" + std::to_string(work.LaterVolumes.size() + 1) + " volumes)";
  Inform(names + " done!" + volumes);
  for (const std::string& line : kept) Inform(line);
  if (!Quiet) console_.WriteText(OutputToShow(work.ArchiverOutput, false));
  RemoveWorkFolder();
}

PString ConverterApp::NamedPath(const ArchiveWork& work) {
  return work.LaterVolumes.empty() ? work.Path : WithoutVolumeNumber(work.Path);
}

void ConverterApp::ReportError(std::string_view prefix, const PString& path,
                               std::string_view detail) {
  RemoveWorkFolder();
  CountMistake();
  NoteOutcome("mistake", ReasonKind(prefix));
  std::string message = std::string(prefix) + Bracketed(path);
  if (!detail.empty()) message += ": " + std::string(detail);
  message += ".";
  std::string shown;
  shown.swap(ShownOutput);
  if (StopOnError) Fatal(message, shown);
  console_.WriteLine(message + " next archive!");
  console_.WriteText(shown);
}

void ConverterApp::CountMistake() {
  // An archive that fails twice over (its description file cannot be kept
  // after a step failed, say) is one archive with a mistake.
  if (!MistakeCounted) Tally.AddMistake();
  MistakeCounted = true;
}

void ConverterApp::RemoveWorkFolder() {
  if (ActiveWorkFolder.empty()) return;
  RemoveWorkAndJournal(ActiveWorkFolder);
  ActiveWorkFolder.clear();
}

void ConverterApp::CheckInterrupt() {
  // The lines so far go out now: with jobs the main thread starts no
  // command that would send them first, and a console that can no longer
  // be written is only found out by writing to it.
  console_.Flush();
  int sig = platform::InterruptSignal();
  if (sig == 0 && !platform::ConsoleFailed()) return;
  if (Pool) Pool->Abandon();
  RemoveWorkFolder();
  SaveFolderLists();
  console_.WriteLine("interrupted. exiting...");
  // Ended by the same signal, so a calling shell loop sees how it ended.
  if (sig != 0) platform::EndBySignal(sig);
  platform::ExitProgram(kExitFatal);
}

}  // namespace tulm
