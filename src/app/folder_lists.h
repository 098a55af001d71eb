#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "app/console.h"
#include "app/converter_app.h"
#include "config/description_list.h"
#include "types/object_list.h"
#include "types/pstring.h"
#include "types/result.h"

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
// from its file in folder when there is one, its names written in codePage
// (0: none).
void LoadDescriptionLists(const SortedStringList& names, const PString& folder,
                          ObjectList<DescriptionList>& lists, int codePage = 0);
// Gives the entries of the file oldPath, in every list, the name of newPath.
// Where newPath had an entry of its own (a file the conversion replaced),
// that one goes: it described a file that is no more. True when any list
// changed.
bool RenameDescriptions(const ObjectList<DescriptionList>& lists, const PString& oldPath,
                        const PString& newPath);
// The file of the first list that could not be read whole and names the
// archive at path (or whose names are not known at all); "" when none.
// Converting that archive would leave such a list naming a file that is
// gone, as the list cannot be written back.
PString ListThatCannotBeKept(const ObjectList<DescriptionList>& lists, const PString& path);
// Old and new path of each archive renamed in a folder, in the order done.
using RenameLog = std::vector<std::pair<PString, PString>>;

// Writes every list (only the changed ones with changedOnly) back to the
// file it was loaded from, if that still exists; a list that had no file is
// not written, so no file is created. A changed list that cannot be written
// back, because it could not hold all of its file or the write failed, is
// told on console once per list: "description file not written back
// [path]". Fails (Unwritable, naming the first such file) when a write
// failed. With renames, each file is locked, read again and given the
// renames before it is written, so what another program changed in it
// since it was loaded stays. tempStem names the new files (see
// DescriptionList::WriteNewFile). told, when given, counts the lists told
// so by this call.
Status SaveDescriptionLists(Console& console, const ObjectList<DescriptionList>& lists,
                            bool changedOnly, const RenameLog* renames = nullptr,
                            const PString& tempStem = PString(), std::uint64_t* told = nullptr);

}  // namespace tulm
