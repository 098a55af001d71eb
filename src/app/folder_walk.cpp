#include "app/folder_walk.h"

#include <string>
#include <vector>

#include "app/replace_journal.h"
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

bool HasWildcards(const PString& name) {
  return name.view().find_first_of("*?") != std::string_view::npos;
}

void WalkFolder(const PString& folder, const PString& pattern, bool recurse,
                const std::function<void(const PString& path, bool listedRegular)>& visit,
                const std::function<void(const std::string&)>& tooLong,
                const std::function<void(const PString& folder)>& entered) {
  auto report = [&](const std::string& path) {
    if (tooLong) tooLong(path);
  };
  pf::DirSearch search;
  pf::DirEntry entry;
  // A cut search text would match other names than the ones asked for.
  if (!Fits(folder, pattern) || !Fits(folder, "*.*")) {
    report(WithoutBackslash(folder).str());
    return;
  }
  // One pass over the folder: files are kept (as plain texts: a PString
  // holds room for the longest name) and handed on once the pass has told
  // whether a journal stands among them, since an interrupted run's journal
  // must be looked after before any archive it names; subfolders are
  // walked afterwards. The listing's own entry types spare a look at each
  // entry where the file system gives them.
  std::vector<std::string> subfolders;
  struct File {
    std::string name;
    bool listedRegular;
  };
  std::vector<File> files;
  bool journal = false;
  // A name given whole is the user's pick of one file rather than one the
  // walk came upon; it keeps the look before the open that any file named
  // on the command line gets.
  const bool typesTold = HasWildcards(pattern);
  for (Status listed = search.FirstTypesOnly(folder + "*.*", pf::kAttrAny, entry); listed.ok();
       listed = search.Next(entry)) {
    if (entry.isLink || (entry.attr & pf::kAttrVolume) != 0) continue;
    if ((entry.attr & pf::kAttrFolder) != 0) {
      // Another run's work folder, live or left behind: its archives are
      // that run's business.
      if (recurse && entry.name.front() != '.' && !IsWorkFolderName(entry.name))
        subfolders.push_back(entry.name.str());
      continue;
    }
    // A work folder's journal, whatever the mask: its run's business, or
    // looked after before the folder's files.
    if (IsJournalName(entry.name)) {
      journal = true;
      continue;
    }
    if (!pf::MatchPattern(pattern.view(), entry.name.view())) continue;
    files.push_back({entry.name.str(), typesTold && entry.isRegular});
  }
  search.Close();
  // A name too long for any path: what it holds cannot be converted, and
  // the run must say so rather than pass it over.
  for (const pf::DirSearch::LongName& longName : search.LongNames()) {
    if (longName.folder ? recurse && longName.name.front() != '.'
                        : pf::MatchPattern(pattern.view(), longName.name))
      report(folder.str() + longName.name);
  }

  if (journal && entered) entered(folder);
  for (const File& file : files) {
    const PString name(file.name);
    if (!Fits(folder, name)) {
      report(folder.str() + file.name);
      continue;
    }
    visit(folder + name, file.listedRegular);
  }

  for (const std::string& text : subfolders) {
    const PString name(text);
    if (!Fits(folder, name, 1)) {
      report(folder.str() + name.str());
      continue;
    }
    PString sub = folder + name;
    // The search reports links as files; this also keeps out a folder that
    // was swapped for a link since.
    if (pf::IsLink(sub)) continue;
    WalkFolder(WithBackslash(sub), pattern, recurse, visit, tooLong, entered);
  }
}

}  // namespace tulm
