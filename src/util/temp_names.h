#pragma once

#include <string>

#include "types/pstring.h"

namespace tulm {

// Eight lower-case hex digits from the clock and the generator.
PString TimeStampName();
// Eight hex digits + ".tmp" + separator, naming no existing folder in
// folder (which ends with a separator or is empty); not prefixed.
PString TempFolderName(const PString& folder);
// folder + eight hex digits + "." + extension, naming no existing entry;
// the folder is created when missing. "" when that path would not fit in
// 255 characters (TempFolderName then returns an unchecked name, so a
// caller must check that folder + name fits before using it).
PString TempFileName(const PString& folder, const PString& extension = "tmp");
// Why no work folder could be made: the last path tried (without a
// separator) and the system's words for what went wrong.
struct WorkFolderFailure {
  PString path;
  std::string reason;
};
// Creates a new work folder in folder (which ends with a separator) and
// returns its path with a separator; "" when none could be made, and then
// failure (when given) says why. The creation itself is the check, so two
// runs never share a work folder: a name taken meanwhile makes it take the
// next one.
PString MakeWorkFolder(const PString& folder, WorkFolderFailure* failure = nullptr);
// True for a name such as a work folder has: eight hexadecimal digits and
// ".tmp", in either case.
bool IsWorkFolderName(const PString& name);

}  // namespace tulm
