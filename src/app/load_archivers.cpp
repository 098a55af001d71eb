#include "app/load_archivers.h"

#include <string>

#include "app/converter_app.h"
#include "config/ini_file.h"
#include "types/object_list.h"
#include "util/file_system.h"

namespace tulm {

std::unique_ptr<ArchiverList> ReadArchiverList(const PString& fileName,
                                               std::vector<PString>* sectionNames) {
  auto files = std::make_unique<IniFileSet>();
  auto list = std::make_unique<ArchiverList>();
  PString section;
  files->NextSection(true, fileName, section);
  while (!files->AtEnd) {
    auto value = [&](const char* key) { return files->GetValue(fileName, section, key); };
    list->AddArchiver(value("extension"), value("ident"), value("extract"), value("add"),
                      value("test"));
    if (sectionNames) sectionNames->push_back(section);
    files->NextSection(false, fileName, section);
  }
  FreeObject(files);
  return list;
}

void ConverterApp::LoadArchivers() {
  PString fileName = ArchivesFile.Text();
  // The program's own spelling of this message, kept as users know it.
  if (!IsFile(fileName)) Fatal("canot open archives file [" + fileName.str() + "]");
  TypeNames.clear();
  Archivers = ReadArchiverList(fileName, &TypeNames);
}

}  // namespace tulm
