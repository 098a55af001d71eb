#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archivers/archiver_list.h"
#include "types/pstring.h"

namespace tulm {

// What reading the definitions file met besides the types.
struct DefinitionsReport {
  bool unreadable = false;  // the file could not be opened
  // Lines left out, in file order: lines that did not fit in 255
  // characters, text before the first header, and an extension or ident
  // with a second equals sign.
  std::vector<std::int32_t> wrongLines;
  // The first section lost a line, so the target type is not what the
  // file defines.
  bool targetDamaged = false;
  // The first listformat value that names no known format, "" for none.
  std::string unknownListFormat;
  // The target type has no add command: nothing could ever be converted.
  bool targetCannotPack = false;
  // No section has the name asked for as the target type.
  bool targetUnknown = false;
};

// One archive type per section of the definitions file, in file order (the
// first section is the target type); a missing key gives an empty value. A
// section that lost a line, or whose extension or ident holds an equals
// sign (neither can: it is a line gone wrong), is left out: without its
// ident, say, it would take every file of its extension. With sectionNames, the name of each
// type's section is added to it, in that order. With targetName, the
// section of that name (in any case) is the target type instead of the
// first, and the others follow in file order.
[[nodiscard]] std::unique_ptr<ArchiverList> ReadArchiverList(
    const PString& fileName, DefinitionsReport& report,
    std::vector<PString>* sectionNames = nullptr, const std::string& targetName = "");

}  // namespace tulm
