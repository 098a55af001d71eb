#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "archivers/manifest.h"
#include "platform/platform.h"
#include "types/pstring.h"

namespace tulm {

// One entry of a work folder, as it is compared with an archive's member.
struct FolderEntry {
  std::string path;  // relative to the folder, "/"-separated
  Member::Kind kind = Member::Kind::File;
  std::uint64_t size = 0;
  std::int64_t utcTime = 0;
  std::int64_t localTime = 0;
  bool hasMode = false;
  std::uint32_t mode = 0;  // as unpacked
  // This program gave the owner read, which the file lacked.
  bool grantedRead = false;
  // The checksums of the bytes read, where the survey was asked for them.
  std::uint32_t crc32 = 0;
  std::uint32_t crc16 = 0;
  // Another name in the folder is the same file (a hard link).
  bool shared = false;
};

// What a work folder holds.
struct FolderSurvey {
  std::vector<FolderEntry> entries;  // files, folders and links, in walk order
  bool crc32 = false;                // whether the entries' checksums were computed
  bool crc16 = false;
  std::string special;   // the first FIFO, socket or device node met
  bool complete = true;  // false when part of the folder could not be read
  // The folders the source's listing gives a time, with that time in UTC:
  // unpacking into them set their times to the conversion's.
  std::vector<std::pair<std::string, std::int64_t>> folderTimes;
};

// Walks the folder without following links, reading every regular file
// for the checksums asked for. Every folder in it gets owner read, write
// and search first, and every file owner read, so that no later step (the
// nested run, packing) skips what its owner could not read: this program
// made them.
FolderSurvey SurveyWorkFolder(const PString& folder, bool crc32 = false, bool crc16 = false);

// "" when the listing matches the folder member by member: the same names
// byte for byte, kinds, sizes, checksums and modes where both sides give
// them, and times to the listing's precision. Otherwise the first
// difference, for the mistake line; what names the folder's side there
// ("unpacked", "to pack").
std::string CompareContents(const Manifest& listing, const FolderSurvey& survey,
                            std::string_view what);

// "2001-02-03 04:05:06" of a count of seconds since 1970-01-01, as a
// difference in a member's time is told.
std::string TimeText(std::int64_t seconds);

}  // namespace tulm
