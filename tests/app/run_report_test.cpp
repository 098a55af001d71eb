/*
 * Checks the JSON line written for one archive and the short reason taken from a message's prefix.
 * Fields that were not set, such as the new path and the sizes of a failed archive, are left out
 * of the line.
 */
#include "app/run_report.h"

#include <string>

#include <gtest/gtest.h>

namespace tulm {
namespace {

// One line of JSON per archive; a path that is not UTF-8 keeps its bytes
// in hexadecimal beside the readable form.
TEST(ReportLine, OneObjectPerLineWithEveryFieldKnown) {
  ArchiveReport converted;
  converted.path = "/srv/a \"b\".arj";
  converted.type = "ARJ";
  converted.result = "converted";
  converted.newPath = "/srv/a \"b\".zip";
  converted.sizeBefore = 100;
  converted.sizeAfter = 90;
  converted.members = 3;
  // Written as 1.234: the digits past the third are cut off, where rounding would give 1.235.
  converted.seconds = 1.23456;
  EXPECT_EQ(ReportLine(converted),
            R"({"path":"/srv/a \"b\".arj","type":"ARJ","result":"converted",)"
            R"("new_path":"/srv/a \"b\".zip","size_before":100,"size_after":90,"members":3,)"
            R"("seconds":1.234})");

  ArchiveReport bad;
  // \xff is never UTF-8, and \xc3 needs a following byte that the dot is not. Each becomes U+FFFD
  // (ef bf bd) in path, while path_hex keeps ff and c3.
  bad.path = std::string("/srv/\xff\x41\xc3.arj");
  bad.type = "ARJ";
  bad.result = "mistake";
  bad.reason = "extraction mistake";
  // The literal is split before "A" because a hex escape would take that letter as one more digit.
  EXPECT_EQ(
      ReportLine(bad),
      "{\"path\":\"/srv/\xef\xbf\xbd"
      "A\xef\xbf\xbd.arj\",\"path_hex\":\"2f7372762fff41c32e61726a\","
      "\"type\":\"ARJ\",\"result\":\"mistake\",\"reason\":\"extraction mistake\",\"seconds\":0.0}");
}

TEST(ReasonKind, PrefixWithoutItsPreposition) {
  EXPECT_EQ(ReasonKind("extraction mistake on "), "extraction mistake");
  EXPECT_EQ(ReasonKind("cannot read "), "cannot read");
  EXPECT_EQ(ReasonKind("contents differ on "), "contents differ");
}

}  // namespace
}  // namespace tulm
