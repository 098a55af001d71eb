#pragma once

#include <cstdint>
#include <memory>

#include "archivers/archiver_def.h"
#include "types/heap_str.h"
#include "types/object_list.h"
#include "util/strings.h"

namespace tulm {

// The archive types in definitions-file order (index 0 is the target type)
// and the archive being worked on.
class ArchiverList {
 public:
  ArchiverList() = default;
  virtual ~ArchiverList() = default;

  void AddArchiver(const PString& extension, const PString& ident, const PString& extractCommand,
                   const PString& addCommand, const PString& testCommand,
                   const PString& listCommand = PString(),
                   ListFormat listFormat = ListFormat::Lines);
  // listedRegular: a folder listing has just shown the file as a regular
  // file; the identification right after may then open it without a look
  // at the name first (see platform::OpenMode::ReadListedFile).
  void SetArchive(const PString& name, bool listedRegular = false);
  // Index of the current archive's type (the last matching type wins), or
  // -1. The file is opened and read at most once.
  std::int32_t IdentifyArchive();
  // Index of the type of any file by the same rule, leaving the current
  // archive as it is; -1 for none. Sets Unreadable for that file.
  std::int32_t TypeOf(const PString& name, bool listedRegular = false);
  ArchiverResult ExtractArchive(const PString& folder);
  // Packs the folder into a new temporary archive of the first type, which
  // becomes the current archive, of that type whatever its bytes look like.
  ArchiverResult PackArchive(const PString& folder);
  ArchiverResult TestArchive();
  // Lists the current archive with the list template of its type.
  ArchiverResult ListArchive(Manifest& manifest);
  // Whether the current archive's type can be listed: it has a list
  // template, or this program reads it itself.
  bool CanList();
  // The time limit of every type's commands, in seconds (0: none).
  void SetTimeLimit(std::uint32_t seconds);
  // Where every type's commands are started, from now on and for the
  // types added later.
  void SetRunner(CommandRunner& runner);
  // A list of the same types, with no archive set: another thread can work
  // on an archive of its own with it.
  std::unique_ptr<ArchiverList> CopyTypes() const;

  ObjectList<ArchiverDef> Items{16};
  HeapStr ArchiveName;
  std::int32_t CurrentIndex = -1;
  // Set by IdentifyArchive when the file exists but could not be read, so
  // its type could not be told.
  bool Unreadable = false;

 private:
  // What to read of a file to answer every type at once; made again when
  // the number of types has changed since.
  const ProbePlan& Plan();

  CommandRunner* runner_ = &PlatformRunner();

  ProbePlan plan_;
  std::int32_t planCount_ = 0;
  // What SetArchive was told, good for the one identification after it:
  // the older the listing, the likelier the entry has changed since.
  bool listedRegular_ = false;
};

}  // namespace tulm
