// The reader of an ARJ's headers: every member it gives has a
// name the file holds, and it never reads outside the file.

#include <cstdint>
#include <string>
#include <string_view>

#include "archivers/arj_headers.h"
#include "listing_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tulm;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  Manifest manifest;
  const bool read = ParseArjHeaders(
      bytes.size(),
      [&](std::uint64_t offset, std::size_t count, std::string& out) {
        fuzz::Check(offset <= bytes.size() && count <= bytes.size() - offset,
                    "reads stay inside the file");
        out.assign(bytes.substr(static_cast<std::size_t>(offset), count));
        return true;
      },
      manifest);
  if (!read) return 0;
  fuzz::CheckNamesAreInText(manifest, bytes, [](std::string_view) { return true; });
  return 0;
}
