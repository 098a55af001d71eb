#pragma once

#include "types/pstring.h"

namespace tulm {

// Eight lower-case hex digits from the clock and the generator.
PString TimeStampName();
// Eight hex digits + ".tmp" + separator, naming no existing folder in
// folder (which ends with a separator or is empty); not prefixed.
PString TempFolderName(const PString& folder);
// folder + eight hex digits + ".tmp", naming no existing file; the folder
// is created when missing. "" when that path would not fit in 255
// characters (TempFolderName then returns an unchecked name, so a caller
// must check that folder + name fits before using it).
PString TempFileName(const PString& folder);

}  // namespace tulm
