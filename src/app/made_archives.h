#pragma once

#include <set>

#include "platform/platform.h"
#include "types/pstring.h"

namespace tulm {

// The archives this run made in the current folder. Each one's source is
// gone, so it may be the only copy of what that held: it must never be
// taken for a new source or replaced, under whatever name it is met.
class MadeArchives {
 public:
  // Remembers the file now standing at path.
  void Insert(const PString& path);
  // True when path leads to one of the files made: the same name, the same
  // device and inode, or another spelling of a made name that the folder
  // does not list itself (a file system that ignores case, where a FUSE
  // mount may give each spelling its own inode number).
  bool Contains(const PString& path) const;
  void clear();
  bool empty() const { return names_.empty(); }

 private:
  std::set<platform::FileId> ids_;
  std::set<PString> names_;
  std::set<PString> upperNames_;
};

}  // namespace tulm
