#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "types/pstring.h"

namespace tulm {

// Each work folder has a journal beside it, named by the same eight digits
// ("1a2b3c4d.jnl" beside "1a2b3c4d.tmp"), locked while its run lives. It
// stays empty while the archive's steps run; just before the new archive
// takes the source's place it records the replacement, so that the next run
// can finish or undo what a crash interrupted.
struct JournalRecord {
  // Names inside the journal's own folder, never paths.
  PString source;
  PString target;
  PString work;
  // The new archive and the source it was made from, as they were when
  // the new archive was flushed to the disk. Only the file numbers count:
  // the device numbers may differ after a restart.
  platform::FileVersion newVersion;
  platform::FileVersion oldVersion;
  // A file stood under the target's name already (replaced under KillExist).
  bool targetExisted = false;
  // A split set's volumes after the first (names in the same folder), as
  // they were: erased with the source.
  std::vector<std::pair<PString, platform::FileVersion>> volumes;
};

// The journal's text for a record.
std::string JournalText(const JournalRecord& record);

enum class JournalRead {
  Record,        // a whole record, its names inside its folder
  Empty,         // the steps were under way: only the work folder to remove
  OtherVersion,  // written by another version of the program
  Unreadable,    // anything else: cut, damaged, names outside its folder
};
JournalRead ParseJournal(std::string_view text, JournalRecord& record);

// True for a journal's name: eight hexadecimal digits and ".jnl".
bool IsJournalName(const PString& name);
// The journal of a work folder (given with or without its separator), and
// the work folder of a journal (without a separator).
PString JournalOf(const PString& workFolder);
PString WorkFolderOfJournal(const PString& journal);
// Where the nested run on a work folder reports its counts: beside the
// folder, named by the same eight digits ("1a2b3c4d.sum").
PString NestedReportOf(const PString& workFolder);
// The whole text of a small file (a journal, a nested run's report); false
// when it cannot be read, is a link, or is too long to be either.
[[nodiscard]] bool ReadSmallFile(const PString& path, std::string& text);
// The eight digits of a work folder's (or a journal's) name.
PString JournalStem(const PString& workFolder);

// Whether two versions of a file are the same, the device aside.
bool SameVersion(const platform::FileVersion& a, const platform::FileVersion& b);

// Removes a work folder and then its journal; the journal stays when
// anything of the folder did, so the next run tries again.
void RemoveWorkAndJournal(const PString& workFolder);
// Erases what a new archive replaced (a source and its later volumes).
// One that cannot be erased (read-only, say) stays beside the new archive:
// a line for the user about each such file.
std::vector<std::string> EraseReplaced(const std::vector<PString>& files);

}  // namespace tulm
