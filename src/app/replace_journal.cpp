/*
 * Writes, reads and settles the journal beside each work folder, so that a replacement cut short
 * by a crash ends up finished or undone. JournalText turns a record into lines of words, and
 * ParseJournal accepts only that form. FinishInterrupted collects a folder's journals and hands
 * them one by one to FinishJournal, which locks the journal, reads it and compares the files on
 * disk with the recorded versions to choose the outcome. The journal is erased last, after the
 * work folder, because later runs find leftover work through it.
 */
#include "app/replace_journal.h"

#include <charconv>
#include <memory>
#include <string>
#include <vector>

#include "app/converter_app.h"
#include "app/folder_lists.h"
#include "platform/platform.h"
#include "util/file_system.h"
#include "util/strings.h"
#include "util/temp_names.h"

namespace tulm {

namespace {

constexpr std::string_view kHeading = "tulm replacement ";
constexpr std::string_view kVersion = "1";
constexpr std::string_view kJournalExt = ".jnl";
constexpr std::string_view kReportExt = ".sum";
// A record is a few hundred bytes; anything longer is no journal of ours.
constexpr std::size_t kMaxJournal = 4096;

// Control characters, spaces and "%" as %XX, so that every name is one
// word on its line whatever bytes it holds.
std::string Encoded(const PString& name) {
  constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : name.view()) {
    // "a b%.zip" becomes "a%20b%25.zip". Escaping "%" itself keeps the decoding unambiguous; bytes
    // above 0x7F pass through as they are.
    if (c <= ' ' || c == '%' || c == 0x7F) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Takes upper-case digits only, as Encoded writes them; -1 stands for any other character.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Undoes Encoded: "a%20b" gives "a b". Fails on a "%" without two hexadecimal digits after it, on
// an empty result and on one longer than PString::kMax. name is written only on success.
bool Decoded(std::string_view word, PString& name) {
  std::string out;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (word[i] != '%') {
      out += word[i];
      continue;
    }
    // In the word "%20", i + 2 is 2, the last index, so the sequence just fits; "%2" is refused.
    if (i + 2 >= word.size()) return false;
    int high = HexValue(word[i + 1]), low = HexValue(word[i + 2]);
    if (high < 0 || low < 0) return false;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  if (out.empty() || out.size() > PString::kMax) return false;
  name = PString(out);
  return true;
}

// A name that stays inside the journal's folder: one component, no drive.
bool IsPlainName(const PString& name) {
  if (name.empty() || name == PString(".") || name == PString("..")) return false;
  // A "%2F" in the journal decodes to a slash, so this check has to follow the decoding.
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = static_cast<char>(name[i]);
    if (IsPathSeparator(c) || c == '\0' || (platform::DrivesInPaths() && c == ':')) return false;
  }
  return true;
}

// The number must fill the whole word: "12x" and an empty word fail, and so does a value too large
// for T.
template <typename T>
bool Number(std::string_view word, T& value) {
  auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
  return ec == std::errc() && end == word.data() + word.size();
}

// The views point into the text behind line, which must outlive them. Two spaces in a row give an
// empty word, which upsets the counts the callers check; a single trailing space adds none.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  while (!line.empty()) {
    std::size_t space = line.find(' ');
    words.push_back(line.substr(0, space));
    if (space == std::string_view::npos) break;
    line.remove_prefix(space + 1);
  }
  return words;
}

// The order must match ReadVersion, which tells the four numbers apart by position alone.
std::string VersionText(const platform::FileVersion& v) {
  return std::to_string(v.id.inode) + " " + std::to_string(v.size) + " " +
         std::to_string(v.time.sec) + " " + std::to_string(v.time.nsec);
}

// May leave v partly filled on failure; ParseJournal then discards the whole record.
bool ReadVersion(const std::vector<std::string_view>& words, platform::FileVersion& v) {
  return words.size() == 4 && Number(words[0], v.id.inode) && Number(words[1], v.size) &&
         Number(words[2], v.time.sec) && Number(words[3], v.time.nsec);
}

}  // namespace

// All three must agree: a file edited in place usually keeps its inode but gets another size or
// time.
bool SameVersion(const platform::FileVersion& a, const platform::FileVersion& b) {
  return a.id.inode == b.id.inode && a.size == b.size && a.time == b.time;
}

// ParseJournal finds the fixed lines by index, so their order is part of the format; only the
// volume lines vary in number. The closing "end" lets the reader tell a whole record from a cut
// one.
std::string JournalText(const JournalRecord& r) {
  std::string text = std::string(kHeading) + std::string(kVersion) + "\n";
  text += "source " + Encoded(r.source) + "\n";
  text += "target " + Encoded(r.target) + "\n";
  text += "work " + Encoded(r.work) + "\n";
  text += "new " + VersionText(r.newVersion) + "\n";
  text += "old " + VersionText(r.oldVersion) + "\n";
  text += std::string("replaces ") + (r.targetExisted ? "1" : "0") + "\n";
  for (const auto& [name, version] : r.volumes)
    text += "volume " + Encoded(name) + " " + VersionText(version) + "\n";
  return text + "end\n";
}

// Collects everything in a local record and copies it to r only when every line held, so r is
// untouched for any other result. The heading is checked before the number of lines, so that a
// journal of another version is reported as such even when its layout differs.
JournalRead ParseJournal(std::string_view text, JournalRecord& r) {
  if (text.empty()) return JournalRead::Empty;
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    // The last line ends like every other one, or the record was cut.
    if (end == std::string_view::npos) return JournalRead::Unreadable;
    lines.push_back(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  if (lines[0].substr(0, kHeading.size()) != kHeading) return JournalRead::Unreadable;
  if (lines[0].substr(kHeading.size()) != kVersion) return JournalRead::OtherVersion;
  // A split set's later volumes stand between "replaces" and "end".
  if (lines.size() < 8 || lines.back() != "end") return JournalRead::Unreadable;
  JournalRecord read;
  bool ok = true;
  // A line with the wrong key or word count clears ok but still yields count empty words, so that
  // callers may index the result without checking its size.
  auto field = [&](std::size_t index, std::string_view key, std::size_t count) {
    std::vector<std::string_view> words = Words(lines[index]);
    if (words.size() != count + 1 || words[0] != key) {
      ok = false;
      return std::vector<std::string_view>(count, std::string_view());
    }
    return std::vector<std::string_view>(words.begin() + 1, words.end());
  };
  auto name = [&](std::size_t index, std::string_view key, PString& out) {
    std::vector<std::string_view> words = field(index, key, 1);
    ok = ok && Decoded(words[0], out) && IsPlainName(out);
  };
  name(1, "source", read.source);
  name(2, "target", read.target);
  name(3, "work", read.work);
  // field may clear ok while this line is being evaluated. The empty words it then returns make
  // ReadVersion fail, so the assignment cannot turn ok back to true.
  ok = ok && ReadVersion(field(4, "new", 4), read.newVersion);
  ok = ok && ReadVersion(field(5, "old", 4), read.oldVersion);
  std::vector<std::string_view> k = field(6, "replaces", 1);
  ok = ok && (k[0] == "0" || k[0] == "1");
  // Runs from index 7 to the line before "end". With the least count of 8 lines, "end" itself has
  // index 7 and the loop does nothing.
  for (std::size_t i = 7; ok && i + 1 < lines.size(); ++i) {
    std::vector<std::string_view> words = field(i, "volume", 5);
    PString volume;
    platform::FileVersion version;
    ok = ok && Decoded(words[0], volume) && IsPlainName(volume) &&
         ReadVersion(std::vector<std::string_view>(words.begin() + 1, words.end()), version);
    if (ok) read.volumes.emplace_back(volume, version);
  }
  if (!ok || !IsWorkFolderName(read.work)) return JournalRead::Unreadable;
  read.targetExisted = k[0] == "1";
  r = read;
  return JournalRead::Record;
}

// Twelve is eight digits and a four-character extension. IsWorkFolderName judges the digits, with
// ".tmp" put in place of the extension, so both kinds of name follow one rule.
bool IsJournalName(const PString& name) {
  if (name.size() != 12) return false;
  PString asFolder = PString(name.view().substr(0, 8)) + ".tmp";
  return IsWorkFolderName(asFolder) &&
         platform::SameNameIgnoringCase(name.view().substr(8), ".jnl");
}

// Swaps the last four characters for the journal's extension without looking at what they were:
// "x/1a2b3c4d.tmp" gives "x/1a2b3c4d.jnl". Fewer than four characters give an empty name, which
// callers test for.
PString JournalOf(const PString& workFolder) {
  PString folder = WithoutBackslash(workFolder);
  if (folder.size() < 4) return PString();
  return PString(folder.view().substr(0, folder.size() - 4)) + PString(kJournalExt);
}

PString JournalStem(const PString& workFolder) {
  return PString(NameOf(WithoutBackslash(workFolder)).view().substr(0, 8));
}

// The size is checked before text is resized, so a huge file costs no memory. Reading fewer bytes
// than the size counts as failure, and text must not be used then.
bool ReadSmallFile(const PString& path, std::string& text) {
  platform::File file;
  if (!file.Open(path, platform::OpenMode::ReadEntry).ok()) return false;
  std::int64_t size = file.Size();
  if (size < 0 || static_cast<std::uint64_t>(size) > kMaxJournal) return false;
  text.resize(static_cast<std::size_t>(size));
  return file.Read(text.data(), text.size()) == size;
}

PString NestedReportOf(const PString& workFolder) {
  PString journal = JournalOf(workFolder);
  if (journal.size() < 4) return PString();
  return PString(journal.view().substr(0, journal.size() - 4)) + PString(kReportExt);
}

PString WorkFolderOfJournal(const PString& journal) {
  if (journal.size() < 4) return PString();
  return PString(journal.view().substr(0, journal.size() - 4)) + ".tmp";
}

// A failure does not stop the loop: the remaining files are still tried, and the result is empty
// when all of them went.
std::vector<std::string> EraseReplaced(const std::vector<PString>& files) {
  std::vector<std::string> kept;
  for (const PString& file : files) {
    if (Status erased = EraseByName(file); !erased.ok())
      kept.push_back(Bracketed(NameOf(file)) + " stays" + erased.error().Suffix());
  }
  return kept;
}

// The order matters: folder, nested report, journal. A crash in between leaves the journal, and
// the next run starts again from it. A failed removal keeps the journal only while a folder or
// link still stands there, so a folder already gone does not hold it back.
void RemoveWorkAndJournal(const PString& workFolder) {
  PString folder = WithoutBackslash(workFolder);
  if (folder.empty()) return;
  if (!platform::RemoveFolderTree(folder, true, false) &&
      (IsFolder(folder) || platform::IsLink(folder)))
    return;
  const PString journal = JournalOf(folder);
  if (journal.empty()) return;
  // Gone already, as a rule: a nested run's report is read at once.
  (void)platform::EraseFile(NestedReportOf(folder));
  (void)platform::EraseFile(journal);
}

// ---- ConverterApp ----------------------------------------------------------

namespace {

// The journals in folder (which ends with a separator), collected first so
// that removing them does not disturb the search.
std::vector<PString> JournalsIn(const PString& folder) {
  std::vector<PString> found;
  // Twelve is the length of a journal's name, so joining folder and a found name stays within the
  // limit.
  if (folder.size() + 12 > PString::kMax) return found;
  platform::DirSearch search;
  platform::DirEntry entry;
  for (Status listed = search.First(folder + "*.jnl", platform::kAttrAny, entry); listed.ok();
       listed = search.Next(entry)) {
    if (entry.isLink || (entry.attr & (platform::kAttrFolder | platform::kAttrVolume)) != 0)
      continue;
    if (IsJournalName(entry.name)) found.push_back(folder + entry.name);
  }
  return found;
}

}  // namespace

// Only reports, and settles nothing. Busy shows that a run still holds the journal; every other
// lock result is worded as left over.
void ConverterApp::NameJournals(const PString& folder) {
  for (const PString& journal : JournalsIn(folder)) {
    platform::FileLock lock;
    bool live = lock.Lock(journal, false) == platform::FileLock::Result::Busy;
    console_.WriteLine("journal " + Bracketed(journal) +
                       (live ? " of a run under way" : " left by an interrupted run"));
  }
}

void ConverterApp::FinishInterrupted(const PString& folder) {
  for (const PString& journal : JournalsIn(folder)) FinishJournal(journal);
}

// folder must end with a separator, as names are joined to it directly. A list named
// "sub/files.bbs" adds the folder "sub" to the places searched. The stem ties the removal to one
// work folder, so files with another stem stay.
void ConverterApp::RemoveListTemps(const PString& folder, const PString& stem) {
  // Beside each list, wherever its name puts it.
  std::vector<PString> places{folder};
  if (FileListNames) {
    for (const PString& name : *FileListNames) {
      if (folder.size() + name.size() <= PString::kMax)
        places.push_back(WithBackslash(FolderOf(folder + name)));
    }
  }
  const PString temp = stem + PString(DescriptionList::kTempExt);
  for (const PString& place : places) {
    if (place.size() + temp.size() > PString::kMax) continue;
    if (platform::IsRegularFile(place + temp)) (void)platform::EraseFile(place + temp);
  }
}

// Settles one journal while its lock is held, so that two runs do not work on it at once. Apart
// from the empty journal, every early return leaves the journal and the work folder in place for a
// later run.
void ConverterApp::FinishJournal(const PString& journal) {
  platform::FileLock lock;
  platform::FileLock::Result locked = lock.Lock(journal, false);
  // Held by a run under way (this one, or another on the same tree), or
  // gone meanwhile. A file system without locks is looked after as if
  // this run were alone, as its archives are.
  if (locked == platform::FileLock::Result::Busy || locked == platform::FileLock::Result::Missing)
    return;
  const PString folder = WithBackslash(FolderOf(journal));
  const PString work = WorkFolderOfJournal(journal);
  std::string text;
  JournalRecord record;
  JournalRead read =
      ReadSmallFile(journal, text) ? ParseJournal(text, record) : JournalRead::Unreadable;
  // The folder to remove is found from the journal's own name. A journal copied or renamed to
  // other digits would lead to the wrong folder, so the recorded name must agree.
  if (read == JournalRead::Record && record.work != NameOf(work)) read = JournalRead::Unreadable;
  switch (read) {
    case JournalRead::OtherVersion:
      console_.WriteLine("journal " + Bracketed(journal) +
                         " written by another version of tulm. left alone");
      return;
    case JournalRead::Unreadable:
      console_.WriteLine("journal " + Bracketed(journal) + " cannot be read. left alone");
      return;
    case JournalRead::Empty:
      // The steps were under way: nothing outside the work folder changed.
      if (IsFolder(work) || platform::IsLink(work))
        console_.WriteLine("removed " + Bracketed(work) + " left by an interrupted run");
      RemoveListTemps(folder, JournalStem(work));
      RemoveWorkAndJournal(work);
      return;
    case JournalRead::Record:
      break;
  }

  // The names were checked one by one, but joined to the folder they may still exceed the limit.
  if (folder.size() + record.source.size() > PString::kMax ||
      folder.size() + record.target.size() > PString::kMax) {
    console_.WriteLine("journal " + Bracketed(journal) + " cannot be read. left alone");
    return;
  }
  const PString source = folder + record.source;
  const PString target = folder + record.target;
  const std::string names = Bracketed(record.source) + " -> " + Bracketed(record.target);
  platform::FileVersion now;
  // The new archive was proved and flushed before the journal was written:
  // the very file under the target's name is it, whole.
  const bool placed = platform::GetFileVersion(target, now) && SameVersion(now, record.newVersion);
  platform::FileVersion sourceNow;
  const bool sourceThere = platform::GetFileVersion(source, sourceNow);
  // When the new archive keeps the source's name, the file at source is the new archive: below it
  // must be neither compared with the old version nor erased.
  const bool sameName = FileNameKey(source) == FileNameKey(target);
  if (placed) {
    // All sources are checked before anything is erased, so one changed file leaves the whole set
    // standing: a source recorded with 5000 bytes that now has 5200 stops the work here. A source
    // that is gone does not count as changed.
    bool changed = !sameName && sourceThere && !SameVersion(sourceNow, record.oldVersion);
    std::vector<PString> volumes;
    for (const auto& [name, version] : record.volumes) {
      if (folder.size() + name.size() > PString::kMax) {
        changed = true;
        break;
      }
      platform::FileVersion volumeNow;
      // An earlier attempt may have erased this volume already, so a missing one is passed over.
      if (!platform::GetFileVersion(folder + name, volumeNow)) continue;
      if (!SameVersion(volumeNow, version)) changed = true;
      volumes.push_back(folder + name);
    }
    if (changed) {
      console_.WriteLine("journal " + Bracketed(journal) +
                         " names a source changed since. left alone");
      return;
    }
    if (!sameName && FileListNames) {
      ObjectList<DescriptionList> lists;
      LoadDescriptionLists(*FileListNames, folder, lists, ListCodePage);
      RenameLog renames{{source, target}};
      // The source goes only once no list names it any more; the journal
      // stays for a later run until then.
      if (RenameDescriptions(lists, source, target) &&
          !SaveDescriptionLists(console_, lists, true, &renames, PString(), &Tally.ListsNotWritten)
               .ok())
        return;
    }
    // The source goes last, after its later volumes. A crash midway leaves the rest to the next
    // run, which passes over those already gone.
    if (!sameName && sourceThere) volumes.push_back(source);
    // Files that cannot be erased are only reported; the journal can still go, so they need not be
    // tried again.
    const std::vector<std::string> kept = EraseReplaced(volumes);
    if (!sameName && sourceThere) {
      // Should the erase not reach the disk, the journal, erased after it,
      // has not either: the next run does this again.
      (void)platform::SyncFolder(folder);
    }
    console_.WriteLine(names + " finished after an interrupted run");
    for (const std::string& line : kept) console_.WriteLine(line);
  } else {
    // The new archive never took its place: the source is the archive.
    if (!sourceThere) {
      console_.WriteLine("journal " + Bracketed(journal) +
                         " names files that no longer exist. left alone");
      return;
    }
    // Undoing takes no more than the removals below, since the source still stands under its own
    // name.
    console_.WriteLine(names + " undone after an interrupted run");
  }
  // A list's new file that a crash left before its rename.
  RemoveListTemps(folder, JournalStem(work));
  RemoveWorkAndJournal(work);
}

}  // namespace tulm
