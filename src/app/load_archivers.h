#pragma once

#include <memory>
#include <vector>

#include "archivers/archiver_list.h"
#include "types/pstring.h"

namespace tulm {

// One archive type per section of the definitions file, in file order (the
// first section is the target type); a missing key gives an empty value.
// With sectionNames, the name of each section is added to it, in that order.
std::unique_ptr<ArchiverList> ReadArchiverList(const PString& fileName,
                                               std::vector<PString>* sectionNames = nullptr);

}  // namespace tulm
