#include "app/driver_commands.h"

#include <string>

#include <gtest/gtest.h>

#include "platform/platform.h"

namespace tulm {
namespace {

// @Folder gives the work folder as one word, whatever its name holds: a
// function call in the name stays text and is not run.
TEST(ExpandScanCommand, FolderNameComesThroughAsWritten) {
  const char* folders[] = {
      "/data/plain.tmp/",
      "/data/x@LoStr{AB}/1.tmp/",
      "/data/x@upstr{ab}/1.tmp/",
      "/data/x@@UpStr{ab}/1.tmp/",
      "/data/it's @Size{a}; $(touch PWNED)/1.tmp/",
  };
  for (const char* folder : folders) {
    SCOPED_TRACE(folder);
    PString command;
    ASSERT_TRUE(ExpandScanCommand(PString("scan @Folder"), PString(folder), command));
    std::string name(folder);
    name.pop_back();
    EXPECT_EQ(command.str(), " /C scan " + platform::QuoteArgument(name));
  }
}

// A function of the scan template that cuts the quoted folder name would
// open its quotes and let the rest of the name run as commands: refused.
// One that keeps the name whole, or a plain name, still works.
TEST(ExpandScanCommand, FunctionsCannotOpenTheQuotesOfTheFolder) {
  struct Case {
    const char* scan;
    const char* folder;
    bool accepted;
  };
  const Case cases[] = {
      {"scan @Pad{LEFT|_|20|@Folder}", "/d/a b}; touch PWNED #/1.tmp/", false},
      {"scan @Pad{RIGHT|_|5|@Folder}", "/d/it's/1.tmp/", false},
      {"scan @Pad{RIGHT|_|60|@Folder}", "/d/it's/1.tmp/", true},
      {"scan @UpStr{@Folder}", "/d/plain/1.tmp", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.scan) + " in " + c.folder);
    PString command;
    EXPECT_EQ(ExpandScanCommand(PString(c.scan), PString(c.folder), command), c.accepted);
    if (!c.accepted) {
      EXPECT_TRUE(command.empty());
    }
  }
}

}  // namespace
}  // namespace tulm
