#pragma once

// The system's error numbers as the Errors the callers get, for the POSIX
// platform files; only they include this.

#include <cerrno>
#include <string>

#include "platform/platform.h"

namespace tulm::platform::detail {

// The kind an error number stands for. A missing folder on the way and a
// path too long for the system read as "not found".
inline ErrorKind KindOfErrno(int e) {
  switch (e) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
      return ErrorKind::NotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ENOTEMPTY:
    case EBUSY:
    case ETXTBSY:
      return ErrorKind::AccessDenied;
    case EEXIST:
    case ELOOP:
      return ErrorKind::Exists;
    case EXDEV:
      return ErrorKind::NotSameDevice;
    default:
      return ErrorKind::Other;
  }
}

// The system's words for an error number, as LastErrorText gives them.
std::string ErrnoText(int e);

inline Error ErrnoError(int e) {
  return Error{KindOfErrno(e), ErrnoText(e)};
}

// The failure of the call that has just failed.
inline Error LastError() {
  return ErrnoError(errno);
}

}  // namespace tulm::platform::detail
