// Identification: the one read that answers every type (the probe plan)
// gives each type the answer of its own read of the file, and the list
// picks the last type that matches.

#include <cstdint>
#include <string>

#include "archivers/archiver_list.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tulm;
  // Ident lines (terms "offset,hex" or "offset,lo-hi"; an empty one goes by
  // extension), a NUL, then the file's bytes.
  std::string_view all(reinterpret_cast<const char*>(data), size);
  std::size_t nul = all.find('\0');
  if (nul == std::string_view::npos) return 0;
  std::string_view idents = all.substr(0, nul);
  std::string path = fuzz::WriteInput("probe.arc", all.substr(nul + 1));

  static const char* const kExtensions[] = {"zip", "arc", "ARC", ""};
  ArchiverList list;
  std::size_t start = 0;
  for (int n = 0; n < 32; ++n) {
    std::size_t end = idents.find('\n', start);
    std::string_view ident =
        idents.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    list.AddArchiver(kExtensions[n % 4], PString(ident), "", "", "");
    if (end == std::string_view::npos) break;
    start = end + 1;
  }

  const PString name(path);
  list.SetArchive(name);
  const std::int32_t chosen = list.IdentifyArchive();
  ProbePlan plan;
  for (const auto& def : list.Items) def->AddToPlan(plan);
  const FileProbe probe = ReadFileProbe(name, plan);
  std::int32_t last = -1;
  for (std::int32_t i = 0; i < list.Items.Count(); ++i) {
    ArchiverDef* def = list.Items.At(i);
    def->SetFileName(name);
    const bool alone = def->Identify();
    fuzz::Check(alone == def->IdentifyProbe(name, probe),
                "the shared read answers as the type's own");
    if (alone) last = i;
  }
  fuzz::Check(chosen == last, "the last matching type is chosen");
  return 0;
}
