#include "app/content_check.h"

#include <cstdio>
#include <unordered_map>
#include <unordered_set>

#include "app/converter_app.h"
#include "app/replace_journal.h"
#include "app/run_tally.h"
#include "platform/platform.h"
#include "util/checksum.h"
#include "util/file_system.h"

namespace tulm {

namespace {

struct FileIdHash {
  std::size_t operator()(const platform::FileId& id) const {
    return std::hash<std::uint64_t>()(id.inode * 31 + id.device);
  }
};

const char* KindName(Member::Kind kind) {
  switch (kind) {
    case Member::Kind::Folder:
      return "folder";
    case Member::Kind::Link:
      return "link";
    case Member::Kind::File:
      break;
  }
  return "file";
}

std::string Bytes(std::uint64_t bytes) {
  return WithThousands(bytes) + (bytes == 1 ? " byte" : " bytes");
}

std::string Hex(std::uint32_t value, int digits) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text(static_cast<std::size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i, value >>= 4)
    text[static_cast<std::size_t>(i)] = kDigits[value & 15];
  return text;
}

std::string Octal(std::uint32_t mode) {
  std::string text(3, '0');
  for (int i = 2; i >= 0; --i, mode >>= 3)
    text[static_cast<std::size_t>(i)] = char('0' + (mode & 7));
  return text;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The first way the folder's entry differs from the listed member, or "".
std::string MemberDiffers(const Member& listed, const FolderEntry& entry, const Manifest& listing,
                          const FolderSurvey& survey, std::string_view what) {
  const std::string head = listed.path + ": ";
  const std::string tail = " " + std::string(what);
  if (listed.kind != entry.kind)
    return head + KindName(listed.kind) + " listed, " + KindName(entry.kind) + tail;
  if (listed.kind != Member::Kind::File) return std::string();
  // A hard link may be listed with no bytes of its own: its file's bytes
  // are listed under the other name.
  const bool linkOfListed = entry.shared && listed.hasSize && listed.size == 0;
  if (listed.hasSize && listed.size != entry.size && !linkOfListed)
    return head + Bytes(listed.size) + " listed, " + Bytes(entry.size) + tail;
  if (!linkOfListed) {
    if (listed.sumKind == ChecksumKind::Crc32 && survey.crc32 && listed.sum != entry.crc32)
      return head + "CRC " + Hex(listed.sum, 8) + " listed, " + Hex(entry.crc32, 8) + tail;
    if (listed.sumKind == ChecksumKind::Crc16 && survey.crc16 && listed.sum != entry.crc16)
      return head + "CRC " + Hex(listed.sum, 4) + " listed, " + Hex(entry.crc16, 4) + tail;
  }
  if (listed.timeBase != TimeBase::None) {
    const std::int64_t mine = listed.timeBase == TimeBase::Local ? entry.localTime : entry.utcTime;
    const std::int64_t gap = listed.time > mine ? listed.time - mine : mine - listed.time;
    if (gap >= listing.timePrecision)
      return head + TimeText(listed.time) + " listed, " + TimeText(mine) + tail;
  }
  // The owner's bits: what the group and others get is the umask's. A file
  // its owner could not read is packed with owner read, which it now has.
  const std::uint32_t owner = listed.mode & 0700;
  if (listed.hasMode && entry.hasMode && owner != (entry.mode & 0700) &&
      !(entry.grantedRead && owner == ((entry.mode | 0400) & 0700)))
    return head + "mode " + Octal(listed.mode) + " listed, " + Octal(entry.mode) + tail;
  return std::string();
}

}  // namespace

FolderSurvey SurveyWorkFolder(const PString& folder, bool crc32, bool crc16) {
  FolderSurvey survey;
  survey.crc32 = crc32;
  survey.crc16 = crc16;
  std::unordered_map<platform::FileId, std::size_t, FileIdHash> firstName;
  auto visit = [&](const platform::TreeEntry& entry) {
    FolderEntry item;
    item.path = entry.path;
    item.utcTime = entry.utcTime;
    item.localTime = entry.localTime;
    item.hasMode = entry.hasMode;
    item.mode = entry.mode;
    item.grantedRead = entry.grantedRead;
    switch (entry.kind) {
      case platform::TreeEntry::Kind::File:
        item.kind = Member::Kind::File;
        item.size = entry.size;
        break;
      case platform::TreeEntry::Kind::Link:
        item.kind = Member::Kind::Link;
        break;
      case platform::TreeEntry::Kind::Folder:
        item.kind = Member::Kind::Folder;
        break;
      case platform::TreeEntry::Kind::Special:
        if (survey.special.empty()) survey.special = entry.path;
        return;
    }
    if (item.kind == Member::Kind::File) {
      auto [at, isNew] = firstName.emplace(entry.id, survey.entries.size());
      if (!isNew) {
        item.shared = true;
        survey.entries[at->second].shared = true;
      }
      if ((crc32 || crc16) && entry.readContents) {
        Crc32 sum32;
        Crc16 sum16;
        std::uint64_t read = 0;
        const bool whole = entry.readContents([&](std::string_view bytes) {
          read += bytes.size();
          if (crc32) sum32.Update(bytes);
          if (crc16) sum16.Update(bytes);
        });
        // A file that could not be read, or changed as it was, proves
        // nothing.
        if (!whole || read != entry.size) survey.complete = false;
        item.crc32 = sum32.Value();
        item.crc16 = sum16.Value();
      }
    }
    survey.entries.push_back(std::move(item));
  };
  const bool walked = platform::WalkTree(WithoutBackslash(folder), true, visit);
  survey.complete = walked && survey.complete;
  return survey;
}

std::string CompareContents(const Manifest& listing, const FolderSurvey& survey,
                            std::string_view what) {
  const std::string tail = " " + std::string(what);
  // A file listed twice is unpacked once, the later member over the
  // earlier: the earlier one is lost. A folder may well come twice.
  std::unordered_map<std::string_view, std::size_t> listed;
  listed.reserve(listing.members.size());
  for (std::size_t i = 0; i < listing.members.size(); ++i) {
    const Member& member = listing.members[i];
    if (member.path.empty()) continue;
    auto [at, isNew] = listed.emplace(member.path, i);
    if (isNew) continue;
    if (member.kind != Member::Kind::Folder || listing.members[at->second].kind != member.kind)
      return member.path + " listed twice";
    at->second = i;
  }
  // Folders that no member names but that hold one.
  std::unordered_set<std::string_view> implied;
  for (const auto& [path, index] : listed) {
    for (std::size_t slash = path.find('/'); slash != std::string_view::npos;
         slash = path.find('/', slash + 1))
      implied.insert(path.substr(0, slash));
  }
  std::unordered_map<std::string_view, std::size_t> found;
  found.reserve(survey.entries.size());
  std::vector<std::size_t> unlisted;
  for (std::size_t i = 0; i < survey.entries.size(); ++i) {
    const FolderEntry& entry = survey.entries[i];
    found.emplace(entry.path, i);
    if (listed.count(entry.path) != 0) continue;
    if (entry.kind == Member::Kind::Folder &&
        (!listing.listsFolders || implied.count(entry.path) != 0))
      continue;
    if (entry.kind == Member::Kind::Link && !listing.listsLinks) continue;
    unlisted.push_back(i);
  }

  // Names first: a member with no entry of its name, then an entry that no
  // member names.
  for (std::size_t i = 0; i < listing.members.size(); ++i) {
    const Member& member = listing.members[i];
    if (member.path.empty() || listed[member.path] != i || found.count(member.path) != 0) continue;
    if (unlisted.empty()) return member.path + " listed, nothing" + tail;
    std::size_t other = unlisted.front();
    for (std::size_t u : unlisted) {
      if (SameIgnoringCase(survey.entries[u].path, member.path)) {
        other = u;
        break;
      }
    }
    return member.path + " listed, " + survey.entries[other].path + tail;
  }
  if (!unlisted.empty()) return "nothing listed, " + survey.entries[unlisted.front()].path + tail;

  for (std::size_t i = 0; i < listing.members.size(); ++i) {
    const Member& member = listing.members[i];
    if (member.path.empty() || listed[member.path] != i) continue;
    std::string differs =
        MemberDiffers(member, survey.entries[found[member.path]], listing, survey, what);
    if (!differs.empty()) return differs;
  }
  return std::string();
}

namespace {

constexpr std::string_view kSpecialFile = "special file in ";
constexpr std::string_view kUnreadable = "unreadable contents in ";
constexpr std::string_view kListingMistake = "listing mistake on ";
constexpr std::string_view kContentsDiffer = "contents differ on ";
constexpr std::string_view kChanged = "changed while converting ";
constexpr std::string_view kDataAfterEnd = "data after the end of ";

// What a file holds in its last bytes: true when they are padding only,
// all 0x00 or all 0x1A (Ctrl-Z, as an XMODEM download fills its last
// block), false for anything else or a file that cannot be read.
bool TailIsPadding(const PString& path, std::uint64_t tailBytes) {
  platform::File file;
  if (!file.Open(path, platform::OpenMode::ReadEntry).ok()) return false;
  const std::int64_t size = file.Size();
  if (size < 0 || tailBytes > static_cast<std::uint64_t>(size) ||
      !file.Seek(size - static_cast<std::int64_t>(tailBytes)).ok())
    return false;
  std::vector<char> buffer(std::size_t{1} << 16);
  std::uint64_t left = tailBytes;
  char pad = 0;
  bool first = true;
  while (left > 0) {
    const std::size_t want = left < buffer.size() ? static_cast<std::size_t>(left) : buffer.size();
    const std::int64_t got = file.Read(buffer.data(), want);
    if (got <= 0) return false;
    for (std::int64_t i = 0; i < got; ++i) {
      const char c = buffer[static_cast<std::size_t>(i)];
      if (first) {
        if (c != '\0' && c != '\x1A') return false;
        pad = c;
        first = false;
      } else if (c != pad) {
        return false;
      }
    }
    left -= static_cast<std::uint64_t>(got);
  }
  return true;
}

bool HasKind(const Manifest& manifest, ChecksumKind kind) {
  for (const Member& member : manifest.members) {
    if (member.sumKind == kind) return true;
  }
  return false;
}

}  // namespace

bool ConverterApp::SurveyForPacking(ArchiveWork& work, FolderSurvey& survey, bool crc16) {
  // The checksums are read only for a proof; CRC-32 always, as the new
  // archive's listing gives it.
  std::vector<std::pair<std::string, std::int64_t>> folderTimes = std::move(survey.folderTimes);
  survey = SurveyWorkFolder(work.WorkFolder, Verify, Verify && crc16);
  survey.folderTimes = std::move(folderTimes);
  // A packer leaves out (or opens) what is neither file, folder nor link,
  // and one that cannot read a folder skips it: either loses contents.
  if (!survey.special.empty()) {
    console_.WriteLine("special file [" + survey.special + "]");
    Fail(work, kSpecialFile);
    return false;
  }
  if (!survey.complete) {
    Fail(work, kUnreadable);
    return false;
  }
  return true;
}

bool ConverterApp::CheckUnpacked(ArchiveWork& work, ArchiverList& list, FolderSurvey& survey) {
  // The archive is still the list's current one, with its type known. It
  // is listed first, so the folder is read for the checksums it gives.
  Manifest manifest;
  const bool proving = Verify && list.CanList();
  if (proving && !ListArchive(work, list, manifest)) return false;
  // A split set converts only as the volumes its lister read, which the
  // extractor read too (the listing of them all is compared with what came
  // out): any other count leaves volumes that would be orphans, or the
  // names do not tell the set.
  if (!work.LaterVolumes.empty() &&
      (!proving || manifest.volumes != static_cast<std::int64_t>(work.LaterVolumes.size() + 1))) {
    if (!work.WorkFolder.empty()) RemoveWorkAndJournal(work.WorkFolder);
    work.WorkFolder.clear();
    if (!work.OnWorker) ActiveWorkFolder.clear();
    work.VolumesUnknown = true;
    return false;
  }
  if (proving && !ArchiveEndsWhereListed(work, manifest)) return false;
  survey = FolderSurvey();
  if (!SurveyForPacking(work, survey, proving && HasKind(manifest, ChecksumKind::Crc16)))
    return false;
  if (!proving) return true;
  for (const Member& member : manifest.members) {
    if (member.kind != Member::Kind::Folder || member.timeBase == TimeBase::None ||
        member.path.empty())
      continue;
    survey.folderTimes.emplace_back(member.path, member.timeBase == TimeBase::Utc
                                                     ? member.time
                                                     : platform::LocalToUtc(member.time));
  }
  return ManifestMatches(work, manifest, survey, "unpacked");
}

void ConverterApp::RestoreFolderTimes(const ArchiveWork& work, const FolderSurvey& survey) {
  // A folder's time changes only when an entry in it is made, removed or
  // renamed, so the order does not matter. A folder that a step removed,
  // or that is no folder now, is left alone.
  for (const auto& [path, time] : survey.folderTimes)
    (void)platform::SetFolderTime(WithoutBackslash(work.WorkFolder), path, time);
}

bool ConverterApp::CheckPacked(ArchiveWork& work, ArchiverList& list, const FolderSurvey& survey) {
  // The new archive is the current one after its test.
  if (!Verify || !list.CanList()) return true;
  Manifest manifest;
  return ListArchive(work, list, manifest) && ManifestMatches(work, manifest, survey, "to pack");
}

bool ConverterApp::ListArchive(ArchiveWork& work, ArchiverList& list, Manifest& manifest) {
  ArchiverResult rc = list.ListArchive(manifest);
  if (StepsStop(work)) return false;
  if (!rc.Succeeded()) {
    FailStep(work, rc, kListingMistake);
    return false;
  }
  return true;
}

bool ConverterApp::ArchiveEndsWhereListed(ArchiveWork& work, const Manifest& manifest) {
  // Bytes after the archive its lister saw may be a second archive (two
  // tars joined) that neither the lister nor the extractor reads.
  if (manifest.tailBytes > 0 &&
      !TailIsPadding(work.Path, static_cast<std::uint64_t>(manifest.tailBytes))) {
    Fail(work, kDataAfterEnd);
    return false;
  }
  // Any other warning about the archive itself leaves its listing in doubt.
  if (manifest.tailBytes <= 0 && !manifest.warning.empty()) {
    Fail(work, kListingMistake);
    return false;
  }
  return true;
}

bool ConverterApp::ManifestMatches(ArchiveWork& work, const Manifest& manifest,
                                   const FolderSurvey& survey, std::string_view what) {
  // A listing of nothing beside a folder of files is no listing at all.
  if (manifest.members.empty()) {
    for (const FolderEntry& entry : survey.entries) {
      if (entry.kind != Member::Kind::Folder) {
        Fail(work, kListingMistake);
        return false;
      }
    }
  }
  std::string differs = CompareContents(manifest, survey, what);
  if (differs.empty()) return true;
  Fail(work, kContentsDiffer, differs);
  return false;
}

bool ConverterApp::SourceUnchanged(const PString& path, const platform::FileVersion& source,
                                   const PString& madeFromIt) {
  platform::FileVersion now;
  if (platform::GetFileVersion(path, now) && now == source) return true;
  // Made from what the source held before, it goes before the report:
  // under StopOnError the report ends the run, and a new archive left
  // standing would make every later run say "exists".
  std::string detail;
  if (!madeFromIt.empty()) {
    if (tulm::Status erased = EraseByName(madeFromIt); !erased.ok())
      detail = "the new archive " + Bracketed(madeFromIt) + " stays" + erased.error().Suffix();
  }
  ReportError(kChanged, path, detail);
  return false;
}

bool ConverterApp::TooRecent(const platform::FileVersion& source) const {
  if (MinAge <= 0) return false;
  const std::int64_t age = platform::CurrentFileTime().sec - source.time.sec;
  return age < MinAge;
}

std::string TimeText(std::int64_t seconds) {
  std::int64_t days = seconds / 86400;
  std::int64_t rest = seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  // Howard Hinnant's civil_from_days.
  const std::int64_t z = days + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  char text[64];
  std::snprintf(text, sizeof text, "%04lld-%02lld-%02lld %02lld:%02lld:%02lld",
                static_cast<long long>(year), static_cast<long long>(month),
                static_cast<long long>(day), static_cast<long long>(rest / 3600),
                static_cast<long long>(rest / 60 % 60), static_cast<long long>(rest % 60));
  return text;
}

}  // namespace tulm
