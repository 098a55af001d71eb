#include "app/folder_lists.h"

#include <memory>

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
    if (name[i] == static_cast<unsigned char>(platform::PathSeparator()) &&
        platform::IsLink(folder + name.substr(0, i)))
      return PString();
  }
  PString path = folder + name;
  if (IsFile(path) && !platform::IsLink(path)) return path;
  if (!platform::CaseSensitiveNames()) return PString();

  // Lists copied from other systems are often named FILES.BBS where the
  // control file says files.bbs, or the other way round.
  PString listFolder = WithBackslash(FolderOf(path));
  PString key = UpperStr(NameOf(path));
  platform::DirSearch search;
  platform::DirEntry entry;
  for (int rc = search.First(listFolder + "*", platform::kAttrAny, entry); rc == platform::kOk;
       rc = search.Next(entry)) {
    if (entry.isLink || UpperStr(entry.name) != key ||
        listFolder.size() + entry.name.size() > PString::kMax)
      continue;
    PString found = listFolder + entry.name;
    if (IsFile(found)) return found;
  }
  return PString();
}

void LoadDescriptionLists(const SortedStringList& names, const PString& folder,
                          ObjectList<DescriptionList>& lists) {
  lists.FreeAll();
  for (const PString& name : names) {
    auto list = std::make_unique<DescriptionList>();
    // Opened for reading only, so the file's attributes need no change.
    // Locked, so no other program's write is read half done.
    PString file = FindListFile(folder, name);
    if (!file.empty()) {
      platform::FileLock lock;
      (void)lock.Lock(file, true);
      list->Load(file, kContinuationPrefix);
    }
    lists.Insert(std::move(list));
  }
}

void RenameDescriptions(const ObjectList<DescriptionList>& lists, const PString& oldPath,
                        const PString& newPath) {
  DescriptionEntry probe(NameOf(oldPath));
  PString newName = NameOf(newPath);
  for (const auto& list : lists) {
    std::int16_t index = 0;
    if (list->Search(probe, index)) list->RenameEntry(index, newName);
  }
}

void SaveDescriptionLists(const ObjectList<DescriptionList>& lists) {
  for (const auto& list : lists) {
    const PString& file = list->LoadedFrom();
    // Save keeps the file's attributes itself (a read-only list stays so).
    if (!file.empty() && IsFile(file)) list->Save(file, kContinuationPrefix);
  }
}

void SaveDescriptionLists(const ObjectList<DescriptionList>& lists, const RenameLog& renames) {
  for (const auto& list : lists) {
    const PString& file = list->LoadedFrom();
    if (file.empty()) continue;
    // Without a lock (a file system that has none) the file is still read
    // again: that narrows the window in which another writer can be lost.
    platform::FileLock lock;
    if (lock.Lock(file, true) == platform::FileLock::Result::Missing) continue;
    DescriptionList fresh;
    if (fresh.Load(file, kContinuationPrefix)) continue;
    DescriptionEntry probe{PString()};
    for (const auto& [oldPath, newPath] : renames) {
      probe.Rename(NameOf(oldPath));
      std::int16_t index = 0;
      if (fresh.Search(probe, index)) fresh.RenameEntry(index, NameOf(newPath));
    }
    fresh.Save(file, kContinuationPrefix);
  }
}

// ---- ConverterApp ----------------------------------------------------------

void ConverterApp::LoadFolderLists(const PString& archivePath) {
  if (!FolderLists) FolderLists = std::make_unique<ObjectList<DescriptionList>>();
  if (!FileListNames) return;
  LoadDescriptionLists(*FileListNames, WithBackslash(FolderOf(archivePath)), *FolderLists);
}

void ConverterApp::UpdateDescriptions(const PString& oldPath, const PString& newPath) {
  if (FolderLists) RenameDescriptions(*FolderLists, oldPath, newPath);
  FolderRenames.emplace_back(oldPath, newPath);
}

void ConverterApp::SaveFolderLists() {
  if (FolderLists) SaveDescriptionLists(*FolderLists, FolderRenames);
}

}  // namespace tulm
