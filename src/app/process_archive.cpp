#include "app/converter_app.h"
#include "platform/platform.h"

namespace tulm {

void ConverterApp::ProcessArchive(const PString& path) {
  // A new folder: write back the lists of the one being left and forget
  // what was converted there.
  PString folder = WithBackslash(FolderOf(path));
  if (FileNameKey(CurrentFolder.Text()) != FileNameKey(folder)) {
    platform::WriteLine("processing folder [" + FolderOf(path) + "]");
    SaveFolderLists();
    CurrentFolder.Assign(folder);
    if (FolderLists) FolderLists->FreeAll();
    if (ConvertedNames) ConvertedNames->clear();
  }
}

}  // namespace tulm
