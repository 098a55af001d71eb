#pragma once

#include <cstdint>

#include "archivers/manifest.h"
#include "archivers/zip_directory.h"
#include "types/pstring.h"

namespace tulm {

// The members of an ARJ archive as its headers give them: names as stored,
// sizes, CRC-32, the time (a Unix time in UTC for a member made on Unix,
// whose mode bits it also gives, else a DOS time on the local clock),
// folders; and the bytes after the end of the archive. False when a header
// is not sound (its own CRC-32 included), the archive ends early, or it
// goes on in another volume: such an archive is no listing to trust.
[[nodiscard]] bool ParseArjHeaders(std::uint64_t fileSize, const ReadAt& read, Manifest& manifest);

// The same, reading the file itself.
[[nodiscard]] bool ReadArjHeaders(const PString& path, Manifest& manifest);

}  // namespace tulm
