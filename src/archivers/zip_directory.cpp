/*
 * Turns a ZIP's central directory into a Manifest without unpacking anything. ParseArchiveFile
 * opens the file and lends the parser a ReadAt callback, through which ParseZipDirectory does its
 * reading. FindDirectory first locates the directory from the file's tail, then the directory is
 * read whole and ReadEntry decodes one member per call, moving a shared offset forward. The entry
 * count, the entry lengths and the directory size must agree exactly, or the listing is refused.
 */
#include "archivers/zip_directory.h"

#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace tulm {

namespace {

// Signatures as U32 gives them, low byte first: 0x06054b50 is "PK" followed by the bytes 5 and 6.
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kEnd64Signature = 0x06064b50;
constexpr std::uint32_t kLocator64Signature = 0x07064b50;
constexpr std::uint32_t kEntrySignature = 0x02014b50;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kEntrySize = 46;
// The end record and the longest comment it may carry.
constexpr std::size_t kEndSearch = kEndSize + 0xFFFF;
// A directory larger than this is taken for a damaged size.
constexpr std::uint64_t kMaxDirectory = std::uint64_t{1} << 31;

// Little-endian, with no bounds check: the caller makes sure that at + 1 is inside b. Without the
// unsigned char step a byte of 0x80 or more would sign-extend and spoil the upper bits.
std::uint32_t U16(std::string_view b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8;
}

std::uint32_t U32(std::string_view b, std::size_t at) {
  return U16(b, at) | U16(b, at + 2) << 16;
}

std::uint64_t U64(std::string_view b, std::size_t at) {
  return std::uint64_t{U32(b, at)} | std::uint64_t{U32(b, at + 4)} << 32;
}

// Once FindDirectory returns true, offset + size lies within the file and size has room for that
// many entries.
struct Directory {
  std::uint64_t entries = 0;
  std::uint64_t size = 0;
  std::uint64_t offset = 0;
};

// Finds the end of central directory record (and its ZIP64 form where the
// 32-bit fields are full).
bool FindDirectory(std::uint64_t fileSize, const ReadAt& read, Directory& dir) {
  if (fileSize < kEndSize) return false;
  const std::size_t span =
      static_cast<std::size_t>(fileSize < kEndSearch ? fileSize : std::uint64_t{kEndSearch});
  std::string tail;
  if (!read(fileSize - span, span, tail) || tail.size() != span) return false;
  // The last record whose comment ends the file.
  for (std::size_t at = span - kEndSize + 1; at-- > 0;) {
    // The comment length must reach the end of the file exactly. With a span of 100 and a 10-byte
    // comment only position 68 fits (68 + 22 + 10), so a stray signature inside the comment is
    // normally passed over.
    if (U32(tail, at) != kEndSignature || at + kEndSize + U16(tail, at + 20) != span) continue;
    const std::string_view end(tail.data() + at, kEndSize);
    // One disk only: a split archive's other parts are not here.
    if (U16(end, 4) != 0 || U16(end, 6) != 0 || U16(end, 8) != U16(end, 10)) return false;
    dir.entries = U16(end, 10);
    dir.size = U32(end, 12);
    dir.offset = U32(end, 16);
    const std::uint64_t endAt = fileSize - span + at;
    if (dir.entries == 0xFFFF || dir.size == 0xFFFFFFFF || dir.offset == 0xFFFFFFFF) {
      std::string locator;
      // The locator sits directly before the end record; testing endAt first keeps the subtraction
      // from wrapping.
      if (endAt < 20 || !read(endAt - 20, 20, locator) || U32(locator, 0) != kLocator64Signature)
        return false;
      const std::uint64_t end64At = U64(locator, 8);
      std::string end64;
      if (end64At > endAt || !read(end64At, 56, end64) || U32(end64, 0) != kEnd64Signature)
        return false;
      dir.entries = U64(end64, 32);
      dir.size = U64(end64, 40);
      dir.offset = U64(end64, 48);
    }
    // The offset is checked before it is subtracted, so nothing wraps. Dividing by the entry size
    // bounds the count that is later reserved: 2 GiB allows at most 46684427 entries.
    return dir.size <= kMaxDirectory && dir.offset <= fileSize &&
           dir.size <= fileSize - dir.offset && dir.entries <= dir.size / kEntrySize;
  }
  return false;
}

// The DOS date and time as seconds on the local clock; false for fields
// no DOS time has.
bool DosSeconds(std::uint32_t date, std::uint32_t time, std::int64_t& seconds) {
  // Date 0x5821 gives day 1, month 1 and 1980 + 44, so 1 January 2024.
  const unsigned day = date & 31, month = (date >> 5) & 15, year = 1980 + (date >> 9);
  // Seconds are stored halved, so the stored values 30 and 31 become 60 and 62 and are refused
  // below.
  const unsigned second = (time & 31) * 2, minute = (time >> 5) & 63, hour = time >> 11;
  if (day == 0 || month == 0 || month > 12 || hour > 23 || minute > 59 || second > 59) return false;
  seconds = CivilSeconds(static_cast<int>(year), month, day, hour, minute, second);
  return true;
}

// Needs at to be no greater than dir.size(), which the length checks preserve from call to call.
bool ReadEntry(std::string_view dir, std::size_t& at, Member& member) {
  if (dir.size() - at < kEntrySize || U32(dir, at) != kEntrySignature) return false;
  const std::string_view e = dir.substr(at, kEntrySize);
  const std::size_t nameLength = U16(e, 28), extraLength = U16(e, 30), commentLength = U16(e, 32);
  if (dir.size() - at - kEntrySize < nameLength + extraLength + commentLength) return false;
  const std::string_view name = dir.substr(at + kEntrySize, nameLength);
  const std::string_view extra = dir.substr(at + kEntrySize + nameLength, extraLength);
  at += kEntrySize + nameLength + extraLength + commentLength;

  member.path = MemberPath(name);
  member.sumKind = ChecksumKind::Crc32;
  member.sum = U32(e, 16);
  member.size = U32(e, 24);
  std::uint64_t packed = U32(e, 20);
  if (DosSeconds(U16(e, 14), U16(e, 12), member.time)) member.timeBase = TimeBase::Local;
  // Tested on the stored name, because MemberPath drops the empty part after a final slash.
  if (!name.empty() && (name.back() == '/' || name.back() == '\\'))
    member.kind = Member::Kind::Folder;
  // Made on Unix: the high half of the external attributes is st_mode.
  if (U16(e, 4) >> 8 == 3) {
    const std::uint32_t mode = U32(e, 38) >> 16;
    switch (mode & 0170000) {
      case 0040000:
        member.kind = Member::Kind::Folder;
        break;
      case 0120000:
        member.kind = Member::Kind::Link;
        break;
      default:
        break;
    }
    if (mode != 0) {
      member.hasMode = true;
      member.mode = mode & 0777;
    }
  }
  // One to three leftover bytes cannot hold a field header and are ignored, but a field longer
  // than the rest fails the entry.
  for (std::size_t x = 0; extra.size() - x >= 4;) {
    const std::uint32_t id = U16(extra, x), length = U16(extra, x + 2);
    if (extra.size() - x - 4 < length) return false;
    const std::string_view field = extra.substr(x + 4, length);
    x += 4 + length;
    if (id == 0x0001) {
      // ZIP64: the full fields, in this order, for those that are full.
      std::size_t f = 0;
      // A value that is not full takes no bytes: if only packed is full, its eight bytes come
      // first in the field.
      auto take = [&](std::uint64_t& value) {
        if (value != 0xFFFFFFFF) return true;
        if (field.size() - f < 8) return false;
        value = U64(field, f);
        f += 8;
        return true;
      };
      if (!take(member.size) || !take(packed)) return false;
    } else if (id == 0x5455 && length >= 5 && (static_cast<unsigned char>(field[0]) & 1)) {
      // The extended timestamp: the modification time in UTC, unsigned as
      // zip writes it (so it reaches 2106, as DOS times do).
      member.time = U32(field, 1);
      // Replaces the DOS time set earlier, so the base has to change along with the value.
      member.timeBase = TimeBase::Utc;
    }
  }
  if (member.kind != Member::Kind::File) member.sumKind = ChecksumKind::None;
  return true;
}

}  // namespace

// On false the manifest may already hold the members read before the bad entry.
bool ParseZipDirectory(std::uint64_t fileSize, const ReadAt& read, Manifest& manifest) {
  manifest = Manifest();
  manifest.listsFolders = true;
  manifest.listsLinks = true;
  manifest.timePrecision = 2;
  Directory dir;
  if (!FindDirectory(fileSize, read, dir)) return false;
  std::string bytes;
  if (!read(dir.offset, static_cast<std::size_t>(dir.size), bytes) || bytes.size() != dir.size)
    return false;
  manifest.members.reserve(static_cast<std::size_t>(dir.entries));
  std::size_t at = 0;
  for (std::uint64_t i = 0; i < dir.entries; ++i) {
    Member member;
    if (!ReadEntry(bytes, at, member)) return false;
    manifest.members.push_back(std::move(member));
  }
  // Every byte of the directory belongs to an entry.
  return at == bytes.size();
}

// The callback refers to the local file, so parse must not keep it after returning.
bool ParseArchiveFile(const PString& path, ArchiveParser parse, Manifest& manifest) {
  platform::File file;
  if (!file.Open(path, platform::OpenMode::ReadEntry).ok()) return false;
  const std::int64_t size = file.Size();
  if (size < 0) return false;
  const ReadAt read = [&](std::uint64_t offset, std::size_t count, std::string& out) {
    out.assign(count, '\0');
    if (!file.Seek(static_cast<std::int64_t>(offset)).ok()) return false;
    std::size_t done = 0;
    // A read may return fewer bytes than asked, so it goes on until count is reached; end of file
    // or an error before that fails the whole request.
    while (done < count) {
      const std::int64_t got = file.Read(out.data() + done, count - done);
      if (got <= 0) return false;
      done += static_cast<std::size_t>(got);
    }
    return true;
  };
  return parse(static_cast<std::uint64_t>(size), read, manifest);
}

bool ReadZipDirectory(const PString& path, Manifest& manifest) {
  return ParseArchiveFile(path, ParseZipDirectory, manifest);
}

}  // namespace tulm
