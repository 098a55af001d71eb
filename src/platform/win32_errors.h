#pragma once

// The system's error numbers as the Errors the callers get, for the Windows
// platform files; only they include this.

#include <string>

#include "platform/platform.h"
#include "platform/win32_api.h"

namespace tulm::platform::detail {

inline ErrorKind KindOfSystemError(DWORD e) {
  switch (e) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_DIRECTORY:
      return ErrorKind::NotFound;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
    case ERROR_DIR_NOT_EMPTY:
    case ERROR_CURRENT_DIRECTORY:
      return ErrorKind::AccessDenied;
    case ERROR_NOT_SAME_DEVICE:
      return ErrorKind::NotSameDevice;
    case ERROR_NO_MORE_FILES:
      return ErrorKind::NoMoreEntries;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return ErrorKind::Exists;
    default:
      return ErrorKind::Other;
  }
}

// The system's words for an error number, as LastErrorText gives them;
// the number itself where the system has no words for it.
std::string SystemErrorText(DWORD e);

inline Error SystemError(DWORD e) {
  return Error{KindOfSystemError(e), SystemErrorText(e)};
}

// The failure of the call that has just failed.
inline Error LastError() {
  return SystemError(GetLastError());
}

}  // namespace tulm::platform::detail
