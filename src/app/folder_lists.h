#pragma once

#include <utility>
#include <vector>

#include "app/converter_app.h"
#include "config/description_list.h"
#include "config/object_list.h"
#include "util/pstring.h"

namespace tulm {

// The continuation prefix of every description file the driver keeps.
inline constexpr const char* kContinuationPrefix = " >";

// The description file that the FileList name stands for in folder (which
// ends with a separator): folder + name when that is a file; where file
// names are case sensitive, else the one file of that folder whose name
// differs from it only in case. A symbolic link is never taken. "" when
// there is none.
PString FindListFile(const PString& folder, const PString& name);

// Replaces lists with one list per name, in the names' order, each loaded
// from its file in folder when there is one.
void LoadDescriptionLists(const SortedStringList& names, const PString& folder,
                          ObjectList<DescriptionList>& lists);
// Gives the entries of the file oldPath, in every list, the name of newPath.
void RenameDescriptions(const ObjectList<DescriptionList>& lists, const PString& oldPath,
                        const PString& newPath);
// Writes every list back to the file it was loaded from, if that still
// exists; a list that had no file is not written, so no file is created.
void SaveDescriptionLists(const ObjectList<DescriptionList>& lists);

// Old and new path of each archive renamed in a folder, in the order done.
using RenameLog = std::vector<std::pair<PString, PString>>;

// Writes back the files of the lists, each read again under its lock and
// given the renames, so that what another program changed in the file since
// it was loaded stays. A file that is gone is not written.
void SaveDescriptionLists(const ObjectList<DescriptionList>& lists, const RenameLog& renames);

}  // namespace tulm
