#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "types/pstring.h"

namespace tulm {

// The parameter text that runs this program on the contents of a work
// folder: the program (its whole path, never a cut one), the given parameters, the nested run's
// marker naming the file for its report, and the work folder's "*.*", each quoted for the
// interpreter where needed, so the shell neither splits a name nor expands the mask.
std::string NestedRunCommand(std::string_view program, const std::vector<PString>& parameters,
                             const PString& workFolder, const PString& report);

// Expands " /C " + a scan command with @Folder defined as the work folder
// (quoted where needed). False when the whole command would not fit; it must
// not be run then.
[[nodiscard]] bool ExpandScanCommand(const PString& scanCommand, const PString& workFolder,
                                     PString& command);

}  // namespace tulm
