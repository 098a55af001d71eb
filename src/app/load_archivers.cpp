/*
 * Turns the archive definitions file into the list of archive types that the converter works with.
 * Reading only collects what went wrong in a report; the loading method then prints the wrong
 * lines and decides which findings end the start. The target type stands at index 0, and the
 * section names are kept in step with the list, so one index serves both.
 */
#include "app/load_archivers.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "app/converter_app.h"
#include "config/ini_file.h"
#include "platform/platform.h"
#include "types/object_list.h"
#include "util/file_system.h"

namespace tulm {

std::unique_ptr<ArchiverList> ReadArchiverList(const PString& fileName, DefinitionsReport& report,
                                               std::vector<PString>* sectionNames,
                                               const std::string& targetName) {
  auto file = std::make_unique<IniFile>();
  auto list = std::make_unique<ArchiverList>();
  report = DefinitionsReport();
  report.unreadable = !file->Load(fileName).ok();
  report.wrongLines = file->CutLines();
  report.wrongLines.insert(report.wrongLines.end(), file->StrayLines().begin(),
                           file->StrayLines().end());
  // The sections in the order their types take: the target first.
  std::vector<const IniSection*> order;
  // These are plain pointers into the sections that file owns, so file must stay alive until the
  // loop over order is done.
  for (const auto& section : file->Sections()) order.push_back(section.get());
  if (!targetName.empty()) {
    const PString wanted = UpperStr(PString(targetName));
    auto target = std::find_if(order.begin(), order.end(), [&](const IniSection* section) {
      return UpperStr(section->Name) == wanted;
    });
    if (target == order.end()) {
      report.targetUnknown = true;
      FreeObject(file);
      return list;
    }
    // Moves the target to the front and keeps the others in order: with sections A, B, C and
    // target C, the result is C, A, B.
    std::rotate(order.begin(), target, target + 1);
  }
  bool first = true;
  for (const IniSection* section : order) {
    auto value = [&](const char* key) {
      std::int32_t index = section->FindEntry(key);
      return index < 0 ? PString() : PString(section->Entries().At(index)->Value);
    };
    bool damaged = section->Damaged;
    for (const char* key : {"extension", "ident"}) {
      std::int32_t index = section->FindEntry(key);
      if (index < 0) continue;
      const IniEntry* entry = section->Entries().At(index);
      std::vector<IdentTerm> terms;
      const bool wrongIdent =
          std::string_view(key) == "ident" && !ParseIdent(PString(entry->Value), terms);
      // An extension value such as "zip=rar" lands here, as does an ident that does not parse;
      // either one drops the whole section.
      if (entry->Value.find('=') == std::string::npos && !wrongIdent) continue;
      report.wrongLines.push_back(entry->Line);
      damaged = true;
    }
    if (damaged) {
      // Only the section meant as target sets this, as first is cleared after one pass even when
      // that section was left out.
      if (first) report.targetDamaged = true;
    } else {
      ListFormat format = ListFormat::Lines;
      const PString formatName = value("listformat");
      if (!formatName.empty() && !ParseListFormat(formatName.view(), format) &&
          report.unknownListFormat.empty())
        report.unknownListFormat = formatName.str();
      list->AddArchiver(value("extension"), value("ident"), value("extract"), value("add"),
                        value("test"), value("list"), format);
      if (first && value("add").empty()) report.targetCannotPack = true;
      // Added only together with a type, so a section left out shifts neither list against the
      // other.
      if (sectionNames) sectionNames->push_back(section->Name);
    }
    first = false;
  }
  // Cut lines, stray lines and bad values were gathered one group after another, and the target
  // may have moved, so file order has to be restored.
  std::sort(report.wrongLines.begin(), report.wrongLines.end());
  FreeObject(file);
  return list;
}

StartResult ConverterApp::LoadArchivers() {
  PString fileName = ArchivesFile.Text();
  std::string bracketed = Bracketed(fileName);
  // The program's own spelling of this message, kept as users know it.
  if (!IsFile(fileName)) return StartResult::Fatal("canot open archives file " + bracketed);
  DefinitionsReport report;
  // ReadArchiverList only appends names, so those of an earlier load must go first.
  TypeNames.clear();
  Archivers = ReadArchiverList(fileName, report, &TypeNames, TargetTypeName);
  if (report.unreadable) return StartResult::Fatal("cannot read archives file " + bracketed);
  for (std::int32_t number : report.wrongLines)
    console_.WriteLine("wrong line [#" + NumToStr(number).str() + "] in " + bracketed);
  // A listing read in the wrong form would prove nothing.
  if (!report.unknownListFormat.empty())
    return StartResult::Fatal("unknown listformat [" + report.unknownListFormat +
                              "] in archives file " + bracketed);
  if (report.targetUnknown)
    return StartResult::Fatal("no type [" + TargetTypeName + "] in archives file " + bracketed);
  // The damaged section is not in the list, so index 0 would now be another type, and archives
  // would be converted to that one.
  if (report.targetDamaged)
    return StartResult::Fatal("target type unusable in archives file " + bracketed);
  if (report.targetCannotPack)
    return StartResult::Fatal("target type has no add command in archives file " + bracketed);
  if (Archivers->Items.Count() == 0)
    return StartResult::Fatal("no archive type in archives file " + bracketed);
  Archivers->SetTimeLimit(static_cast<std::uint32_t>(Timeout));
  Archivers->SetRunner(runner_);
  return StartResult();
}

}  // namespace tulm
