#pragma once

#include "types/pstring.h"
#include "types/result.h"

namespace tulm {

// True when the path names an existing entry that is not a folder.
bool IsFile(const PString& path);
// True when the path names an existing folder.
bool IsFolder(const PString& path);
// True when the path's folder lists an entry spelled exactly as the path's
// last part. On a file system that ignores case, another spelling of an
// existing name opens that file but is not listed.
bool ListedAs(const PString& path);
// Creates every missing folder of the path's folder part (the part before
// the last separator); fails unless all of them exist at the end.
Status MakeFolderPath(const PString& path);
// Removes a folder with its files (and, with recurse, its subfolders). A
// symbolic link is removed itself, never entered; read-only files and
// folders are made writable first, so a work folder goes whole.
void RemoveTree(const PString& path, bool recurse);
// Copies one file with its time and attributes. A source that cannot be
// opened leaves an existing destination untouched; a destination that is a
// symbolic link is replaced, never written through; a file is never copied
// onto itself. Ok when the destination holds the whole source.
Status CopyOneFile(const PString& source, const PString& dest, bool append);
// Moves one file. A rename replaces the destination atomically and never
// deletes first; a read-only destination is not replaced; across file
// systems the file is copied to a temporary name in the destination
// folder, checked, renamed into place, and only then is the source erased.
// Ok when the file stands under its new name.
Status MoveOneFile(const PString& source, const PString& dest);
// Deletes one file (a symbolic link itself); a read-only file is refused.
// The caller decides what a file that stays means.
Status EraseByName(const PString& path);

}  // namespace tulm
