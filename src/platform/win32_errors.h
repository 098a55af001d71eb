#pragma once

// The system's error numbers in the codes the callers know, for the Windows
// platform files; only they include this.

#include "platform/platform.h"
#include "platform/win32_api.h"

namespace tulm::platform::detail {

inline int FromSystemError(DWORD e) {
  switch (e) {
    case ERROR_SUCCESS:
      return kOk;
    case ERROR_FILE_NOT_FOUND:
      return kErrFileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_DIRECTORY:
      return kErrPathNotFound;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
    case ERROR_DIR_NOT_EMPTY:
    case ERROR_CURRENT_DIRECTORY:
      return kErrAccessDenied;
    case ERROR_NOT_SAME_DEVICE:
      return kErrNotSameDevice;
    case ERROR_NO_MORE_FILES:
      return kErrNoMoreFiles;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return kErrExists;
    default:
      return kErrOther;
  }
}

inline int LastError() {
  return FromSystemError(GetLastError());
}

// A folder operation that misses the folder reports "path not found".
inline int FolderError() {
  int code = LastError();
  return code == kErrFileNotFound ? kErrPathNotFound : code;
}

}  // namespace tulm::platform::detail
