#include "app/content_check.h"

#include "app/converter_app.h"
#include "app/run_tally.h"
#include "platform/platform.h"
#include "util/file_system.h"

namespace tulm {

namespace {

std::string Amount(std::uint64_t files, std::uint64_t bytes) {
  return WithThousands(files) + (files == 1 ? " file, " : " files, ") + WithThousands(bytes) +
         (bytes == 1 ? " byte" : " bytes");
}

// A listed name as a relative path of the folder: tools write "./a" or
// "a" for the same member.
std::string_view RelativeName(std::string_view name) {
  while (name.size() >= 2 && name.substr(0, 2) == "./") name.remove_prefix(2);
  while (!name.empty() && name.front() == '/') name.remove_prefix(1);
  return name;
}

}  // namespace

FolderSurvey SurveyWorkFolder(const PString& folder) {
  FolderSurvey survey;
  std::set<platform::FileId, bool (*)(const platform::FileId&, const platform::FileId&)> seen(
      [](const platform::FileId& a, const platform::FileId& b) {
        return a.device != b.device ? a.device < b.device : a.inode < b.inode;
      });
  survey.complete =
      platform::WalkTree(WithoutBackslash(folder), true, [&](const platform::TreeEntry& entry) {
        switch (entry.kind) {
          case platform::TreeEntry::Kind::File:
            ++survey.files;
            survey.bytes += entry.size;
            if (seen.insert(entry.id).second) survey.distinctBytes += entry.size;
            break;
          case platform::TreeEntry::Kind::Link:
            survey.links.insert(entry.path);
            break;
          case platform::TreeEntry::Kind::Special:
            if (survey.special.empty()) survey.special = entry.path;
            break;
          case platform::TreeEntry::Kind::Folder:
            break;
        }
      });
  return survey;
}

std::string CompareContents(const Listing& listing, const FolderSurvey& survey,
                            std::string_view what) {
  if (listing.files != survey.files ||
      (listing.bytes != survey.bytes && listing.bytes != survey.distinctBytes)) {
    return Amount(listing.files, listing.bytes) + " listed; " + Amount(survey.files, survey.bytes) +
           " " + std::string(what);
  }
  if (!survey.links.empty()) {
    for (const std::string& name : listing.names) {
      std::string_view relative = RelativeName(name);
      if (survey.links.count(std::string(relative)) != 0)
        return "[" + std::string(relative) + "] is a link, listed as a file";
    }
  }
  return std::string();
}

namespace {

constexpr std::string_view kSpecialFile = "special file in ";
constexpr std::string_view kUnreadable = "unreadable contents in ";
constexpr std::string_view kListingMistake = "listing mistake on ";
constexpr std::string_view kContentsDiffer = "contents differ on ";
constexpr std::string_view kChanged = "changed while converting ";

}  // namespace

bool ConverterApp::SurveyForPacking(ArchiveWork& work, FolderSurvey& survey) {
  survey = SurveyWorkFolder(work.WorkFolder);
  // A packer leaves out (or opens) what is neither file, folder nor link,
  // and one that cannot read a folder skips it: either loses contents.
  if (!survey.special.empty()) {
    platform::WriteLine("special file [" + survey.special + "]");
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
  if (!SurveyForPacking(work, survey)) return false;
  // The archive is still the list's current one, with its type known.
  return ListingMatches(work, list, survey, "unpacked");
}

bool ConverterApp::CheckPacked(ArchiveWork& work, ArchiverList& list, const FolderSurvey& survey) {
  // The new archive is the current one after its test.
  return ListingMatches(work, list, survey, "to pack");
}

bool ConverterApp::ListingMatches(ArchiveWork& work, ArchiverList& list, const FolderSurvey& survey,
                                  std::string_view what) {
  if (!Verify || !list.CanList()) return true;
  Listing listing;
  ArchiverResult rc = list.ListArchive(listing);
  if (StepsStop(work)) return false;
  if (!rc.Succeeded()) {
    FailStep(work, rc, kListingMistake);
    return false;
  }
  std::string differs = CompareContents(listing, survey, what);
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
  if (!madeFromIt.empty()) EraseByName(madeFromIt);
  ReportError(kChanged, path);
  return false;
}

bool ConverterApp::TooRecent(const platform::FileVersion& source) const {
  if (MinAge <= 0) return false;
  const std::int64_t age = platform::CurrentFileTime().sec - source.time.sec;
  return age < MinAge;
}

}  // namespace tulm
