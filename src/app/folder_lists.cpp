#include "app/folder_lists.h"

#include <memory>
#include <utility>

#include "platform/platform.h"
#include "util/file_system.h"
#include "util/strings.h"

namespace tulm {

PString FindListFile(const PString& folder, const PString& name) {
  if (folder.size() + name.size() > PString::kMax) return PString();
  // A link is no list, nor is a file behind a link in the name's folder
  // part: in a work folder it may lead anywhere, what it names would be
  // read into the new archive, and saving would write there.
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (IsPathSeparator(static_cast<char>(name[i])) && platform::IsLink(folder + name.substr(0, i)))
      return PString();
  }
  PString path = folder + name;
  if (IsFile(path) && !platform::IsLink(path)) return path;
  if (!platform::CaseSensitiveNames()) return PString();

  // Lists copied from other systems are often named FILES.BBS where the
  // control file says files.bbs, or the other way round.
  PString listFolder = WithBackslash(FolderOf(path));
  PString key = UpperName(NameOf(path));
  platform::DirSearch search;
  platform::DirEntry entry;
  for (Status listed = search.First(listFolder + "*", platform::kAttrAny, entry); listed.ok();
       listed = search.Next(entry)) {
    if (entry.isLink || UpperName(entry.name) != key ||
        listFolder.size() + entry.name.size() > PString::kMax)
      continue;
    PString found = listFolder + entry.name;
    if (IsFile(found)) return found;
  }
  return PString();
}

namespace {

// The version the list now matches; one that cannot be read is recorded as
// none, so the next look at the file always reads it again.
void RecordVersion(DescriptionList& list, const PString& file) {
  if (!platform::GetFileVersion(file, list.Version)) list.Version = {};
}

}  // namespace

void LoadDescriptionLists(const SortedStringList& names, const PString& folder,
                          ObjectList<DescriptionList>& lists, int codePage) {
  lists.FreeAll();
  for (const PString& name : names) {
    auto list = std::make_unique<DescriptionList>();
    list->SetCodePage(codePage);
    // Opened for reading only, so the file's attributes need no change.
    // Locked, so no other program's write is read half done. Where no lock
    // can be had (none on this file system, or a wait ended by a signal) it
    // is read all the same: every write locks again first.
    PString file = FindListFile(folder, name);
    if (!file.empty()) {
      platform::FileLock lock;
      (void)lock.Lock(file, true);
      // One that cannot be read is not written back: Complete says so.
      if (list->Load(file, kContinuationPrefix).ok()) RecordVersion(*list, file);
    }
    lists.Insert(std::move(list));
  }
}

namespace {

// One list's part of RenameDescriptions.
bool RenameInList(DescriptionList& list, const PString& oldPath, const PString& newPath) {
  DescriptionEntry probe(NameOf(oldPath));
  DescriptionEntry target(NameOf(newPath));
  std::int32_t index = 0;
  if (!list.Search(probe, index)) return false;
  const bool inCodePage = list.NamesInCodePage(index, probe.Name);
  // Two entries of one name would make every later load refuse to
  // write the list back.
  std::int32_t replaced = 0;
  if (list.Search(target, replaced) && replaced != index && list.Names(replaced, target.Name)) {
    list.RemoveEntry(replaced);
    if (replaced < index) --index;
  }
  list.RenameEntry(index, NameOf(newPath), inCodePage);
  return true;
}

// When another program has written the list's file since this one read or
// wrote it, reads it again and gives it this run's renames, so that what
// the other wrote is kept. False when the file changed but cannot be read
// again, or no longer whole: the list in hand is kept, and must not be
// written over the other's change.
bool ReloadIfChanged(DescriptionList& list, const PString& file, const RenameLog& renames) {
  platform::FileVersion now;
  if (!platform::GetFileVersion(file, now) || now == list.Version) return true;
  DescriptionList fresh;
  fresh.SetCodePage(list.CodePage());
  if (!fresh.Load(file, kContinuationPrefix).ok() || !fresh.Complete()) return false;
  fresh.Version = now;
  fresh.NotWrittenReported = list.NotWrittenReported;
  for (const auto& [oldPath, newPath] : renames) RenameInList(fresh, oldPath, newPath);
  list = std::move(fresh);
  return true;
}

// Says once per list that its renames did not reach the file, and counts
// the saying in told.
void ReportNotWritten(Console& console, DescriptionList& list, const PString& file,
                      std::uint64_t* told, const std::string& why = {}) {
  if (list.NotWrittenReported) return;
  list.NotWrittenReported = true;
  if (told) ++*told;
  console.WriteLine("description file not written back [" + file.str() + "]" + why);
}

}  // namespace

bool RenameDescriptions(const ObjectList<DescriptionList>& lists, const PString& oldPath,
                        const PString& newPath) {
  bool changed = false;
  for (const auto& list : lists) changed = RenameInList(*list, oldPath, newPath) || changed;
  return changed;
}

PString ListThatCannotBeKept(const ObjectList<DescriptionList>& lists, const PString& path) {
  DescriptionEntry probe(NameOf(path));
  for (const auto& list : lists) {
    if (list->Complete() || list->LoadedFrom().empty()) continue;
    std::int32_t index = 0;
    if (list->Count() == 0 || list->Search(probe, index)) return list->LoadedFrom();
  }
  return PString();
}

Status SaveDescriptionLists(Console& console, const ObjectList<DescriptionList>& lists,
                            bool changedOnly, const RenameLog* renames, const PString& tempStem,
                            std::uint64_t* told) {
  Status result = Ok();
  auto failed = [&result](const PString& file) {
    if (result.ok()) result = Error{ErrorKind::Unwritable, "[" + file.str() + "] not written back"};
  };
  for (const auto& list : lists) {
    const PString file = list->LoadedFrom();
    if (changedOnly && !list->Changed()) continue;
    if (file.empty() || !IsFile(file)) continue;
    // Held from the reading to the writing, so two programs converting in
    // one folder never write over each other's renames. Without locks (a
    // file system that has none) the file is still read again, which
    // narrows the window.
    platform::FileLock lock;
    if (renames) {
      platform::FileLock::Result locked = lock.Lock(file, true);
      if (locked == platform::FileLock::Result::Missing) continue;
      // The run ends: what another program holds is not written over.
      if (locked == platform::FileLock::Result::Interrupted) {
        failed(file);
        ReportNotWritten(console, *list, file, told);
        continue;
      }
      if (!ReloadIfChanged(*list, file, *renames)) {
        failed(file);
        ReportNotWritten(console, *list, file, told);
        continue;
      }
    }
    // Save keeps the file's attributes itself (a read-only list stays so).
    Status saved = list->Save(file, kContinuationPrefix, tempStem);
    if (saved.ok()) {
      RecordVersion(*list, file);
      continue;
    }
    // An unchanged list that was not rewritten lost nothing.
    if (!list->Changed()) continue;
    failed(file);
    ReportNotWritten(console, *list, file, told, saved.error().Suffix());
  }
  return result;
}

// ---- ConverterApp ----------------------------------------------------------

void ConverterApp::LoadFolderLists(const PString& archivePath) {
  if (!FolderLists) FolderLists = std::make_unique<ObjectList<DescriptionList>>();
  if (!FileListNames) return;
  LoadDescriptionLists(*FileListNames, WithBackslash(FolderOf(archivePath)), *FolderLists,
                       ListCodePage);
}

Status ConverterApp::UpdateDescriptions(const PString& oldPath, const PString& newPath,
                                        const PString& tempStem) {
  // Written back at once, so that a run ended by a kill or a power loss
  // leaves the lists in step with the archives converted so far.
  if (!FolderLists) return Ok();
  FolderRenames.emplace_back(oldPath, newPath);
  if (!RenameDescriptions(*FolderLists, oldPath, newPath)) return Ok();
  return SaveDescriptionLists(console_, *FolderLists, true, &FolderRenames, tempStem,
                              &Tally.ListsNotWritten);
}

void ConverterApp::SaveFolderLists() {
  // A list that nothing renamed in is left alone, byte for byte. A failed
  // one is told and counted, which is all there is to do about it here.
  if (FolderLists)
    (void)SaveDescriptionLists(console_, *FolderLists, true, &FolderRenames, PString(),
                               &Tally.ListsNotWritten);
}

}  // namespace tulm
