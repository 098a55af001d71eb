#include "util/temp_names.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "platform/platform.h"
#include "util/file_system.h"
#include "util/random.h"
#include "util/strings.h"

namespace tulm {

namespace {

constexpr const char* kTempExt = ".tmp";
constexpr std::size_t kStampLength = 8;

// True when prefix + a stamp name of `extra` characters still fits a
// PString; a cut path would name some other entry.
bool Fits(const PString& prefix, std::size_t extra) {
  return prefix.size() + extra <= PString::kMax;
}

}  // namespace

PString TimeStampName() {
  platform::DateTime t = platform::Now();
  // Every month counts as 30 days and every year as 365: the value only has
  // to move on from moment to moment. All of it wraps modulo 2^32.
  std::uint32_t v = std::uint32_t{t.year} * 365u * 24u * 60u * 60u +
                    std::uint32_t{t.month} * 30u * 24u * 60u * 60u +
                    std::uint32_t{t.day} * 24u * 60u * 60u + std::uint32_t{t.hour} * 60u * 60u +
                    std::uint32_t{t.minute} * 60u + std::uint32_t{t.second};
  v = (v << 7) | (std::uint32_t{t.hundredths} & 0x7Fu);
  v += Random(65535);

  char digits[kStampLength];
  for (std::size_t i = kStampLength; i > 0; --i) {
    digits[i - 1] = "0123456789abcdef"[v & 0xFu];
    v >>= 4;
  }
  return PString(std::string_view(digits, kStampLength));
}

PString TempFolderName(const PString& folder) {
  PString name;
  do {
    name = TimeStampName() + kTempExt;
    // When the whole path cannot be written, there is nothing to ask the file
    // system about; the caller's own length check refuses the path.
  } while (Fits(folder, name.size()) && IsFolder(folder + name));
  return name + platform::PathSeparator();
}

PString TempFileName(const PString& folder, const PString& extension) {
  // A folder that cannot be made shows when the caller creates the file.
  (void)MakeFolderPath(folder);
  // The name checked is the very name the caller will create.
  const PString ext = "." + extension;
  if (!Fits(folder, kStampLength + ext.size())) return PString();
  PString path;
  do {
    path = folder + TimeStampName() + ext;
  } while (IsFile(path) || IsFolder(path));
  return path;
}

PString MakeWorkFolder(const PString& folder, WorkFolderFailure* failure) {
  // Enough tries for any number of runs at once; a folder that refuses
  // them all is not writable at all.
  constexpr int kTries = 1000;
  WorkFolderFailure last{WithoutBackslash(folder), "path too long"};
  if (Fits(folder, kStampLength + 5)) {
    for (int i = 0; i < kTries; ++i) {
      const PString path = folder + TempFolderName(folder);
      Status made = platform::MakeFolder(WithoutBackslash(path));
      if (made.ok()) return path;
      last = {WithoutBackslash(path), made.error().message};
      if (made.kind() != ErrorKind::Exists) break;
    }
  }
  if (failure) *failure = last;
  return PString();
}

bool IsWorkFolderName(const PString& name) {
  constexpr std::string_view kHex = "0123456789abcdefABCDEF";
  if (name.size() != kStampLength + 4) return false;
  std::string_view text = name.view();
  return text.substr(0, kStampLength).find_first_not_of(kHex) == std::string_view::npos &&
         platform::SameNameIgnoringCase(text.substr(kStampLength), ".tmp");
}

}  // namespace tulm
