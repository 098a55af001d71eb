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
  for (int rc = search.First(listFolder + "*", platform::kAttrAny, entry); rc == platform::kOk;
       rc = search.Next(entry)) {
    if (entry.isLink || UpperName(entry.name) != key ||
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
    PString file = FindListFile(folder, name);
    if (!file.empty()) list->Load(file, kContinuationPrefix);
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

// ---- ConverterApp ----------------------------------------------------------

void ConverterApp::LoadFolderLists(const PString& archivePath) {
  if (!FolderLists) FolderLists = std::make_unique<ObjectList<DescriptionList>>();
  if (!FileListNames) return;
  LoadDescriptionLists(*FileListNames, WithBackslash(FolderOf(archivePath)), *FolderLists);
}

void ConverterApp::UpdateDescriptions(const PString& oldPath, const PString& newPath) {
  if (FolderLists) RenameDescriptions(*FolderLists, oldPath, newPath);
}

void ConverterApp::SaveFolderLists() {
  if (FolderLists) SaveDescriptionLists(*FolderLists);
}

}  // namespace tulm
