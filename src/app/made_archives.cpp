/*
 * Remembers each made archive by exact name, uppercase name and file identity, so that it is
 * recognised under another spelling or path.
 */
#include "app/made_archives.h"

#include "util/file_system.h"
#include "util/strings.h"

namespace tulm {

void MadeArchives::Insert(const PString& path) {
  names_.insert(path);
  upperNames_.insert(UpperName(path));
  platform::FileId id;
  // Without an identity the file is still known by its two names.
  if (platform::GetFileId(path, false, id)) ids_.insert(id);
}

bool MadeArchives::Contains(const PString& path) const {
  if (names_.contains(path)) return true;
  platform::FileId id;
  if (!ids_.empty() && platform::GetFileId(path, false, id) && ids_.contains(id)) return true;
  return upperNames_.contains(UpperName(path)) && IsFile(path) && !ListedAs(path);
}

void MadeArchives::clear() {
  ids_.clear();
  names_.clear();
  upperNames_.clear();
}

}  // namespace tulm
