#pragma once

// What Windows tells of a file, in the terms the callers know: attributes
// and times. Shared by the Windows platform files; only they include this.

#include <cstdint>

#include "platform/platform.h"
#include "platform/win32_api.h"

namespace tulm::platform::detail {

inline bool IsLinkAttr(DWORD attr) {
  return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// The attribute byte the callers know; a link is reported as a file.
inline std::uint8_t AttrByte(DWORD attr, bool asLink) {
  std::uint8_t out = static_cast<std::uint8_t>(attr & (kAttrReadOnly | kAttrHidden | kAttrSystem));
  if (asLink) return static_cast<std::uint8_t>((out & ~kAttrReadOnly) | kAttrArchive);
  if (attr & FILE_ATTRIBUTE_DIRECTORY)
    out |= kAttrFolder;
  else
    out |= kAttrArchive;
  return out;
}

// 100-nanosecond steps since 1601 against seconds since 1970.
constexpr std::int64_t kEpochSteps = 116444736000000000LL;

inline FileTime FromFiletime(const FILETIME& ft) {
  std::int64_t steps =
      (static_cast<std::int64_t>(ft.dwHighDateTime) << 32 | ft.dwLowDateTime) - kEpochSteps;
  std::int64_t sec = steps / 10000000;
  std::int64_t rest = steps % 10000000;
  if (rest < 0) {
    rest += 10000000;
    --sec;
  }
  return FileTime{sec, rest * 100};
}

inline FILETIME ToFiletime(const FileTime& t) {
  std::int64_t steps = t.sec * 10000000 + t.nsec / 100 + kEpochSteps;
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(steps & 0xFFFFFFFF);
  ft.dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(steps) >> 32);
  return ft;
}

// Whole seconds since 1970 of a FILETIME taken as UTC.
inline std::int64_t UnixSeconds(const FILETIME& ft) {
  const std::uint64_t ticks =
      static_cast<std::uint64_t>(ft.dwHighDateTime) << 32 | ft.dwLowDateTime;
  return (static_cast<std::int64_t>(ticks) - 116444736000000000LL) / 10000000LL;
}

}  // namespace tulm::platform::detail
