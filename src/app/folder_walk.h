#pragma once

#include <functional>
#include <string>

#include "types/pstring.h"

namespace tulm {

// Hands visit every file of folder (which ends with a separator) whose name
// matches pattern, hidden ones too, in the order the folder lists them;
// then, with recurse, walks each subfolder whose name does not begin with
// "." the same way, depth first. A symbolic link is passed over, whatever it
// points to: in a work folder it may lead anywhere, and converting what it
// names would read that into the new archive; a work folder's journal is
// passed over too. A path that would not fit in
// a text is not handed on to visit but to tooLong (when given), whole: a
// file, or a folder whose contents cannot be reached.
//
// visit's second argument says the folder listing showed the file as a
// regular file (where the file system tells types in its listings); a name
// given whole, without wildcards, is always looked at again when opened.
// entered (when given) gets each folder that holds a work folder's journal,
// before any of its files.
// Whether a name holds "*" or "?", so that it is a pattern and not one
// file's name.
bool HasWildcards(const PString& name);

void WalkFolder(const PString& folder, const PString& pattern, bool recurse,
                const std::function<void(const PString& path, bool listedRegular)>& visit,
                const std::function<void(const std::string&)>& tooLong = {},
                const std::function<void(const PString& folder)>& entered = {});

}  // namespace tulm
