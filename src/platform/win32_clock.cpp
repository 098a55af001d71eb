// Time in the Windows build: the clock, the local time zone's rules, and
// waiting.

#include "platform/win32_api.h"

#include <cstdint>

#include "platform/platform.h"
#include "platform/platform_common.h"
#include "platform/win32_file_info.h"

namespace tulm::platform {

namespace {

using detail::FromFiletime;
using detail::UnixSeconds;

}  // namespace

FileTime CurrentFileTime() {
  FILETIME now;
  GetSystemTimePreciseAsFileTime(&now);
  return FromFiletime(now);
}

// Goes through calendar fields because the zone conversion works on those, and it applies daylight
// saving by the given date, not today's. If any step fails, the input comes back unchanged.
std::int64_t LocalToUtc(std::int64_t localSeconds) {
  // Counts 100-nanosecond steps since 1601, so 0 becomes 116444736000000000, midnight on 1 January
  // 1970.
  const std::uint64_t ticks =
      static_cast<std::uint64_t>(localSeconds * 10000000LL + 116444736000000000LL);
  FILETIME asLocal, utc;
  asLocal.dwLowDateTime = static_cast<DWORD>(ticks);
  asLocal.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  SYSTEMTIME local, system;
  if (!FileTimeToSystemTime(&asLocal, &local) ||
      !TzSpecificLocalTimeToSystemTime(nullptr, &local, &system) ||
      !SystemTimeToFileTime(&system, &utc))
    return localSeconds;
  return UnixSeconds(utc);
}

DateTime Now() {
  // A pinned time replaces the system clock here, but CurrentFileTime does not consult it.
  if (PinnedClock()) return *PinnedClock();
  SYSTEMTIME st;
  GetLocalTime(&st);
  DateTime dt;
  dt.year = st.wYear;
  dt.month = st.wMonth;
  dt.day = st.wDay;
  dt.dayOfWeek = st.wDayOfWeek;
  dt.hour = st.wHour;
  dt.minute = st.wMinute;
  // A leap second reported as 60 is held at 59.
  dt.second = st.wSecond > 59 ? 59 : st.wSecond;
  // Truncates, so 987 ms gives 98 and the value stays below 100.
  dt.hundredths = static_cast<std::uint16_t>(st.wMilliseconds / 10);
  return dt;
}

void Delay(unsigned milliseconds) {
  // In short steps, so Ctrl-C ends the wait.
  while (milliseconds > 0 && InterruptSignal() == 0) {
    // Never more than what remains, so the unsigned count cannot wrap: 120 runs as 50, 50, 20.
    unsigned step = milliseconds < 50 ? milliseconds : 50;
    Sleep(step);
    milliseconds -= step;
  }
}

}  // namespace tulm::platform
