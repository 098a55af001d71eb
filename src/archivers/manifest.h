#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tulm {

// What a type's list template prints, and so how its output is read.
enum class ListFormat : std::uint8_t {
  Lines,        // "size name" lines, regular files only
  SevenZipSlt,  // 7-Zip's technical listing ("l -slt")
  LsarJson,     // lsar's JSON ("-j")
  // No command: this program reads the archive itself, the ZIP's central
  // directory or the ARJ's headers.
  ZipDirectory,
  ArjHeaders,
};

// False for a name that is none of "lines", "7z-slt", "lsar-json", "zip"
// and "arj".
[[nodiscard]] bool ParseListFormat(std::string_view text, ListFormat& format);

// Whether this program reads archives of that format itself, with no list
// command.
inline bool ListedInProcess(ListFormat format) {
  return format == ListFormat::ZipDirectory || format == ListFormat::ArjHeaders;
}

enum class ChecksumKind : std::uint8_t { None, Crc32, Crc16 };

// How a member's time is counted: seconds since 1970-01-01 00:00:00 on
// the local clock (as DOS-era formats store them and most listers print
// them) or in UTC.
enum class TimeBase : std::uint8_t { None, Local, Utc };

// One member of an archive or one entry of a folder.
struct Member {
  enum class Kind : std::uint8_t { File, Folder, Link };
  // "/"-separated, without empty or "." parts.
  std::string path;
  Kind kind = Kind::File;
  bool hasSize = true;
  std::uint64_t size = 0;
  TimeBase timeBase = TimeBase::None;
  std::int64_t time = 0;
  ChecksumKind sumKind = ChecksumKind::None;
  std::uint32_t sum = 0;
  bool hasMode = false;
  std::uint32_t mode = 0;  // the Unix permission bits
};

// What a listing says an archive holds.
struct Manifest {
  std::vector<Member> members;
  // Whether the listing names folders and links at all; a "lines" listing
  // gives regular files only.
  bool listsFolders = false;
  bool listsLinks = false;
  // Seconds within which a listed time counts as equal: 2 for DOS times.
  std::int64_t timePrecision = 1;
  // Bytes the lister saw past the archive's end, -1 when it does not say.
  std::int64_t tailBytes = -1;
  // The first warning the lister gave about the archive itself, "" for none.
  std::string warning;
  // The volumes the lister read the archive from, -1 when it does not say.
  std::int64_t volumes = -1;
};

// A member name as this program compares it: "\" and "/" are one, and
// empty and "." parts (as in "./a//b/") say nothing of the member.
std::string MemberPath(std::string_view name);

// Seconds since 1970-01-01 00:00:00 of a civil date and time (proleptic
// Gregorian calendar, no leap seconds).
std::int64_t CivilSeconds(int year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                          unsigned second);

// Each reads one listing format; false when the text is not such a listing
// (it is then no listing to trust). A reader only ever gives members whose
// names the text holds.
[[nodiscard]] bool ParseLinesListing(std::string_view text, Manifest& manifest);
[[nodiscard]] bool ParseSevenZipListing(std::string_view text, Manifest& manifest);
[[nodiscard]] bool ParseLsarListing(std::string_view text, Manifest& manifest);
[[nodiscard]] bool ParseListing(ListFormat format, std::string_view text, Manifest& manifest);

}  // namespace tulm
