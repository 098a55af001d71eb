#pragma once

#include <memory>

#include "archivers/archiver_list.h"
#include "types/pstring.h"

namespace tulm {

// One archive type per section of the definitions file, in file order (the
// first section is the target type); a missing key gives an empty value.
std::unique_ptr<ArchiverList> ReadArchiverList(const PString& fileName);

}  // namespace tulm
