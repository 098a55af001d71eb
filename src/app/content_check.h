#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "archivers/archiver_def.h"
#include "types/pstring.h"

namespace tulm {

// What a work folder holds, as an archive's listing is compared with it.
struct FolderSurvey {
  std::uint64_t files = 0;          // regular files, one per name
  std::uint64_t bytes = 0;          // their sizes, one per name
  std::uint64_t distinctBytes = 0;  // their sizes, hard links of one file counted once
  std::set<std::string> links;      // symbolic links, relative to the folder
  std::string special;              // the first FIFO, socket or device node met
  bool complete = true;             // false when part of the folder could not be read
};

// Walks the folder without following links. Every folder in it gets owner
// read, write and search first, so that no later step (the nested run,
// packing) skips what its owner could not read: this program made them.
FolderSurvey SurveyWorkFolder(const PString& folder);

// "" when the listing matches the folder: as many regular files, as many
// bytes (a listing may count a hard link's bytes once or for every name),
// and no symbolic link where the listing names a regular file. Otherwise
// what differs, for the mistake line; what names the folder's side there
// ("unpacked", "to pack").
std::string CompareContents(const Listing& listing, const FolderSurvey& survey,
                            std::string_view what);

}  // namespace tulm
