/*
 * Holds the known archive types, finds the one that fits the current archive and hands each
 * command on to it. SetArchive names a file and forgets the type found before; extracting, testing
 * and listing then identify the file on first need and keep the answer in CurrentIndex, where -1
 * means not known. Packing skips identification: it takes the first type and makes its own new
 * file the current archive, so a test that follows checks that file.
 */
#include "archivers/archiver_list.h"

#include <memory>

#include "util/file_system.h"
#include "util/temp_names.h"

namespace tulm {

void ArchiverList::AddArchiver(const PString& extension, const PString& ident,
                               const PString& extractCommand, const PString& addCommand,
                               const PString& testCommand, const PString& listCommand,
                               ListFormat listFormat) {
  Items.Insert(
      std::make_unique<ArchiverDef>(extension, ident, extractCommand, addCommand, testCommand));
  // These lines count on Insert having put the new type last.
  Items.At(Items.Count() - 1)->ListCommand.Assign(listCommand);
  Items.At(Items.Count() - 1)->ListOutput = listFormat;
  Items.At(Items.Count() - 1)->SetRunner(*runner_);
  Items.At(Items.Count() - 1)->AddToPlan(plan_);
  // planCount_ is the number of types plan_ covers. It moves on only if the plan was complete
  // before: 3 of 3 becomes 4 of 4, while any other count stays unequal and makes Plan() rebuild.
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

void ArchiverList::SetArchive(const PString& name, bool listedRegular) {
  ArchiveName.Assign(name);
  CurrentIndex = -1;
  listedRegular_ = listedRegular;
}

std::int32_t ArchiverList::IdentifyArchive() {
  CurrentIndex = -1;
  // Cleared here because TypeOf returns early, without setting it, when there is no name or no
  // type.
  Unreadable = false;
  const PString name = ArchiveName.Text();
  CurrentIndex = TypeOf(name, listedRegular_);
  // The listing's word holds for one identification; a later one opens the file with the full
  // check.
  listedRegular_ = false;
  // The type's commands take the archive's name from its own FileName.
  if (CurrentIndex >= 0) Items.At(CurrentIndex)->SetFileName(name);
  return CurrentIndex;
}

std::int32_t ArchiverList::TypeOf(const PString& name, bool listedRegular) {
  if (name.empty() || Items.Count() == 0) return -1;
  // One read of the file answers every type; the last type that matches wins.
  const FileProbe probe = ReadFileProbe(name, Plan(), listedRegular);
  Unreadable = probe.unreadable;
  for (std::int32_t i = Items.Count() - 1; i >= 0; --i) {
    if (Items.At(i)->IdentifyProbe(name, probe)) return i;
  }
  return -1;
}

ArchiverResult ArchiverList::ExtractArchive(const PString& folder) {
  if (ArchiveName.IsNull()) return ArchiverResult::NotStarted();
  if (CurrentIndex < 0 && IdentifyArchive() < 0) return ArchiverResult::NotStarted();
  return Items.At(CurrentIndex)->Extract(folder);
}

ArchiverResult ArchiverList::PackArchive(const PString& folder) {
  if (ArchiveName.IsNull() || Items.Count() == 0) return ArchiverResult::NotStarted();
  ArchiverDef* target = Items.At(0);
  const PString work = WithBackslash(folder);
  // folder + 8 digits + "." + the extension must fit, or the name would be cut.
  const PString extension = target->Extension.Text();
  // 12 is 8 digits, the dot and room for three letters, kept even for a shorter extension. A
  // five-letter one needs 9 + 5 = 14, so the second test decides.
  if (work.size() + 12 > PString::kMax || work.size() + 9 + extension.size() > PString::kMax) {
    return ArchiverResult::TooLong();
  }
  const PString name = TempFileName(work, extension);
  // Replaced before the packer runs, so the old name is gone even if packing fails.
  ArchiveName.Assign(name);
  // The new archive is tested by the target type's test: its contents may
  // well look like another type's signature.
  CurrentIndex = 0;
  target->SetFileName(name);
  return target->Add(folder);
}

ArchiverResult ArchiverList::TestArchive() {
  if (ArchiveName.IsNull()) return ArchiverResult::NotStarted();
  if (CurrentIndex < 0 && IdentifyArchive() < 0) return ArchiverResult::NotStarted();
  // A packer that made no archive left nothing to test.
  if (!IsFile(ArchiveName.Text())) return ArchiverResult::NotStarted();
  return Items.At(CurrentIndex)->Test();
}

ArchiverResult ArchiverList::ListArchive(Manifest& manifest) {
  if (ArchiveName.IsNull()) return ArchiverResult::NotStarted();
  if (CurrentIndex < 0 && IdentifyArchive() < 0) return ArchiverResult::NotStarted();
  return Items.At(CurrentIndex)->List(manifest);
}

std::unique_ptr<ArchiverList> ArchiverList::CopyTypes() const {
  auto copy = std::make_unique<ArchiverList>();
  for (const auto& item : Items) {
    auto def = std::make_unique<ArchiverDef>(item->Extension.Text(), PString(),
                                             item->ExtractCommand.Text(), item->AddCommand.Text(),
                                             item->TestCommand.Text());
    def->ListCommand.Assign(item->ListCommand.Text());
    def->ListOutput = item->ListOutput;
    // The parsed terms are copied in place of the empty ident given above, so a type whose ident
    // was wrong still matches nothing in the copy.
    def->Signature = item->Signature;
    def->TimeLimitSeconds = item->TimeLimitSeconds;
    def->SetRunner(*runner_);
    copy->Items.Insert(std::move(def));
  }
  // Types added to the copy later get the same runner, which is shared and must outlive both
  // lists.
  copy->runner_ = runner_;
  return copy;
}

void ArchiverList::SetRunner(CommandRunner& runner) {
  runner_ = &runner;
  for (const auto& item : Items) item->SetRunner(runner);
}

// Reaches only the types already in the list; one added afterwards starts with no limit.
void ArchiverList::SetTimeLimit(std::uint32_t seconds) {
  for (const auto& item : Items) item->TimeLimitSeconds = seconds;
}

// May read the file to identify it. Formats listed in process need no list command.
bool ArchiverList::CanList() {
  if (ArchiveName.IsNull()) return false;
  if (CurrentIndex < 0 && IdentifyArchive() < 0) return false;
  const ArchiverDef* def = Items.At(CurrentIndex);
  return !def->ListCommand.IsNull() || ListedInProcess(def->ListOutput);
}

}  // namespace tulm
