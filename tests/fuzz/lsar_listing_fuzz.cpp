// lsar's JSON listing: every member the reader gives has a name the
// listing holds (as it is, where JSON needs no escape for it).

#include <cstdint>
#include <string_view>

#include "archivers/manifest.h"
#include "listing_fuzz.h"

namespace {

// Printable ASCII that JSON writes as it is; a resource fork's ".rsrc" is
// the reader's own.
bool Plain(std::string_view part) {
  for (char c : part) {
    if (c < 0x20 || c > 0x7E || c == '"' || c == '\\') return false;
  }
  return part.size() < 5 || part.substr(part.size() - 5) != ".rsrc";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tulm;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  Manifest manifest;
  if (!ParseLsarListing(text, manifest)) return 0;
  fuzz::CheckNamesAreInText(manifest, text, Plain);
  fuzz::Check(manifest.members.size() <= text.size() / 8, "no more members than the text can hold");
  return 0;
}
