// 7-Zip's technical listing: every member the reader gives has a name the
// listing holds, and a listing read once reads the same again.

#include <cstdint>
#include <string_view>

#include "archivers/manifest.h"
#include "listing_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tulm;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  Manifest manifest;
  if (!ParseSevenZipListing(text, manifest)) return 0;
  fuzz::CheckNamesAreInText(manifest, text, [](std::string_view) { return true; });
  for (const Member& member : manifest.members) {
    fuzz::Check(member.kind == Member::Kind::File || member.sumKind == ChecksumKind::None,
                "only files have checksums");
  }
  Manifest again;
  fuzz::Check(ParseSevenZipListing(text, again) && again.members.size() == manifest.members.size(),
              "the same listing reads the same");
  return 0;
}
