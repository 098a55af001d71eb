// Time in the POSIX build: the clock, the local time zone's rules, and
// waiting.

#include <time.h>

#include <cerrno>
#include <cstdint>

#include "platform/platform.h"
#include "platform/platform_common.h"

namespace tulm::platform {

FileTime CurrentFileTime() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return FileTime{static_cast<std::int64_t>(ts.tv_sec), static_cast<std::int64_t>(ts.tv_nsec)};
}

std::int64_t LocalToUtc(std::int64_t localSeconds) {
  // The local clock's fields, as if it were UTC, given to mktime.
  const time_t asUtc = static_cast<time_t>(localSeconds);
  struct tm fields;
  if (!gmtime_r(&asUtc, &fields)) return localSeconds;
  fields.tm_isdst = -1;
  const time_t utc = mktime(&fields);
  return utc == static_cast<time_t>(-1) ? localSeconds : static_cast<std::int64_t>(utc);
}

DateTime Now() {
  if (PinnedClock()) return *PinnedClock();
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  struct tm tm;
  localtime_r(&ts.tv_sec, &tm);
  DateTime dt;
  dt.year = static_cast<std::uint16_t>(tm.tm_year + 1900);
  dt.month = static_cast<std::uint16_t>(tm.tm_mon + 1);
  dt.day = static_cast<std::uint16_t>(tm.tm_mday);
  dt.dayOfWeek = static_cast<std::uint16_t>(tm.tm_wday);
  dt.hour = static_cast<std::uint16_t>(tm.tm_hour);
  dt.minute = static_cast<std::uint16_t>(tm.tm_min);
  // A leap second still reads as 59, as the systems the program comes from
  // never show 60.
  dt.second = static_cast<std::uint16_t>(tm.tm_sec > 59 ? 59 : tm.tm_sec);
  dt.hundredths = static_cast<std::uint16_t>(ts.tv_nsec / 10000000);
  return dt;
}

void Delay(unsigned milliseconds) {
  struct timespec left;
  left.tv_sec = static_cast<time_t>(milliseconds / 1000);
  left.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
  while (nanosleep(&left, &left) != 0) {
    if (errno != EINTR || InterruptSignal() != 0) return;
  }
}

}  // namespace tulm::platform
