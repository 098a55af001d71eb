/*
 * Walks the chain of headers in an ARJ archive and fills a Manifest without unpacking anything.
 * ParseArjHeaders has ReadHeader take the main header, then one header per entry, and steps over
 * the packed data in between until the end mark. Both work on the same pos, which moves only after
 * a check against fileSize, so fileSize - pos cannot wrap. A failure part way returns false with
 * the members read so far still in the manifest.
 */
#include "archivers/arj_headers.h"

#include <string>
#include <string_view>

#include "platform/platform.h"
#include "util/checksum.h"

namespace tulm {

namespace {

constexpr std::size_t kMaxBasicHeader = 2600;
// The fixed part of a basic header, up to and with the host data.
constexpr std::size_t kFixedHeader = 30;
constexpr unsigned kHostUnix = 2;
constexpr unsigned kVolumeFlag = 0x04;

enum FileType : unsigned {
  kBinary = 0,
  kText = 1,
  kMainHeader = 2,
  kFolder = 3,
  kVolumeLabel = 4,
  kChapterLabel = 5,
};

// Little-endian: the bytes 60 EA give 0xEA60. The caller makes sure that at + 1 lies inside b.
std::uint32_t U16(std::string_view b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8;
}

std::uint32_t U32(std::string_view b, std::size_t at) {
  return U16(b, at) | U16(b, at + 2) << 16;
}

// The DOS date and time packed as ARJ (and ZIP) keep them, as seconds on
// the local clock; false for fields no DOS time has.
bool DosSeconds(std::uint32_t packed, std::int64_t& seconds) {
  // Seconds are kept in steps of two: 0x2A4320A3 is 2001-02-03 04:05:06, with 3 in its low five
  // bits.
  const unsigned second = (packed & 31) * 2, minute = (packed >> 5) & 63,
                 hour = (packed >> 11) & 31, day = (packed >> 16) & 31, month = (packed >> 21) & 15,
                 year = 1980 + (packed >> 25);
  // A seconds field of 30 or 31 would mean 60 or 62 and is refused; seconds is then left
  // unwritten.
  if (day == 0 || month == 0 || month > 12 || hour > 23 || minute > 59 || second > 59) return false;
  seconds = CivilSeconds(static_cast<int>(year), month, day, hour, minute, second);
  return true;
}

// One header at pos: its basic header (checked against its CRC-32), the
// extended headers after it skipped. header is empty at the end mark.
bool ReadHeader(std::uint64_t fileSize, const ReadAt& read, std::uint64_t& pos,
                std::string& header) {
  std::string head;
  if (fileSize - pos < 4 || !read(pos, 4, head) || U16(head, 0) != 0xEA60) return false;
  const std::size_t size = U16(head, 2);
  pos += 4;
  header.clear();
  if (size == 0) return true;
  // The lower bound lets ParseArjHeaders read the fixed offsets without further checks. The 4
  // bytes beyond size are the stored CRC-32.
  if (size < kFixedHeader || size > kMaxBasicHeader || fileSize - pos < size + 4 ||
      !read(pos, size + 4, header))
    return false;
  Crc32 crc;
  crc.Update(std::string_view(header).substr(0, size));
  if (crc.Value() != U32(header, size)) return false;
  header.resize(size);
  pos += size + 4;
  for (;;) {
    std::string ext;
    if (fileSize - pos < 2 || !read(pos, 2, ext)) return false;
    const std::uint32_t extSize = U16(ext, 0);
    pos += 2;
    if (extSize == 0) return true;
    // extSize leaves out the size field itself and the 4 bytes that follow the data.
    if (fileSize - pos < extSize + 4) return false;
    pos += extSize + 4;
  }
}

}  // namespace

bool ParseArjHeaders(std::uint64_t fileSize, const ReadAt& read, Manifest& manifest) {
  manifest = Manifest();
  manifest.listsFolders = true;
  std::uint64_t pos = 0;
  std::string header;
  // The test for an empty header has to come before header[6] is read.
  if (!ReadHeader(fileSize, read, pos, header) || header.empty() ||
      static_cast<unsigned char>(header[6]) != kMainHeader)
    return false;
  for (;;) {
    if (!ReadHeader(fileSize, read, pos, header)) return false;
    if (header.empty()) break;
    const std::string_view h = header;
    const unsigned firstSize = static_cast<unsigned char>(h[0]);
    const unsigned host = static_cast<unsigned char>(h[3]);
    const unsigned flags = static_cast<unsigned char>(h[4]);
    const unsigned type = static_cast<unsigned char>(h[6]);
    const std::uint64_t packed = U32(h, 12);
    if (firstSize < kFixedHeader || firstSize > h.size() || (flags & kVolumeFlag) ||
        fileSize - pos < packed)
      return false;
    // Moves on before the type is looked at, so the data of a skipped label is passed over too.
    pos += packed;
    if (type == kVolumeLabel || type == kChapterLabel) continue;
    if (type != kBinary && type != kText && type != kFolder) return false;
    // The name starts right after the first part of the header, whose length varies, and must end
    // in a zero byte within the header.
    const std::size_t nameEnd = h.find('\0', firstSize);
    if (nameEnd == std::string_view::npos) return false;

    Member member;
    member.path = MemberPath(h.substr(firstSize, nameEnd - firstSize));
    member.kind = type == kFolder ? Member::Kind::Folder : Member::Kind::File;
    member.size = U32(h, 16);
    if (member.kind == Member::Kind::File) {
      member.sumKind = ChecksumKind::Crc32;
      member.sum = U32(h, 20);
    }
    const std::uint32_t when = U32(h, 8);
    if (host == kHostUnix) {
      // arj on Unix keeps the Unix time itself, and the Unix mode.
      member.time = when;
      member.timeBase = TimeBase::Utc;
      member.hasMode = true;
      member.mode = U16(h, 26) & 0777;
    } else if (DosSeconds(when, member.time)) {
      member.timeBase = TimeBase::Local;
      // One DOS time is enough to set the two-second precision for the whole manifest.
      manifest.timePrecision = 2;
    }
    manifest.members.push_back(std::move(member));
  }
  // pos is now just past the end mark.
  manifest.tailBytes = static_cast<std::int64_t>(fileSize - pos);
  return true;
}

bool ReadArjHeaders(const PString& path, Manifest& manifest) {
  return ParseArchiveFile(path, ParseArjHeaders, manifest);
}

}  // namespace tulm
