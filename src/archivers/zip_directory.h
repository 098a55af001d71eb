#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "archivers/manifest.h"
#include "types/pstring.h"

namespace tulm {

// Reads count bytes at offset of a file into out; false when they are not
// all there.
using ReadAt = std::function<bool(std::uint64_t offset, std::size_t count, std::string& out)>;

// A reader of an archive's own structure, given the file's size and its
// bytes.
using ArchiveParser = bool (*)(std::uint64_t fileSize, const ReadAt& read, Manifest& manifest);

// Opens the file read-only and parses it with parse; false when it cannot
// be read or parse says no.
[[nodiscard]] bool ParseArchiveFile(const PString& path, ArchiveParser parse, Manifest& manifest);

// The members of a ZIP file as its central directory gives them: names as
// stored, sizes (ZIP64 too), CRC-32, times (the UTC time of the extended
// timestamp where there is one, else the DOS time), and for members made
// on Unix their kind and permission bits. False for a file whose end of
// central directory, or whose directory, is not sound: such a file is no
// listing to trust.
[[nodiscard]] bool ParseZipDirectory(std::uint64_t fileSize, const ReadAt& read,
                                     Manifest& manifest);

// The same, reading the file itself.
[[nodiscard]] bool ReadZipDirectory(const PString& path, Manifest& manifest);

}  // namespace tulm
