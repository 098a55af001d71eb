// A command's standard output is collected whole through the build's own
// interpreter (the content check reads listings so), without blocking on a
// full pipe, and a runaway output is cut off and reported.

#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"
#include "test_support.h"

namespace tulm::test {
namespace {

class CaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy_file(TULM_FAKE_ARC, arc_);
    // Far more listing than a pipe holds at once.
    std::string archive = "ARJFAKE\n";
    for (int i = 0; i < 4000; ++i) {
      std::string name = "folder/file-number-" + std::to_string(i) + ".txt";
      std::string bytes = std::to_string(i);
      archive += "F " + name + "\n" + std::to_string(bytes.size()) + "\n" + bytes;
      listing_ += std::to_string(bytes.size()) + " " + name + "\n";
    }
    WriteFile(tmp_.path() / "big.arj", archive);
  }

  platform::RunResult List(const std::string& words, std::string& out, std::size_t limit) {
    platform::RunOptions options;
    options.folder = tmp_.path().string();
    options.capturedOutput = &out;
    options.captureLimit = limit;
    out = "left from before";
    return platform::RunCommand(std::string(platform::kInterpreterSwitch) +
                                    platform::QuoteArgument(arc_.string()) + " ARJ l " + words,
                                options);
  }

  static std::string WithoutCr(std::string text) {
    std::erase(text, '\r');
    return text;
  }

  ScopedTempDir tmp_;
  fs::path arc_ = tmp_.path() / fs::path(TULM_FAKE_ARC).filename();
  std::string listing_;
};

TEST_F(CaptureTest, TheWholeOutputIsCollected) {
  std::string out;
  platform::RunResult r = List("big.arj", out, std::size_t{1} << 20);
  EXPECT_EQ(r.status, platform::RunStatus::Exited);
  EXPECT_EQ(r.code, 0);
  ASSERT_GT(listing_.size(), std::size_t{100000});
  EXPECT_EQ(WithoutCr(out), listing_);
}

TEST_F(CaptureTest, ErrorsAndOverflowsAreNotTakenForOutput) {
  std::string out;
  // A wrong call: the usage message goes to the error output, never into
  // the collected text.
  platform::RunResult r = List("big.arj extra", out, std::size_t{1} << 20);
  EXPECT_EQ(r.status, platform::RunStatus::Exited);
  EXPECT_NE(r.code, 0);
  EXPECT_EQ(out, "");

  // Past the limit the command still ends, and the result says so.
  r = List("big.arj", out, 1000);
  EXPECT_EQ(r.status, platform::RunStatus::Overflowed);
  EXPECT_EQ(r.code, 255);
  EXPECT_LE(out.size(), std::size_t{1000});
}

}  // namespace
}  // namespace tulm::test
