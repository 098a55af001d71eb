/*
 * Checks the text form of a replacement record, written by JournalText and read by ParseJournal,
 * and the names that tie a journal to its work folder. A record must come back equal to what was
 * written. The refusals are mainly one good text, made from Sample, with a single place damaged,
 * and they tell empty, other-version and unreadable texts apart.
 */
#include "app/replace_journal.h"

#include <gtest/gtest.h>

#include <string>

namespace tulm {
namespace {

// The damaged cases search the written text for these values, so a change here must be made there
// too. Space and percent sign are escaped: "OLD 50%.zip" is written as "OLD%2050%25.zip".
JournalRecord Sample() {
  JournalRecord r;
  r.source = "OLD 50%.ARJ";
  r.target = "OLD 50%.zip";
  r.work = "1a2b3c4d.tmp";
  r.newVersion = {{0, 1234567}, 4096, {1700000100, 5}};
  r.oldVersion = {{0, 42}, 100, {1700000000, 999999999}};
  r.targetExisted = true;
  return r;
}

TEST(ReplaceJournal, ARecordReadsBackAsWritten) {
  JournalRecord in = Sample();
  // A name may hold any byte but a separator, a line end among them.
  in.source = PString(std::string("line\nbreak\x7f.ARJ"));
  JournalRecord out;
  ASSERT_EQ(ParseJournal(JournalText(in), out), JournalRead::Record);
  EXPECT_EQ(out.source, in.source);
  EXPECT_EQ(out.target, in.target);
  EXPECT_EQ(out.work, in.work);
  EXPECT_EQ(out.newVersion, in.newVersion);
  EXPECT_EQ(out.oldVersion, in.oldVersion);
  EXPECT_TRUE(out.targetExisted);
  EXPECT_TRUE(out.volumes.empty());
  // A split set's later volumes, each with the version it had.
  in.volumes = {{PString("x 1.7z.002"), {{0, 7}, 1024, {1700000000, 1}}},
                {PString("x 1.7z.003"), {{0, 8}, 618, {1700000000, 2}}}};
  ASSERT_EQ(ParseJournal(JournalText(in), out), JournalRead::Record);
  // Asserted, because the loop indexes out.volumes and would run past its end if fewer had been
  // read.
  ASSERT_EQ(out.volumes.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(out.volumes[i].first, in.volumes[i].first);
    EXPECT_EQ(out.volumes[i].second, in.volumes[i].second);
  }
}

TEST(ReplaceJournal, OnlyAWholeRecordOfThisVersionNamingItsOwnFolderIsTrusted) {
  const std::string good = JournalText(Sample());
  // Changes the first match only. The text searched for must occur in good, or find gives npos and
  // replace throws.
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string text = good;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  struct Case {
    const char* what;
    std::string text;
    JournalRead expected;
  };
  // Cutting four characters drops the closing "end" line whole, and cutting one drops just its
  // line feed; either way the record counts as incomplete.
  const Case cases[] = {
      {"empty: the steps were under way", "", JournalRead::Empty},
      {"cut before its end", good.substr(0, good.size() - 4), JournalRead::Unreadable},
      {"cut inside a line", good.substr(0, good.size() - 1), JournalRead::Unreadable},
      {"another version", replaced("replacement 1", "replacement 2"), JournalRead::OtherVersion},
      {"another program", "something else\n", JournalRead::Unreadable},
      {"a path for the source", replaced("source OLD", "source ../OLD"), JournalRead::Unreadable},
      {"an encoded separator", replaced("target OLD", "target %2FOLD"), JournalRead::Unreadable},
      {"the parent folder", replaced("target OLD%2050%25.zip", "target .."),
       JournalRead::Unreadable},
      {"a work folder of another form", replaced("work 1a2b3c4d.tmp", "work data"),
       JournalRead::Unreadable},
      {"a number that is none", replaced("new 1234567", "new 12x4567"), JournalRead::Unreadable},
      {"a bad escape", replaced("%20", "%G0"), JournalRead::Unreadable},
      {"an escape cut at the end", replaced("OLD%2050%25.zip", "OLD%2"), JournalRead::Unreadable},
      {"a line before its end that is no volume", replaced("end\n", "volume x.002\nend\n"),
       JournalRead::Unreadable},
      {"a volume outside its folder", replaced("end\n", "volume ../x.002 7 1 2 3\nend\n"),
       JournalRead::Unreadable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    JournalRecord out;
    EXPECT_EQ(ParseJournal(c.text, out), c.expected);
  }
}

// A journal name is eight hexadecimal digits and .jnl, in either case: "g" is no such digit, and a
// leading "x" makes the name too long. JournalOf takes the work folder with or without its closing
// slash.
TEST(ReplaceJournal, NamesPairWithTheirWorkFolders) {
  EXPECT_TRUE(IsJournalName("1a2b3c4d.jnl"));
  EXPECT_TRUE(IsJournalName("1A2B3C4D.JNL"));
  EXPECT_FALSE(IsJournalName("1a2b3c4g.jnl"));
  EXPECT_FALSE(IsJournalName("1a2b3c4d.tmp"));
  EXPECT_FALSE(IsJournalName("x1a2b3c4d.jnl"));
  EXPECT_EQ(JournalOf("dir/1a2b3c4d.tmp/"), PString("dir/1a2b3c4d.jnl"));
  EXPECT_EQ(JournalOf("dir/1a2b3c4d.tmp"), PString("dir/1a2b3c4d.jnl"));
  EXPECT_EQ(WorkFolderOfJournal("dir/1a2b3c4d.jnl"), PString("dir/1a2b3c4d.tmp"));
}

}  // namespace
}  // namespace tulm
