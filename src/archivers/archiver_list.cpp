#include "archivers/archiver_list.h"

#include <memory>

#include "util/temp_names.h"

namespace tulm {

void ArchiverList::AddArchiver(const PString& extension, const PString& ident,
                               const PString& extractCommand, const PString& addCommand,
                               const PString& testCommand) {
  Items.Insert(
      std::make_unique<ArchiverDef>(extension, ident, extractCommand, addCommand, testCommand));
  Items.At(Items.Count() - 1)->AddToPlan(plan_);
  if (planCount_ == Items.Count() - 1) planCount_ = Items.Count();
}

const ProbePlan& ArchiverList::Plan() {
  if (planCount_ != Items.Count()) {
    plan_ = ProbePlan();
    for (const auto& item : Items) item->AddToPlan(plan_);
    planCount_ = Items.Count();
  }
  return plan_;
}

void ArchiverList::SetArchive(const PString& name) {
  ArchiveName.Assign(name);
  CurrentIndex = -1;
}

std::int16_t ArchiverList::IdentifyArchive() {
  CurrentIndex = -1;
  Unreadable = false;
  const PString name = ArchiveName.Text();
  if (name.empty() || Items.Count() == 0) return CurrentIndex;

  // One read of the file answers every type; the last type that matches wins.
  const FileProbe probe = ReadFileProbe(name, Plan());
  Unreadable = probe.unreadable;
  for (std::int32_t i = Items.Count() - 1; i >= 0; --i) {
    ArchiverDef* def = Items.At(i);
    if (def->IdentifyProbe(name, probe)) {
      def->SetFileName(name);
      CurrentIndex = static_cast<std::int16_t>(i);
      break;
    }
  }
  return CurrentIndex;
}

std::uint8_t ArchiverList::ExtractArchive(const PString& folder) {
  if (ArchiveName.IsNull()) return kNoArchive;
  if (CurrentIndex < 0 && IdentifyArchive() < 0) return kNoArchive;
  return Items.At(CurrentIndex)->Extract(folder);
}

std::uint8_t ArchiverList::PackArchive(const PString& folder) {
  if (ArchiveName.IsNull() || Items.Count() == 0) return kNoArchive;
  ArchiverDef* target = Items.At(0);
  const PString work = WithBackslash(folder);
  // folder + 8 digits + "." + the extension must fit, or the name would be cut.
  const PString extension = target->Extension.Text();
  if (work.size() + 12 > PString::kMax || work.size() + 9 + extension.size() > PString::kMax) {
    return kCommandTooLong;
  }
  const PString name = ReplaceExt(TempFileName(work), extension);
  ArchiveName.Assign(name);
  target->SetFileName(name);
  return target->Add(folder);
}

std::uint8_t ArchiverList::TestArchive() {
  if (ArchiveName.IsNull()) return kNoArchive;
  if (CurrentIndex < 0 && IdentifyArchive() < 0) return kNoArchive;
  return Items.At(CurrentIndex)->Test();
}

}  // namespace tulm
