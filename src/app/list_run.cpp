#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/converter_app.h"
#include "app/folder_walk.h"
#include "app/volume_sets.h"
#include "platform/platform.h"
#include "util/file_system.h"

namespace tulm {

void ConverterApp::WalkArchivesToConvert(
    const std::function<void(const PString& path, std::int32_t type)>& found,
    const std::function<void(const std::string&)>& tooLong,
    const std::function<void(const PString& folder)>& entered) {
  auto visit = [&](const PString& path, bool listedRegular) {
    CheckInterrupt();
    if (!Archivers) return;
    Archivers->SetArchive(path, listedRegular);
    const std::int32_t index = Archivers->IdentifyArchive();
    // The target type and files of no known type are left alone.
    if (index <= 0 || static_cast<std::size_t>(index) >= TypeNames.size()) return;
    // A later volume is converted with its first, if at all; a set whose
    // volumes cannot be told from its names is passed over.
    auto exists = [](const PString& p) { return IsFile(p); };
    const VolumeRole volume = VolumeRoleOf(path, exists);
    if (volume == VolumeRole::Later) return;
    if (volume == VolumeRole::First && (!Verify || SplitVolumesAfter(path, exists).empty())) return;
    found(path, index);
  };
  for (const WalkTarget& target : Targets)
    WalkFolder(target.Folder, target.Pattern, Recurse, visit, tooLong, entered);
}

// Walks as a conversion would and names what it would convert; nothing is
// written, no work folder made, no archiver run. Each line is printed as
// the walk finds the file, so a large tree costs no memory.
void ConverterApp::ListTargets() {
  std::vector<std::uint64_t> counts(TypeNames.size(), 0);
  WalkArchivesToConvert(
      [&](const PString& path, std::int32_t type) {
        ++counts[static_cast<std::size_t>(type)];
        console_.WriteLine("[" + path.str() + "] " +
                           TypeNames[static_cast<std::size_t>(type)].str());
      },
      [this](const std::string& path) { console_.WriteLine("path too long on [" + path + "]."); },
      [this](const PString& folderEntered) { NameJournals(folderEntered); });
  CheckInterrupt();
  std::uint64_t total = 0;
  for (std::size_t i = 1; i < counts.size(); ++i) {
    if (counts[i] == 0) continue;
    total += counts[i];
    console_.WriteLine(TypeNames[i].str() + ": " + std::to_string(counts[i]));
  }
  console_.WriteLine(std::to_string(total) + " to convert");
}

std::uint64_t ConverterApp::CountToConvert() {
  std::uint64_t total = 0;
  WalkArchivesToConvert([&](const PString&, std::int32_t) { ++total; });
  return total;
}

}  // namespace tulm
