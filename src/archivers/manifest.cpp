/*
 * Turns the text that list commands print into a Manifest, and holds the path and date helpers for
 * that work. ParseListing picks one of three parsers by format: plain lines, the technical listing
 * of 7-Zip, or the JSON of lsar. Each parser starts from a fresh Manifest, builds one Member at a
 * time and moves it into the list. They are strict about the values they need and return false at
 * the first bad one, which can leave a partly filled manifest behind.
 */
#include "archivers/manifest.h"

#include <nlohmann/json.hpp>

namespace tulm {

namespace {

// The next line of text, without its CR LF or LF end.
std::string_view NextLine(std::string_view& text) {
  // Without a line feed, end is npos: the whole rest becomes the line and text becomes empty,
  // which ends the callers' loops. "a\r\nb" gives "a" and leaves "b".
  std::size_t end = text.find('\n');
  std::string_view line = text.substr(0, end);
  text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// Decimal digits only, at most 19 of them (always fits).
bool ParseDecimal(std::string_view text, std::uint64_t& value) {
  // The largest 19-digit number is below 2^64, so the sum below cannot overflow. After a bad
  // character value holds the digits read so far, as 12 for "12x".
  if (text.empty() || text.size() > 19) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return true;
}

// Takes one to eight digits in either case, so the shift never pushes a digit out: "1aF" gives
// 0x1AF.
bool ParseHex32(std::string_view text, std::uint32_t& value) {
  if (text.empty() || text.size() > 8) return false;
  value = 0;
  for (char c : text) {
    unsigned digit;
    if (c >= '0' && c <= '9')
      digit = static_cast<unsigned>(c - '0');
    else if (c >= 'A' && c <= 'F')
      digit = static_cast<unsigned>(c - 'A' + 10);
    else if (c >= 'a' && c <= 'f')
      digit = static_cast<unsigned>(c - 'a' + 10);
    else
      return false;
    value = value << 4 | digit;
  }
  return true;
}

// "YYYY-MM-DD hh:mm:ss", perhaps followed by a fraction or a zone, which
// the caller reads; false for anything else.
bool ParseDateTime(std::string_view text, std::int64_t& seconds) {
  // The length test comes first because the fixed positions after it are read unchecked.
  if (text.size() < 19 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' ||
      text[16] != ':')
    return false;
  std::uint64_t y, mo, d, h, mi, s;
  if (!ParseDecimal(text.substr(0, 4), y) || !ParseDecimal(text.substr(5, 2), mo) ||
      !ParseDecimal(text.substr(8, 2), d) || !ParseDecimal(text.substr(11, 2), h) ||
      !ParseDecimal(text.substr(14, 2), mi) || !ParseDecimal(text.substr(17, 2), s))
    return false;
  // Second 60 is let through for leap seconds; CivilSeconds simply adds it, so 23:59:60 becomes
  // midnight of the next day.
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60) return false;
  seconds =
      CivilSeconds(static_cast<int>(y), static_cast<unsigned>(mo), static_cast<unsigned>(d),
                   static_cast<unsigned>(h), static_cast<unsigned>(mi), static_cast<unsigned>(s));
  return true;
}

// "-rwxr-xr-x" and the like: the kind letter and the permission bits.
bool ParseUnixMode(std::string_view text, char& kind, std::uint32_t& mode) {
  if (text.size() != 10) return false;
  static constexpr char kLetters[] = "rwxrwxrwx";
  kind = text[0];
  mode = 0;
  for (std::size_t i = 0; i < 9; ++i) {
    const char c = text[i + 1];
    // Every third letter is an execute place, the only one where s, t, S or T may stand.
    const bool exec = i % 3 == 2;
    // Lower case s and t mean a special bit with execute set, upper case the special bit alone.
    // The special bit itself is not kept: "-rwsr-xr-x" gives 0755.
    if (c == kLetters[i] || (exec && (c == 's' || c == 't'))) {
      // The first letter is bit 8 (0400) and the last is bit 0 (0001).
      mode |= 1u << (8 - i);
    } else if (c != '-' && !(exec && (c == 'S' || c == 'T'))) {
      return false;
    }
  }
  return true;
}

}  // namespace

// The names must match exactly, case included; for an unknown one format keeps its value.
bool ParseListFormat(std::string_view text, ListFormat& format) {
  if (text == "lines")
    format = ListFormat::Lines;
  else if (text == "7z-slt")
    format = ListFormat::SevenZipSlt;
  else if (text == "lsar-json")
    format = ListFormat::LsarJson;
  else if (text == "zip")
    format = ListFormat::ZipDirectory;
  else if (text == "arj")
    format = ListFormat::ArjHeaders;
  else
    return false;
  return true;
}

std::string MemberPath(std::string_view name) {
  // Empty and "." parts name no folder: "./a//b/" is "a/b".
  std::string path;
  path.reserve(name.size());
  std::size_t start = 0;
  // The loop also runs with start at the very end, where the part is empty and adds nothing.
  // Backslashes separate as well, so "a\b" gives "a/b", and a leading slash disappears.
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view part = name.substr(start, end - start);
    if (!part.empty() && part != ".") {
      if (!path.empty()) path.push_back('/');
      path.append(part);
    }
    start = end + 1;
  }
  return path;
}

std::int64_t CivilSeconds(int year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                          unsigned second) {
  // Days from 1970-01-01 by the era method (Howard Hinnant's days_from_civil).
  const int y = year - (month <= 2 ? 1 : 0);
  // Division truncates toward zero, so negative years are shifted by 399 first to round down: year
  // -1 falls in era -1, as its year 399.
  const int era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // The year is counted from March, which puts the leap day last. January gives month number 10
  // and so day 306 for the 1st. For March and later the -3 is added in unsigned arithmetic, which
  // wraps to the right small number.
  const unsigned doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era of 400 years has 146097 days. For 1970-01-01, era is 4 and doe is 135080; 584388 +
  // 135080 - 719468 is 0.
  const std::int64_t days = std::int64_t{era} * 146097 + static_cast<std::int64_t>(doe) - 719468;
  return days * 86400 + std::int64_t{hour} * 3600 + std::int64_t{minute} * 60 + second;
}

// Each line is a size, one space and a name. Empty text is a sound listing with no members.
bool ParseLinesListing(std::string_view text, Manifest& manifest) {
  manifest = Manifest();
  while (!text.empty()) {
    std::string_view line = NextLine(text);
    if (line.empty()) continue;
    // Only the first space separates, so names may hold spaces: "12 my file.txt" is 12 bytes of
    // "my file.txt".
    const std::size_t space = line.find(' ');
    Member member;
    if (space == std::string_view::npos || space + 1 == line.size() ||
        !ParseDecimal(line.substr(0, space), member.size))
      return false;
    member.path = MemberPath(line.substr(space + 1));
    manifest.members.push_back(std::move(member));
  }
  return true;
}

namespace {

// One "Key = Value" line of the technical listing; the value may be empty
// ("CRC = " or "CRC =").
bool SplitProperty(std::string_view line, std::string_view& key, std::string_view& value) {
  // The first " =" splits the line, so a value may hold another one: "Path = x = y" has the value
  // "x = y".
  const std::size_t eq = line.find(" =");
  if (eq == std::string_view::npos || eq == 0) return false;
  key = line.substr(0, eq);
  value = line.substr(eq + 2);
  if (!value.empty()) {
    if (value.front() != ' ') return false;
    value.remove_prefix(1);
  }
  return true;
}

// substr stops at the end of text, so a text shorter than prefix just compares unequal.
bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Reads one member's properties into member; false for a value that is
// not what the key promises.
bool ReadSevenZipProperty(std::string_view key, std::string_view value, Member& member,
                          bool& hardLink, ChecksumKind sumKind) {
  // A value other than "+" does not set the kind back to File, because another property may
  // already have shown a folder or link. Keys not named here are ignored and count as read.
  if (key == "Folder") {
    if (value == "+") member.kind = Member::Kind::Folder;
  } else if (key == "Size") {
    // An empty size means unknown, which is kept apart from a size of zero.
    member.hasSize = !value.empty();
    if (member.hasSize && !ParseDecimal(value, member.size)) return false;
  } else if (key == "Modified") {
    if (value.empty()) return true;
    // Only the first 19 characters are read; a fraction after them is ignored.
    if (!ParseDateTime(value, member.time)) return false;
    member.timeBase = TimeBase::Local;
  } else if (key == "CRC") {
    if (value.empty()) return true;
    if (!ParseHex32(value, member.sum)) return false;
    // The listing labels every checksum "CRC"; which kind it is follows from the archive's type,
    // found earlier by the caller.
    member.sumKind = sumKind;
  } else if (key == "Attributes" || key == "Mode") {
    // DOS letters, then perhaps the Unix mode: "A -rw-r--r--", " drwxr-xr-x".
    std::string_view dos = value;
    std::string_view unix;
    // "A -rw-r--r--" splits into the DOS letters "A" and the mode 0644. With no space, Attributes
    // holds DOS letters only and Mode the Unix text only.
    const std::size_t space = value.find(' ');
    if (space != std::string_view::npos) {
      dos = value.substr(0, space);
      unix = value.substr(space + 1);
    } else if (key == "Mode") {
      dos = std::string_view();
      unix = value;
    }
    if (key == "Attributes" && dos.find('D') != std::string_view::npos)
      member.kind = Member::Kind::Folder;
    char kind = 0;
    // Text that is no Unix mode is passed over without failing the listing. member.mode may have
    // been touched by then, so hasMode alone tells whether it counts.
    if (!unix.empty() && ParseUnixMode(unix, kind, member.mode)) {
      member.hasMode = true;
      if (kind == 'd') member.kind = Member::Kind::Folder;
      if (kind == 'l') member.kind = Member::Kind::Link;
    }
  } else if (key == "Symbolic Link") {
    if (!value.empty()) member.kind = Member::Kind::Link;
  } else if (key == "Hard Link") {
    // Only noted here, since size and checksum may still follow; the caller drops them once the
    // member is complete.
    if (!value.empty()) hardLink = true;
  }
  return true;
}

}  // namespace

bool ParseSevenZipListing(std::string_view text, Manifest& manifest) {
  manifest = Manifest();
  manifest.listsFolders = true;
  manifest.listsLinks = true;
  // The listing is read in three parts: the banner up to "--", the archive's own properties up to
  // "----------", then the members. The parts only ever move forward.
  enum class Part { Banner, Archive, Members } part = Part::Banner;
  ChecksumKind sumKind = ChecksumKind::Crc32;
  bool inMember = false;
  bool hardLink = false;
  bool arj = false;
  bool unixHost = false;
  Member member;
  // Called at a blank line, at the next Path and at the end of the text. inMember makes a repeated
  // call harmless, so a member is added once whichever comes first.
  auto finish = [&] {
    if (!inMember) return;
    // A hard link's size and checksum are its target's, which the listing
    // gives under the target's name.
    if (hardLink) {
      member.hasSize = false;
      member.sumKind = ChecksumKind::None;
    }
    if (member.kind != Member::Kind::File) member.sumKind = ChecksumKind::None;
    // ARJ made on Unix stores Unix times, which 7-Zip reads as DOS times:
    // such a listed time is wrong, and no time is better than a wrong one.
    if (arj && unixHost) member.timeBase = TimeBase::None;
    manifest.members.push_back(std::move(member));
    // The moved-from member must be replaced, or values of one member could show up in the next.
    // sumKind and arj stay, as they hold for the whole archive.
    member = Member();
    inMember = false;
    hardLink = false;
    unixHost = false;
  };
  while (!text.empty()) {
    std::string_view line = NextLine(text);
    switch (part) {
      case Part::Banner:
        if (line == "--")
          part = Part::Archive;
        else if (StartsWith(line, "ERROR"))
          return false;
        break;
      case Part::Archive: {
        if (line == "----------") {
          part = Part::Members;
          break;
        }
        std::string_view key, value;
        if (StartsWith(line, "WARNING") || StartsWith(line, "ERROR")) {
          if (StartsWith(line, "ERROR")) return false;
          // The warning itself is on the next line.
          std::string_view next = text.empty() ? std::string_view() : NextLine(text);
          // The first warning is the one kept. If nothing follows the heading, the heading itself
          // stands in, so that the warning is not lost.
          if (manifest.warning.empty()) manifest.warning = next.empty() ? line : next;
        } else if (SplitProperty(line, key, value)) {
          if (key == "Type") {
            // Has to be known before the first member is read, since it decides the kind of its
            // checksum.
            if (value == "Lzh") sumKind = ChecksumKind::Crc16;
            arj = value == "Arj";
            if (value == "zip" || value == "Zip" || value == "Arj" || value == "Lzh" ||
                value == "Cab" || value == "Rar")
              manifest.timePrecision = 2;
          } else if (key == "Volumes") {
            std::uint64_t volumes = 0;
            // ParseDecimal lets 19 digits through, which can exceed the signed maximum; the bound
            // keeps the cast below from turning negative.
            if (!ParseDecimal(value, volumes) || volumes > 0x7FFFFFFFFFFFFFFFull) return false;
            manifest.volumes = static_cast<std::int64_t>(volumes);
          } else if (key == "Tail Size") {
            std::uint64_t tail = 0;
            if (!ParseDecimal(value, tail) || tail > 0x7FFFFFFFFFFFFFFFull) return false;
            manifest.tailBytes = static_cast<std::int64_t>(tail);
          }
        }
        break;
      }
      case Part::Members: {
        if (line.empty()) {
          finish();
          break;
        }
        std::string_view key, value;
        // Inside a member every line must be a property, so a stray line there fails the listing;
        // outside one it is ignored unless it starts with "ERROR".
        if (!SplitProperty(line, key, value)) {
          if (StartsWith(line, "ERROR")) return false;
          if (StartsWith(line, "WARNING") && manifest.warning.empty())
            manifest.warning = std::string(line);
          // Summary lines ("Errors: 1") come after the last member.
          if (!inMember) break;
          return false;
        }
        // Path opens a member, and closes the one before it if no blank line did.
        if (key == "Path") {
          finish();
          inMember = true;
          member.path = MemberPath(value);
        } else if (!inMember) {
          return false;
        } else if (key == "Host OS") {
          // Only remembered here; finish applies it, so the order of Host OS and Modified does not
          // matter.
          unixHost = value == "UNIX";
        } else if (!ReadSevenZipProperty(key, value, member, hardLink, sumKind)) {
          return false;
        }
        break;
      }
    }
  }
  finish();
  // Text that never reached the member separator is no listing. Reaching it with no member after
  // it is an empty archive and succeeds.
  return part == Part::Members;
}

namespace {

using Json = nlohmann::json;

// Accepts whole numbers from zero up, whether the library holds them as signed or unsigned;
// negative numbers, fractions, strings and booleans are refused.
bool JsonUnsigned(const Json& value, std::uint64_t& out) {
  if (value.is_number_unsigned()) {
    out = value.get<std::uint64_t>();
    return true;
  }
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
    out = static_cast<std::uint64_t>(value.get<std::int64_t>());
    return true;
  }
  return false;
}

// A missing key, a value that is not a whole number and zero all count as not set.
bool JsonFlag(const Json& entry, const char* key) {
  auto it = entry.find(key);
  std::uint64_t v = 0;
  return it != entry.end() && JsonUnsigned(*it, v) && v != 0;
}

// The checksums whose algorithm is known, as unar's keys name them.
struct SumKey {
  const char* key;
  ChecksumKind kind;
};
constexpr SumKey kSumKeys[] = {
    {"ZipCRC32", ChecksumKind::Crc32}, {"ARJCRC32", ChecksumKind::Crc32},
    {"RARCRC32", ChecksumKind::Crc32}, {"7zCRC32", ChecksumKind::Crc32},
    {"LHACRC16", ChecksumKind::Crc16}, {"ARCCRC16", ChecksumKind::Crc16},
    {"ZooCRC16", ChecksumKind::Crc16},
};

// Name, size and date fail the entry when malformed; permissions and checksums of the wrong type
// are passed over.
bool ReadLsarEntry(const Json& entry, Member& member) {
  if (!entry.is_object()) return false;
  auto name = entry.find("XADFileName");
  if (name == entry.end() || !name->is_string()) return false;
  member.path = MemberPath(name->get_ref<const std::string&>());
  // A hard link of a tar is unpacked as another name of its file, whose
  // size and checksum the listing gives under the file's own name.
  const bool hardLink = JsonFlag(entry, "XADIsHardLink");
  // The directory flag wins over the link flag, and a hard link stays a File.
  if (JsonFlag(entry, "XADIsDirectory"))
    member.kind = Member::Kind::Folder;
  else if (JsonFlag(entry, "XADIsLink") && !hardLink)
    member.kind = Member::Kind::Link;
  auto size = entry.find("XADFileSize");
  member.hasSize = size != entry.end();
  if (member.hasSize && !JsonUnsigned(*size, member.size)) return false;
  // Comes after the size was checked, so a malformed size fails even for a hard link.
  if (hardLink) member.hasSize = false;
  auto time = entry.find("XADLastModificationDate");
  if (time != entry.end()) {
    if (!time->is_string()) return false;
    const std::string& text = time->get_ref<const std::string&>();
    // "2001-02-03 04:05:06 +0100"
    std::uint64_t h = 0, m = 0;
    // The 25 characters are 19 of date and time, a space, a sign and four zone digits.
    if (text.size() != 25 || !ParseDateTime(text, member.time) || text[19] != ' ' ||
        (text[20] != '+' && text[20] != '-') || !ParseDecimal(text.substr(21, 2), h) ||
        !ParseDecimal(text.substr(23, 2), m))
      return false;
    const std::int64_t offset = static_cast<std::int64_t>(h * 3600 + m * 60);
    // A zone ahead of UTC is subtracted: 04:05:06 +0100 becomes 03:05:06 UTC.
    member.time -= text[20] == '+' ? offset : -offset;
    member.timeBase = TimeBase::Utc;
  }
  auto mode = entry.find("XADPosixPermissions");
  std::uint64_t bits = 0;
  if (mode != entry.end() && JsonUnsigned(*mode, bits)) {
    member.hasMode = true;
    // Drops the file type and special bits: 33188 (octal 100644) gives 0644.
    member.mode = static_cast<std::uint32_t>(bits & 0777);
  }
  if (member.kind == Member::Kind::File && !hardLink) {
    for (const SumKey& k : kSumKeys) {
      auto sum = entry.find(k.key);
      std::uint64_t v = 0;
      // A value beyond 32 bits is not taken, and the search goes on with the next key.
      if (sum != entry.end() && JsonUnsigned(*sum, v) && v <= 0xFFFFFFFFu) {
        member.sumKind = k.kind;
        member.sum = static_cast<std::uint32_t>(v);
        break;
      }
    }
  }
  // unar writes a Macintosh resource fork beside its file, as "name.rsrc"
  // in an AppleDouble wrapper of 82 bytes more.
  if (JsonFlag(entry, "XADIsResourceFork")) {
    // Must follow the reading of size and checksum, as it corrects both: a fork of 100 bytes is
    // listed with 182, and a checksum of the bare fork would not match the wrapped file.
    member.path += ".rsrc";
    if (member.hasSize) member.size += 82;
    member.sumKind = ChecksumKind::None;
    member.hasMode = false;
  }
  return true;
}

}  // namespace

bool ParseLsarListing(std::string_view text, Manifest& manifest) {
  manifest = Manifest();
  manifest.listsFolders = true;
  manifest.listsLinks = true;
  // With exceptions switched off, broken JSON comes back as a discarded value, which the next line
  // turns into false.
  const Json doc = Json::parse(text.begin(), text.end(), nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return false;
  // A listing that stopped at damage says so beside the members it got.
  if (JsonFlag(doc, "lsarError")) return false;
  auto contents = doc.find("lsarContents");
  if (contents == doc.end() || !contents->is_array()) return false;
  manifest.members.reserve(contents->size());
  for (const Json& entry : *contents) {
    Member member;
    if (!ReadLsarEntry(entry, member)) return false;
    manifest.members.push_back(std::move(member));
  }
  return true;
}

// The ZIP and ARJ formats have no text parser of their own; text passed with them is read as plain
// lines.
bool ParseListing(ListFormat format, std::string_view text, Manifest& manifest) {
  switch (format) {
    case ListFormat::SevenZipSlt:
      return ParseSevenZipListing(text, manifest);
    case ListFormat::LsarJson:
      return ParseLsarListing(text, manifest);
    case ListFormat::Lines:
    case ListFormat::ZipDirectory:
    case ListFormat::ArjHeaders:
      break;
  }
  return ParseLinesListing(text, manifest);
}

}  // namespace tulm
