#pragma once

// The system's error numbers in the codes the callers know, for the POSIX
// platform files; only they include this.

#include <cerrno>

#include "platform/platform.h"

namespace tulm::platform::detail {

// The system's error numbers in the codes the callers know. A missing
// folder on the way reads as "path not found", as on the systems the
// program comes from.
inline int FromErrno(int e) {
  switch (e) {
    case 0:
      return kOk;
    case ENOENT:
      return kErrFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
      return kErrPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ENOTEMPTY:
    case EBUSY:
    case ETXTBSY:
      return kErrAccessDenied;
    case EEXIST:
    case ELOOP:
      return kErrExists;
    case EXDEV:
      return kErrNotSameDevice;
    default:
      return kErrOther;
  }
}

inline int LastError() {
  return FromErrno(errno);
}

// A folder operation that misses the folder reports "path not found".
inline int FolderError() {
  int code = LastError();
  return code == kErrFileNotFound ? kErrPathNotFound : code;
}

}  // namespace tulm::platform::detail
