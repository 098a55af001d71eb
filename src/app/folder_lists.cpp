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
    PString file = FindListFile(folder, name);
    if (!file.empty()) list->Load(file, kContinuationPrefix);
    lists.Insert(std::move(list));
  }
}

bool RenameDescriptions(const ObjectList<DescriptionList>& lists, const PString& oldPath,
                        const PString& newPath) {
  DescriptionEntry probe(NameOf(oldPath));
  DescriptionEntry target(NameOf(newPath));
  bool changed = false;
  for (const auto& list : lists) {
    std::int16_t index = 0;
    if (!list->Search(probe, index)) continue;
    // Two entries of one name would make every later load refuse to
    // write the list back.
    std::int16_t replaced = 0;
    if (list->Search(target, replaced) && replaced != index &&
        CompareDescriptionNames(list->At(replaced)->Name, target.Name) == 0) {
      list->RemoveEntry(replaced);
      if (replaced < index) --index;
    }
    list->RenameEntry(index, NameOf(newPath));
    changed = true;
  }
  return changed;
}

bool SaveDescriptionLists(const ObjectList<DescriptionList>& lists, bool changedOnly) {
  bool failed = false;
  for (const auto& list : lists) {
    const PString& file = list->LoadedFrom();
    if (changedOnly && !list->Changed()) continue;
    // Save keeps the file's attributes itself (a read-only list stays so).
    if (file.empty() || !IsFile(file) || !list->Save(file, kContinuationPrefix)) continue;
    // An unchanged list that was not rewritten lost nothing.
    if (!list->Changed()) continue;
    if (list->Complete()) failed = true;
    if (list->NotWrittenReported) continue;
    list->NotWrittenReported = true;
    platform::WriteLine("description file not written back [" + file.str() + "]");
  }
  return failed;
}

// ---- ConverterApp ----------------------------------------------------------

void ConverterApp::LoadFolderLists(const PString& archivePath) {
  if (!FolderLists) FolderLists = std::make_unique<ObjectList<DescriptionList>>();
  if (!FileListNames) return;
  LoadDescriptionLists(*FileListNames, WithBackslash(FolderOf(archivePath)), *FolderLists);
}

void ConverterApp::UpdateDescriptions(const PString& oldPath, const PString& newPath) {
  // Written back at once, so that a run ended by a kill or a power loss
  // leaves the lists in step with the archives converted so far.
  if (FolderLists && RenameDescriptions(*FolderLists, oldPath, newPath) &&
      SaveDescriptionLists(*FolderLists, true))
    HadMistake = true;
}

void ConverterApp::SaveFolderLists() {
  if (FolderLists && SaveDescriptionLists(*FolderLists, false)) HadMistake = true;
}

}  // namespace tulm
