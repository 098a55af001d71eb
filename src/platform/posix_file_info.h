#pragma once

// What the POSIX file system tells of an entry, in the terms the callers
// know; shared by the POSIX files and folders code, only they include this.

#include <sys/stat.h>

#include <cstdint>
#include <string_view>

#include "platform/platform.h"

namespace tulm::platform::detail {

inline bool OwnerWritable(mode_t mode) {
  return (mode & S_IWUSR) != 0;
}

inline bool IsDotName(std::string_view name) {
  return name == "." || name == "..";
}

inline bool IsHiddenName(std::string_view name) {
  return !name.empty() && name.front() == '.' && !IsDotName(name);
}

inline std::uint8_t AttributesOf(const struct stat& st, std::string_view name) {
  std::uint8_t attr = 0;
  if (S_ISDIR(st.st_mode))
    attr |= kAttrFolder;
  else
    attr |= kAttrArchive;
  // A link's own mode is always 0777: never read-only.
  if (!S_ISLNK(st.st_mode) && !OwnerWritable(st.st_mode)) attr |= kAttrReadOnly;
  if (IsHiddenName(name)) attr |= kAttrHidden;
  return attr;
}

// A FIFO, socket or device node: opening one may block or act on a device.
inline bool IsSpecial(mode_t mode) {
  return S_ISFIFO(mode) || S_ISSOCK(mode) || S_ISCHR(mode) || S_ISBLK(mode);
}

inline FileTime TimeOf(const struct stat& st) {
  return FileTime{static_cast<std::int64_t>(st.st_mtim.tv_sec),
                  static_cast<std::int64_t>(st.st_mtim.tv_nsec)};
}

}  // namespace tulm::platform::detail
