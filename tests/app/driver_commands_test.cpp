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

}  // namespace
}  // namespace tulm
