/*
 * Checks CompareContents, which sets an archive's listing (a Manifest) against what a survey found
 * in a folder and returns the first difference in words, or an empty string when the two agree.
 * Small builders make listed members and surveyed entries with fixed defaults, so a test spells
 * out only the property it is about. Most rules sit in one table whose rows each run through a new
 * listing and survey; hard links and a very large listing have tests of their own.
 */
#include "app/content_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tulm {
namespace {

// A listed file or folder, as the tables below spell it.
Member Listed(const std::string& path, std::uint64_t size, std::int64_t time = 0,
              TimeBase base = TimeBase::None, ChecksumKind kind = ChecksumKind::None,
              std::uint32_t sum = 0, int mode = -1) {
  // With the defaults a member carries just a path and a size: no time base, no checksum kind and
  // no mode. A mode of -1 stands for "not listed", because 0 is a real mode that the owner-read
  // rows pass on purpose.
  Member m;
  m.path = path;
  m.size = size;
  m.time = time;
  m.timeBase = base;
  m.sumKind = kind;
  m.sum = sum;
  m.hasMode = mode >= 0;
  m.mode = mode >= 0 ? static_cast<std::uint32_t>(mode) : 0;
  return m;
}

Member ListedFolder(const std::string& path) {
  Member m;
  m.path = path;
  m.kind = Member::Kind::Folder;
  m.hasSize = false;
  return m;
}

// Both checksums and the mode 0644 are fixed, so a row agrees or differs purely by what it lists.
// The local time runs an hour ahead of UTC, so comparing a listed time with the wrong one of the
// two would show as 3600 seconds.
FolderEntry Entry(const std::string& path, std::uint64_t size, std::int64_t utc = 0,
                  Member::Kind kind = Member::Kind::File) {
  FolderEntry e;
  e.path = path;
  e.size = size;
  e.kind = kind;
  e.utcTime = utc;
  e.localTime = utc + 3600;  // a clock one hour east
  e.hasMode = true;
  e.mode = 0644;
  e.crc32 = 0x11111111;
  e.crc16 = 0x2222;
  return e;
}

// A file unpacked without any mode bits, to which the survey gave owner read.
FolderEntry Unreadable(const std::string& path, bool granted = true) {
  // The size is always 1, so a row using this must list 1 byte, or the sizes would differ as well
  // as the modes.
  FolderEntry e = Entry(path, 1);
  e.mode = 0;
  e.grantedRead = granted;
  return e;
}

// The first difference, in the words of the mistake line; "" for none.
TEST(CompareContentsTest, NamesTheFirstDifference) {
  // This is 2001-02-03 04:05:06 UTC, and 05:05:06 on the entries' local clock. The UTC row goes
  // back 8 * 365 = 2920 days, two short of eight calendar years because of the leap days in 1996
  // and 2000, hence 1993-02-05 in its text.
  const std::int64_t t = 981173106;
  struct Case {
    const char* what;
    std::vector<Member> listed;
    std::vector<FolderEntry> unpacked;
    const char* differs;
    bool folders = true;  // the listing names folders and links
  };
  Member shared = Listed("b", 0);
  // Modes are judged by the owner's digit: 0755 against 0644 differs (7 and 6), while 0666 against
  // 0644 passes (6 and 6). An entry of mode 0 that was given owner read matches a listed 0 or
  // 0400, but not 0600.
  const Case cases[] = {
      {"equal, with a folder that is only implied",
       {Listed("sub/GPL-2", 5, t, TimeBase::Utc, ChecksumKind::Crc32, 0x11111111, 0644)},
       {Entry("sub", 0, t, Member::Kind::Folder), Entry("sub/GPL-2", 5, t)},
       ""},
      {"a name in another case",
       {Listed("GPL-2", 5), Listed("a", 1)},
       {Entry("a", 1), Entry("gpl-2", 5)},
       "GPL-2 listed, gpl-2 unpacked"},
      {"a member not unpacked",
       {Listed("a", 1), Listed("b", 1)},
       {Entry("a", 1)},
       "b listed, nothing unpacked"},
      {"a file not listed",
       {Listed("a", 1)},
       {Entry("a", 1), Entry("c", 1)},
       "nothing listed, c unpacked"},
      {"a folder neither listed nor holding a member",
       {Listed("a", 1)},
       {Entry("a", 1), Entry("empty", 0, 0, Member::Kind::Folder)},
       "nothing listed, empty unpacked"},
      {"a size", {Listed("a", 5)}, {Entry("a", 4)}, "a: 5 bytes listed, 4 bytes unpacked"},
      {"a CRC-32",
       {Listed("a", 1, 0, TimeBase::None, ChecksumKind::Crc32, 0x81DA72E2)},
       {Entry("a", 1)},
       "a: CRC 81DA72E2 listed, 11111111 unpacked"},
      {"a CRC-16",
       {Listed("a", 1, 0, TimeBase::None, ChecksumKind::Crc16, 0x9778)},
       {Entry("a", 1)},
       "a: CRC 9778 listed, 2222 unpacked"},
      {"a local time one second off, within DOS precision",
       {Listed("a", 1, t + 3600 + 1, TimeBase::Local)},
       {Entry("a", 1, t)},
       ""},
      {"a local time two seconds off",
       {Listed("a", 1, t + 3600 + 2, TimeBase::Local)},
       {Entry("a", 1, t)},
       "a: 2001-02-03 05:05:08 listed, 2001-02-03 05:05:06 unpacked"},
      {"a UTC time",
       {Listed("a", 1, t - 8 * 365 * 86400, TimeBase::Utc)},
       {Entry("a", 1, t)},
       "a: 1993-02-05 04:05:06 listed, 2001-02-03 04:05:06 unpacked"},
      {"the owner's mode bits",
       {Listed("a", 1, 0, TimeBase::None, ChecksumKind::None, 0, 0755)},
       {Entry("a", 1)},
       "a: mode 755 listed, 644 unpacked"},
      {"the group's mode bits are the umask's",
       {Listed("a", 1, 0, TimeBase::None, ChecksumKind::None, 0, 0666)},
       {Entry("a", 1)},
       ""},
      // A file unpacked without owner read was given it, and is packed so.
      {"no owner read, given it",
       {Listed("a", 1, 0, TimeBase::None, ChecksumKind::None, 0, 0),
        Listed("b", 1, 0, TimeBase::None, ChecksumKind::None, 0, 0400)},
       {Unreadable("a"), Unreadable("b")},
       ""},
      {"no owner read, given it, yet other bits listed",
       {Listed("a", 1, 0, TimeBase::None, ChecksumKind::None, 0, 0600)},
       {Unreadable("a")},
       "a: mode 600 listed, 000 unpacked"},
      {"owner read listed, none unpacked or given",
       {Listed("a", 1, 0, TimeBase::None, ChecksumKind::None, 0, 0400)},
       {Unreadable("a", false)},
       "a: mode 400 listed, 000 unpacked"},
      {"a link where a file is listed",
       {Listed("b", 3)},
       {Entry("b", 0, 0, Member::Kind::Link)},
       "b: file listed, link unpacked"},
      {"a file listed twice", {Listed("a", 1), Listed("a", 2)}, {Entry("a", 2)}, "a listed twice"},
      {"a folder listed twice",
       {ListedFolder("d"), ListedFolder("d")},
       {Entry("d", 0, 0, Member::Kind::Folder)},
       ""},
      {"a listing of files alone: links and folders are not asked about",
       {Listed("a", 1)},
       {Entry("a", 1), Entry("d", 0, 0, Member::Kind::Folder),
        Entry("l", 0, 0, Member::Kind::Link)},
       "",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Manifest listing;
    listing.members = c.listed;
    // One flag sets both, so the row that clears it shows an unlisted folder and an unlisted link
    // being passed over together.
    listing.listsFolders = listing.listsLinks = c.folders;
    // With a precision of 2, times one second apart agree and times two seconds apart differ.
    listing.timePrecision = 2;
    FolderSurvey survey;
    survey.crc32 = survey.crc16 = true;
    survey.entries = c.unpacked;
    EXPECT_EQ(CompareContents(listing, survey, "unpacked"), c.differs);
  }
}

// A hard link listed without bytes of its own is another name of a file.
TEST(CompareContentsTest, AHardLinkMayBeListedWithoutBytes) {
  Manifest listing;
  listing.members = {Listed("a", 6), Listed("b", 0)};
  FolderSurvey survey;
  survey.entries = {Entry("a", 6), Entry("b", 6)};
  EXPECT_EQ(CompareContents(listing, survey, "unpacked"), "b: 0 bytes listed, 6 bytes unpacked");
  // Both entries are marked, since each is a name of the same file. Only b's listed size of 0
  // needs the allowance; a already matches with 6 bytes.
  survey.entries[0].shared = survey.entries[1].shared = true;
  EXPECT_EQ(CompareContents(listing, survey, "unpacked"), "");
}

// Many members in many folders: every one found by its name, the last
// one's difference told.
TEST(CompareContentsTest, ManyMembers) {
  Manifest listing;
  FolderSurvey survey;
  for (int i = 0; i < 100000; ++i) {
    const std::string path = "d" + std::to_string(i % 100) + "/f" + std::to_string(i);
    listing.members.push_back(Listed(path, static_cast<std::uint64_t>(i)));
    survey.entries.push_back(Entry(path, static_cast<std::uint64_t>(i)));
  }
  // These folders are not in the listing; they are accepted because listed files lie in them.
  for (int d = 0; d < 100; ++d)
    survey.entries.push_back(Entry("d" + std::to_string(d), 0, 0, Member::Kind::Folder));
  EXPECT_EQ(CompareContents(listing, survey, "to pack"), "");
  // The files were added before the folders, so index 99999 is the last file: 99999 % 100 puts it
  // in d99, with a listed size of 99,999.
  survey.entries[99999].size = 1;
  EXPECT_EQ(CompareContents(listing, survey, "to pack"),
            "d99/f99999: 99,999 bytes listed, 1 byte to pack");
}

}  // namespace
}  // namespace tulm
