#include "app/folder_walk.h"

#include "platform/platform.h"
#include "util/strings.h"
#include "util/temp_names.h"

namespace tulm {

namespace {

namespace pf = platform;

bool Fits(const PString& folder, const PString& name, std::size_t extra = 0) {
  return folder.size() + name.size() + extra <= PString::kMax;
}

}  // namespace

void WalkFolder(const PString& folder, const PString& pattern, bool recurse,
                const std::function<void(const PString&)>& visit,
                const std::function<void(const std::string&)>& tooLong) {
  auto report = [&](const std::string& path) {
    if (tooLong) tooLong(path);
  };
  pf::DirSearch search;
  pf::DirEntry entry;
  // A cut search text would match other names than the ones asked for.
  if (!Fits(folder, pattern) || (recurse && !Fits(folder, "*.*"))) {
    report(WithoutBackslash(folder).str());
    return;
  }
  for (int rc = search.First(folder + pattern, pf::kAttrAny, entry); rc == pf::kOk;
       rc = search.Next(entry)) {
    if ((entry.attr & (pf::kAttrFolder | pf::kAttrVolume)) != 0 || entry.isLink) continue;
    if (!Fits(folder, entry.name)) {
      report(folder.str() + entry.name.str());
      continue;
    }
    visit(folder + entry.name);
  }
  search.Close();
  if (!recurse) return;

  for (int rc = search.First(folder + "*.*", pf::kAttrAny, entry); rc == pf::kOk;
       rc = search.Next(entry)) {
    if ((entry.attr & pf::kAttrFolder) == 0 || entry.isLink || entry.name.front() == '.') continue;
    // Another run's work folder, live or left behind: its archives are
    // that run's business.
    if (IsWorkFolderName(entry.name)) continue;
    if (!Fits(folder, entry.name, 1)) {
      report(folder.str() + entry.name.str());
      continue;
    }
    PString sub = folder + entry.name;
    // The search reports links as files; this also keeps out a folder that
    // was swapped for a link since.
    if (pf::IsLink(sub)) continue;
    WalkFolder(WithBackslash(sub), pattern, recurse, visit, tooLong);
  }
}

}  // namespace tulm
